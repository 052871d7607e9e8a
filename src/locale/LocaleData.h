// The locale data that the locale form of the time reads: the operations of
// the system's locale interface, over locale identifiers (LCIDs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// One locale item. The names take an index: months 1 to 12 from January, days
// 1 to 7 from Monday (the system's numbering, so Sunday is 7).
enum class LocaleItem {
  kShortDate,        // short date picture
  kLongDate,         // long date picture
  kDateSeparator,    // date separator
  kTimeSeparator,    // time separator
  kAmText,           // text for hours 0 to 11
  kPmText,           // text for hours 12 to 23
  kTimeLeadingZero,  // "1" when hours have a leading zero, else "0"
  kTimeClock,        // "1" for the 24-hour clock, "0" for the 12-hour clock
  kTimeMarkerFirst,  // "1" when the AM/PM text comes before the time, else "0"
  kAbbrevMonthName,  // index 1 to 12
  kMonthName,        // index 1 to 12
  kAbbrevDayName,    // index 1 (Monday) to 7 (Sunday)
  kDayName,          // index 1 (Monday) to 7 (Sunday)
};

class ILocaleData {
 public:
  virtual ~ILocaleData() = default;
  // Whether `locale` names a locale whose data is available.
  virtual bool IsInstalled(int32_t locale) const = 0;
  // The identifier of the program's own locale; GetItem accepts it even when
  // the locale has no identifier of its own.
  virtual int32_t OwnLocale() const = 0;
  // One item of `locale` as UTF-8 text, or nothing when it cannot be given.
  // `index` counts names as LocaleItem says and is ignored for other items.
  virtual std::optional<std::string> GetItem(int32_t locale, LocaleItem item, int index) const = 0;
};

// The locale data of ICU. An identifier is installed when ICU maps it to a
// locale for which it has data; the program's own locale is ICU's default
// locale, taken at each call.
class IcuLocaleData final : public ILocaleData {
 public:
  // The identifier that OwnLocale gives (the system's "user default").
  static constexpr int32_t kOwnLocale = 0x0400;

  bool IsInstalled(int32_t locale) const override;
  int32_t OwnLocale() const override;
  std::optional<std::string> GetItem(int32_t locale, LocaleItem item, int index) const override;
};

// One item derived from an ICU pattern (UTF-8): the pictures and the date
// separator from a date pattern, the clock items and the time separator from
// a time pattern. Nothing when the pattern does not give the item.
std::optional<std::string> IcuPatternItem(std::string_view pattern, LocaleItem item);

// Makes ICU's default locale (the program's own locale) the process's time
// locale: the first of LC_ALL, LC_TIME and LANG that is set and not empty,
// without its code set and modifier ("de_DE.UTF-8" gives de_DE; "C" and
// "POSIX" give en_US_POSIX). ICU on its own reads LC_MESSAGES in place of
// LC_TIME. Leaves ICU's choice when none is set. Call once at start.
void UseProcessTimeLocale();

// The ICU locale name of an identifier ("en_US" for 1033), or nothing when
// ICU does not map it. kOwnLocale gives ICU's default locale.
std::optional<std::string> IcuLocaleName(int32_t locale);

}  // namespace rtl
