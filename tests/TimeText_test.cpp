#include "time/TimeText.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "locale/LocaleData.h"
#include "locale/WindowsLocaleTable.h"
#include "platform/DateUtils.h"
#include "platform/Unicode.h"
#include "support/OwnLocale.h"

namespace {

using rtl::LocaleItem;

constexpr double kMsPerDay = 86'400'000.0;
// 2008-04-01, a Tuesday.
constexpr double k20080401 = 39539.0;

double TimeOfDay(int hour, int minute, int second, int millisecond = 0) {
  return ((hour * 60 + minute) * 60 + second) / 86400.0 + millisecond / kMsPerDay;
}

const double k130500 = k20080401 + TimeOfDay(13, 5, 0);
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using testsupport::OwnLocale;

TEST(DecodeDateTimeTest, FieldsOfTheValue) {
  struct Case {
    double value;
    int32_t year, month, day, hour, minute, second, millisecond, day_of_week;
  };
  const Case cases[] = {
      {0, 1899, 12, 30, 0, 0, 0, 0, 7},
      {1, 1899, 12, 31, 0, 0, 0, 0, 1},
      {k20080401 + TimeOfDay(13, 5, 9, 999), 2008, 4, 1, 13, 5, 9, 999, 3},
      // Below zero the fraction's magnitude is the time of day.
      {-1.25, 1899, 12, 29, 6, 0, 0, 0, 6},
      {-0.25, 1899, 12, 30, 6, 0, 0, 0, 7},
      {60, 1900, 2, 28, 0, 0, 0, 0, 4},
      {61, 1900, 3, 1, 0, 0, 0, 0, 5},
      {36585, 2000, 2, 29, 0, 0, 0, 0, 3},
      {-693593, 1, 1, 1, 0, 0, 0, 0, 2},
      {2958465.5, 9999, 12, 31, 12, 0, 0, 0, 6},
      // Exact halves of a millisecond go to the even neighbour: 42187.5 ms
      // and 126562.5 ms.
      {1.0 / 2048, 1899, 12, 30, 0, 0, 42, 188, 7},
      {3.0 / 2048, 1899, 12, 30, 0, 2, 6, 562, 7},
      {-1.0 / 2048, 1899, 12, 30, 0, 0, 42, 188, 7},
      // Before 0001-01-01 there is no date, but still a time of day.
      {-693594, 0, 0, 0, 0, 0, 0, 0, 0},
      {-693594.75, 0, 0, 0, 18, 0, 0, 0, 0},
      {-1e9, 0, 0, 0, 0, 0, 0, 0, 0},
      // Not a date at all.
      {kNaN, 0, 0, 0, 0, 0, 0, 0, 0},
      {kInf, 0, 0, 0, 0, 0, 0, 0, 0},
      {-kInf, 0, 0, 0, 0, 0, 0, 0, 0},
      {1e300, 0, 0, 0, 0, 0, 0, 0, 0},
      {-std::numeric_limits<double>::max(), 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    const rtl::DateTimeFields f = rtl::DecodeDateTime(c.value);
    EXPECT_EQ(std::make_tuple(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond,
                              c.day_of_week),
              std::make_tuple(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond,
                              f.day_of_week));
  }
}

TEST(DecodeDateTimeTest, DayOfWeekAdvancesWithTheDate) {
  for (double day = -800; day < 800; ++day) {
    SCOPED_TRACE(day);
    const int32_t today = rtl::DecodeDateTime(day).day_of_week;
    EXPECT_EQ(today % 7 + 1, rtl::DecodeDateTime(day + 1).day_of_week);
  }
}

TEST(TimeTextIsoTest, Examples) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {k20080401 + 0.75, "2008-04-01T18:00:00"},
      {k130500, "2008-04-01T13:05:00"},
      // Rounded once to the millisecond, then cut: never rounded up to a second.
      {k20080401 + 1 - 0.4 / kMsPerDay, "2008-04-02T00:00:00"},
      {k20080401 + 1 - 0.6 / kMsPerDay, "2008-04-01T23:59:59"},
      {k20080401 + TimeOfDay(13, 5, 9, 999), "2008-04-01T13:05:09"},
      {0, "1899-12-30T00:00:00"},
      {-1.25, "1899-12-29T06:00:00"},
      {-0.25, "1899-12-30T06:00:00"},
      {-693593, "0001-01-01T00:00:00"},
      {-693593.5, "0001-01-01T12:00:00"},
      {-693594.5, "0000-00-00T12:00:00"},
      {-693594, "0000-00-00T00:00:00"},
      {2958465.999, "9999-12-31T23:58:33"},
      {2958466, "10000-01-01T00:00:00"},
      {kNaN, "0000-00-00T00:00:00"},
      {-kInf, "0000-00-00T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(c.text, DateTimeToIsoText(c.value));
  }
}

TEST(TimeTextIsoTest, AppendsAndIgnoresTheOwnLocale) {
  for (const char* locale : {"en_US", "de_DE", "ar_SA", "th_TH@calendar=buddhist", "ja_JP"}) {
    SCOPED_TRACE(locale);
    OwnLocale own(locale);
    std::string out = "<Time>";
    AppendDateTimeIsoText(k20080401 + 0.75, out);
    EXPECT_EQ("<Time>2008-04-01T18:00:00", out);
  }
}

TEST(TimeTextIsoTest, MatchesThePictureOfTheIsoForm) {
  const LocaleTimeFormat format;
  for (double value = -700000; value < 3000000; value += 12345.678901) {
    SCOPED_TRACE(value);
    EXPECT_EQ(FormatDateTime("yyyy\"-\"mm\"-\"dd\"T\"hh\":\"nn\":\"ss", value, format),
              DateTimeToIsoText(value));
  }
}

TEST(TimeTextValueTest, BoolAndInt) {
  EXPECT_STREQ("True", BoolToText(true));
  EXPECT_STREQ("False", BoolToText(false));
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {12, "12"},
               {-7, "-7"},
               {-1, "-1"},
               {1000000, "1000000"},
               {INT32_MAX, "2147483647"},
               {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, IntToText(c.value));
    std::string out = "<LineNr>";
    AppendIntText(c.value, out);
    EXPECT_EQ(std::string("<LineNr>") + c.text, out);
  }
}

