#include "TimeText_un.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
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

// Bytes after the texts of a LocaleTimeText, and after the rendering's
// buffer, so that a text this short is copied as one block.
constexpr std::size_t kTextPadding = 16;

// The values that parts refer to.
enum PartField : uint8_t {
  kFieldYear2,
  kFieldYear,
  kFieldMonth,
  kFieldDay,
  kFieldMinute,
  kFieldSecond,
  kFieldMillisecond,
  kFieldDayOfWeek,
};

// The name sets of LocaleTimeText::Names.
enum NameSet : uint8_t { kShortMonths, kLongMonths, kShortDays, kLongDays };

int32_t FieldValue(const rtl::DateTimeFields& f, uint8_t field) noexcept {
  switch (field) {
    case kFieldYear2:
      return f.year % 100;
    case kFieldYear:
      return f.year;
    case kFieldMonth:
      return f.month;
    case kFieldDay:
      return f.day;
    case kFieldMinute:
      return f.minute;
    case kFieldSecond:
      return f.second;
    case kFieldMillisecond:
      return f.millisecond;
    default:
      return f.day_of_week;
  }
}

}  // namespace

// Reads pictures into parts, code by code as a rendering would go through
// them: what a code gives depends only on the picture, except for the values
// and the midnight test, which the parts keep for later.
class LocaleTimeText::Compiler {
 public:
  Compiler(const LocaleTimeFormat& format, LocaleTimeText& target)
      : format_(format), target_(target) {
    StoreNames(kShortMonths, format.ShortMonthNames);
    StoreNames(kLongMonths, format.LongMonthNames);
    StoreNames(kShortDays, format.ShortDayNames);
    StoreNames(kLongDays, format.LongDayNames);
  }
  ~Compiler() { target_.Texts.append(kTextPadding, '\0'); }
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // `picture` at nesting `level`; above the deepest level it gives nothing.
  void Picture(std::string_view picture, int level);

  // The short date picture, and the long time picture unless the time of day
  // is midnight; read as the code "c" of an outer picture.
  void DateAndTime(int level) {
    if (level > kMaxPictureLevel) return;
    Picture(format_.ShortDateFormat, level);
    const std::size_t skip_part = target_.Parts.size();
    Add(Part{.kind = Part::kSkipAtMidnight});
    Text(" ");
    Picture(format_.LongTimeFormat, level);
    target_.Parts[skip_part].skip = static_cast<uint32_t>(target_.Parts.size() - skip_part - 1);
  }

 private:
  void Add(const Part& part) { target_.Parts.push_back(part); }

  template <std::size_t N>
  void StoreNames(NameSet set, const std::array<std::string, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      target_.Names[set][i] = {Store(names[i]), static_cast<uint32_t>(names[i].size())};
    }
  }

  uint32_t Store(std::string_view text) {
    const auto offset = static_cast<uint32_t>(target_.Texts.size());
    target_.Texts.append(text);
    return offset;
  }

  void Text(std::string_view text) {
    if (text.empty()) return;  // appending nothing never fills the text
    Add(Part{
        .kind = Part::kText, .offset = Store(text), .length = static_cast<uint32_t>(text.size())});
  }

  void Number(PartField field, std::size_t digits) {
    Add(Part{.kind = Part::kNumber, .field = field, .digits = static_cast<uint8_t>(digits)});
  }

  void Name(NameSet set, PartField field) {
    Add(Part{.kind = Part::kName, .field = field, .set = set});
  }

  void AmPm(std::string_view am, std::string_view pm) {
    Add(Part{.kind = Part::kAmPm,
             .offset = Store(am),
             .length = static_cast<uint32_t>(am.size()),
             .offset2 = Store(pm),
             .length2 = static_cast<uint32_t>(pm.size())});
  }

  // Whether the hour code that ends before `rest` is on the 12-hour clock by
  // an AM/PM code after it: the first unquoted "a" before any further "h".
  static bool AmPmFollows(std::string_view rest) noexcept;

  const LocaleTimeFormat& format_;
  LocaleTimeText& target_;
};

