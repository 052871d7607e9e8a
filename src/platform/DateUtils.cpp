#include "platform/DateUtils.h"

#include <cmath>

namespace rtl {

namespace {

constexpr uint64_t kMsPerDay = 86'400'000;
// Day number of 0001-01-01 counted from 1899-12-30.
constexpr int64_t kFirstDay = -693'593;
// Beyond this many days (some 27 million years) the value is taken as out of
// range; it keeps the millisecond count well inside 64 bits.
constexpr double kMaxDays = 1e10;

// Days from 0000-03-01 to 1899-12-30: the epoch after which leap days end
// each 400-year era.
constexpr int64_t kEraEpochOffset = 306 - kFirstDay;
// What to add to a day count from 0000-03-01 so that its remainder by 7 is
// the day of the week less one (1899-12-30 was a Saturday).
constexpr uint64_t kWeekShift = static_cast<uint64_t>(((6 - kEraEpochOffset) % 7 + 7) % 7);

bool IsLeapYear(int32_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t DaysInMonth(int32_t year, int32_t month) noexcept {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Day count from 0000-03-01 of a proleptic Gregorian date from year 1 on
// (after Howard Hinnant's days-from-civil); the inverse of CivilFromDays.
uint64_t DaysFromCivil(int32_t year, int32_t month, int32_t day) noexcept {
  const uint32_t y = static_cast<uint32_t>(year) - (month <= 2 ? 1 : 0);
  const uint32_t era = y / 400;
  const uint32_t yoe = y - era * 400;                                        // [0, 399]
  const auto mp = static_cast<uint32_t>(month > 2 ? month - 3 : month + 9);  // [0, 11]
  const uint32_t doy = (153 * mp + 2) / 5 + static_cast<uint32_t>(day) - 1;  // [0, 365]
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                // [0, 146096]
  return uint64_t{era} * 146'097 + doe;
}

// Gregorian date of a day count from 0000-03-01 (proleptic, loop-free, after
// Howard Hinnant's days-from-civil inverse). Within an era every quantity
// fits 32 bits.
void CivilFromDays(uint64_t z, DateTimeFields& f) noexcept {
  const uint64_t era = z / 146'097;
  const auto doe = static_cast<uint32_t>(z - era * 146'097);                      // [0, 146096]
  const uint32_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;  // [0, 399]
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                   // [0, 365]
  const uint32_t mp = (5 * doy + 2) / 153;  // [0, 11], March first
  f.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  f.month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  f.year = static_cast<int32_t>(era * 400 + yoe + (mp >= 10 ? 1 : 0));
}

}  // namespace

bool TryEncodeDayNumber(int32_t year, int32_t month, int32_t day, int64_t& days) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  days = static_cast<int64_t>(DaysFromCivil(year, month, day)) - kEraEpochOffset;
  return true;
}

bool TryEncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                       int32_t second, int32_t millisecond, double& value) noexcept {
  int64_t days;
  if (!TryEncodeDayNumber(year, month, day, days) || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999) {
    return false;
  }
  value = DateTimeValue(days, ((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
  return true;
}

DateTimeFields DecodeDateTime(double value) noexcept {
  DateTimeFields f;
  // Written so that NaN fails the test too.
  if (!(std::fabs(value) < kMaxDays)) return f;
  // llrint rounds to nearest with ties to even in the default rounding mode.
  const int64_t t = std::llrint(value * static_cast<double>(kMsPerDay));
  const uint64_t magnitude = t < 0 ? 0 - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
  const uint64_t days = magnitude / kMsPerDay;
  const auto ms_of_day = static_cast<uint32_t>(magnitude - days * kMsPerDay);
  const uint32_t seconds = ms_of_day / 1'000;
  const uint32_t minutes = seconds / 60;
  const uint32_t hours = minutes / 60;
  f.millisecond = static_cast<int32_t>(ms_of_day - seconds * 1'000);
  f.second = static_cast<int32_t>(seconds - minutes * 60);
  f.minute = static_cast<int32_t>(minutes - hours * 60);
  f.hour = static_cast<int32_t>(hours);
  const int64_t day_number = t < 0 ? -static_cast<int64_t>(days) : static_cast<int64_t>(days);
  if (day_number >= kFirstDay) {
    const auto z = static_cast<uint64_t>(day_number + kEraEpochOffset);
    CivilFromDays(z, f);
    f.day_of_week = static_cast<int32_t>((z + kWeekShift) % 7) + 1;
  }
  return f;
}

}  // namespace rtl
