#include "TimeText_un.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>

#include "rtl/DateUtils.h"
#include "rtl/LocaleData.h"
#include "rtl/Unicode.h"

namespace {

using rtl::LocaleItem;

// Longest text that one rendering produces, in bytes.
constexpr std::size_t kMaxRenderedText = 256;
// Pictures nest this deep, the outer one counting as the first.
constexpr int kMaxPictureLevel = 2;

constexpr std::string_view kDefaultShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kDefaultLongMonthNames[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDefaultShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::string_view kDefaultLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

constexpr bool IsAsciiLetter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char AsciiUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `text` begins with `word` (`word` in upper case; ASCII letters in
// `text` of any case).
bool StartsWithNoCase(std::string_view text, std::string_view word) noexcept {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (AsciiUpper(text[i]) != word[i]) return false;
  }
  return true;
}

// Renders pictures of one date-time into `out`, at most kMaxRenderedText
// bytes in all.
class PictureRenderer {
 public:
  PictureRenderer(const LocaleTimeFormat& format, const rtl::DateTimeFields& fields,
                  std::string& out)
      : format_(format), fields_(fields), out_(out), limit_(out.size() + kMaxRenderedText) {}

  // Renders `picture` at nesting `level`; above the deepest level it adds
  // nothing.
  void Render(std::string_view picture, int level);

  // The locale form: the short date picture, and the long time picture unless
  // the time of day is midnight; rendered as the code "c" of an outer picture.
  void RenderDateAndTime(int level) {
    if (level > kMaxPictureLevel) return;
    Render(format_.ShortDateFormat, level);
    if (!TimeIsMidnight()) {
      Append(" ");
      Render(format_.LongTimeFormat, level);
    }
  }

 private:
  bool TimeIsMidnight() const noexcept {
    return fields_.hour == 0 && fields_.minute == 0 && fields_.second == 0;
  }

  // Appends `text`, or as much of it as fits, cut before the first character
  // that would not fit whole.
  void Append(std::string_view text) {
    if (full_) return;
    const std::size_t room = limit_ - out_.size();
    if (text.size() <= room) {
      out_.append(text);
      return;
    }
    std::size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    out_.append(text.data(), n);
    full_ = true;
  }

  // `value` (not negative) padded with zeros to `digits`.
  void AppendNumber(int32_t value, std::size_t digits) {
    char buffer[16];
    char* end = buffer + sizeof buffer;
    char* p = end;
    auto v = static_cast<uint32_t>(value);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (static_cast<std::size_t>(end - p) < digits && p > buffer) *--p = '0';
    Append(std::string_view(p, static_cast<std::size_t>(end - p)));
  }

  // Names by month 1..12 or day of week 1..7; a date without a day has no
  // names.
  template <std::size_t N>
  void AppendName(const std::array<std::string, N>& names, int32_t number) {
    if (number >= 1 && static_cast<std::size_t>(number) <= N) Append(names[number - 1]);
  }

  void RenderNested(std::string_view picture, int level) { Render(picture, level + 1); }

  // Whether the hour code that ends before `rest` is on the 12-hour clock by
  // an AM/PM code after it: the first unquoted "a" before any further "h".
  static bool AmPmFollows(std::string_view rest) noexcept;

  const LocaleTimeFormat& format_;
  const rtl::DateTimeFields& fields_;
  std::string& out_;
  const std::size_t limit_;
  bool full_ = false;
};

bool PictureRenderer::AmPmFollows(std::string_view rest) noexcept {
  char quote = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == 'h' || c == 'H') {
      return false;
    } else if (c == 'a' || c == 'A') {
      const std::string_view tail = rest.substr(i);
      return StartsWithNoCase(tail, "AM/PM") || StartsWithNoCase(tail, "A/P") ||
             StartsWithNoCase(tail, "AMPM");
    }
  }
  return false;
}

