#include "TimeText_un.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "kernels/Kernels.h"
#include "kernels/Words.h"
#include "locale/LocaleData.h"
#include "platform/DateUtils.h"
#include "platform/StrUtils.h"
#include "platform/Unicode.h"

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

using rtl::AsciiUpper;
using rtl::IsAsciiLetter;
using rtl::StartsWithText;

// Bytes after the texts of a LocaleTimeText, and after the rendering's
// buffer, so that a text this short is copied as one block of fixed size
// rather than by a call to memcpy (bench/README.md, "Devices in the code").
constexpr std::size_t kTextPadding = 16;

using time_text_detail::kDigitPairs;
using time_text_detail::PutDigitPair;

// The name sets of LocaleTimeText::Names.
enum NameSet : uint8_t { kShortMonths, kLongMonths, kShortDays, kLongDays };

}  // namespace

// Reads pictures into parts, code by code as a rendering would go through
// them: what a code gives depends only on the picture, except for the values
// and the midnight test, which the parts keep for later. Use: construct, read
// pictures, then Finish once.
class LocaleTimeText::Compiler {
 public:
  Compiler(const LocaleTimeFormat& format, LocaleTimeText& target)
      : format_(format), target_(target) {
    StoreNames(kShortMonths, format.ShortMonthNames);
    StoreNames(kLongMonths, format.LongMonthNames);
    StoreNames(kShortDays, format.ShortDayNames);
    StoreNames(kLongDays, format.LongDayNames);
  }
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // `picture` at nesting `level`; above the deepest level it gives nothing.
  void Picture(std::string_view picture, int level) {
    if (level > kMaxPictureLevel) return;
    Reading reading{.rest = picture, .level = level};
    while (!reading.rest.empty()) Code(reading);
  }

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

  // Pads the texts (see PartWriter::PutPadded) and settles whether a
  // rendering can reach the length limit. The parts render only after it.
  void Finish() {
    target_.Texts.append(kTextPadding, '\0');
    target_.Short = LongestRendering() <= kMaxRenderedText;
    const auto& parts = target_.Parts;
    const auto of_the_minute = [](const Part& part) {
      switch (part.kind) {
        case Part::kText:
        case Part::kYear2:
        case Part::kYear:
        case Part::kMonth:
        case Part::kDay:
        case Part::kMonthName:
        case Part::kDayName:
        case Part::kHour:
        case Part::kHour12:
        case Part::kMinute:
        case Part::kAmPm:
        case Part::kSkipAtMidnight:  // leaves nothing out in every minute but the first
          return true;
        default:
          return false;
      }
    };
    target_.KeptParts = static_cast<std::size_t>(
        std::find_if_not(parts.begin(), parts.end(), of_the_minute) - parts.begin());
    // The seconds, then parts of the minute alone to the end: those are kept
    // too, after the seconds.
    const std::size_t seconds = target_.KeptParts;
    target_.SecondsThenKept = target_.KeptParts != 0 && seconds < parts.size() &&
                              parts[seconds].kind == Part::kSecond &&
                              std::all_of(parts.begin() + static_cast<std::ptrdiff_t>(seconds) + 1,
                                          parts.end(), of_the_minute);
    target_.TwoDigitSeconds = target_.SecondsThenKept && parts[seconds].digits == 2;
    const std::size_t kept_end = target_.SecondsThenKept ? parts.size() : target_.KeptParts;
    target_.MidnightInKept =
        std::any_of(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(kept_end),
                    [](const Part& part) { return part.kind == Part::kSkipAtMidnight; });
  }

 private:
  // Where the reading of one picture stands.
  struct Reading {
    std::string_view rest;  // the picture from the next code on
    int level = 1;
    char last_letter = 0;      // the last ASCII letter read, in upper case
    bool twelve_hour = false;  // an AM/PM code came earlier in this picture
  };

