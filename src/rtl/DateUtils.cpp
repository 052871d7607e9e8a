#include "rtl/DateUtils.h"

#include <cmath>

namespace rtl {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Day number of 0001-01-01 counted from 1899-12-30.
constexpr int64_t kFirstDay = -693'593;
// Beyond this many days (some 27 million years) the value is taken as out of
// range; it keeps the millisecond count well inside 64 bits.
constexpr double kMaxDays = 1e10;

// Gregorian date of a day number counted from 1899-12-30 (proleptic, valid
// for every day from 0001-01-01 on).
void CivilFromDays(int64_t day_number, DateTimeFields& f) noexcept {
  // Shift the epoch to 0000-03-01 so that leap days end each 400-year era.
  const int64_t z = day_number - kFirstDay + 306;
  const int64_t era = z / 146'097;
  const int64_t doe = z - era * 146'097;                                         // [0, 146096]
  const int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                   // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;  // [0, 11], March first
  f.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  f.month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  f.year = static_cast<int32_t>(era * 400 + yoe + (f.month <= 2 ? 1 : 0));
}

}  // namespace

DateTimeFields DecodeDateTime(double value) noexcept {
  DateTimeFields f;
  // Written so that NaN fails the test too.
  if (!(std::fabs(value) < kMaxDays)) return f;
  // llrint rounds to nearest with ties to even in the default rounding mode.
  const int64_t t = std::llrint(value * static_cast<double>(kMsPerDay));
  const int64_t magnitude = t < 0 ? -t : t;
  const int64_t day_number = t < 0 ? -(magnitude / kMsPerDay) : magnitude / kMsPerDay;
  const auto ms_of_day = static_cast<int32_t>(magnitude % kMsPerDay);
  f.hour = ms_of_day / 3'600'000;
  f.minute = ms_of_day / 60'000 % 60;
  f.second = ms_of_day / 1'000 % 60;
  f.millisecond = ms_of_day % 1'000;
  if (day_number >= kFirstDay) {
    CivilFromDays(day_number, f);
    // 1899-12-30 was a Saturday.
    f.day_of_week = static_cast<int32_t>((day_number + 6) % 7) + 1;
    if (f.day_of_week <= 0) f.day_of_week += 7;
  }
  return f;
}

}  // namespace rtl