bool LocaleTimeText::Compiler::AmPmFollows(std::string_view rest) noexcept {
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

void LocaleTimeText::Compiler::Picture(std::string_view picture, int level) {
  if (level > kMaxPictureLevel) return;
  const std::string_view p = picture;
  const std::size_t n = p.size();
  std::size_t i = 0;
  char last_letter = 0;
  bool twelve_hour = false;  // an AM/PM code came earlier in this picture
  while (i < n) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) {
      // A multi-byte character is text, never a code.
      char32_t code_point = 0;
      std::size_t length = rtl::DecodeUtf8(p.substr(i), code_point);
      if (length == 0) length = 1;
      Text(p.substr(i, length));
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
          Number(kFieldYear2, 2);
        } else {
          Number(kFieldYear, 4);
        }
        break;
      case 'M': {
        const std::size_t count = run();
        if (count <= 2) {
          Number(kFieldMonth, count);
        } else if (count == 3) {
          Name(kShortMonths, kFieldMonth);
        } else {
          Name(kLongMonths, kFieldMonth);
        }
        break;
      }
      case 'D': {
        const std::size_t count = run();
        if (count <= 2) {
          Number(kFieldDay, count);
        } else if (count == 3) {
          Name(kShortDays, kFieldDayOfWeek);
        } else if (count == 4) {
          Name(kLongDays, kFieldDayOfWeek);
        } else if (count == 5) {
          Picture(format_.ShortDateFormat, level + 1);
        } else {
          Picture(format_.LongDateFormat, level + 1);
        }
        break;
      }
      case 'H': {
        const std::size_t count = std::min<std::size_t>(run(), 2);
        Add(Part{.kind = Part::kHour,
                 .digits = static_cast<uint8_t>(count),
                 .twelve = twelve_hour || AmPmFollows(p.substr(i))});
        break;
      }
      case 'N':
        Number(kFieldMinute, std::min<std::size_t>(run(), 2));
        break;
      case 'S':
        Number(kFieldSecond, std::min<std::size_t>(run(), 2));
        break;
      case 'Z':
        Number(kFieldMillisecond, std::min<std::size_t>(run(), 3));
        break;
      case 'T':
        if (run() == 1) {
          Picture(format_.ShortTimeFormat, level + 1);
        } else {
          Picture(format_.LongTimeFormat, level + 1);
        }
        break;
      case 'C':
        run();
        DateAndTime(level + 1);
        break;
      case 'A': {
        const std::string_view code = p.substr(i - 1);
        if (StartsWithNoCase(code, "AM/PM")) {
          AmPm(code.substr(0, 2), code.substr(3, 2));
          i += 4;
          twelve_hour = true;
        } else if (StartsWithNoCase(code, "A/P")) {
          AmPm(code.substr(0, 1), code.substr(2, 1));
          i += 2;
          twelve_hour = true;
        } else if (StartsWithNoCase(code, "AMPM")) {
          AmPm(format_.TimeAMString, format_.TimePMString);
          i += 3;
          twelve_hour = true;
        } else if (StartsWithNoCase(code, "AAAA")) {
          Name(kLongDays, kFieldDayOfWeek);
          i += 3;
        } else if (StartsWithNoCase(code, "AAA")) {
          Name(kShortDays, kFieldDayOfWeek);
          i += 2;
        } else {
          Text(code.substr(0, 1));
        }
        break;
      }
      case '/':
        Text(format_.DateSeparator);
        break;
      case ':':
        Text(format_.TimeSeparator);
        break;
      case '\'':
      case '"': {
        const std::size_t close = p.find(starter, i);
        const std::size_t end = close == std::string_view::npos ? n : close;
        Text(p.substr(i, end - i));
        i = close == std::string_view::npos ? n : close + 1;
        break;
      }
      default:
        Text(p.substr(i - 1, 1));
        break;
    }
  }
}

LocaleTimeText::LocaleTimeText(const LocaleTimeFormat& format) {
  Compiler(format, *this).DateAndTime(kMaxPictureLevel);
}