  // Reads the code at the start of `r.rest`, and moves past it.
  void Code(Reading& r);
  // The first `n` bytes of `r.rest`, which it moves past.
  static std::string_view Take(Reading& r, std::size_t n) noexcept {
    const std::string_view taken = r.rest.substr(0, n);
    r.rest.remove_prefix(taken.size());
    return taken;
  }
  // The length of the run of the first byte of `rest`.
  static std::size_t RunLength(std::string_view rest) noexcept {
    const std::size_t end = rest.find_first_not_of(rest[0]);
    return end == std::string_view::npos ? rest.size() : end;
  }
  // The same, moving `r.rest` past the run.
  static std::size_t TakeRun(Reading& r) noexcept { return Take(r, RunLength(r.rest)).size(); }

  // "y" and "yy" the year in two digits, longer runs in four.
  void Year(std::size_t run) {
    if (run <= 2) {
      Number(Part::kYear2, 2);
    } else {
      Number(Part::kYear, 4);
    }
  }
  // "m", "mm" the month's number, "mmm" its short name, longer runs its long name.
  void Month(std::size_t run) {
    if (run <= 2) {
      Number(Part::kMonth, run);
    } else {
      Name(run == 3 ? kShortMonths : kLongMonths);
    }
  }
  // "d", "dd" the day's number, "ddd" and "dddd" the names of the day of the
  // week, "ddddd" the short date picture, longer runs the long date picture.
  void Day(std::size_t run, int level) {
    if (run <= 2) {
      Number(Part::kDay, run);
    } else if (run <= 4) {
      Name(run == 3 ? kShortDays : kLongDays);
    } else {
      Picture(run == 5 ? format_.ShortDateFormat : format_.LongDateFormat, level + 1);
    }
  }
  // "h", "hh": on the 12-hour clock when an AM/PM code came before it in the
  // picture or follows it before the next hour code.
  void Hour(std::size_t run, const Reading& r) {
    Add(Part{.kind = r.twelve_hour || AmPmFollows(r.rest) ? Part::kHour12 : Part::kHour,
             .digits = static_cast<uint8_t>(std::min<std::size_t>(run, 2))});
  }
  // "am/pm", "a/p" and "ampm" (any case), and "aaa" and "aaaa" for the names
  // of the day of the week; any other "a" is text.
  void CodeStartingWithA(Reading& r);
  // Text between ' or " quotes, up to the closing quote or the end.
  void Quoted(Reading& r) {
    const char quote = Take(r, 1)[0];
    const std::size_t close = r.rest.find(quote);
    Text(Take(r, close));
    Take(r, 1);
  }
  // A character outside ASCII is text, never a code; a byte that starts no
  // well-formed sequence is text on its own.
  void MultiByteText(Reading& r) {
    char32_t code_point = 0;
    const std::size_t length = rtl::DecodeUtf8(r.rest, code_point);
    Text(Take(r, length == 0 ? 1 : length));
  }

  void Add(const Part& part) { target_.Parts.push_back(part); }

  // The most bytes that the parts can give, the limit aside.
  std::size_t LongestRendering() const noexcept {
    const auto longest_name = [this](uint8_t set) {
      std::size_t longest = 0;
      for (const TextSpan& name : target_.Names[set]) {
        longest = std::max<std::size_t>(longest, name.Length);
      }
      return longest;
    };
    std::size_t total = 0;
    for (const Part& part : target_.Parts) {
      switch (part.kind) {
        case Part::kText:
          total += part.length;
          break;
        case Part::kYear:
          total += std::max<std::size_t>(part.digits, 8);  // years below 1e10 days
          break;
        case Part::kMonthName:
        case Part::kDayName:
          total += longest_name(part.set);
          break;
        case Part::kAmPm:
          total += std::max(part.length, part.length2);
          break;
        case Part::kSkipAtMidnight:
          break;
        default:
          total += std::max<std::size_t>(part.digits, 3);
          break;
      }
    }
    return total;
  }

