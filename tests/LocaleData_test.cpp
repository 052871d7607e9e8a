#include "locale/LocaleData.h"

#include <gtest/gtest.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "locale/WindowsLocaleTable.h"
#include "support/OwnLocale.h"

namespace {

using rtl::IcuLocaleData;
using rtl::IcuPatternItem;
using rtl::LocaleItem;

using testsupport::OwnLocale;

struct PatternCase {
  const char* pattern;
  LocaleItem item;
  std::optional<std::string> expected;
};

const PatternCase kDatePatternCases[] = {
    {"M/d/yy", LocaleItem::kShortDate, "M/d/yyyy"},
    {"dd.MM.yy", LocaleItem::kShortDate, "dd.MM.yyyy"},
    {"y/MM/dd", LocaleItem::kShortDate, "yyyy/MM/dd"},
    {"yy. M. d.", LocaleItem::kShortDate, "yyyy. M. d."},
    {"MMMM d, y", LocaleItem::kLongDate, "MMMM d, yyyy"},
    {"EEEE, MMMM d, y", LocaleItem::kLongDate, "dddd, MMMM d, yyyy"},
    {"EEE d LLL y", LocaleItem::kLongDate, "ddd d MMM yyyy"},
    {"d 'de' MMMM 'de' y", LocaleItem::kLongDate, "d \"de\" MMMM \"de\" yyyy"},
    {"d MMMM y 'г'.", LocaleItem::kLongDate, "d MMMM yyyy г."},
    {"y年M月d日", LocaleItem::kLongDate, "yyyy年M月d日"},
    // Codes that pictures do not know go, with the separator that belongs to them.
    {"d MMMM G y", LocaleItem::kLongDate, "d MMMM yyyy"},
    {"G y-MM-dd", LocaleItem::kShortDate, "yyyy-MM-dd"},
    {"Gy年M月d日", LocaleItem::kShortDate, "yyyy年M月d日"},
    {"d.M.y QQQ", LocaleItem::kShortDate, "d.M.yyyy"},
    {"ee d.M.y", LocaleItem::kShortDate, "d.M.yyyy"},
    // Literal text that a picture would read as codes is quoted.
    {"d.M.y '/'", LocaleItem::kShortDate, "d.M.yyyy \"/\""},
    {"d/M/y 'x:'", LocaleItem::kShortDate, "d/M/yyyy \"x:\""},
    {"d''M", LocaleItem::kShortDate, "d\"'\"M"},
    {"d '\"' M", LocaleItem::kShortDate, "d '\"' M"},
    {"d 'it''s \"' M", LocaleItem::kShortDate, "d \"i\"\"t\"\"'\"\"s\" '\"' M"},
    // Codes of the same picture letter side by side are kept apart.
    {"EEEEd", LocaleItem::kLongDate, "dddd\"\"d"},
    {"d‏/M‏/y", LocaleItem::kShortDate, "d‏/M‏/yyyy"},
    // The date separator: the first character between two codes, past
    // invisible marks.
    {"M/d/yy", LocaleItem::kDateSeparator, "/"},
    {"dd.MM.yy", LocaleItem::kDateSeparator, "."},
    {"yy. M. d.", LocaleItem::kDateSeparator, "."},
    {"d‏/M‏/y", LocaleItem::kDateSeparator, "/"},
    {"y年M月d日", LocaleItem::kDateSeparator, "年"},
    {"G y-MM-dd", LocaleItem::kDateSeparator, "-"},
    {"yyyyMMdd", LocaleItem::kDateSeparator, std::nullopt},
    {"'x'y", LocaleItem::kDateSeparator, std::nullopt},
};

const PatternCase kTimePatternCases[] = {
    {"h:mm:ss a", LocaleItem::kTimeClock, "0"},
    {"h:mm:ss a", LocaleItem::kTimeLeadingZero, "0"},
    {"h:mm:ss a", LocaleItem::kTimeMarkerFirst, "0"},
    {"h:mm:ss\u202Fa", LocaleItem::kTimeSeparator, ":"},
    {"HH:mm:ss", LocaleItem::kTimeClock, "1"},
    {"HH:mm:ss", LocaleItem::kTimeLeadingZero, "1"},
    {"kk:mm", LocaleItem::kTimeClock, "1"},
    {"K:mm a", LocaleItem::kTimeClock, "0"},
    {"a h:mm:ss", LocaleItem::kTimeMarkerFirst, "1"},
    {"ah:mm:ss", LocaleItem::kTimeMarkerFirst, "1"},
    {"B h:mm:ss", LocaleItem::kTimeMarkerFirst, "1"},
    {"HH.mm.ss", LocaleItem::kTimeSeparator, "."},
    {"HH 'h' mm 'min' ss 's'", LocaleItem::kTimeSeparator, " h "},
    {"HHmmss", LocaleItem::kTimeSeparator, ""},
    {"HH:ss", LocaleItem::kTimeSeparator, std::nullopt},
    {"mm:ss", LocaleItem::kTimeClock, std::nullopt},
    {"mm:ss", LocaleItem::kTimeSeparator, std::nullopt},
};

TEST(LocaleDataTest, ItemsFromIcuPatterns) {
  for (const std::span<const PatternCase> cases :
       {std::span<const PatternCase>(kDatePatternCases),
        std::span<const PatternCase>(kTimePatternCases)}) {
    for (const PatternCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pattern << " item " << static_cast<int>(c.item));
      EXPECT_EQ(c.expected, IcuPatternItem(c.pattern, c.item));
    }
  }
}