void PictureRenderer::Render(std::string_view picture, int level) {
  if (level > kMaxPictureLevel) return;
  const std::string_view p = picture;
  const std::size_t n = p.size();
  std::size_t i = 0;
  char last_letter = 0;
  bool twelve_hour = false;  // an AM/PM code came earlier in this picture
  while (i < n && !full_) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) {
      // A multi-byte character is text, never a code.
      char32_t code_point = 0;
      std::size_t length = rtl::DecodeUtf8(p.substr(i), code_point);
      if (length == 0) length = 1;
      Append(p.substr(i, length));
      i += length;
      continue;
    }
    const char starter = p[i++];
    char token = AsciiUpper(starter);
    if (IsAsciiLetter(starter)) {
      if (token == 'M' && last_letter == 'H') token = 'N';
      last_letter = token;
    }
    // Length of the run of `starter` that began at i - 1; moves i past it.
    const auto run = [&]() -> std::size_t {
      const std::size_t begin = i - 1;
      while (i < n && p[i] == starter) ++i;
      return i - begin;
    };
    switch (token) {
      case 'Y':
        if (run() <= 2) {
          AppendNumber(fields_.year % 100, 2);
        } else {
          AppendNumber(fields_.year, 4);
        }
        break;
      case 'M': {
        const std::size_t count = run();
        if (count <= 2) {
          AppendNumber(fields_.month, count);
        } else if (count == 3) {
          AppendName(format_.ShortMonthNames, fields_.month);
        } else {
          AppendName(format_.LongMonthNames, fields_.month);
        }
        break;
      }
      case 'D': {
        const std::size_t count = run();
        if (count <= 2) {
          AppendNumber(fields_.day, count);
        } else if (count == 3) {
          AppendName(format_.ShortDayNames, fields_.day_of_week);
        } else if (count == 4) {
          AppendName(format_.LongDayNames, fields_.day_of_week);
        } else if (count == 5) {
          RenderNested(format_.ShortDateFormat, level);
        } else {
          RenderNested(format_.LongDateFormat, level);
        }
        break;
      }
      case 'H': {
        const std::size_t count = std::min<std::size_t>(run(), 2);
        int32_t hour = fields_.hour;
        if (twelve_hour || AmPmFollows(p.substr(i))) {
          if (hour == 0) {
            hour = 12;
          } else if (hour > 12) {
            hour -= 12;
          }
        }
        AppendNumber(hour, count);
        break;
      }
      case 'N':
        AppendNumber(fields_.minute, std::min<std::size_t>(run(), 2));
        break;
      case 'S':
        AppendNumber(fields_.second, std::min<std::size_t>(run(), 2));
        break;
      case 'Z':
        AppendNumber(fields_.millisecond, std::min<std::size_t>(run(), 3));
        break;
      case 'T':
        if (run() == 1) {
          RenderNested(format_.ShortTimeFormat, level);
        } else {
          RenderNested(format_.LongTimeFormat, level);
        }
        break;
      case 'C':
        run();
        RenderDateAndTime(level + 1);
        break;
      case 'A': {
        const std::string_view code = p.substr(i - 1);
        const bool pm = fields_.hour >= 12;
        if (StartsWithNoCase(code, "AM/PM")) {
          Append(code.substr(pm ? 3 : 0, 2));
          i += 4;
          twelve_hour = true;
        } else if (StartsWithNoCase(code, "A/P")) {
          Append(code.substr(pm ? 2 : 0, 1));
          i += 2;
          twelve_hour = true;
        } else if (StartsWithNoCase(code, "AMPM")) {
          Append(pm ? format_.TimePMString : format_.TimeAMString);
          i += 3;
          twelve_hour = true;
        } else if (StartsWithNoCase(code, "AAAA")) {
          AppendName(format_.LongDayNames, fields_.day_of_week);
          i += 3;
        } else if (StartsWithNoCase(code, "AAA")) {
          AppendName(format_.ShortDayNames, fields_.day_of_week);
          i += 2;
        } else {
          Append(code.substr(0, 1));
        }
        break;
      }
      case '/':
        Append(format_.DateSeparator);
        break;
      case ':':
        Append(format_.TimeSeparator);
        break;
      case '\'':
      case '"': {
        const std::size_t close = p.find(starter, i);
        const std::size_t end = close == std::string_view::npos ? n : close;
        Append(p.substr(i, end - i));
        i = close == std::string_view::npos ? n : close + 1;
        break;
      }
      default:
        Append(p.substr(i - 1, 1));
        break;
    }
  }
}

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

void AppendDateTimeIsoText(double value, std::string& out) {
  const rtl::DateTimeFields f = rtl::DecodeDateTime(value);
  // Up to 10 digits of year, then "-mm-ddThh:nn:ss".
  char buffer[32];
  char* p = buffer + 10;
  auto year = static_cast<uint32_t>(f.year);
  char* const year_end = p;
  do {
    *--p = static_cast<char>('0' + year % 10);
    year /= 10;
  } while (year != 0);
  while (year_end - p < 4) *--p = '0';
  char* q = year_end;
  const auto two = [&q](int32_t v, char separator) {
    *q++ = separator;
    *q++ = static_cast<char>('0' + v / 10);
    *q++ = static_cast<char>('0' + v % 10);
  };
  two(f.month, '-');
  two(f.day, '-');
  two(f.hour, 'T');
  two(f.minute, ':');
  two(f.second, ':');
  out.append(p, static_cast<std::size_t>(q - p));
}

std::string DateTimeToIsoText(double value) {
  std::string text;
  AppendDateTimeIsoText(value, text);
  return text;
}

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

void AppendDateTimeLocaleText(double value, const LocaleTimeFormat& format, std::string& out) {
  const rtl::DateTimeFields fields = rtl::DecodeDateTime(value);
  PictureRenderer(format, fields, out).RenderDateAndTime(kMaxPictureLevel);
}

std::string DateTimeToLocaleText(double value, const LocaleTimeFormat& format) {
  std::string text;
  AppendDateTimeLocaleText(value, format, text);
  return text;
}

std::string FormatDateTime(std::string_view picture, double value, const LocaleTimeFormat& format) {
  std::string text;
  const rtl::DateTimeFields fields = rtl::DecodeDateTime(value);
  PictureRenderer(format, fields, text).Render(picture, 1);
  return text;
}

const char* BoolToText(bool value) noexcept { return value ? "True" : "False"; }

void AppendIntText(int32_t value, std::string& out) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

std::string IntToText(int32_t value) {
  std::string text;
  AppendIntText(value, text);
  return text;
}