  template <std::size_t N>
  void StoreNames(NameSet set, const std::array<std::string, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      target_.Names[set][i] = {Store(names[i]), static_cast<uint32_t>(names[i].size())};
    }
  }

  uint32_t Store(std::string_view text) {
    const auto offset = static_cast<uint32_t>(target_.Texts.size());
    target_.Texts.append(text);
    if (!kernels::IsPlainText(text)) target_.Plain = false;
    return offset;
  }

  void Text(std::string_view text) {
    if (text.empty()) return;  // appending nothing never fills the text
    // A text right after a text stored last becomes part of it: one part to
    // render, not two (bench/README.md, "Devices in the code"). Not when
    // it starts with a continuation byte: then a cut at the join could go
    // back into the text before it, which on its own would have been kept
    // whole.
    if (!target_.Parts.empty() && (static_cast<unsigned char>(text[0]) & 0xC0) != 0x80) {
      Part& last = target_.Parts.back();
      if (last.kind == Part::kText && last.offset + last.length == target_.Texts.size()) {
        Store(text);
        last.length += static_cast<uint32_t>(text.size());
        return;
      }
    }
    Add(Part{
        .kind = Part::kText, .offset = Store(text), .length = static_cast<uint32_t>(text.size())});
  }

  void Number(Part::Kind kind, std::size_t digits) {
    Add(Part{.kind = kind, .digits = static_cast<uint8_t>(digits)});
  }

  void Name(NameSet set) {
    Add(Part{.kind = set == kShortMonths || set == kLongMonths ? Part::kMonthName : Part::kDayName,
             .set = set});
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
      return StartsWithText(tail, "AM/PM") || StartsWithText(tail, "A/P") ||
             StartsWithText(tail, "AMPM");
    }
  }
  return false;
}

void LocaleTimeText::Compiler::Code(Reading& r) {
  const char starter = r.rest[0];
  if (static_cast<unsigned char>(starter) >= 0x80) return MultiByteText(r);
  char token = AsciiUpper(starter);
  if (IsAsciiLetter(starter)) {
    // "m" and "mm" after an hour are its minutes; "mmm" and longer stay names.
    if (token == 'M' && r.last_letter == 'H' && RunLength(r.rest) <= 2) token = 'N';
    r.last_letter = token;
  }
  switch (token) {
    case 'Y':
      return Year(TakeRun(r));
    case 'M':
      return Month(TakeRun(r));
    case 'D':
      return Day(TakeRun(r), r.level);
    case 'H':
      return Hour(TakeRun(r), r);
    case 'N':
      return Number(Part::kMinute, std::min<std::size_t>(TakeRun(r), 2));
    case 'S':
      return Number(Part::kSecond, std::min<std::size_t>(TakeRun(r), 2));
    case 'Z':
      return Number(Part::kMillisecond, std::min<std::size_t>(TakeRun(r), 3));
    case 'T':  // "t" the short time picture, longer runs the long one
      return Picture(TakeRun(r) == 1 ? format_.ShortTimeFormat : format_.LongTimeFormat,
                     r.level + 1);
    case 'C':
      TakeRun(r);
      return DateAndTime(r.level + 1);
    case 'A':
      return CodeStartingWithA(r);
    case '/':
      Take(r, 1);
      return Text(format_.DateSeparator);
    case ':':
      Take(r, 1);
      return Text(format_.TimeSeparator);
    case '\'':
    case '"':
      return Quoted(r);
    default:
      return Text(Take(r, 1));
  }
}

void LocaleTimeText::Compiler::CodeStartingWithA(Reading& r) {
  const std::string_view code = r.rest;
  if (StartsWithText(code, "AM/PM")) {
    AmPm(code.substr(0, 2), code.substr(3, 2));
    r.twelve_hour = true;
    Take(r, 5);
  } else if (StartsWithText(code, "A/P")) {
    AmPm(code.substr(0, 1), code.substr(2, 1));
    r.twelve_hour = true;
    Take(r, 3);
  } else if (StartsWithText(code, "AMPM")) {
    AmPm(format_.TimeAMString, format_.TimePMString);
    r.twelve_hour = true;
    Take(r, 4);
  } else if (StartsWithText(code, "AAAA")) {
    Name(kLongDays);
    Take(r, 4);
  } else if (StartsWithText(code, "AAA")) {
    Name(kShortDays);
    Take(r, 3);
  } else {
    Text(Take(r, 1));
  }
}

