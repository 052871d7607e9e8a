// The texts of the values that a log record does not hold as text: the time
// (ISO form, or the form of a locale), the Verbose flag and the line number.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernels/Words.h"

namespace rtl {
class ILocaleData;
struct DateTimeFields;
}  // namespace rtl

// The date and time conventions of one locale, read once per run. All texts
// are UTF-8.
struct LocaleTimeFormat {
  std::string ShortDateFormat;  // picture of the date part
  std::string LongDateFormat;   // picture rendered by "dddddd" and longer
  std::string LongTimeFormat;   // picture of the time part
  std::string ShortTimeFormat;  // picture rendered by "t"
  std::string DateSeparator;    // one character, or empty
  std::string TimeSeparator;    // one character, or empty
  std::string TimeAMString;
  std::string TimePMString;
  std::array<std::string, 12> ShortMonthNames;  // January first
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;
};

// "yyyy-mm-ddThh:nn:ss", independent of any locale setting. Used by tests.
std::string DateTimeToIsoText(double value);
// The same, appended to `out` (no allocation once `out` has grown). Used by
// tests, through the writer's FormatTime.
void AppendDateTimeIsoText(double value, std::string& out);
// Room that PutDateTimeIsoText needs: the text, whose year has at most 8
// digits, and 8 bytes that it may store beyond.
constexpr std::size_t kMaxIsoText = 32;
// The same text written at `out`; returns its end.
char* PutDateTimeIsoText(double value, char* out) noexcept;

// The same from the fields of a value (rtl::DecodeDateTime's).
char* PutDateTimeIsoText(const rtl::DateTimeFields& fields, char* out) noexcept;

namespace time_text_detail {
// "00" to "99" one after another: two digits by one copy, not a division
// (bench/README.md, "Devices in the code").
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The two digits of `v` (below 100) at `out`.
inline void PutDigitPair(char* out, uint32_t v) noexcept {
  std::memcpy(out, kDigitPairs.data() + 2 * v, 2);
}
}  // namespace time_text_detail

// rtl::DecodeDateTime that keeps the date of the last value: the values of a
// log come in order, most of them on the day of the one before, and then
// only the time of day is worked out. Gives what rtl::DecodeDateTime gives.
class DateTimeDecoder {
 public:
  void Decode(double value, rtl::DateTimeFields& fields) noexcept {
    static_cast<void>(DecodeKept(value, fields));
  }
  // PutDateTimeIsoText with the text of the date kept as well; room:
  // kMaxIsoText.
  char* PutIsoText(double value, char* out) noexcept;
  // PutIsoText in line for a value on the day whose text is kept: the end
  // of the text, or null for any other value, which PutIsoText then takes.
  // Saves a call, with the writer's Time element in line (bench/README.md, "Devices in the code").
  [[gnu::always_inline]] char* PutIsoTextOfKeptDay(double value, char* out) noexcept {
    using time_text_detail::PutDigitPair;
    uint64_t t;
    if (IsoDateSize == 0 || !WholeMilliseconds(value, t)) return nullptr;
    const uint64_t day = t / kMsPerDay;
    if (day != Day) return nullptr;
    const auto seconds = static_cast<uint32_t>(t - day * kMsPerDay) / 1'000;
    const uint32_t minutes = seconds / 60;
    const uint32_t hours = minutes / 60;
    std::memcpy(out, IsoDate, sizeof IsoDate);
    out += IsoDateSize;
    PutDigitPair(out, hours);
    out[2] = ':';
    PutDigitPair(out + 3, minutes - hours * 60);
    out[5] = ':';
    PutDigitPair(out + 6, seconds - minutes * 60);
    return out + kIsoTimeOfDay;
  }

 private:
  static constexpr uint64_t kMsPerDay = 86'400'000;
  // "hh:nn:ss", the end of the ISO text.
  static constexpr std::size_t kIsoTimeOfDay = 8;
  // The value as a whole number of milliseconds from the epoch, rounded as
  // rtl::DecodeDateTime rounds it (ties to even, as llrint does), for the
  // values from the epoch to some 27,000 years after it; false for any
  // other value, NaN too.
  static bool WholeMilliseconds(double value, uint64_t& t) noexcept {
    if (!(value >= 0 && value < 1e7)) return false;
    t = static_cast<uint64_t>(kernels::RoundToWhole(value * static_cast<double>(kMsPerDay)));
    return true;
  }
  enum class DateFrom { kKept, kNewDay, kElsewhere };
  // Decode, telling whether the date was the kept one, became the kept one,
  // or lies outside the values whose date is kept.
  DateFrom DecodeKept(double value, rtl::DateTimeFields& fields) noexcept;