LocaleTimeText LocaleTimeText::FromPicture(std::string_view picture,
                                           const LocaleTimeFormat& format) {
  LocaleTimeText text;
  Compiler(format, text).Picture(picture, 1);
  return text;
}

namespace {

// The rendering: at most kMaxRenderedText bytes; a text that does not fit
// whole is cut before its first character that does not fit, and nothing is
// added after it.
class PartWriter {
 public:
  // `text` is followed by kTextPadding readable bytes.
  void PutPadded(const char* text, std::size_t size) noexcept {
    if (size <= kTextPadding && !full_ && size <= kMaxRenderedText - size_) {
      std::memcpy(buffer_ + size_, text, kTextPadding);
      size_ += size;
      return;
    }
    Put(text, size);
  }

  void Put(const char* text, std::size_t size) noexcept {
    if (full_) return;
    const std::size_t room = kMaxRenderedText - size_;
    if (size <= room) {
      std::memcpy(buffer_ + size_, text, size);
      size_ += size;
      return;
    }
    std::size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer_ + size_, text, n);
    size_ += n;
    full_ = true;
  }

  // `value` (not negative) padded with zeros to `digits`.
  void PutNumber(int32_t value, std::size_t digits) noexcept {
    auto v = static_cast<uint32_t>(value);
    if (v < 10000 && digits <= 4 && !full_ && kMaxRenderedText - size_ >= 4) {
      std::size_t n = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
      if (n < digits) n = digits;
      char* p = buffer_ + size_ + n;
      for (std::size_t k = 0; k < n; ++k) {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      size_ += n;
      return;
    }
    char digits_buffer[16];
    char* end = digits_buffer + sizeof digits_buffer;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (static_cast<std::size_t>(end - p) < digits && p > digits_buffer) *--p = '0';
    Put(p, static_cast<std::size_t>(end - p));
  }

  std::string_view Text() const noexcept { return {buffer_, size_}; }

 private:
  char buffer_[kMaxRenderedText + kTextPadding];
  std::size_t size_ = 0;
  bool full_ = false;
};

}  // namespace

void LocaleTimeText::Append(double value, std::string& out) const {
  const rtl::DateTimeFields f = rtl::DecodeDateTime(value);
  PartWriter writer;
  const std::size_t count = Parts.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Part& part = Parts[i];
    switch (part.kind) {
      case Part::kText:
        writer.PutPadded(Texts.data() + part.offset, part.length);
        break;
      case Part::kNumber:
        writer.PutNumber(FieldValue(f, part.field), part.digits);
        break;
      case Part::kHour: {
        int32_t hour = f.hour;
        if (part.twelve) {
          if (hour == 0) {
            hour = 12;
          } else if (hour > 12) {
            hour -= 12;
          }
        }
        writer.PutNumber(hour, part.digits);
        break;
      }
      case Part::kName: {
        const int32_t number = FieldValue(f, part.field);
        const int32_t names = part.set == kShortMonths || part.set == kLongMonths ? 12 : 7;
        if (number >= 1 && number <= names) {
          const TextSpan name = Names[part.set][static_cast<std::size_t>(number - 1)];
          writer.PutPadded(Texts.data() + name.Offset, name.Length);
        }
        break;
      }
      case Part::kAmPm:
        if (f.hour >= 12) {
          writer.PutPadded(Texts.data() + part.offset2, part.length2);
        } else {
          writer.PutPadded(Texts.data() + part.offset, part.length);
        }
        break;
      case Part::kSkipAtMidnight:
        if (f.hour == 0 && f.minute == 0 && f.second == 0) i += part.skip;
        break;
    }
  }
  out.append(writer.Text());
}

namespace {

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
  LocaleTimeText(format).Append(value, out);
}

std::string DateTimeToLocaleText(double value, const LocaleTimeFormat& format) {
  std::string text;
  AppendDateTimeLocaleText(value, format, text);
  return text;
}

std::string FormatDateTime(std::string_view picture, double value, const LocaleTimeFormat& format) {
  std::string text;
  LocaleTimeText::FromPicture(picture, format).Append(value, text);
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
