// The locale data that the locale form of the time reads: the operations of
// the system's locale interface, over locale identifiers (LCIDs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

struct WindowsLocaleItems;

// The locale data of ICU, with Windows' own settings of the items of the time
// form where a table of them holds the identifier.
//
// An identifier is installed when ICU maps it exactly (mapping the locale back
// gives the same identifier) to a locale for which it has data, or when it is
// one of Windows' sort-order variants of such an identifier (0x10407, German
// with phone-book sort, has the items of 0x0407). An identifier that ICU maps
// exactly but has no data for (dv-MV, 1125) is installed when the table holds
// it: its items come from the table, and the rest (names, long date) cannot
// be given.
// The program's own locale is ICU's default locale, taken at each call; it
// takes its items from the table too when its language and country name an
// identifier that the table holds.
class IcuLocaleData final : public ILocaleData {
 public:
  // The identifier that OwnLocale gives (the system's "user default").
  static constexpr int32_t kOwnLocale = 0x0400;

  // With the built-in table of Windows' settings.
  IcuLocaleData() noexcept;
  // With `table` (ordered by identifier) in place of the built-in one.
  explicit IcuLocaleData(std::span<const WindowsLocaleItems> table) noexcept;

  bool IsInstalled(int32_t locale) const override;
  int32_t OwnLocale() const override;
  std::optional<std::string> GetItem(int32_t locale, LocaleItem item, int index) const override;

 private:
  const WindowsLocaleItems* TableRow(int32_t locale) const;
  // The row of an identifier that ICU maps exactly without data for it.
  const WindowsLocaleItems* TableOnlyRow(int32_t locale) const;

  std::span<const WindowsLocaleItems> table_;
};

// One item derived from an ICU pattern (UTF-8): the pictures and the date
// separator from a date pattern, the clock items and the time separator from
// a time pattern. Nothing when the pattern does not give the item.
std::optional<std::string> IcuPatternItem(std::string_view pattern, LocaleItem item);

// Makes ICU's default locale (the program's own locale) the process's time
// locale: the first of LC_ALL, LC_TIME and LANG that is set and not empty,
// without its code set and modifier ("de_DE.UTF-8" gives de_DE; "C" and
// "POSIX" give en_US_POSIX). When none of them is, the C locale
// (en_US_POSIX), as POSIX has it; ICU on its own would read LC_MESSAGES, and
// take an empty variable as a locale name. Reads the environment at each call;
// call once at start.
void UseProcessTimeLocale();

// The ICU locale name of an identifier ("en_US" for 1033), or nothing when
// ICU does not map it. kOwnLocale gives ICU's default locale. ICU maps some
// identifiers that name no locale (12345 gives "hi"); IcuLocaleData checks the
// mapping back before it takes one as installed.
std::optional<std::string> IcuLocaleName(int32_t locale);

}  // namespace rtl
