// Windows' own default settings of the locale items that the locale form of
// the time reads, for the locale identifiers listed in
// src/locale/data/windows-locale-items.csv (where each row names its sources).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "locale/LocaleData.h"

namespace rtl {

// The eight items of one identifier, as the system gives them: texts, and
// "0" or "1" for the three numeric items.
struct WindowsLocaleItems {
  int32_t locale;
  const char* date_separator;  // LOCALE_SDATE
  const char* short_date;      // LOCALE_SSHORTDATE
  const char* time_separator;  // LOCALE_STIME
  const char* am_text;         // LOCALE_S1159
  const char* pm_text;         // LOCALE_S2359
  const char* leading_zero;    // LOCALE_ITLZERO
  const char* clock;           // LOCALE_ITIME
  const char* marker_first;    // LOCALE_ITIMEMARKPOSN
};

// The built-in table, ordered by identifier.
std::span<const WindowsLocaleItems> WindowsLocaleTable() noexcept;

// The row of `locale` in `table` (ordered by identifier), or null.
const WindowsLocaleItems* FindWindowsLocaleItems(std::span<const WindowsLocaleItems> table,
                                                 int32_t locale) noexcept;

// `item` of `row`, or nothing when the table does not hold that item (the
// table holds the two separators, the short date picture, the AM and PM texts
// and the three clock items).
std::optional<std::string> WindowsLocaleItem(const WindowsLocaleItems& row, LocaleItem item);

}  // namespace rtl
