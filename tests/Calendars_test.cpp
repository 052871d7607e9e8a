#include "locale/Calendars.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "TimeText_un.h"
#include "platform/DateUtils.h"

namespace {

using rtl::LocaleCalendar;

struct Date {
  int32_t year, month, day;
};

rtl::DateTimeFields FieldsOf(Date date) {
  double value = 0;
  EXPECT_TRUE(rtl::TryEncodeDateTime(date.year, date.month, date.day, 17, 5, 9, 250, value));
  return rtl::DecodeDateTime(value);
}

// Known dates of each calendar: around the first and last day of a year,
// its leap days, both ends of the range Windows gives it, and the dates
// that stay Gregorian (before 1900, so before every calendar's epoch too,
// and after 9999).
TEST(CalendarsTest, DatesOfEachCalendar) {
  const struct {
    LocaleCalendar calendar;
    Date gregorian;
    Date expected;
  } cases[] = {
      // Thai Buddhist: the Gregorian months and days, the year plus 543.
      {LocaleCalendar::kThaiBuddhist, {2007, 12, 31}, {2550, 12, 31}},
      {LocaleCalendar::kThaiBuddhist, {2008, 1, 1}, {2551, 1, 1}},
      {LocaleCalendar::kThaiBuddhist, {2008, 2, 29}, {2551, 2, 29}},
      {LocaleCalendar::kThaiBuddhist, {2000, 2, 29}, {2543, 2, 29}},
      {LocaleCalendar::kThaiBuddhist, {2008, 4, 1}, {2551, 4, 1}},
      {LocaleCalendar::kThaiBuddhist, {1900, 1, 1}, {2443, 1, 1}},
      {LocaleCalendar::kThaiBuddhist, {9999, 12, 31}, {10542, 12, 31}},
      {LocaleCalendar::kThaiBuddhist, {1899, 12, 31}, {1899, 12, 31}},
      {LocaleCalendar::kThaiBuddhist, {1, 1, 1}, {1, 1, 1}},  // before its epoch (543 BC)
      // Persian: Nowruz, and the 30th of Esfand in the leap years 1387,
      // 1399 and 1403.
      {LocaleCalendar::kPersian, {2008, 3, 19}, {1386, 12, 29}},
      {LocaleCalendar::kPersian, {2008, 3, 20}, {1387, 1, 1}},
      {LocaleCalendar::kPersian, {2008, 4, 1}, {1387, 1, 13}},
      {LocaleCalendar::kPersian, {2009, 3, 20}, {1387, 12, 30}},
      {LocaleCalendar::kPersian, {2009, 3, 21}, {1388, 1, 1}},
      {LocaleCalendar::kPersian, {2020, 3, 20}, {1399, 1, 1}},
      {LocaleCalendar::kPersian, {2021, 3, 20}, {1399, 12, 30}},
      {LocaleCalendar::kPersian, {2021, 3, 21}, {1400, 1, 1}},
      {LocaleCalendar::kPersian, {2025, 3, 20}, {1403, 12, 30}},
      {LocaleCalendar::kPersian, {2025, 3, 21}, {1404, 1, 1}},
      {LocaleCalendar::kPersian, {2008, 2, 29}, {1386, 12, 10}},
      {LocaleCalendar::kPersian, {1900, 1, 1}, {1278, 10, 11}},
      {LocaleCalendar::kPersian, {9999, 12, 31}, {9378, 10, 10}},
      {LocaleCalendar::kPersian, {1899, 12, 31}, {1899, 12, 31}},
      {LocaleCalendar::kPersian, {600, 1, 1}, {600, 1, 1}},  // before its epoch (622)
      // Um Al-Qura: the first and last day of 1445 and of the range.
      {LocaleCalendar::kUmAlQura, {2008, 4, 1}, {1429, 3, 24}},
      {LocaleCalendar::kUmAlQura, {2023, 7, 18}, {1444, 12, 30}},
      {LocaleCalendar::kUmAlQura, {2023, 7, 19}, {1445, 1, 1}},
      {LocaleCalendar::kUmAlQura, {2024, 3, 11}, {1445, 9, 1}},
      {LocaleCalendar::kUmAlQura, {2024, 7, 6}, {1445, 12, 30}},
      {LocaleCalendar::kUmAlQura, {2024, 7, 7}, {1446, 1, 1}},
      {LocaleCalendar::kUmAlQura, {2008, 2, 29}, {1429, 2, 22}},
      {LocaleCalendar::kUmAlQura, {1900, 4, 30}, {1318, 1, 1}},
      {LocaleCalendar::kUmAlQura, {2077, 11, 16}, {1500, 12, 30}},
      // Outside the range: Gregorian.
      {LocaleCalendar::kUmAlQura, {1900, 4, 29}, {1900, 4, 29}},
      {LocaleCalendar::kUmAlQura, {1900, 1, 1}, {1900, 1, 1}},
      {LocaleCalendar::kUmAlQura, {2077, 11, 17}, {2077, 11, 17}},
      {LocaleCalendar::kUmAlQura, {622, 7, 1}, {622, 7, 1}},  // before its epoch
      // The Gregorian calendar changes nothing.
      {LocaleCalendar::kGregorian, {2008, 4, 1}, {2008, 4, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << rtl::CalendarName(c.calendar) << " " << c.gregorian.year
                                    << "-" << c.gregorian.month << "-" << c.gregorian.day);
    const rtl::DateTimeFields before = FieldsOf(c.gregorian);
    rtl::DateTimeFields f = before;
    rtl::ToCalendarDate(c.calendar, f);
    EXPECT_EQ(c.expected.year, f.year);
    EXPECT_EQ(c.expected.month, f.month);
    EXPECT_EQ(c.expected.day, f.day);
    // The time of day and the day of the week stay.
    EXPECT_EQ(before.hour, f.hour);
    EXPECT_EQ(before.minute, f.minute);
    EXPECT_EQ(before.second, f.second);
    EXPECT_EQ(before.millisecond, f.millisecond);
    EXPECT_EQ(before.day_of_week, f.day_of_week);
  }
  // Years past 9999, and the fields of a value before 0001-01-01, stay.
  for (const LocaleCalendar calendar :
       {LocaleCalendar::kThaiBuddhist, LocaleCalendar::kUmAlQura, LocaleCalendar::kPersian}) {
    rtl::DateTimeFields f = rtl::DecodeDateTime(3e6);
    const rtl::DateTimeFields before = f;
    ASSERT_GT(f.year, 9999);
    rtl::ToCalendarDate(calendar, f);
    EXPECT_EQ(before.year, f.year);
    EXPECT_EQ(before.day, f.day);
    rtl::DateTimeFields none = rtl::DecodeDateTime(-1e6);
    ASSERT_EQ(0, none.year);
    rtl::ToCalendarDate(calendar, none);
    EXPECT_EQ(0, none.year);
    EXPECT_EQ(0, none.month);
    EXPECT_EQ(0, none.day);
  }
}

TEST(CalendarsTest, Names) {
  for (const LocaleCalendar calendar : {LocaleCalendar::kGregorian, LocaleCalendar::kThaiBuddhist,
                                        LocaleCalendar::kUmAlQura, LocaleCalendar::kPersian}) {
    EXPECT_EQ(calendar, rtl::CalendarFromName(rtl::CalendarName(calendar)));
  }
  EXPECT_EQ("islamic-umalqura", rtl::CalendarName(LocaleCalendar::kUmAlQura));
  for (const char* name : {"", "islamic", "Persian", "japanese", "gregorian "}) {
    EXPECT_EQ(std::nullopt, rtl::CalendarFromName(name)) << name;
  }
  // Every day of the ranges lies in the Gregorian years 1900 to 9999.
  for (const LocaleCalendar calendar :
       {LocaleCalendar::kThaiBuddhist, LocaleCalendar::kUmAlQura, LocaleCalendar::kPersian}) {
    const rtl::CalendarRange range = rtl::CalendarDays(calendar);
    EXPECT_GE(rtl::DecodeDateTime(static_cast<double>(range.first)).year, 1900);
    EXPECT_LE(rtl::DecodeDateTime(static_cast<double>(range.last)).year, 9999);
    EXPECT_LT(range.first, range.last);
  }
}

// The writer's way: the decoder works the calendar's date out once a day
// and keeps it, and the kept text up to the seconds follows; it must give
// what a rendering from scratch gives, across days, the first and last day
// of a calendar year, and the end of Um Al-Qura's range.
TEST(CalendarsTest, DecoderKeepsTheCalendarsDate) {
  const double ms = 1.0 / 86'400'000;
  std::vector<double> values;
  double day = 0;
  for (const auto& [y, m, d] : std::vector<std::array<int, 3>>{{2008, 3, 19},
                                                               {2008, 3, 20},
                                                               {2008, 3, 20},
                                                               {2008, 4, 1},
                                                               {2077, 11, 16},
                                                               {2077, 11, 17},
                                                               {2077, 11, 16},
                                                               {2023, 7, 18},
                                                               {2023, 7, 19},
                                                               {1899, 12, 30},
                                                               {1900, 1, 1},
                                                               {2008, 12, 31},
                                                               {2009, 1, 1}}) {
    ASSERT_TRUE(rtl::TryEncodeDateTime(y, m, d, 0, 0, 0, 0, day));
    for (const double time : {0.0, 0.25, 0.5 + 1000 * ms, 0.75, 1 - ms})
      values.push_back(day + time);
  }
  values.push_back(-1.25);
  values.push_back(1e8);
  for (const int32_t locale : {1054, 1025, 1065, 1123, 1164, 1033}) {
    SCOPED_TRACE(locale);
    const LocaleTimeFormat format = LoadLocaleTimeFormat(locale);
    const LocaleTimeText text(format);
    DateTimeDecoder decoder;
    decoder.UseCalendar(format.Calendar);
    LocaleTimeText::KeptText kept;
    for (const double value : values) {
      SCOPED_TRACE(testing::PrintToString(value));
      rtl::DateTimeFields fields;
      decoder.Decode(value, fields);
      char out[LocaleTimeText::kRenderRoom];
      const char* const end = text.Render(fields, out, kept);
      EXPECT_EQ(DateTimeToLocaleText(value, format),
                std::string(out, static_cast<std::size_t>(end - out)));
    }
  }
}

}  // namespace