// English names, distinct separators and AM/PM texts, so that each code shows
// where its text came from.
LocaleTimeFormat TestFormat() {
  LocaleTimeFormat f;
  f.ShortDateFormat = "d/m/yy";
  f.LongDateFormat = "dddd d mmmm yyyy";
  f.LongTimeFormat = "hh:nn:ss";
  f.ShortTimeFormat = "h:nn";
  f.DateSeparator = "-";
  f.TimeSeparator = ".";
  f.TimeAMString = "vorm";
  f.TimePMString = "nachm";
  f.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  f.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  f.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  f.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return f;
}

struct PictureCase {
  const char* picture;
  const char* text;
};

void ExpectPictures(double value, const LocaleTimeFormat& format,
                    std::initializer_list<PictureCase> cases) {
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(c.text, FormatDateTime(c.picture, value, format));
  }
}

TEST(TimeTextPictureTest, DateCodes) {
  const double value = k20080401 + TimeOfDay(13, 5, 9, 45);
  ExpectPictures(value, TestFormat(),
                 {
                     {"d", "1"},
                     {"dd", "01"},
                     {"ddd", "Tue"},
                     {"dddd", "Tuesday"},
                     {"ddddd", "1-4-08"},
                     {"dddddd", "Tuesday 1 April 2008"},
                     {"ddddddddd", "Tuesday 1 April 2008"},
                     {"m", "4"},
                     {"mm", "04"},
                     {"mmm", "Apr"},
                     {"mmmm", "April"},
                     {"mmmmmm", "April"},
                     {"MM", "04"},
                     {"Mm", "44"},  // two codes: runs are of the very same character
                     {"DdD", "111"},
                     {"y", "08"},
                     {"yy", "08"},
                     {"yyy", "2008"},
                     {"yyyy", "2008"},
                     {"YYYYYY", "2008"},
                     {"aaa", "Tue"},
                     {"AAAA", "Tuesday"},
                     {"aAaA", "Tuesday"},
                     {"/", "-"},
                     {"yyyy/mm/dd", "2008-04-01"},
                 });
  ExpectPictures(-693593, TestFormat(), {{"yyyy mm dd", "0001 01 01"}, {"y", "01"}});
  // Before 0001-01-01 there is no date, so no names either.
  ExpectPictures(
      -693594, TestFormat(),
      {{"yyyy-mm-dd|y|m|d", "0000-00-00|00|0|0"}, {"[mmm|mmmm|ddd|dddd|aaa]", "[||||]"}});
}

TEST(TimeTextPictureTest, TimeCodes) {
  const double value = k20080401 + TimeOfDay(13, 5, 9, 45);
  ExpectPictures(value, TestFormat(),
                 {
                     {"h", "13"},
                     {"hh", "13"},
                     {"hhhh", "13"},
                     {"n", "5"},
                     {"nn", "05"},
                     {"nnn", "05"},
                     {"s", "9"},
                     {"ss", "09"},
                     {"sss", "09"},
                     {"z", "45"},
                     {"zz", "45"},
                     {"zzz", "045"},
                     {"zzzzz", "045"},
                     {":", "."},
                     // m and mm are the minute right after h, else the month;
                     // mmm and longer are the month's names after h too.
                     {"h:m", "13.5"},
                     {"hh:mm:ss", "13.05.09"},
                     {"hmm", "1305"},
                     {"h mmm", "13 Apr"},
                     {"hmmmm", "13April"},
                     {"hh:mmm:ss", "13.Apr.09"},
                     {"h mmmmmm m", "13 April 4"},
                     {"h 'text' m", "13 text 5"},
                     {"h d m", "13 1 4"},
                     {"hMm", "1354"},
                     {"m h", "4 13"},
                     {"HH:MM", "13.05"},
                 });
}

TEST(TimeTextPictureTest, TwelveHourClock) {
  const double afternoon = k20080401 + TimeOfDay(13, 5, 9);
  const double midnight = k20080401 + TimeOfDay(0, 7, 3);
  const double noon = k20080401 + TimeOfDay(12, 0, 0);
  const LocaleTimeFormat f = TestFormat();
  ExpectPictures(afternoon, f,
                 {
                     {"h AM/PM", "1 PM"},
                     {"h am/pm", "1 pm"},
                     {"h aM/Pm", "1 Pm"},
                     {"hh A/P", "01 P"},
                     {"h a/p", "1 p"},
                     {"h ampm", "1 nachm"},
                     {"AMPM h", "nachm 1"},
                     {"am/pm h", "pm 1"},
                     // The first unquoted a after the hour decides.
                     {"h 'am/pm'", "13 am/pm"},
                     {"h \"a\" am/pm", "1 a pm"},
                     {"h ax am/pm", "13 ax pm"},
                     // A further h comes first: the first hour stays on 24 hours.
                     {"h h am/pm", "13 1 pm"},
                     // "a" that begins no AM/PM code is itself (and m after it the month).
                     {"h amx", "13 a4x"},
                     {"a", "a"},
                     {"A", "A"},
                     // An AM/PM code counts only in its own picture.
                     {"am/pm t", "pm 13.05"},
                 });
  ExpectPictures(midnight, f,
                 {{"h AM/PM", "12 AM"}, {"hh a/p", "12 a"}, {"h:nn AMPM", "12.07 vorm"}});
  ExpectPictures(noon, f, {{"h AM/PM", "12 PM"}, {"h ampm", "12 nachm"}});
}

