// The date and time conventions of one locale that the locale form of the
// time needs, and how they are read from the locale data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rtl {
class ILocaleData;
}  // namespace rtl

// The conventions of one locale, read once per run. All texts are UTF-8.
struct LocaleTimeFormat {
  std::string ShortDateFormat;  // picture of the date part
  std::string LongDateFormat;   // picture rendered by "dddddd" and longer
  std::string LongTimeFormat;   // picture of the time part
  std::string ShortTimeFormat;  // picture rendered by "t"
  std::string DateSeparator;    // one character, or empty
  std::string TimeSeparator;    // one character, or empty
  std::string TimeAMString;
  std::string TimePMString;
  std::array<std::string, 12> ShortMonthNames;  // January first
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;
};

// Reads the conventions of `locale` from the system's locale data; a locale
// that is not installed takes the program's own locale for everything but the
// month and day names. Never fails: unreadable items take their defaults.
LocaleTimeFormat LoadLocaleTimeFormat(int32_t locale);
// The same over locale data given by the caller.
LocaleTimeFormat LoadLocaleTimeFormat(int32_t locale, const rtl::ILocaleData& data);