TEST(LocaleDataTest, InstalledIdentifiers) {
  const IcuLocaleData data;
  EXPECT_EQ("en_US", rtl::IcuLocaleName(1033));
  EXPECT_EQ("de_DE", rtl::IcuLocaleName(1031));
  EXPECT_EQ(std::nullopt, rtl::IcuLocaleName(99999));
  // Identifiers that ICU maps exactly, and sort-order variants of them (0x40404,
  // Traditional Chinese with radical/stroke sort, ICU maps to another locale).
  for (const int32_t locale : {1033, 1031, 2057, 1041, 2052, 3082, 1034, 1036, 1049, 127, 0x10407,
                               0x20804, 0x40404, 0x40411}) {
    SCOPED_TRACE(locale);
    EXPECT_TRUE(data.IsInstalled(locale));
    EXPECT_NE(std::nullopt, data.GetItem(locale, LocaleItem::kMonthName, 1));
  }
  // Numbers that name no locale, though ICU maps some of them by their
  // language part alone (12345 to Hindi, 0x0C7F to the POSIX locale), and sort
  // IDs that the locale does not have. 0 and 2048 map to ICU's root.
  for (const int32_t locale : {12345, 0x7F00, 0x0C7F, 0x10409, 0x20407, 0x10411, 99999, -2, -1, 0,
                               2048, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(locale);
    EXPECT_FALSE(data.IsInstalled(locale));
    EXPECT_EQ(std::nullopt, data.GetItem(locale, LocaleItem::kMonthName, 1));
    EXPECT_EQ(std::nullopt, data.GetItem(locale, LocaleItem::kAbbrevDayName, 7));
    EXPECT_EQ(std::nullopt, data.GetItem(locale, LocaleItem::kShortDate, 0));
    EXPECT_EQ(std::nullopt, data.GetItem(locale, LocaleItem::kTimeClock, 0));
  }
  // 1024 is the system's name for the user's own locale: never installed in
  // itself, but its items are those of the own locale.
  EXPECT_FALSE(data.IsInstalled(IcuLocaleData::kOwnLocale));
}

// Every identifier of the table of Windows' settings is one that ICU maps
// exactly, and its row gives the items.
TEST(LocaleDataTest, WindowsTableRows) {
  const IcuLocaleData data;
  const std::span<const rtl::WindowsLocaleItems> table = rtl::WindowsLocaleTable();
  ASSERT_FALSE(table.empty());
  int32_t previous = 0;
  for (const rtl::WindowsLocaleItems& row : table) {
    SCOPED_TRACE(row.locale);
    EXPECT_LT(previous, row.locale);
    previous = row.locale;
    const std::optional<std::string> name = rtl::IcuLocaleName(row.locale);
    ASSERT_NE(std::nullopt, name);
    EXPECT_EQ(static_cast<uint32_t>(row.locale), uloc_getLCID(name->c_str())) << *name;
    EXPECT_TRUE(data.IsInstalled(row.locale));
    for (const char* flag : {row.leading_zero, row.clock, row.marker_first}) {
      EXPECT_TRUE(std::string(flag) == "0" || std::string(flag) == "1") << flag;
    }
    EXPECT_EQ(row.short_date, data.GetItem(row.locale, LocaleItem::kShortDate, 0));
    EXPECT_EQ(row.date_separator, data.GetItem(row.locale, LocaleItem::kDateSeparator, 0));
    EXPECT_EQ(row.am_text, data.GetItem(row.locale, LocaleItem::kAmText, 0));
    EXPECT_EQ(row.marker_first, data.GetItem(row.locale, LocaleItem::kTimeMarkerFirst, 0));
    EXPECT_EQ(&row, rtl::FindWindowsLocaleItems(table, row.locale));
  }
  EXPECT_EQ(nullptr, rtl::FindWindowsLocaleItems(table, 19465));
}

// Every row of the table's source file reaches the locale data exactly as
// written, whether ICU holds data for the identifier or not; the header
// counts what the file holds.
TEST(LocaleDataTest, EveryRowOfTheFileMapsExactly) {
  std::ifstream file(std::string(VESK_SOURCE_DIR) + "/src/locale/data/windows-locale-items.csv");
  ASSERT_TRUE(file.is_open());
  const IcuLocaleData data;
  std::string line;
  bool header = false;
  std::set<int32_t> identifiers;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      EXPECT_EQ("lcid,name,sdate,sshortdate,stime,s1159,s2359,itlzero,itime,itimemarkposn,sources",
                line);
      header = true;
      continue;
    }
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    ASSERT_EQ(11u, fields.size()) << line;
    const int32_t locale = std::stoi(fields[0]);
    SCOPED_TRACE(testing::Message() << locale << " " << fields[1]);
    EXPECT_TRUE(identifiers.insert(locale).second);
    EXPECT_TRUE(data.IsInstalled(locale));
    const LocaleItem items[] = {LocaleItem::kDateSeparator, LocaleItem::kShortDate,
                                LocaleItem::kTimeSeparator, LocaleItem::kAmText,
                                LocaleItem::kPmText,        LocaleItem::kTimeLeadingZero,
                                LocaleItem::kTimeClock,     LocaleItem::kTimeMarkerFirst};
    for (std::size_t i = 0; i < std::size(items); ++i) {
      EXPECT_EQ(fields[i + 2], data.GetItem(locale, items[i], 0)) << "item " << i;
    }
    // The names come from ICU where it has data, and from nowhere else.
    const std::optional<std::string> name = rtl::IcuLocaleName(locale);
    ASSERT_NE(std::nullopt, name);
    EXPECT_EQ(static_cast<uint32_t>(locale), uloc_getLCID(name->c_str()));
    UErrorCode status = U_ZERO_ERROR;
    char language[ULOC_LANG_CAPACITY] = {};
    uloc_getLanguage(name->c_str(), language, static_cast<int32_t>(sizeof language), &status);
    if (data.GetItem(locale, LocaleItem::kMonthName, 1) == std::nullopt) {
      EXPECT_EQ(std::nullopt, data.GetItem(locale, LocaleItem::kDayName, 1)) << language;
    }
  }
  EXPECT_TRUE(header);
  EXPECT_EQ(identifiers.size(), rtl::WindowsLocaleTable().size());
  EXPECT_EQ(261u, identifiers.size());
  // Locales whose Windows calendar is not the Gregorian one, the identifiers
  // whose only witness is the data of 2016, and other examples of
  // identifiers that were missing.
  for (const int32_t locale : {1025, 1054, 1059, 1065, 1123, 1125, 1164, 2074, 3098, 21514}) {
    EXPECT_EQ(1u, identifiers.count(locale)) << locale;
  }
  // A row for an identifier without ICU data makes it installed: dv-MV.
  EXPECT_EQ("dd/MM/yy", data.GetItem(1125, LocaleItem::kShortDate, 0));
  EXPECT_EQ(std::nullopt, data.GetItem(1125, LocaleItem::kMonthName, 1));
  EXPECT_EQ(std::nullopt, data.GetItem(1125, LocaleItem::kLongDate, 0));
}