TEST(TimeTextPictureTest, NestedPicturesAndLiterals) {
  const double value = k20080401 + TimeOfDay(13, 5, 9);
  const double midnight = k20080401 + TimeOfDay(0, 0, 0, 999);
  LocaleTimeFormat f = TestFormat();
  ExpectPictures(value, f,
                 {
                     {"c", "1-4-08 13.05.09"},
                     {"cc", "1-4-08 13.05.09"},
                     {"t", "13.05"},
                     {"tt", "13.05.09"},
                     {"ttt", "13.05.09"},
                     {"'quoted dd' d", "quoted dd 1"},
                     {"\"x'y\"!", "x'y!"},
                     {"'unclosed dd", "unclosed dd"},
                     {"d''m", "14"},
                     {"gg ee x-Q_", "gg ee x-Q_"},
                 });
  ExpectPictures(midnight, f, {{"c", "1-4-08"}, {"t", "0.00"}});

  // Inside a picture rendered in place, the codes that render pictures add nothing.
  f.ShortDateFormat = "d|c|t|tt|ddddd|dddddd|";
  f.LongTimeFormat = "h|c|ddddd";
  ExpectPictures(value, f,
                 {
                     {"ddddd", "1||||||"},
                     {"c", "1|||||| 13||"},
                     {"tt", "13||"},
                 });
  EXPECT_EQ("1|||||| 13||", DateTimeToLocaleText(value, f));

  f = TestFormat();
  f.DateSeparator.clear();
  f.TimeSeparator.clear();
  ExpectPictures(value, f, {{"d/m/y h:n:s", "1408 1359"}});
}

TEST(TimeTextPictureTest, MultiByteTextIsNeverACode) {
  LocaleTimeFormat f = TestFormat();
  f.LongMonthNames[3] = "Апрель";
  f.DateSeparator = "·";
  f.TimeAMString = "午前";
  f.TimePMString = "午後";
  const double value = k20080401 + TimeOfDay(13, 5, 9);
  ExpectPictures(value, f,
                 {
                     {"yyyy年m月d日", "2008年4月1日"},
                     // "ḍ" and "ṁ" hold the bytes of no ASCII letter, but are no codes either.
                     {"ḍd ṁm", "ḍ1 ṁ4"},
                     {"mmmm/d", "Апрель·1"},
                     {"ampm h:nn", "午後 1.05"},
                     {"'д'd", "д1"},
                 });
  // A byte that begins no UTF-8 character is copied as it is.
  ExpectPictures(value, f,
                 {{"\xFF"
                   "d\x80",
                   "\xFF"
                   "1\x80"}});
}

TEST(TimeTextPictureTest, CutAt256BytesOnACharacterBoundary) {
  const double value = k20080401 + TimeOfDay(13, 5, 9);
  const LocaleTimeFormat f = TestFormat();
  const std::string x300(300, 'x');
  EXPECT_EQ(std::string(256, 'x'), FormatDateTime("'" + x300 + "'", value, f));
  EXPECT_EQ(std::string(253, 'x') + "Tue", FormatDateTime(std::string(253, 'x') + "ddd", value, f));
  EXPECT_EQ(std::string(254, 'x') + "Tu", FormatDateTime(std::string(254, 'x') + "ddd", value, f));
  // "é" is two bytes: it does not fit after 255 bytes, and nothing after it
  // is added either.
  EXPECT_EQ(std::string(255, 'x'), FormatDateTime(std::string(255, 'x') + "é d", value, f));
  EXPECT_EQ(std::string(254, 'x') + "é", FormatDateTime(std::string(254, 'x') + "é d", value, f));
  EXPECT_EQ(std::string(253, 'x') + "ab",
            FormatDateTime(std::string(253, 'x') + "'ab€'", value, f));

  // The locale form counts from where it begins in the output.
  LocaleTimeFormat long_date = f;
  long_date.ShortDateFormat = "'" + x300 + "'";
  std::string out = "<Time>";
  AppendDateTimeLocaleText(value, long_date, out);
  EXPECT_EQ("<Time>" + std::string(256, 'x'), out);
  long_date.ShortDateFormat = std::string(250, 'x');
  EXPECT_EQ(std::string(250, 'x') + " 13.05", DateTimeToLocaleText(value, long_date));
}

