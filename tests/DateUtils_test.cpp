// Date-time values: encoding a date and time, and splitting a value back.
#include "platform/DateUtils.h"

#include <gtest/gtest.h>

namespace {

// The value of a date and time that must be accepted.
double Encode(int y, int mo, int d, int h, int mi, int s, int ms) {
  double value = 0;
  EXPECT_TRUE(rtl::TryEncodeDateTime(y, mo, d, h, mi, s, ms, value));
  return value;
}

TEST(DateUtilsTest, EncodedValuesSplitBackExactly) {
  struct Exact {
    int y, mo, d, h, mi, s, ms;
    double value;
  };
  const Exact exact[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},       {1899, 12, 31, 0, 0, 0, 0, 1.0},
      {1899, 12, 30, 6, 0, 0, 0, 0.25},      {1899, 12, 29, 6, 0, 0, 0, -1.25},
      {1899, 12, 29, 0, 0, 0, 0, -1.0},      {1900, 1, 1, 12, 0, 0, 0, 2.5},
      {2008, 4, 1, 0, 0, 0, 0, 39539.0},     {1, 1, 1, 0, 0, 0, 0, -693593.0},
      {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
  };
  for (const Exact& e : exact) {
    SCOPED_TRACE(e.value);
    EXPECT_EQ(e.value, Encode(e.y, e.mo, e.d, e.h, e.mi, e.s, e.ms));
    // The same in two steps: the day number, then the time of day.
    int64_t days = 0;
    ASSERT_TRUE(rtl::TryEncodeDayNumber(e.y, e.mo, e.d, days));
    EXPECT_EQ(e.value, rtl::DateTimeValue(days, ((e.h * 60 + e.mi) * 60 + e.s) * 1000 + e.ms));
  }
  // Round trips through the split, by day across the whole range and by time
  // of day with milliseconds, on both sides of 1899-12-30.
  const int years[] = {1, 2, 4, 100, 1582, 1600, 1899, 1900, 1970, 2000, 2008, 2100, 9999};
  const int times[][4] = {{0, 0, 0, 0},      {0, 0, 0, 1},    {6, 0, 0, 0},   {11, 59, 59, 999},
                          {12, 0, 0, 0},     {13, 5, 9, 999}, {17, 31, 7, 3}, {23, 59, 59, 999},
                          {23, 59, 59, 998}, {8, 20, 34, 567}};
  const int days_of_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int y : years) {
    for (int mo = 1; mo <= 12; ++mo) {
      const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
      const int last = days_of_month[mo - 1] + (mo == 2 && leap ? 1 : 0);
      for (int d = 1; d <= last; ++d) {
        for (const auto& t : times) {
          const double v = Encode(y, mo, d, t[0], t[1], t[2], t[3]);
          const rtl::DateTimeFields f = rtl::DecodeDateTime(v);
          if (f.year != y || f.month != mo || f.day != d || f.hour != t[0] || f.minute != t[1] ||
              f.second != t[2] || f.millisecond != t[3]) {
            ADD_FAILURE() << y << "-" << mo << "-" << d << " " << t[0] << ":" << t[1] << ":" << t[2]
                          << "." << t[3] << " gave " << v;
          }
        }
      }
    }
  }
  // Every millisecond of one day before and one day after 1899-12-30.
  for (int day : {29, 31}) {
    for (int ms = 0; ms < 86400000; ms += 997) {
      const double v =
          Encode(1899, 12, day, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
      const rtl::DateTimeFields f = rtl::DecodeDateTime(v);
      ASSERT_EQ(day, f.day) << ms;
      ASSERT_EQ(ms, ((f.hour * 60 + f.minute) * 60 + f.second) * 1000 + f.millisecond);
    }
  }
}

TEST(DateUtilsTest, DatesAndTimesOutOfRangeAreRefused) {
  const int refused[][7] = {
      {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0}, {2008, 0, 1, 0, 0, 0, 0},
      {2008, 13, 1, 0, 0, 0, 0}, {2008, 4, 0, 0, 0, 0, 0},  {2008, 4, 31, 0, 0, 0, 0},
      {2007, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0}, {2008, 4, 1, 24, 0, 0, 0},
      {2008, 4, 1, 0, 60, 0, 0}, {2008, 4, 1, 0, 0, 60, 0}, {2008, 4, 1, 0, 0, 0, 1000},
      {2008, 4, 1, -1, 0, 0, 0}, {2008, 4, 1, 0, 0, 0, -1},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(::testing::PrintToString(r));
    double value = 0;
    EXPECT_FALSE(rtl::TryEncodeDateTime(r[0], r[1], r[2], r[3], r[4], r[5], r[6], value));
    // The day number alone refuses the dates among them (the first eight).
    int64_t days = 0;
    if (&r - refused < 8) {
      EXPECT_FALSE(rtl::TryEncodeDayNumber(r[0], r[1], r[2], days));
    }
  }
  // Leap days that exist.
  double value = 0;
  EXPECT_TRUE(rtl::TryEncodeDateTime(2000, 2, 29, 0, 0, 0, 0, value));
  EXPECT_TRUE(rtl::TryEncodeDateTime(2008, 2, 29, 0, 0, 0, 0, value));
}

}  // namespace