TEST(LocaleDataTest, TableItemsAndIcuItems) {
  OwnLocale own("ja_JP");
  const IcuLocaleData data;
  const struct {
    int32_t locale;
    LocaleItem item;
    int index;
    const char* text;
  } cases[] = {
      // From the table.
      {1043, LocaleItem::kShortDate, 0, "d-M-yyyy"},
      {1043, LocaleItem::kTimeLeadingZero, 0, "1"},
      {1042, LocaleItem::kDateSeparator, 0, "-"},
      {1042, LocaleItem::kTimeMarkerFirst, 0, "1"},
      {1031, LocaleItem::kAmText, 0, ""},
      {0x10407, LocaleItem::kAmText, 0, ""},
      {0x40404, LocaleItem::kTimeLeadingZero, 0, "1"},
      {0x20804, LocaleItem::kShortDate, 0, "yyyy/M/d"},
      {2074, LocaleItem::kShortDate, 0, "d.M.yyyy."},
      {2074, LocaleItem::kTimeLeadingZero, 0, "0"},
      {3098, LocaleItem::kAmText, 0, ""},
      // Items the table does not hold, and identifiers it does not hold: ICU.
      {1043, LocaleItem::kMonthName, 1, "januari"},
      {0x10407, LocaleItem::kDayName, 1, "Montag"},
      {2074, LocaleItem::kMonthName, 1, "januar"},
      // Gregorian month names, also where Windows' calendar for the locale
      // is another one.
      {1025, LocaleItem::kMonthName, 1, "يناير"},
      {1065, LocaleItem::kMonthName, 1, "ژانویهٔ"},
      {1164, LocaleItem::kMonthName, 1, "جنوری"},
      {1054, LocaleItem::kMonthName, 1, "มกราคม"},
      {3073, LocaleItem::kMonthName, 1, "يناير"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.locale << " item " << static_cast<int>(c.item) << " " << c.index);
    EXPECT_EQ(c.text, data.GetItem(c.locale, c.item, c.index));
  }
  // A table of the caller's own replaces the built-in one.
  const rtl::WindowsLocaleItems row[] = {{1031, "x", "d|M|yyyy", "y", "a", "p", "0", "0", "1"}};
  const IcuLocaleData custom(row);
  EXPECT_EQ("x", custom.GetItem(1031, LocaleItem::kDateSeparator, 0));
  EXPECT_EQ("d|M|yyyy", custom.GetItem(0x10407, LocaleItem::kShortDate, 0));
  EXPECT_EQ("dd/MM/yyyy", custom.GetItem(2057, LocaleItem::kShortDate, 0));
}