// Pictures of random codes, quotes and UTF-8 pieces over random values, with
// the format's pictures made of the same: never more than 256 bytes, never a
// cut character.
TEST(TimeTextPictureTest, RandomPicturesStayWellFormed) {
  static const char* const kPieces[] = {
      "d", "ddddd", "dddddd", "m", "mmmm", "y",     "h",
      "n", "s",     "z",      "a", "AMPM", "am/pm", "a/p",
      "c", "t",     "tt",     "/", ":",    "'",     "\"",
      "é", "日",    "x",      " ", "hh",   "aaaa",  "\xF0\x9F\x98\x80"};
  std::mt19937 random(20080401);
  const auto picture = [&](std::size_t pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) text += kPieces[random() % std::size(kPieces)];
    return text;
  };
  const double values[] = {0, k130500, -693594.5, -1.25, 2958465.99, kNaN, 1e12};
  LocaleTimeFormat f = TestFormat();
  f.LongMonthNames[3] = std::string(100, 'M');
  for (int round = 0; round < 2000; ++round) {
    f.ShortDateFormat = picture(random() % 20);
    f.LongDateFormat = picture(random() % 20);
    f.LongTimeFormat = picture(random() % 20);
    f.ShortTimeFormat = picture(random() % 20);
    const std::string outer = picture(random() % 60);
    const double value = values[random() % std::size(values)];
    SCOPED_TRACE(testing::Message()
                 << outer << " | " << f.ShortDateFormat << " | " << f.LongDateFormat << " | "
                 << f.LongTimeFormat << " | " << f.ShortTimeFormat << " | " << value);
    for (const std::string& text :
         {FormatDateTime(outer, value, f), DateTimeToLocaleText(value, f)}) {
      EXPECT_LE(text.size(), 256u);
      EXPECT_TRUE(rtl::IsValidUtf8(text));
    }
  }
}

LocaleTimeFormat UsFormat() {
  LocaleTimeFormat f = TestFormat();
  f.ShortDateFormat = "M/d/yyyy";
  f.DateSeparator = "/";
  f.TimeSeparator = ":";
  f.LongTimeFormat = "h:mm:ss AMPM";
  f.TimeAMString = "AM";
  f.TimePMString = "PM";
  return f;
}

LocaleTimeFormat GermanFormat() {
  LocaleTimeFormat f = TestFormat();
  f.ShortDateFormat = "dd.MM.yyyy";
  f.DateSeparator = ".";
  f.TimeSeparator = ":";
  f.LongTimeFormat = "hh:mm:ss";
  return f;
}

