#include "locale/LocaleData.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>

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
  for (const int32_t locale : {1033, 1031, 1041, 1036, 1049, 127}) {
    SCOPED_TRACE(locale);
    EXPECT_TRUE(data.IsInstalled(locale));
  }
  // 0 and 2048 map to ICU's root, which is no locale of its own.
  for (const int32_t locale : {99999, -2, -1, 0, 2048, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(locale);
    EXPECT_FALSE(data.IsInstalled(locale));
    EXPECT_EQ(std::nullopt, data.GetItem(locale, LocaleItem::kMonthName, 1));
    EXPECT_EQ(std::nullopt, data.GetItem(locale, LocaleItem::kShortDate, 0));
  }
  // 1024 is the system's name for the user's own locale: never installed in
  // itself, but its items are those of the own locale.
  EXPECT_FALSE(data.IsInstalled(IcuLocaleData::kOwnLocale));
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
      // The Gregorian calendar even where the locale prefers another one.
      {1054, LocaleItem::kLongDate, 0, "d MMMM yyyy"},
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
  const struct {
    const char* lc_all;
    const char* lc_time;
    const char* lang;
    const char* own;
  } cases[] = {
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de_DE"},
      {"", "fr_FR.UTF-8@euro", "en_US.UTF-8", "fr_FR"},
      {"ja_JP.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "ja_JP"},
      {nullptr, nullptr, "de_CH.UTF-8", "de_CH"},
      {nullptr, nullptr, "C.UTF-8", "en_US_POSIX"},
      {nullptr, "POSIX", "de_DE", "en_US_POSIX"},
      {nullptr, nullptr, nullptr, "ko_KR"},  // left as it was
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_time ? c.lc_time : "-") << " "
                 << (c.lang ? c.lang : "-"));
    OwnLocale own("ko_KR");
    const EnvVariable lc_all("LC_ALL", c.lc_all);
    const EnvVariable lc_time("LC_TIME", c.lc_time);
    const EnvVariable lang("LANG", c.lang);
    rtl::UseProcessTimeLocale();
    EXPECT_STREQ(c.own, uloc_getDefault());
  }
}

}  // namespace