// The program's own locale takes the table's row when its language, script
// and country name an identifier that the table holds.
TEST(LocaleDataTest, OwnLocaleUsesTheTable) {
  const IcuLocaleData data;
  const struct {
    const char* own;
    const char* short_date;
    const char* leading_zero;
  } cases[] = {
      {"nl_NL", "d-M-yyyy", "1"},
      {"nl_NL@calendar=gregorian", "d-M-yyyy", "1"},
      {"ru_RU", "dd.MM.yyyy", "0"},
      {"zh_Hant_TW", "yyyy/M/d", "1"},
      {"zh_TW", "yyyy/M/d", "1"},
      {"en_US_POSIX", "M/d/yyyy", "0"},
      {"es_ES", "dd/MM/yyyy", "0"},
      {"nl_BE", "d/MM/yyyy", "0"},  // ICU's rules would give hours with a zero
      {"pt_BR", "dd/MM/yyyy", "1"},
      {"be_BY", "dd.MM.yy", "1"},
      {"sv_FI", "dd-MM-yyyy", "1"},
      {"sr_Latn_CS", "d.M.yyyy.", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own);
    OwnLocale own(c.own);
    EXPECT_EQ(c.short_date, data.GetItem(data.OwnLocale(), LocaleItem::kShortDate, 0));
    EXPECT_EQ(c.leading_zero, data.GetItem(data.OwnLocale(), LocaleItem::kTimeLeadingZero, 0));
  }
}