TEST(TimeTextLocaleTest, HandMadeFormats) {
  const struct {
    const char* name;
    LocaleTimeFormat format;
    double value;
    const char* text;
  } cases[] = {
      {"us", UsFormat(), k130500, "4/1/2008 1:05:00 PM"},
      {"us", UsFormat(), k20080401, "4/1/2008"},
      {"us", UsFormat(), k20080401 + TimeOfDay(0, 0, 0, 500), "4/1/2008"},
      {"us", UsFormat(), k20080401 + TimeOfDay(0, 0, 1), "4/1/2008 12:00:01 AM"},
      {"us", UsFormat(), k20080401 + TimeOfDay(12, 30, 0), "4/1/2008 12:30:00 PM"},
      {"de", GermanFormat(), k130500, "01.04.2008 13:05:00"},
      {"de", GermanFormat(), k20080401 + TimeOfDay(9, 5, 0), "01.04.2008 09:05:00"},
      {"de", GermanFormat(), -693594.5, "00.00.0000 12:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
    EXPECT_EQ(c.text, DateTimeToLocaleText(c.value, c.format));
    std::string out = "ab";
    AppendDateTimeLocaleText(c.value, c.format, out);
    EXPECT_EQ(std::string("ab") + c.text, out);
    // Made once, used for many values, and still whole when the format that
    // it was made from is gone.
    LocaleTimeText made;
    {
      LocaleTimeFormat format = c.format;
      made = LocaleTimeText(format);
      format.ShortDateFormat = "'changed'";
    }
    for (int round = 0; round < 2; ++round) {
      out = "ab";
      made.Append(c.value, out);
      EXPECT_EQ(std::string("ab") + c.text, out);
    }
  }
}

TEST(TimeTextLocaleTest, MadeOnceNamesAndCutsAsEachCall) {
  LocaleTimeFormat f = UsFormat();
  f.ShortDateFormat = "dddd, mmmm d, yyyy";
  f.LongDayNames[2] = std::string(240, 'x') + "\xE2\x82\xAC";  // Tuesday
  f.LongTimeFormat = "hh:nn";
  const LocaleTimeText made(f);
  for (const double value :
       {k130500, k20080401, k20080401 + 1, k20080401 + 5, -693594.5, kNaN, 2958465.99}) {
    SCOPED_TRACE(value);
    std::string out;
    made.Append(value, out);
    EXPECT_EQ(DateTimeToLocaleText(value, f), out);
    EXPECT_LE(out.size(), 256u);
    EXPECT_TRUE(rtl::IsValidUtf8(out));
  }
  std::string tuesday;
  made.Append(k130500, tuesday);
  EXPECT_EQ(std::string(240, 'x') + "\xE2\x82\xAC, April 1, 20", tuesday);
}

// Locale data given by the test: items by locale, item and index; what is
// not given cannot be read.
class FakeLocaleData : public rtl::ILocaleData {
 public:
  static constexpr int32_t kOwn = 7;
  bool IsInstalled(int32_t locale) const override { return installed.count(locale) != 0; }
  int32_t OwnLocale() const override { return kOwn; }
  std::optional<std::string> GetItem(int32_t locale, LocaleItem item, int index) const override {
    const auto found = items.find({locale, item, index});
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  void Set(int32_t locale, LocaleItem item, std::string text, int index = 0) {
    items[{locale, item, index}] = std::move(text);
  }

  std::set<int32_t> installed;
  std::map<std::tuple<int32_t, LocaleItem, int>, std::string> items;
};

void ExpectEnglishNames(const LocaleTimeFormat& f) {
  const LocaleTimeFormat english = TestFormat();
  EXPECT_EQ(english.ShortMonthNames, f.ShortMonthNames);
  EXPECT_EQ(english.LongMonthNames, f.LongMonthNames);
  EXPECT_EQ(english.ShortDayNames, f.ShortDayNames);
  EXPECT_EQ(english.LongDayNames, f.LongDayNames);
}

TEST(TimeTextLoadTest, UnreadableItemsTakeTheirDefaults) {
  FakeLocaleData data;
  data.installed = {1};
  const LocaleTimeFormat f = LoadLocaleTimeFormat(1, data);
  EXPECT_EQ("m/d/yy", f.ShortDateFormat);
  EXPECT_EQ("mmmm d, yyyy", f.LongDateFormat);
  EXPECT_EQ("/", f.DateSeparator);
  EXPECT_EQ(":", f.TimeSeparator);
  EXPECT_EQ("am", f.TimeAMString);
  EXPECT_EQ("pm", f.TimePMString);
  EXPECT_EQ("h:mm:ss AMPM", f.LongTimeFormat);
  EXPECT_EQ("h:mm AMPM", f.ShortTimeFormat);
  ExpectEnglishNames(f);
  EXPECT_EQ("4/1/08 1:05:00 pm", DateTimeToLocaleText(k130500, f));
}

TEST(TimeTextLoadTest, EmptyItems) {
  FakeLocaleData data;
  data.installed = {1};
  for (const LocaleItem item :
       {LocaleItem::kShortDate, LocaleItem::kLongDate, LocaleItem::kDateSeparator,
        LocaleItem::kTimeSeparator, LocaleItem::kAmText, LocaleItem::kPmText,
        LocaleItem::kTimeLeadingZero, LocaleItem::kTimeClock, LocaleItem::kTimeMarkerFirst}) {
    data.Set(1, item, "");
  }
  for (int i = 1; i <= 12; ++i) {
    data.Set(1, LocaleItem::kAbbrevMonthName, "", i);
    data.Set(1, LocaleItem::kMonthName, "", i);
  }
  for (int i = 1; i <= 7; ++i) {
    data.Set(1, LocaleItem::kAbbrevDayName, "", i);
    data.Set(1, LocaleItem::kDayName, "", i);
  }
  const LocaleTimeFormat f = LoadLocaleTimeFormat(1, data);
  EXPECT_EQ("", f.ShortDateFormat);
  EXPECT_EQ("", f.LongDateFormat);
  EXPECT_EQ("", f.DateSeparator);
  EXPECT_EQ("", f.TimeSeparator);
  EXPECT_EQ("", f.TimeAMString);
  EXPECT_EQ("", f.TimePMString);
  EXPECT_EQ("h:mm:ss AMPM", f.LongTimeFormat);
  ExpectEnglishNames(f);
}

TEST(TimeTextLoadTest, Separators) {
  const struct {
    const char* item;
    const char* separator;
  } date_cases[] = {{".", "."}, {"-", "-"}, {"ab", "/"}, {"·", "·"}, {"··", "/"}, {"\xFF", "/"}};
  for (const auto& c : date_cases) {
    SCOPED_TRACE(c.item);
    FakeLocaleData data;
    data.installed = {1};
    data.Set(1, LocaleItem::kDateSeparator, c.item);
    data.Set(1, LocaleItem::kTimeSeparator, c.item);
    const LocaleTimeFormat f = LoadLocaleTimeFormat(1, data);
    EXPECT_EQ(c.separator, f.DateSeparator);
    EXPECT_EQ(std::string(c.separator) == "/" ? ":" : c.separator, f.TimeSeparator);
  }
}

TEST(TimeTextLoadTest, TimePictureFromClockItems) {
  const struct {
    const char* leading_zero;  // nullptr: the item cannot be read
    const char* clock;
    const char* marker_first;
    const char* long_time;
    const char* short_time;
  } cases[] = {
      {"0", "0", "0", "h:mm:ss AMPM", "h:mm AMPM"},
      {"1", "1", "0", "hh:mm:ss", "hh:mm"},
      {"0", "0", "1", "AMPM h:mm:ss", "AMPM h:mm"},
      {"1", "0", "1", "AMPM hh:mm:ss", "AMPM hh:mm"},
      {"0", "1", "1", "h:mm:ss", "h:mm"},
      {"2", "2", "0", "hh:mm:ss", "hh:mm"},
      {"-1", "+1", "0", "hh:mm:ss", "hh:mm"},
      {"x", "yes", "1", "AMPM h:mm:ss", "AMPM h:mm"},
      {" 1", "1 ", "0", "h:mm:ss AMPM", "h:mm AMPM"},
      {"99999999999", "0", "0", "h:mm:ss AMPM", "h:mm AMPM"},
      {nullptr, nullptr, nullptr, "h:mm:ss AMPM", "h:mm AMPM"},
      {"1", "0", nullptr, "hh:mm:ss AMPM", "hh:mm AMPM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.leading_zero ? c.leading_zero : "-") << " " << (c.clock ? c.clock : "-")
                 << " " << (c.marker_first ? c.marker_first : "-"));
    FakeLocaleData data;
    data.installed = {1};
    if (c.leading_zero) data.Set(1, LocaleItem::kTimeLeadingZero, c.leading_zero);
    if (c.clock) data.Set(1, LocaleItem::kTimeClock, c.clock);
    if (c.marker_first) data.Set(1, LocaleItem::kTimeMarkerFirst, c.marker_first);
    const LocaleTimeFormat f = LoadLocaleTimeFormat(1, data);
    EXPECT_EQ(c.long_time, f.LongTimeFormat);
    EXPECT_EQ(c.short_time, f.ShortTimeFormat);
  }
}

TEST(TimeTextLoadTest, ItemsThatDoNotFitTheBuffer) {
  FakeLocaleData data;
  data.installed = {1};
  data.Set(1, LocaleItem::kShortDate, std::string(256, 'd'));
  data.Set(1, LocaleItem::kAmText, std::string(255, 'a'));
  data.Set(1, LocaleItem::kMonthName, std::string(256, 'J'), 1);
  const LocaleTimeFormat f = LoadLocaleTimeFormat(1, data);
  EXPECT_EQ("m/d/yy", f.ShortDateFormat);
  EXPECT_EQ(std::string(255, 'a'), f.TimeAMString);
  EXPECT_EQ("January", f.LongMonthNames[0]);
}

TEST(TimeTextLoadTest, NamesAreReadWithSundayAsTheSeventhDay) {
  FakeLocaleData data;
  data.installed = {1};
  const char* const days[] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                              "Freitag", "Samstag",  "Sonntag"};
  for (int i = 1; i <= 7; ++i) {
    data.Set(1, LocaleItem::kDayName, days[i - 1], i);
    data.Set(1, LocaleItem::kAbbrevDayName, std::string(days[i - 1], 2), i);
  }
  data.Set(1, LocaleItem::kMonthName, "Januar", 1);
  data.Set(1, LocaleItem::kAbbrevMonthName, "Dez", 12);
  const LocaleTimeFormat f = LoadLocaleTimeFormat(1, data);
  EXPECT_EQ((std::array<std::string, 7>{"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag",
                                        "Freitag", "Samstag"}),
            f.LongDayNames);
  EXPECT_EQ((std::array<std::string, 7>{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"}),
            f.ShortDayNames);
  EXPECT_EQ("Januar", f.LongMonthNames[0]);
  EXPECT_EQ("February", f.LongMonthNames[1]);
  EXPECT_EQ("Dez", f.ShortMonthNames[11]);
  EXPECT_EQ("Jan", f.ShortMonthNames[0]);
}

TEST(TimeTextLoadTest, LocaleNotInstalledTakesTheOwnLocaleButItsOwnNames) {
  FakeLocaleData data;
  data.installed = {FakeLocaleData::kOwn};
  data.Set(FakeLocaleData::kOwn, LocaleItem::kShortDate, "dd.MM.yyyy");
  data.Set(FakeLocaleData::kOwn, LocaleItem::kTimeClock, "1");
  data.Set(FakeLocaleData::kOwn, LocaleItem::kTimeLeadingZero, "1");
  data.Set(FakeLocaleData::kOwn, LocaleItem::kMonthName, "Own", 4);
  data.Set(99, LocaleItem::kShortDate, "never read");
  data.Set(99, LocaleItem::kMonthName, "Given", 1);
  const LocaleTimeFormat f = LoadLocaleTimeFormat(99, data);
  EXPECT_EQ("dd.MM.yyyy", f.ShortDateFormat);
  EXPECT_EQ("hh:mm:ss", f.LongTimeFormat);
  EXPECT_EQ("Given", f.LongMonthNames[0]);
  EXPECT_EQ("April", f.LongMonthNames[3]);
  EXPECT_EQ("01.04.2008 13:05:00", DateTimeToLocaleText(k130500, f));
}

// ICU's own data, whatever the machine's locale is.
TEST(TimeTextIcuTest, KnownLocales) {
  for (const char* own : {"en_US", "de_DE", "ja_JP", "ar_SA"}) {
    SCOPED_TRACE(own);
    OwnLocale locale(own);
    const LocaleTimeFormat us = LoadLocaleTimeFormat(1033);
    EXPECT_EQ("4/1/2008 1:05:00 PM", DateTimeToLocaleText(k130500, us));
    EXPECT_EQ("4/1/2008", DateTimeToLocaleText(k20080401, us));
    EXPECT_EQ("Tuesday, April 1, 2008", FormatDateTime("dddd, dddddd", k130500, us));
    const LocaleTimeFormat de = LoadLocaleTimeFormat(1031);
    EXPECT_EQ("01.04.2008 13:05:00", DateTimeToLocaleText(k130500, de));
    EXPECT_EQ("Dienstag, 1. April 2008", FormatDateTime("dddd, dddddd", k130500, de));
    EXPECT_EQ("13:05", FormatDateTime("t", k130500, de));
  }
}

TEST(TimeTextIcuTest, UnknownIdentifierTakesTheOwnLocaleWithEnglishNames) {
  const struct {
    const char* own;
    const char* text;
  } cases[] = {{"de_DE", "01.04.2008 13:05:00"}, {"en_US", "4/1/2008 1:05:00 PM"}};
  for (const auto& c : cases) {
    for (const int32_t locale : {99999, -2, 0}) {
      SCOPED_TRACE(testing::Message() << c.own << " " << locale);
      OwnLocale own(c.own);
      const LocaleTimeFormat f = LoadLocaleTimeFormat(locale);
      EXPECT_EQ(c.text, DateTimeToLocaleText(k130500, f));
      ExpectEnglishNames(f);
    }
  }
}

// Windows' own settings where the table holds the identifier, ICU's rules
// elsewhere; the program's own locale plays no part for a known identifier.
TEST(TimeTextIcuTest, LocaleTimesAsWindowsWritesThem) {
  const double morning = k20080401 + TimeOfDay(6, 12, 44);
  const struct {
    int32_t locale;
    const char* morning;
    const char* afternoon;  // 13:05:00
    const char* midnight;
  } cases[] = {
      {1033, "4/1/2008 6:12:44 AM", "4/1/2008 1:05:00 PM", "4/1/2008"},
      {1031, "01.04.2008 06:12:44", "01.04.2008 13:05:00", "01.04.2008"},
      {1034, "01/04/2008 6:12:44", "01/04/2008 13:05:00", "01/04/2008"},
      {3082, "01/04/2008 6:12:44", "01/04/2008 13:05:00", "01/04/2008"},
      {1043, "1-4-2008 06:12:44", "1-4-2008 13:05:00", "1-4-2008"},
      {1049, "01.04.2008 6:12:44", "01.04.2008 13:05:00", "01.04.2008"},
      {2052, "2008/4/1 6:12:44", "2008/4/1 13:05:00", "2008/4/1"},
      {1042, "2008-04-01 오전 6:12:44", "2008-04-01 오후 1:05:00", "2008-04-01"},
      // The AM/PM text in front, and hours with a leading zero on a 12-hour clock.
      {1028, "2008/4/1 上午 06:12:44", "2008/4/1 下午 01:05:00", "2008/4/1"},
      {1041, "2008/04/01 6:12:44", "2008/04/01 13:05:00", "2008/04/01"},
      {2057, "01/04/2008 06:12:44", "01/04/2008 13:05:00", "01/04/2008"},
      {1032, "1/4/2008 6:12:44 πμ", "1/4/2008 1:05:00 μμ", "1/4/2008"},
      {1038, "2008. 04. 01. 6:12:44", "2008. 04. 01. 13:05:00", "2008. 04. 01."},
      {4100, "1/4/2008 上午 6:12:44", "1/4/2008 下午 1:05:00", "1/4/2008"},
      {2058, "01/04/2008 06:12:44 a. m.", "01/04/2008 01:05:00 p. m.", "01/04/2008"},
      {3081, "1/04/2008 6:12:44 AM", "1/04/2008 1:05:00 PM", "1/04/2008"},
      {4105, "2008-04-01 6:12:44 AM", "2008-04-01 1:05:00 PM", "2008-04-01"},
      {1066, "01/04/2008 6:12:44 SA", "01/04/2008 1:05:00 CH", "01/04/2008"},
      // Pictures and separators where Windows and ICU differ.
      {1040, "01/04/2008 06:12:44", "01/04/2008 13:05:00", "01/04/2008"},
      {1045, "01.04.2008 06:12:44", "01.04.2008 13:05:00", "01.04.2008"},
      {1055, "1.04.2008 06:12:44", "1.04.2008 13:05:00", "1.04.2008"},
      {2060, "01-04-08 06:12:44", "01-04-08 13:05:00", "01-04-08"},
      {1035, "1.4.2008 6.12.44", "1.4.2008 13.05.00", "1.4.2008"},
      {1057, "01/04/2008 06.12.44", "01/04/2008 13.05.00", "01/04/2008"},
      {1026, "1.4.2008 г. 6:12:44", "1.4.2008 г. 13:05:00", "1.4.2008 г."},
      // A date separator of two characters (". "): the picture spells its
      // separators out, so the text is as Windows writes it.
      {1060, "1. 04. 2008 06:12:44", "1. 04. 2008 13:05:00", "1. 04. 2008"},
      // Right-to-left locales.
      {3073, "01/04/2008 06:12:44 ص", "01/04/2008 01:05:00 م", "01/04/2008"},
      {14337, "01/04/2008 06:12:44 ص", "01/04/2008 01:05:00 م", "01/04/2008"},
      {1037, "01/04/2008 06:12:44", "01/04/2008 13:05:00", "01/04/2008"},
      // A sort-order variant takes the settings of its locale.
      {0x10407, "01.04.2008 06:12:44", "01.04.2008 13:05:00", "01.04.2008"},
      // A row whose only witness is the data of 2016.
      {2074, "1.4.2008. 6:12:44", "1.4.2008. 13:05:00", "1.4.2008."},
  };
  OwnLocale own("ko_KR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const LocaleTimeFormat f = LoadLocaleTimeFormat(c.locale);
    EXPECT_EQ(c.morning, DateTimeToLocaleText(morning, f));
    EXPECT_EQ(c.afternoon, DateTimeToLocaleText(k130500, f));
    EXPECT_EQ(c.midnight, DateTimeToLocaleText(k20080401, f));
  }
}

// Identifiers whose rows are Windows 10's (or, for sr-Latn-CS and sr-Cyrl-CS,
// of 2016), at two times; the program's own locale plays no part. The date is
// Gregorian for every identifier, also where Windows shows another calendar
// for the locale (th-TH, ar-SA, fa-IR, ps-AF, prs-AF): the row's picture
// with the Gregorian year, month and day.
TEST(TimeTextIcuTest, IdentifiersAtTwoTimes) {
  const double morning = k20080401 + TimeOfDay(6, 12, 44);
  double afternoon = 0;
  ASSERT_TRUE(rtl::TryEncodeDateTime(2008, 11, 23, 17, 5, 9, 0, afternoon));
  const struct {
    int32_t locale;
    const char* morning;
    const char* afternoon;
  } cases[] = {
      {1059, "01.04.08 06:12:44", "23.11.08 17:05:09"},               // be-BY
      {21514, "4/1/2008 6:12:44 AM", "11/23/2008 5:05:09 PM"},        // es-US
      {1054, "1/4/2008 6:12:44", "23/11/2008 17:05:09"},              // th-TH
      {1025, "01/04/08 06:12:44 ص", "23/11/08 05:05:09 م"},           // ar-SA
      {1065, "01/04/2008 06:12:44 ق.ظ", "23/11/2008 05:05:09 ب.ظ"},   // fa-IR
      {1123, "2008/4/1 6:12:44", "2008/11/23 17:05:09"},              // ps-AF
      {1164, "2008/4/1 6:12:44 غ.م", "2008/11/23 5:05:09 غ.و"},       // prs-AF
      {2074, "1.4.2008. 6:12:44", "23.11.2008. 17:05:09"},            // sr-Latn-CS
      {3098, "1.4.2008. 6:12:44", "23.11.2008. 17:05:09"},            // sr-Cyrl-CS
      {1125, "01/04/08 06:12:44", "23/11/08 17:05:09"},               // dv-MV, no ICU data
      {1052, "1.4.2008 6:12:44 p.d.", "23.11.2008 5:05:09 m.d."},     // sq-AL
      {1124, "4/1/2008 6:12:44 AM", "11/23/2008 5:05:09 PM"},         // fil-PH
      {2077, "01-04-2008 06:12:44", "23-11-2008 17:05:09"},           // sv-FI
      {1035, "1.4.2008 6.12.44", "23.11.2008 17.05.09"},              // fi-FI
      {9226, "1/04/2008 6:12:44 a. m.", "23/11/2008 5:05:09 p. m."},  // es-CO
      {1033, "4/1/2008 6:12:44 AM", "11/23/2008 5:05:09 PM"},
      {1031, "01.04.2008 06:12:44", "23.11.2008 17:05:09"},
  };
  for (const char* own : {"ko_KR", "th_TH", "fa_IR"}) {
    OwnLocale locale(own);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << own << " " << c.locale);
      const LocaleTimeFormat f = LoadLocaleTimeFormat(c.locale);
      EXPECT_EQ(c.morning, DateTimeToLocaleText(morning, f));
      EXPECT_EQ(c.afternoon, DateTimeToLocaleText(afternoon, f));
    }
  }
  // The Gregorian date at either end of the range of values, and the
  // Gregorian month names, from ICU for the locale.
  const LocaleTimeFormat th = LoadLocaleTimeFormat(1054);
  EXPECT_EQ("31/12/1899 6:12:44", DateTimeToLocaleText(1 + TimeOfDay(6, 12, 44), th));
  EXPECT_EQ("31/12/9999", DateTimeToLocaleText(2958465, th));
  const LocaleTimeFormat sa = LoadLocaleTimeFormat(1025);
  EXPECT_EQ("1 أبريل 2008", FormatDateTime("d mmmm yyyy", k20080401, sa));
  EXPECT_EQ("1 آوریل 2008", FormatDateTime("d mmmm yyyy", k20080401, LoadLocaleTimeFormat(1065)));
  EXPECT_EQ("1 เมษายน 2008", FormatDateTime("d mmmm yyyy", k20080401, th));
  // The program's own locale is Gregorian too.
  OwnLocale own("th_TH");
  EXPECT_EQ("23/11/2008 17:05:09", DateTimeToLocaleText(afternoon, LoadLocaleTimeFormat(99999)));
}

// An identifier that names no locale takes the pictures of the program's own
// locale, which come from the table when it holds that locale, and English
// names.
TEST(TimeTextIcuTest, NonIdentifiersTakeTheOwnLocale) {
  const struct {
    const char* own;
    const char* text;
  } cases[] = {
      {"ko_KR", "2008-04-01 오후 1:05:00"},
      {"nl_NL", "1-4-2008 13:05:00"},
      {"en_US_POSIX", "4/1/2008 1:05:00 PM"},
      {"it_IT", "01/04/2008 13:05:00"},
  };
  for (const auto& c : cases) {
    for (const int32_t locale : {12345, 0x7F00, 0x0C7F, 0x10409}) {
      SCOPED_TRACE(testing::Message() << c.own << " " << locale);
      OwnLocale own(c.own);
      const LocaleTimeFormat f = LoadLocaleTimeFormat(locale);
      EXPECT_EQ(c.text, DateTimeToLocaleText(k130500, f));
      ExpectEnglishNames(f);
    }
  }
}

// A separator of more than one character does not fit the system's
// two-character buffer, so "/" and ":" stand in for it; one character is used
// as it is.
TEST(TimeTextIcuTest, TableSeparatorsLongerThanOneCharacter) {
  const struct {
    const char* separator;
    const char* text;
  } cases[] = {
      {". ", "2008/04/01 6:12:44"},
      {".", "2008.04.01 6.12.44"},
      {"年", "2008年04年01 6年12年44"},
      {"", "20080401 61244"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separator);
    const rtl::WindowsLocaleItems row[] = {
        {1038, c.separator, "yyyy/MM/dd", c.separator, "", "", "0", "1", "0"}};
    const rtl::IcuLocaleData data(row);
    const LocaleTimeFormat f = LoadLocaleTimeFormat(1038, data);
    EXPECT_EQ(c.text, DateTimeToLocaleText(k20080401 + TimeOfDay(6, 12, 44), f));
  }
  // The same for rows of the built-in table: sl-SI's ". " gives way to "/",
  // hu-HU's "." and fi-FI's "." are used.
  const struct {
    int32_t locale;
    const char* text;
  } rows[] = {
      {1060, "2008/04/01 06:12:44"},
      {1038, "2008.04.01 06:12:44"},
      {1035, "2008.04.01 06.12.44"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.locale);
    const LocaleTimeFormat f = LoadLocaleTimeFormat(r.locale);
    EXPECT_EQ(r.text, FormatDateTime("yyyy/mm/dd hh:nn:ss", k20080401 + TimeOfDay(6, 12, 44), f));
  }
}

}  // namespace