  // The day of the date kept, counted from the epoch; no day at first.
  uint64_t Day = UINT64_MAX;
  int32_t Year = 0, Month = 0, DayOfMonth = 0, DayOfWeek = 0;
  // "yyyy-mm-ddT" of that date; none when IsoDateSize is 0.
  char IsoDate[16] = {};
  std::size_t IsoDateSize = 0;
};

// Reads the conventions of `locale` from the system's locale data; a locale
// that is not installed takes the program's own locale for everything but the
// month and day names. Never fails: unreadable items take their defaults.
LocaleTimeFormat LoadLocaleTimeFormat(int32_t locale);
// The same over locale data given by the caller.
LocaleTimeFormat LoadLocaleTimeFormat(int32_t locale, const rtl::ILocaleData& data);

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
  // The text of the parts before the first that depends on more than the
  // date, the hour and the minute, for one such minute; kept by the caller
  // from one rendering to the next.
  struct KeptText {
    // The year, month, day, hour and minute of the text, as rtl::DateTimeFields
    // begins.
    int32_t Minute[5] = {};
    bool Valid = false;
    uint32_t Size = 0;
    char Text[kRenderRoom];
    // Where the seconds are followed only by parts of the minute, their text.
    uint32_t AfterSecondsSize = 0;
    char AfterSeconds[kRenderRoom];
    // The texts are copied as blocks of fixed size.
    bool ShortCopy = false;
    bool AfterShortCopy = false;
  };
  // The same, with those parts taken from `kept` while their minute stays
  // and rendered into it when it changes.
  char* Render(const rtl::DateTimeFields& fields, char* out, KeptText& kept) const noexcept;
  // Whether every text the parts can give is character data that XML takes
  // as it is, so that a rendering needs no escaping.
  bool NeedsNoEscaping() const noexcept { return Plain; }

  // One step of a rendering (internal; public for the picture reader).
  struct Part {
    enum Kind : uint8_t {
      kText,   // Texts[Offset, +Length]
      kYear2,  // the numbers, zero-padded to Digits
      kYear,
      kMonth,
      kDay,
      kHour,
      kHour12,  // the hour on the 12-hour clock
      kMinute,
      kSecond,
      kMillisecond,
      kMonthName,       // Names[Set] by the month, a text of Texts
      kDayName,         // Names[Set] by the day of the week
      kAmPm,            // Texts[Offset, +Length] before noon, else Texts[Offset2, +Length2]
      kSkipAtMidnight,  // the next Skip parts only when the time is not midnight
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

 private:
  class Compiler;
  std::vector<Part> Parts;
  // The texts the parts refer to, then 16 bytes of padding so that a short
  // text can be read as a block.
  std::string Texts;
  struct TextSpan {
    uint32_t Offset = 0;
    uint32_t Length = 0;
  };
  bool Plain = true;  // see NeedsNoEscaping
  // No rendering can reach the length limit, so no part needs checks.
  bool Short = false;
  TextSpan Names[4][12];  // short and long month names, short and long day names
  // The leading parts that depend on the date, the hour and the minute alone.
  std::size_t KeptParts = 0;
  // The part after them is the seconds, and the parts after those depend on
  // the date, the hour and the minute alone: kept too.
  bool SecondsThenKept = false;
  bool TwoDigitSeconds = false;  // those seconds are always two digits
  bool MidnightInKept = false;   // among the kept, a part that leaves out the time at midnight

  // Renders the kept parts of `fields`' minute into `kept`.
  [[gnu::noinline]] void Keep(const rtl::DateTimeFields& fields, KeptText& kept) const noexcept;
  // Render with the kept parts: after keeping them, or as kept.
  [[gnu::noinline]] char* RenderKeeping(const rtl::DateTimeFields& fields, char* out,
                                        KeptText& kept) const noexcept;
  [[gnu::always_inline]] char* RenderKept(const rtl::DateTimeFields& fields, char* out,
                                          const KeptText& kept) const noexcept;
  // Renders Parts[first, last).
  template <bool Checked>
  char* RenderParts(const rtl::DateTimeFields& f, char* out, std::size_t first,
                    std::size_t last) const noexcept;
};

// "True" or "False".
constexpr const char* BoolToText(bool value) noexcept { return value ? "True" : "False"; }
// Decimal digits with '-' before a negative number. Used by tests.
std::string IntToText(int32_t value);
void AppendIntText(int32_t value, std::string& out);
// Room that PutIntText needs.
constexpr std::size_t kMaxIntText = 16;
// The same text written at `out`; returns its end.
char* PutIntText(int32_t value, char* out) noexcept;