// What the tool makes of ICU's own pattern of a locale (in the Gregorian
// calendar, as the tool asks for it) on this machine: the expectation for an
// item that ICU decides, whichever text this ICU version has.
std::optional<std::string> ItemOfIcuPattern(const std::string& locale_name,
                                            UDateFormatStyle time_style,
                                            UDateFormatStyle date_style, LocaleItem item) {
  const std::string name = locale_name + "@calendar=gregorian";
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* const format =
      udat_open(time_style, date_style, name.c_str(), nullptr, 0, nullptr, 0, &status);
  if (U_FAILURE(status)) return std::nullopt;
  UChar pattern[256];
  const int32_t length =
      udat_toPattern(format, false, pattern, static_cast<int32_t>(std::size(pattern)), &status);
  udat_close(format);
  char utf8[1024];
  int32_t utf8_length = 0;
  u_strToUTF8(utf8, static_cast<int32_t>(sizeof utf8), &utf8_length, pattern, length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return IcuPatternItem(std::string_view(utf8, static_cast<std::size_t>(utf8_length)), item);
}

// A locale that names no row of the table takes its pictures and clock from
// ICU's patterns by the tool's rules, for the program's own locale and for an
// identifier alike.
TEST(LocaleDataTest, LocalesOutsideTheTableFollowIcusPatterns) {
  const IcuLocaleData data;
  const struct {
    LocaleItem item;
    UDateFormatStyle time_style;
    UDateFormatStyle date_style;
  } items[] = {
      {LocaleItem::kShortDate, UDAT_NONE, UDAT_SHORT},
      {LocaleItem::kDateSeparator, UDAT_NONE, UDAT_SHORT},
      {LocaleItem::kLongDate, UDAT_NONE, UDAT_LONG},
      {LocaleItem::kTimeLeadingZero, UDAT_MEDIUM, UDAT_NONE},
      {LocaleItem::kTimeClock, UDAT_MEDIUM, UDAT_NONE},
      {LocaleItem::kTimeSeparator, UDAT_MEDIUM, UDAT_NONE},
  };
  // en_AE has no identifier in the table; a language alone names no row.
  for (const char* own : {"en_AE", "nl", "de"}) {
    OwnLocale locale(own);
    for (const auto& i : items) {
      SCOPED_TRACE(testing::Message() << own << " item " << static_cast<int>(i.item));
      const std::optional<std::string> expected =
          ItemOfIcuPattern(own, i.time_style, i.date_style, i.item);
      ASSERT_TRUE(expected.has_value());
      EXPECT_EQ(expected, data.GetItem(data.OwnLocale(), i.item, 0));
    }
  }
  // The long date is ICU's for identifiers of the table too, in the Gregorian
  // calendar also where the locale prefers another one.
  for (const auto& [locale, name] : {std::pair{1043, "nl_NL"}, std::pair{1054, "th_TH"}}) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(ItemOfIcuPattern(name, UDAT_NONE, UDAT_LONG, LocaleItem::kLongDate),
              data.GetItem(locale, LocaleItem::kLongDate, 0));
  }
}

