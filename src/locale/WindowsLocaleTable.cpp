#include "locale/WindowsLocaleTable.h"

#include <algorithm>

namespace rtl {

namespace {

// Built from src/locale/data/windows-locale-items.csv (see
// WindowsLocaleTable.cmake), which refuses rows out of order.
constexpr WindowsLocaleItems kTable[] = {
#include "WindowsLocaleTable.inc"
};

}  // namespace

std::span<const WindowsLocaleItems> WindowsLocaleTable() noexcept { return kTable; }

const WindowsLocaleItems* FindWindowsLocaleItems(std::span<const WindowsLocaleItems> table,
                                                 int32_t locale) noexcept {
  const auto found =
      std::lower_bound(table.begin(), table.end(), locale,
                       [](const WindowsLocaleItems& row, int32_t id) { return row.locale < id; });
  if (found == table.end() || found->locale != locale) return nullptr;
  return &*found;
}

std::optional<std::string> WindowsLocaleItem(const WindowsLocaleItems& row, LocaleItem item) {
  switch (item) {
    case LocaleItem::kShortDate:
      return std::string(row.short_date);
    case LocaleItem::kDateSeparator:
      return std::string(row.date_separator);
    case LocaleItem::kTimeSeparator:
      return std::string(row.time_separator);
    case LocaleItem::kAmText:
      return std::string(row.am_text);
    case LocaleItem::kPmText:
      return std::string(row.pm_text);
    case LocaleItem::kTimeLeadingZero:
      return std::string(row.leading_zero);
    case LocaleItem::kTimeClock:
      return std::string(row.clock);
    case LocaleItem::kTimeMarkerFirst:
      return std::string(row.marker_first);
    default:
      return std::nullopt;
  }
}

}  // namespace rtl
