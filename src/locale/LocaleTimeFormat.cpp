#include "locale/LocaleTimeFormat.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "locale/LocaleData.h"
#include "platform/Unicode.h"

namespace {

using rtl::LocaleItem;

constexpr std::string_view kDefaultShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kDefaultLongMonthNames[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDefaultShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::string_view kDefaultLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// Whole-text decimal integer as the system reads a numeric locale item; any
// other text counts as 0.
int32_t ItemToInt(const std::optional<std::string>& text) {
  if (!text) return 0;
  const char* first = text->data();
  const char* last = first + text->size();
  if (first != last && *first == '+') ++first;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return 0;
  return value;
}

// Size of the system's buffer for one item, terminator included: longer items
// do not fit and count as unreadable.
constexpr std::size_t kItemBufferSize = 256;

std::optional<std::string> ReadItem(const rtl::ILocaleData& data, int32_t locale, LocaleItem item,
                                    int index = 0) {
  std::optional<std::string> text = data.GetItem(locale, item, index);
  if (text && text->size() >= kItemBufferSize) text.reset();
  return text;
}

// A separator: the item when it is one character or empty, else `fallback`.
std::string ReadSeparator(const rtl::ILocaleData& data, int32_t locale, LocaleItem item,
                          std::string_view fallback) {
  const std::optional<std::string> text = ReadItem(data, locale, item);
  if (!text) return std::string(fallback);
  if (text->empty()) return {};
  char32_t code_point = 0;
  if (rtl::DecodeUtf8(*text, code_point) == text->size()) return *text;
  return std::string(fallback);
}

std::string ReadText(const rtl::ILocaleData& data, int32_t locale, LocaleItem item,
                     std::string_view fallback) {
  std::optional<std::string> text = ReadItem(data, locale, item);
  return text ? std::move(*text) : std::string(fallback);
}

std::string ReadName(const rtl::ILocaleData& data, int32_t locale, LocaleItem item, int index,
                     std::string_view fallback) {
  std::optional<std::string> text = ReadItem(data, locale, item, index);
  return text && !text->empty() ? std::move(*text) : std::string(fallback);
}

}  // namespace

LocaleTimeFormat LoadLocaleTimeFormat(int32_t locale, const rtl::ILocaleData& data) {
  LocaleTimeFormat f;
  for (int i = 0; i < 12; ++i) {
    f.ShortMonthNames[i] =
        ReadName(data, locale, LocaleItem::kAbbrevMonthName, i + 1, kDefaultShortMonthNames[i]);
    f.LongMonthNames[i] =
        ReadName(data, locale, LocaleItem::kMonthName, i + 1, kDefaultLongMonthNames[i]);
  }
  for (int i = 0; i < 7; ++i) {
    // The system numbers days from Monday; ours start with Sunday.
    const int item_index = i == 0 ? 7 : i;
    f.ShortDayNames[i] =
        ReadName(data, locale, LocaleItem::kAbbrevDayName, item_index, kDefaultShortDayNames[i]);
    f.LongDayNames[i] =
        ReadName(data, locale, LocaleItem::kDayName, item_index, kDefaultLongDayNames[i]);
  }

  const int32_t items = data.IsInstalled(locale) ? locale : data.OwnLocale();
  f.DateSeparator = ReadSeparator(data, items, LocaleItem::kDateSeparator, "/");
  f.ShortDateFormat = ReadText(data, items, LocaleItem::kShortDate, "m/d/yy");
  f.LongDateFormat = ReadText(data, items, LocaleItem::kLongDate, "mmmm d, yyyy");
  f.TimeSeparator = ReadSeparator(data, items, LocaleItem::kTimeSeparator, ":");
  f.TimeAMString = ReadText(data, items, LocaleItem::kAmText, "am");
  f.TimePMString = ReadText(data, items, LocaleItem::kPmText, "pm");

  const std::string_view hour =
      ItemToInt(ReadItem(data, items, LocaleItem::kTimeLeadingZero)) != 0 ? "hh" : "h";
  std::string_view front;
  std::string_view back;
  if (ItemToInt(ReadItem(data, items, LocaleItem::kTimeClock)) == 0) {
    if (ItemToInt(ReadItem(data, items, LocaleItem::kTimeMarkerFirst)) != 0) {
      front = "AMPM ";
    } else {
      back = " AMPM";
    }
  }
  f.LongTimeFormat.append(front).append(hour).append(":mm:ss").append(back);
  f.ShortTimeFormat.append(front).append(hour).append(":mm").append(back);
  return f;
}

LocaleTimeFormat LoadLocaleTimeFormat(int32_t locale) {
  const rtl::IcuLocaleData data;
  return LoadLocaleTimeFormat(locale, data);
}