TEST(LocaleDataTest, ItemsOfKnownLocales) {
  OwnLocale own("ja_JP");
  const IcuLocaleData data;
  const struct {
    int32_t locale;
    LocaleItem item;
    int index;
    const char* text;
  } cases[] = {
      {1033, LocaleItem::kShortDate, 0, "M/d/yyyy"},
      {1033, LocaleItem::kLongDate, 0, "MMMM d, yyyy"},
      {1033, LocaleItem::kDateSeparator, 0, "/"},
      {1033, LocaleItem::kTimeSeparator, 0, ":"},
      {1033, LocaleItem::kTimeClock, 0, "0"},
      {1033, LocaleItem::kTimeLeadingZero, 0, "0"},
      {1033, LocaleItem::kTimeMarkerFirst, 0, "0"},
      {1033, LocaleItem::kAmText, 0, "AM"},
      {1033, LocaleItem::kPmText, 0, "PM"},
      {1033, LocaleItem::kAbbrevMonthName, 1, "Jan"},
      {1033, LocaleItem::kMonthName, 12, "December"},
      {1033, LocaleItem::kAbbrevDayName, 1, "Mon"},
      {1033, LocaleItem::kDayName, 7, "Sunday"},
      {1031, LocaleItem::kShortDate, 0, "dd.MM.yyyy"},
      {1031, LocaleItem::kDateSeparator, 0, "."},
      {1031, LocaleItem::kTimeClock, 0, "1"},
      {1031, LocaleItem::kTimeLeadingZero, 0, "1"},
      {1031, LocaleItem::kMonthName, 3, "März"},
      {1031, LocaleItem::kDayName, 1, "Montag"},
      {1031, LocaleItem::kDayName, 7, "Sonntag"},
      // The program's own locale.
      {IcuLocaleData::kOwnLocale, LocaleItem::kShortDate, 0, "yyyy/MM/dd"},
      {IcuLocaleData::kOwnLocale, LocaleItem::kAmText, 0, "午前"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.locale << " item " << static_cast<int>(c.item) << " " << c.index);
    EXPECT_EQ(c.text, data.GetItem(c.locale, c.item, c.index));
  }
  EXPECT_EQ(std::nullopt, data.GetItem(1033, LocaleItem::kMonthName, 13));
  EXPECT_EQ(std::nullopt, data.GetItem(1033, LocaleItem::kDayName, 0));
  EXPECT_EQ(IcuLocaleData::kOwnLocale, data.OwnLocale());
}

TEST(LocaleDataTest, OwnLocaleFollowsIcusDefault) {
  const IcuLocaleData data;
  for (const auto& [name, picture] :
       {std::pair{"de_DE", "dd.MM.yyyy"}, std::pair{"en_US", "M/d/yyyy"},
        std::pair{"en_US_POSIX", "M/d/yyyy"}}) {
    SCOPED_TRACE(name);
    OwnLocale own(name);
    EXPECT_EQ(picture, data.GetItem(data.OwnLocale(), LocaleItem::kShortDate, 0));
  }
}

// Sets or unsets one environment variable for one test, put back after.
class EnvVariable {
 public:
  EnvVariable(const char* name, const char* value) : name_(name) {
    const char* saved = std::getenv(name);
    if (saved != nullptr) saved_ = saved;
    Set(value);
  }
  ~EnvVariable() { Set(saved_ ? saved_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(LocaleDataTest, ProcessTimeLocale) {
  // nullptr: the variable is not set.
  const struct {
    const char* lc_all;
    const char* lc_time;
    const char* lang;
    const char* lc_messages;
    const char* own;
  } cases[] = {
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", nullptr, "de_DE"},
      {"", "fr_FR.UTF-8@euro", "en_US.UTF-8", nullptr, "fr_FR"},
      {"ja_JP.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", nullptr, "ja_JP"},
      {nullptr, nullptr, "de_CH.UTF-8", nullptr, "de_CH"},
      {nullptr, nullptr, "C.UTF-8", nullptr, "en_US_POSIX"},
      {nullptr, "POSIX", "de_DE", nullptr, "en_US_POSIX"},
      // None set, or all empty (an empty variable counts as unset): the C locale.
      {nullptr, nullptr, nullptr, nullptr, "en_US_POSIX"},
      {"", "", "", nullptr, "en_US_POSIX"},
      {"", nullptr, "", nullptr, "en_US_POSIX"},
      // LC_MESSAGES is not the time locale.
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", "en_US_POSIX"},
      {"", "", "", "de_DE.UTF-8", "en_US_POSIX"},
      {nullptr, nullptr, "en_GB.UTF-8", "de_DE.UTF-8", "en_GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_time ? c.lc_time : "-") << " "
                 << (c.lang ? c.lang : "-") << " " << (c.lc_messages ? c.lc_messages : "-"));
    OwnLocale own("ko_KR");
    const EnvVariable lc_all("LC_ALL", c.lc_all);
    const EnvVariable lc_time("LC_TIME", c.lc_time);
    const EnvVariable lang("LANG", c.lang);
    const EnvVariable lc_messages("LC_MESSAGES", c.lc_messages);
    rtl::UseProcessTimeLocale();
    EXPECT_STREQ(c.own, uloc_getDefault());
  }
}

}  // namespace