LocaleTimeText::LocaleTimeText(const LocaleTimeFormat& format) {
  Compiler compiler(format, *this);
  compiler.DateAndTime(kMaxPictureLevel);
  compiler.Finish();
}

LocaleTimeText LocaleTimeText::FromPicture(std::string_view picture,
                                           const LocaleTimeFormat& format) {
  LocaleTimeText text;
  Compiler compiler(format, text);
  compiler.Picture(picture, 1);
  compiler.Finish();
  return text;
}

namespace {

// The rendering at `out`: at most kMaxRenderedText bytes; a text that does
// not fit whole is cut before its first character that does not fit, and
// nothing is added after it. Unless Checked, the caller knows that the
// rendering stays within the limit.
template <bool Checked>
class PartWriter {
 public:
  explicit PartWriter(char* out) noexcept : out_(out), limit_(out + kMaxRenderedText) {}

  std::size_t Room() const noexcept { return static_cast<std::size_t>(limit_ - out_); }

  // `text` is followed by kTextPadding readable bytes. False when it was cut.
  bool PutPadded(const char* text, std::size_t size) noexcept {
    assert(Checked || size <= Room());
    if (size <= kTextPadding && (!Checked || size <= Room())) {
      std::memcpy(out_, text, kTextPadding);
      out_ += size;
      return true;
    }
    return Put(text, size);
  }

  bool Put(const char* text, std::size_t size) noexcept {
    assert(Checked || size <= Room());
    std::size_t n = Room();
    if (!Checked || size <= n) {
      std::memcpy(out_, text, size);
      out_ += size;
      return true;
    }
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out_, text, n);
    out_ += n;
    return false;
  }

  // `value` (not negative) padded with zeros to `digits`. False when it was cut.
  bool PutNumber(int32_t value, std::size_t digits) noexcept {
    auto v = static_cast<uint32_t>(value);
    // Unchecked, the compiler counted at least three bytes for every number.
    assert(Checked || Room() >= 3);
    // Two short cases before the general one: a number below 100 in at most
    // two digits by one digit pair, and one below 10000 in at most four
    // digits without the buffer (bench/README.md, "Devices in the code").
    if (v < 100 && digits <= 2 && (!Checked || Room() >= 2)) {
      // Both digits are stored; the first is kept only when it counts.
      PutDigitPair(out_, v);
      if (v >= 10 || digits == 2) {
        out_ += 2;
      } else {
        out_[0] = out_[1];
        out_ += 1;
      }
      return true;
    }
    if (v < 10000 && digits <= 4 && (!Checked || Room() >= 4)) {
      std::size_t n = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
      if (n < digits) n = digits;
      assert(Checked || n <= Room());
      char* p = out_ + n;
      for (std::size_t k = 0; k < n; ++k) {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      out_ += n;
      return true;
    }
    char digits_buffer[16];
    char* end = digits_buffer + sizeof digits_buffer;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (static_cast<std::size_t>(end - p) < digits && p > digits_buffer) *--p = '0';
    return Put(p, static_cast<std::size_t>(end - p));
  }

  char* End() const noexcept { return out_; }

 private:
  char* out_;
  char* const limit_;
};

}  // namespace

char* LocaleTimeText::Render(double value, char* out) const noexcept {
  return Render(rtl::DecodeDateTime(value), out);
}

char* LocaleTimeText::Render(const rtl::DateTimeFields& f, char* out) const noexcept {
  // Without the checks when no rendering can reach the limit: 50
  // instructions a record fewer in the 1033 form, 44 in the 1038 form.
  return Short ? RenderParts<false>(f, out, 0, Parts.size())
               : RenderParts<true>(f, out, 0, Parts.size());
}

