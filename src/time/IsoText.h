// The ISO form of a time, "yyyy-mm-ddThh:nn:ss", and the decoding of the
// values of a log with the date of the last one kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernels/Words.h"
#include "platform/DateUtils.h"
#include "time/Digits.h"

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

// rtl::DecodeDateTime that keeps the date of the last value: the values of a
// log come in order, most of them on the day of the one before, and then
// only the time of day is worked out. Gives what rtl::DecodeDateTime gives.
class DateTimeDecoder {
 public:
  // In line for a value on the kept day, DecodeKept's call for the others
  // (bench/README.md, "Devices in the code").
  void Decode(double value, rtl::DateTimeFields& fields) noexcept {
    uint64_t t;
    if (WholeMilliseconds(value, t) && t / kMsPerDay == Day) [[likely]] {
      FieldsOfKeptDay(t, fields);
    } else {
      static_cast<void>(DecodeKept(value, fields));
    }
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
  // The fields of `t`, a whole number of milliseconds on the kept day.
  void FieldsOfKeptDay(uint64_t t, rtl::DateTimeFields& f) const noexcept {
    const auto ms_of_day = static_cast<uint32_t>(t - Day * kMsPerDay);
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
  }

  // The day of the date kept, counted from the epoch; no day at first.
  uint64_t Day = UINT64_MAX;
  int32_t Year = 0, Month = 0, DayOfMonth = 0, DayOfWeek = 0;
  // "yyyy-mm-ddT" of that date; none when IsoDateSize is 0.
  char IsoDate[16] = {};
  std::size_t IsoDateSize = 0;
};
