/*
 * Rewrites Gregorian dates into the calendar that a locale uses, and maps calendars to and from
 * their ICU names. A date becomes a day count from 1899-12-30, is checked against the calendar's
 * range, and then goes to ICU as milliseconds from 1970. The ICU calendars are opened on first use
 * and kept for each thread, since setting a time changes them.
 */
#include "locale/Calendars.h"

#include <unicode/ucal.h>

#include <array>
#include <memory>

namespace rtl {

namespace {

struct CalendarCloser {
  void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
using CalendarPtr = std::unique_ptr<UCalendar, CalendarCloser>;

constexpr int64_t kMsPerDay = 86'400'000;
// 1970-01-01, ICU's epoch, in days from 1899-12-30.
constexpr int64_t kIcuEpochDay = 25'569;

// The year is taken to start in March, so a leap day comes last and shifts no later month. For
// 2008-04-01, era is 5, year_of_era 8 and day_of_year 31, which gives 730485 + 2953 - 693899 =
// 39539.
constexpr int64_t DayNumber(int32_t year, int32_t month, int32_t day) noexcept {
  // Days from 1899-12-30 of a Gregorian date (civil-from-days, inverted).
  const int32_t y = month <= 2 ? year - 1 : year;
  // Division truncates toward zero, so this holds only while y is not negative.
  const int32_t era = y / 400;
  const int32_t year_of_era = y - era * 400;
  const int32_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return int64_t{era} * 146'097 + day_of_era - 693'899;
}
static_assert(DayNumber(1899, 12, 30) == 0);
static_assert(DayNumber(2008, 4, 1) == 39'539);

constexpr int64_t kFirstDay = DayNumber(1900, 1, 1);
constexpr int64_t kLastDay = DayNumber(9999, 12, 31);

// The ICU calendar of `calendar`, opened once for the thread, on UTC; null
// when ICU cannot give it.
UCalendar* IcuCalendar(LocaleCalendar calendar) noexcept {
  thread_local std::array<CalendarPtr, 4> calendars;
  // The enum value indexes both this array and kLocales, so their order and size must follow
  // LocaleCalendar.
  CalendarPtr& slot = calendars[static_cast<std::size_t>(calendar)];
  if (!slot) {
    static constexpr const char* kLocales[] = {"@calendar=gregorian", "@calendar=buddhist",
                                               "@calendar=islamic-umalqura", "@calendar=persian"};
    static constexpr UChar kUtc[] = {u'U', u'T', u'C', 0};
    UErrorCode status = U_ZERO_ERROR;
    CalendarPtr opened(
        ucal_open(kUtc, -1, kLocales[static_cast<std::size_t>(calendar)], UCAL_DEFAULT, &status));
    // The slot stays empty on failure, so the next call tries again.
    if (U_FAILURE(status)) return nullptr;
    slot = std::move(opened);
  }
  return slot.get();
}

}  // namespace

std::optional<LocaleCalendar> CalendarFromName(std::string_view name) noexcept {
  for (const LocaleCalendar calendar : {LocaleCalendar::kGregorian, LocaleCalendar::kThaiBuddhist,
                                        LocaleCalendar::kUmAlQura, LocaleCalendar::kPersian}) {
    if (name == CalendarName(calendar)) return calendar;
  }
  return std::nullopt;
}

std::string_view CalendarName(LocaleCalendar calendar) noexcept {
  switch (calendar) {
    case LocaleCalendar::kThaiBuddhist:
      return "buddhist";
    case LocaleCalendar::kUmAlQura:
      return "islamic-umalqura";
    case LocaleCalendar::kPersian:
      return "persian";
    case LocaleCalendar::kGregorian:
      break;
  }
  return "gregorian";
}

CalendarRange CalendarDays(LocaleCalendar calendar) noexcept {
  switch (calendar) {
    case LocaleCalendar::kGregorian:
      // With first after last, the range holds no day.
      return {0, -1};  // nothing to rewrite
    case LocaleCalendar::kUmAlQura:
      return {DayNumber(1900, 4, 30), DayNumber(2077, 11, 16)};
    case LocaleCalendar::kThaiBuddhist:
    case LocaleCalendar::kPersian:
      break;
  }
  return {kFirstDay, kLastDay};
}

void ToCalendarDate(LocaleCalendar calendar, DateTimeFields& fields) noexcept {
  // The year is checked first, which keeps DayNumber within the years it can count.
  if (calendar == LocaleCalendar::kGregorian || fields.year < 1900 || fields.year > 9999) return;
  const int64_t day = DayNumber(fields.year, fields.month, fields.day);
  const CalendarRange range = CalendarDays(calendar);
  if (day < range.first || day > range.last) return;
  UCalendar* const icu = IcuCalendar(calendar);
  if (icu == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  // Noon of the day, well inside it.
  ucal_setMillis(icu, static_cast<UDate>((day - kIcuEpochDay) * kMsPerDay + kMsPerDay / 2),
                 &status);
  const int32_t year = ucal_get(icu, UCAL_YEAR, &status);
  const int32_t month = ucal_get(icu, UCAL_MONTH, &status);
  const int32_t day_of_month = ucal_get(icu, UCAL_DATE, &status);
  // ICU calls do nothing once status holds a failure, so one check covers them all. The fields are
  // written only after it, so a failure leaves the Gregorian date whole.
  if (U_FAILURE(status)) return;
  fields.year = year;
  fields.month = month + 1;  // ICU counts months from 0
  fields.day = day_of_month;
}

}  // namespace rtl