namespace {

// Copies the `size` bytes of a kept text, as a block of 32 bytes where
// `short_copy` is set (`size` is at most 32 and the room takes the block).
// Not a memcpy of a size chosen by a condition: GCC makes that one call
// to the library (callgrind: 22 instructions a record more, 1033 form).
inline void CopyKept(char* out, const char* text, std::size_t size, bool short_copy) noexcept {
  if (short_copy) {
    kernels::Copy32(out, text);
  } else {
    std::memcpy(out, text, size);
  }
}

}  // namespace

char* LocaleTimeText::Render(const rtl::DateTimeFields& f, char* out,
                             KeptText& kept) const noexcept {
  // The parts up to the seconds are rendered once a minute: the values of a
  // log come in order, most of them in the minute of the one before.
  // Rendered once a minute (bench/README.md, "Devices in the code"). Only where no rendering
  // reaches the length limit, so that the kept text is always whole.
  if (!Short || KeptParts == 0) return Render(f, out);
  // In the day's first minute, what is left out at midnight depends on the
  // seconds too.
  if (MidnightInKept && f.hour == 0 && f.minute == 0) return Render(f, out);
  // The minute is the fields up to the minute's, compared at once (the day
  // of the week follows from the date).
  if (!kept.Valid || std::memcmp(&f, kept.Minute, sizeof kept.Minute) != 0) [[unlikely]] {
    return RenderKeeping(f, out, kept);
  }
  return RenderKept(f, out, kept);
}

char* LocaleTimeText::RenderKeeping(const rtl::DateTimeFields& f, char* out,
                                    KeptText& kept) const noexcept {
  Keep(f, kept);
  return RenderKept(f, out, kept);
}

// The kept text, then the seconds and the rest of the minute as kept: a
// number and a copy in place of the parts' loop (bench/README.md, "Devices in the code"). With the
// sizes of the copies settled once a minute, two-digit seconds as one pair, and the keeping in a
// function of its own, so that this way calls nothing but the general one
// and saves no registers: 13 fewer again.
inline char* LocaleTimeText::RenderKept(const rtl::DateTimeFields& f, char* out,
                                        const KeptText& kept) const noexcept {
  CopyKept(out, kept.Text, kept.Size, kept.ShortCopy);
  out += kept.Size;
  if (!SecondsThenKept) return RenderParts<false>(f, out, KeptParts, Parts.size());
  if (TwoDigitSeconds) {
    assert(f.second >= 0 && f.second < 100);
    PutDigitPair(out, static_cast<uint32_t>(f.second));
    out += 2;
  } else {
    PartWriter<false> writer(out);
    writer.PutNumber(f.second, Parts[KeptParts].digits);
    out = writer.End();
  }
  CopyKept(out, kept.AfterSeconds, kept.AfterSecondsSize, kept.AfterShortCopy);
  return out + kept.AfterSecondsSize;
}

// Out of line: the rendering of every record then saves and restores fewer
// registers, with the minute compared at once and the copies as blocks
// (bench/README.md, "Devices in the code").
static_assert(std::is_standard_layout_v<rtl::DateTimeFields> &&
                  offsetof(rtl::DateTimeFields, year) == 0 &&
                  offsetof(rtl::DateTimeFields, month) == 4 &&
                  offsetof(rtl::DateTimeFields, day) == 8 &&
                  offsetof(rtl::DateTimeFields, hour) == 12 &&
                  offsetof(rtl::DateTimeFields, minute) == 16,
              "a kept minute is the first five fields");
