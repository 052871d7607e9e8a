// The locale form of a time: the pictures of a LocaleTimeFormat read once
// into parts, which a rendering then only puts together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "locale/LocaleTimeFormat.h"
#include "time/Picture.h"

namespace rtl {
struct DateTimeFields;
}  // namespace rtl

// The short date picture, then a space and the long time picture unless the
// time of day is exactly midnight (milliseconds ignored). Reads the pictures
// on every call: LocaleTimeText reads them once. Used by tests.
std::string DateTimeToLocaleText(double value, const LocaleTimeFormat& format);
void AppendDateTimeLocaleText(double value, const LocaleTimeFormat& format, std::string& out);
// Renders one picture (codes as in a short date picture) as an outer picture:
// "c", "t", "ddddd" and longer "d" runs render the format's pictures in place.
// The text is cut to its first 256 bytes, never inside a UTF-8 character.
// Used by tests.
std::string FormatDateTime(std::string_view picture, double value, const LocaleTimeFormat& format);

// The locale form of a LocaleTimeFormat with its pictures read once: giving
// the text of a value then only puts prepared parts together. Gives what
// AppendDateTimeLocaleText gives for the format it was made from.
class LocaleTimeText {
 public:
  LocaleTimeText() = default;
  explicit LocaleTimeText(const LocaleTimeFormat& format);
  // One picture as FormatDateTime renders it, made ready the same way. Used
  // by tests.
  static LocaleTimeText FromPicture(std::string_view picture, const LocaleTimeFormat& format);
  // Appends the text of `value`, at most 256 bytes.
  void Append(double value, std::string& out) const;
  // Room that Render needs: the text and the bytes it may store beyond.
  static constexpr std::size_t kRenderRoom = 256 + 16;
  // Writes the text of `value` at `out` and returns its end.
  char* Render(double value, char* out) const noexcept;
  // The same from the fields of a value (rtl::DecodeDateTime's).
  char* Render(const rtl::DateTimeFields& fields, char* out) const noexcept;
  // Whether every text the parts can give is character data that XML takes
  // as it is, so that a rendering needs no escaping.
  bool NeedsNoEscaping() const noexcept { return plain_; }

  // One step of a rendering.
  struct Part {
    enum Kind : uint8_t {
      kText,   // texts_[offset, +length]
      kYear2,  // the numbers, zero-padded to digits
      kYear,
      kMonth,
      kDay,
      kHour,
      kHour12,  // the hour on the 12-hour clock
      kMinute,
      kSecond,
      kMillisecond,
      kMonthName,       // names_[set] by the month, a text of texts_
      kDayName,         // names_[set] by the day of the week
      kAmPm,            // texts_[offset, +length] before noon, else texts_[offset2, +length2]
      kSkipAtMidnight,  // the next `skip` parts only when the time is not midnight
    };
    Kind kind = kText;
    uint8_t digits = 0;
    uint8_t set = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t offset2 = 0;
    uint32_t length2 = 0;
    uint32_t skip = 0;
  };
  // The parts, in the order of a rendering.
  std::span<const Part> Parts() const noexcept { return parts_; }
  // No rendering can reach the length limit, so no part needs checks.
  bool Short() const noexcept { return short_; }
  // Renders Parts()[first, last) of `fields` at `out`: unless Checked, only
  // where Short() holds.
  template <bool Checked>
  char* RenderParts(const rtl::DateTimeFields& fields, char* out, std::size_t first,
                    std::size_t last) const noexcept;

 private:
  friend class PartBuilder;
  std::vector<Part> parts_;
  // The texts the parts refer to, then 16 bytes of padding so that a short
  // text can be read as a block.
  std::string texts_;
  struct TextSpan {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  bool plain_ = true;  // see NeedsNoEscaping
  bool short_ = false;
  TextSpan names_[4][12];  // by PictureName: short and long month names, short and long day names
};

// A LocaleTimeText that keeps the text of its leading parts from one value
// to the next: the values of a log come in order, most of them in the minute
// of the one before, and the parts up to the seconds are rendered once a
// minute (bench/README.md, "Devices in the code"). Gives what the
// LocaleTimeText gives.
class KeptMinuteText {
 public:
  KeptMinuteText() = default;
  explicit KeptMinuteText(LocaleTimeText text);

  const LocaleTimeText& Text() const noexcept { return text_; }
  // Writes the text of `fields` at `out` (room: LocaleTimeText::kRenderRoom)
  // and returns its end.
  char* Render(const rtl::DateTimeFields& fields, char* out) noexcept;

 private:
  // Renders the kept parts of `fields`' minute into `kept_`.
  [[gnu::noinline]] void Keep(const rtl::DateTimeFields& fields) noexcept;
  // Render with the kept parts: after keeping them, or as kept.
  [[gnu::noinline]] char* RenderKeeping(const rtl::DateTimeFields& fields, char* out) noexcept;
  // The seconds where they are not always two digits, out of line: the
  // writer's buffer would cost every rendering a stack guard
  // (bench/README.md, "Devices in the code").
  [[gnu::noinline]] char* PutSeconds(const rtl::DateTimeFields& fields, char* out) const noexcept;
  [[gnu::always_inline]] char* RenderKept(const rtl::DateTimeFields& fields,
                                          char* out) const noexcept;

  LocaleTimeText text_;
  // The leading parts that depend on the date, the hour and the minute alone.
  std::size_t kept_parts_ = 0;
  // The part after them is the seconds, and the parts after those depend on
  // the date, the hour and the minute alone: kept too.
  bool seconds_then_kept_ = false;
  bool two_digit_seconds_ = false;  // those seconds are always two digits
  bool midnight_in_kept_ = false;   // among the kept, a part that leaves out the time at midnight
  // The text of the kept parts for one minute.
  struct Kept {
    // The year, month, day, hour and minute of the text, as rtl::DateTimeFields
    // begins.
    int32_t minute[5] = {};
    bool valid = false;
    uint32_t size = 0;
    char text[LocaleTimeText::kRenderRoom];
    // Where the seconds are followed only by parts of the minute, their text.
    uint32_t after_seconds_size = 0;
    char after_seconds[LocaleTimeText::kRenderRoom];
    // The texts are copied as blocks of fixed size.
    bool short_copy = false;
    bool after_short_copy = false;
  };
  Kept kept_;
};
