// The date-time value: a double counting days since 1899-12-30, whose
// fraction is the time of day. Below zero the whole part counts days back
// while the magnitude of the fraction is still the time of day, so -1.25 is
// 1899-12-29 06:00 and -0.25 is 1899-12-30 06:00.
#pragma once

#include <cstdint>

namespace rtl {

struct DateTimeFields {
  int32_t year = 0;  // 0, with month and day 0, before 0001-01-01
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  int32_t day_of_week = 0;  // 1 = Sunday ... 7 = Saturday; 0 with year 0
};

// The date-time value of a date and time: true and `value` set when year is
// 1 to 9999, month 1 to 12, day within its month, hour below 24, minute and
// second below 60 and millisecond below 1000; false otherwise. The value is
// the double nearest the exact one, so DecodeDateTime gives the same fields.
bool TryEncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                       int32_t second, int32_t millisecond, double& value) noexcept;

// TryEncodeDateTime in two steps, for a caller that meets one date many times:
// the day number (days since 1899-12-30) of a valid date, and the value of a
// day number and a time of day in milliseconds (below 86,400,000).
bool TryEncodeDayNumber(int32_t year, int32_t month, int32_t day, int64_t& days) noexcept;
inline double DateTimeValue(int64_t days, int64_t ms_of_day) noexcept {
  constexpr int64_t kMsPerDay = 86'400'000;
  // One division of two exact integers: the nearest double to the true value,
  // which splits back to the same millisecond. Below zero the time of day is
  // the fraction's magnitude.
  if (days >= 0) return static_cast<double>(days * kMsPerDay + ms_of_day) / double{kMsPerDay};
  return -static_cast<double>(-days * kMsPerDay + ms_of_day) / double{kMsPerDay};
}

// Splits a date-time value: rounded once to the nearest millisecond (ties to
// even), then cut into date and time of day without further rounding. A
// value that is not a finite number of at most 1e10 days gives all fields 0.
DateTimeFields DecodeDateTime(double value) noexcept;

}  // namespace rtl