void LocaleTimeText::Keep(const rtl::DateTimeFields& f, KeptText& kept) const noexcept {
  kept.Size = static_cast<uint32_t>(RenderParts<false>(f, kept.Text, 0, KeptParts) - kept.Text);
  if (SecondsThenKept) {
    kept.AfterSecondsSize = static_cast<uint32_t>(
        RenderParts<false>(f, kept.AfterSeconds, KeptParts + 1, Parts.size()) - kept.AfterSeconds);
  }
  std::memcpy(kept.Minute, &f, sizeof kept.Minute);
  // A kept text this short is copied as one block of fixed size: the seconds
  // take at most two bytes, and the room takes the block after them.
  constexpr std::size_t kShortKept = 32;
  static_assert(kShortKept <= kRenderRoom);
  kept.ShortCopy = kept.Size <= kShortKept;
  kept.AfterShortCopy =
      kept.AfterSecondsSize <= kShortKept && kept.Size + 4 + kShortKept <= kRenderRoom;
  kept.Valid = true;
}

template <bool Checked>
char* LocaleTimeText::RenderParts(const rtl::DateTimeFields& f, char* out, std::size_t first,
                                  std::size_t last) const noexcept {
  PartWriter<Checked> writer(out);
  // Finish padded the texts: PutPadded may read kTextPadding bytes past each.
  const auto put_text = [this, &writer](uint32_t offset, uint32_t length) {
    assert(offset + length + kTextPadding <= Texts.size());
    return writer.PutPadded(Texts.data() + offset, length);
  };
  const Part* const parts = Parts.data();
  for (std::size_t i = first; i < last; ++i) {
    const Part& part = parts[i];
    bool whole = true;
    switch (part.kind) {
      case Part::kText:
        whole = put_text(part.offset, part.length);
        break;
      case Part::kYear2:
        whole = writer.PutNumber(f.year % 100, part.digits);
        break;
      case Part::kYear:
        whole = writer.PutNumber(f.year, part.digits);
        break;
      case Part::kMonth:
        whole = writer.PutNumber(f.month, part.digits);
        break;
      case Part::kDay:
        whole = writer.PutNumber(f.day, part.digits);
        break;
      case Part::kHour:
        whole = writer.PutNumber(f.hour, part.digits);
        break;
      case Part::kHour12:
        whole = writer.PutNumber(f.hour == 0   ? 12
                                 : f.hour > 12 ? f.hour - 12
                                               : f.hour,
                                 part.digits);
        break;
      case Part::kMinute:
        whole = writer.PutNumber(f.minute, part.digits);
        break;
      case Part::kSecond:
        whole = writer.PutNumber(f.second, part.digits);
        break;
      case Part::kMillisecond:
        whole = writer.PutNumber(f.millisecond, part.digits);
        break;
      case Part::kMonthName:
        if (f.month >= 1 && f.month <= 12) {
          const TextSpan name = Names[part.set][static_cast<std::size_t>(f.month - 1)];
          whole = put_text(name.Offset, name.Length);
        }
        break;
      case Part::kDayName:
        if (f.day_of_week >= 1 && f.day_of_week <= 7) {
          const TextSpan name = Names[part.set][static_cast<std::size_t>(f.day_of_week - 1)];
          whole = put_text(name.Offset, name.Length);
        }
        break;
      case Part::kAmPm:
        if (f.hour >= 12) {
          whole = put_text(part.offset2, part.length2);
        } else {
          whole = put_text(part.offset, part.length);
        }
        break;
      case Part::kSkipAtMidnight:
        if (f.hour == 0 && f.minute == 0 && f.second == 0) i += part.skip;
        break;
    }
    if (!whole) break;
  }
  return writer.End();
}

