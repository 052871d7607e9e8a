// The calendars that Windows writes the dates of its locales in: the
// Gregorian calendar for most, and for a few locales a calendar of their own,
// whose dates ICU's calendars give.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/DateUtils.h"

namespace rtl {

// Windows' Gregorian calendars (localized, US English, Middle East French,
// transliterated) write the same dates, and are one calendar here.
enum class LocaleCalendar : uint8_t {
  kGregorian,
  kThaiBuddhist,  // ICU's "buddhist": the Gregorian year plus 543
  kUmAlQura,      // ICU's "islamic-umalqura"
  kPersian,       // ICU's "persian", the solar Hijri calendar
};

// The calendar of an ICU calendar name ("gregorian", "buddhist",
// "islamic-umalqura", "persian"), or nothing for any other name.
std::optional<LocaleCalendar> CalendarFromName(std::string_view name) noexcept;
// The ICU name of a calendar.
std::string_view CalendarName(LocaleCalendar calendar) noexcept;

// The first and last Gregorian day (days from 1899-12-30) whose date is
// written in `calendar`; every other date stays Gregorian. Dates before 1900
// are always Gregorian, as are those after 9999-12-31, the last date Windows
// has. Um Al-Qura covers only the years of its table of observed months,
// 1318 to 1500 AH (1900-04-30 to 2077-11-16), as Windows' does.
struct CalendarRange {
  int64_t first;
  int64_t last;
};
CalendarRange CalendarDays(LocaleCalendar calendar) noexcept;

// Rewrites the year, month and day of `fields`, a Gregorian date, as the date
// of `calendar` when its range holds that date; leaves them as they are
// otherwise, and leaves the time of day and the day of the week.
void ToCalendarDate(LocaleCalendar calendar, DateTimeFields& fields) noexcept;

}  // namespace rtl
