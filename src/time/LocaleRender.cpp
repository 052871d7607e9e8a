// The rendering of a LocaleTimeText's parts, and the kept minute over it.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "kernels/Words.h"
#include "platform/DateUtils.h"
#include "time/Digits.h"
#include "time/LocaleText.h"

namespace {

// Longest text that one rendering produces, in bytes.
constexpr std::size_t kMaxRenderedText = 256;
// Bytes after the texts of a LocaleTimeText, and after the rendering's
// buffer, so that a text this short is copied as one block of fixed size
// rather than by a call to memcpy (bench/README.md, "Devices in the code").
constexpr std::size_t kTextPadding = 16;
static_assert(LocaleTimeText::kRenderRoom >= kMaxRenderedText + kTextPadding);

using time_text_detail::kDigitPairs;
using time_text_detail::PutDigitPair;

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
      if (n == 4) {
        // Four digits, a year's, by two digit pairs (bench/README.md,
        // "Devices in the code").
        PutDigitPair(out_, v / 100);
        PutDigitPair(out_ + 2, v % 100);
      } else {
        char* p = out_ + n;
        for (std::size_t k = 0; k < n; ++k) {
          *--p = static_cast<char>('0' + v % 10);
          v /= 10;
        }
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

char* LocaleTimeText::Render(double value, char* out) const noexcept {
  return Render(rtl::DecodeDateTime(value), out);
}

char* LocaleTimeText::Render(const rtl::DateTimeFields& f, char* out) const noexcept {
  // Without the checks when no rendering can reach the limit: 50
  // instructions a record fewer in the 1033 form, 44 in the 1038 form.
  return short_ ? RenderParts<false>(f, out, 0, parts_.size())
                : RenderParts<true>(f, out, 0, parts_.size());
}

template <bool Checked>
char* LocaleTimeText::RenderParts(const rtl::DateTimeFields& f, char* out, std::size_t first,
                                  std::size_t last) const noexcept {
  PartWriter<Checked> writer(out);
  // Finish padded the texts: PutPadded may read kTextPadding bytes past each.
  const auto put_text = [this, &writer](uint32_t offset, uint32_t length) {
    assert(offset + length + kTextPadding <= texts_.size());
    return writer.PutPadded(texts_.data() + offset, length);
  };
  const Part* const parts = parts_.data();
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
          const TextSpan name = names_[part.set][static_cast<std::size_t>(f.month - 1)];
          whole = put_text(name.offset, name.length);
        }
        break;
      case Part::kDayName:
        if (f.day_of_week >= 1 && f.day_of_week <= 7) {
          const TextSpan name = names_[part.set][static_cast<std::size_t>(f.day_of_week - 1)];
          whole = put_text(name.offset, name.length);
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

template char* LocaleTimeText::RenderParts<false>(const rtl::DateTimeFields&, char*, std::size_t,
                                                  std::size_t) const noexcept;
template char* LocaleTimeText::RenderParts<true>(const rtl::DateTimeFields&, char*, std::size_t,
                                                 std::size_t) const noexcept;

void LocaleTimeText::Append(double value, std::string& out) const {
  char text[kRenderRoom];
  const char* const end = Render(value, text);
  out.append(text, static_cast<std::size_t>(end - text));
}

KeptMinuteText::KeptMinuteText(LocaleTimeText text) : text_(std::move(text)) {
  using Part = LocaleTimeText::Part;
  const std::span<const Part> parts = text_.Parts();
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
  kept_parts_ = static_cast<std::size_t>(
      std::find_if_not(parts.begin(), parts.end(), of_the_minute) - parts.begin());
  // The seconds, then parts of the minute alone to the end: those are kept
  // too, after the seconds.
  const std::size_t seconds = kept_parts_;
  seconds_then_kept_ = kept_parts_ != 0 && seconds < parts.size() &&
                       parts[seconds].kind == Part::kSecond &&
                       std::all_of(parts.begin() + static_cast<std::ptrdiff_t>(seconds) + 1,
                                   parts.end(), of_the_minute);
  two_digit_seconds_ = seconds_then_kept_ && parts[seconds].digits == 2;
  const std::size_t kept_end = seconds_then_kept_ ? parts.size() : kept_parts_;
  midnight_in_kept_ =
      std::any_of(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(kept_end),
                  [](const Part& part) { return part.kind == Part::kSkipAtMidnight; });
}

char* KeptMinuteText::Render(const rtl::DateTimeFields& f, char* out) noexcept {
  // Only where no rendering reaches the length limit, so that the kept text
  // is always whole.
  if (!text_.Short() || kept_parts_ == 0) return text_.Render(f, out);
  // In the day's first minute, what is left out at midnight depends on the
  // seconds too.
  if (midnight_in_kept_ && f.hour == 0 && f.minute == 0) return text_.Render(f, out);
  // The minute is the fields up to the minute's, compared at once (the day
  // of the week follows from the date).
  if (!kept_.valid || std::memcmp(&f, kept_.minute, sizeof kept_.minute) != 0) [[unlikely]] {
    return RenderKeeping(f, out);
  }
  return RenderKept(f, out);
}

char* KeptMinuteText::PutSeconds(const rtl::DateTimeFields& f, char* out) const noexcept {
  PartWriter<false> writer(out);
  writer.PutNumber(f.second, text_.Parts()[kept_parts_].digits);
  return writer.End();
}

char* KeptMinuteText::RenderKeeping(const rtl::DateTimeFields& f, char* out) noexcept {
  Keep(f);
  return RenderKept(f, out);
}

// The kept text, then the seconds and the rest of the minute as kept: a
// number and a copy in place of the parts' loop (bench/README.md, "Devices in the code"). With the
// sizes of the copies settled once a minute, two-digit seconds as one pair, and the keeping in a
// function of its own, so that this way calls nothing but the general one
// and saves no registers: 13 fewer again.
inline char* KeptMinuteText::RenderKept(const rtl::DateTimeFields& f, char* out) const noexcept {
  CopyKept(out, kept_.text, kept_.size, kept_.short_copy);
  out += kept_.size;
  if (!seconds_then_kept_) {
    return text_.RenderParts<false>(f, out, kept_parts_, text_.Parts().size());
  }
  if (two_digit_seconds_) {
    assert(f.second >= 0 && f.second < 100);
    PutDigitPair(out, static_cast<uint32_t>(f.second));
    out += 2;
  } else {
    out = PutSeconds(f, out);
  }
  CopyKept(out, kept_.after_seconds, kept_.after_seconds_size, kept_.after_short_copy);
  return out + kept_.after_seconds_size;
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
void KeptMinuteText::Keep(const rtl::DateTimeFields& f) noexcept {
  kept_.size =
      static_cast<uint32_t>(text_.RenderParts<false>(f, kept_.text, 0, kept_parts_) - kept_.text);
  if (seconds_then_kept_) {
    kept_.after_seconds_size = static_cast<uint32_t>(
        text_.RenderParts<false>(f, kept_.after_seconds, kept_parts_ + 1, text_.Parts().size()) -
        kept_.after_seconds);
  }
  std::memcpy(kept_.minute, &f, sizeof kept_.minute);
  // A kept text this short is copied as one block of fixed size: the seconds
  // take at most two bytes, and the room takes the block after them.
  constexpr std::size_t kShortKept = 32;
  static_assert(kShortKept <= LocaleTimeText::kRenderRoom);
  kept_.short_copy = kept_.size <= kShortKept;
  kept_.after_short_copy = kept_.after_seconds_size <= kShortKept &&
                           kept_.size + 4 + kShortKept <= LocaleTimeText::kRenderRoom;
  kept_.valid = true;
}