void LocaleTimeText::Append(double value, std::string& out) const {
  char text[kRenderRoom];
  const char* const end = Render(value, text);
  out.append(text, static_cast<std::size_t>(end - text));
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

DateTimeDecoder::DateFrom DateTimeDecoder::DecodeKept(double value,
                                                      rtl::DateTimeFields& f) noexcept {
  // rtl::DecodeDateTime rounds the value once to a whole number of
  // milliseconds (ties to even, as llrint does) and cuts that into days and
  // the time of day; done the same way here for the values from the epoch
  // to some 27,000 years after it, so that the date, which comes from
  // rtl::DecodeDateTime, is looked up only when the day changes
  // (bench/README.md, "Devices in the code").
  uint64_t t;
  if (!WholeMilliseconds(value, t)) {
    f = rtl::DecodeDateTime(value);
    return DateFrom::kElsewhere;
  }
  const uint64_t day = t / kMsPerDay;
  if (day != Day) [[unlikely]] {
    f = rtl::DecodeDateTime(value);
    Day = day;
    Year = f.year;
    Month = f.month;
    DayOfMonth = f.day;
    DayOfWeek = f.day_of_week;
    IsoDateSize = 0;
    return DateFrom::kNewDay;
  }
  const auto ms_of_day = static_cast<uint32_t>(t - day * kMsPerDay);
  const uint32_t seconds = ms_of_day / 1'000;
  const uint32_t minutes = seconds / 60;
  const uint32_t hours = minutes / 60;
  f.year = Year;
  f.month = Month;
  f.day = DayOfMonth;
  f.day_of_week = DayOfWeek;
  f.millisecond = static_cast<int32_t>(ms_of_day - seconds * 1'000);
  f.second = static_cast<int32_t>(seconds - minutes * 60);
  f.minute = static_cast<int32_t>(minutes - hours * 60);
  f.hour = static_cast<int32_t>(hours);
  return DateFrom::kKept;
}

char* DateTimeDecoder::PutIsoText(double value, char* out) noexcept {
  // The date's text, "yyyy-mm-ddT", kept with the date (bench/README.md, "Devices in the code").
  if (char* const end = PutIsoTextOfKeptDay(value, out)) return end;
  rtl::DateTimeFields f;
  const DateFrom from = DecodeKept(value, f);
  char* const end = PutDateTimeIsoText(f, out);
  const auto date_size = static_cast<std::size_t>(end - out) - kIsoTimeOfDay;
  if (from != DateFrom::kElsewhere && date_size <= sizeof IsoDate) {
    std::memcpy(IsoDate, out, date_size);
    IsoDateSize = date_size;
  }
  return end;
}

char* PutDateTimeIsoText(double value, char* out) noexcept {
  return PutDateTimeIsoText(rtl::DecodeDateTime(value), out);
}

char* PutDateTimeIsoText(const rtl::DateTimeFields& f, char* out) noexcept {
  auto year = static_cast<uint32_t>(f.year);
  if (year < 10000) {
    PutDigitPair(out, year / 100);
    PutDigitPair(out + 2, year % 100);
    out += 4;
  } else {
    char digits[10];
    char* p = digits + sizeof digits;
    do {
      *--p = static_cast<char>('0' + year % 10);
      year /= 10;
    } while (year != 0);
    const auto size = static_cast<std::size_t>(digits + sizeof digits - p);
    std::memcpy(out, p, size);
    out += size;
  }
  const auto two = [](char* q, int32_t v, char separator) {
    q[0] = separator;
    PutDigitPair(q + 1, static_cast<uint32_t>(v));
  };
  two(out, f.month, '-');
  two(out + 3, f.day, '-');
  two(out + 6, f.hour, 'T');
  two(out + 9, f.minute, ':');
  two(out + 12, f.second, ':');
  return out + 15;
}

void AppendDateTimeIsoText(double value, std::string& out) {
  char text[kMaxIsoText];
  const char* const end = PutDateTimeIsoText(value, text);
  out.append(text, static_cast<std::size_t>(end - text));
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

char* PutIntText(int32_t value, char* out) noexcept {
  return std::to_chars(out, out + kMaxIntText, value).ptr;
}

void AppendIntText(int32_t value, std::string& out) {
  char buffer[kMaxIntText];
  const char* const end = PutIntText(value, buffer);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

std::string IntToText(int32_t value) {
  std::string text;
  AppendIntText(value, text);
  return text;
}
