#include "time/IsoText.h"

#include <cstring>

#include "platform/DateUtils.h"

using time_text_detail::PutDigitPair;

DateTimeDecoder::DateFrom DateTimeDecoder::DecodeKept(double value,
                                                      rtl::DateTimeFields& f) noexcept {
  // rtl::DecodeDateTime rounds the value once to a whole number of
  // milliseconds (ties to even, as llrint does) and cuts that into days and
  // the time of day; done the same way here for the values from the epoch
  // to some 27,000 years after it, so that the date, which comes from
  // rtl::DecodeDateTime, is looked up only when the day changes
  // (bench/README.md, "Devices in the code").
  uint64_t t;
  if (!WholeMilliseconds(value, t)) {
    f = rtl::DecodeDateTime(value);
    return DateFrom::kElsewhere;
  }
  const uint64_t day = t / kMsPerDay;
  if (day != Day) [[unlikely]] {
    f = rtl::DecodeDateTime(value);
    Day = day;
    Year = f.year;
    Month = f.month;
    DayOfMonth = f.day;
    DayOfWeek = f.day_of_week;
    IsoDateSize = 0;
    return DateFrom::kNewDay;
  }
  FieldsOfKeptDay(t, f);
  return DateFrom::kKept;
}

char* DateTimeDecoder::PutIsoText(double value, char* out) noexcept {
  // The date's text, "yyyy-mm-ddT", kept with the date (bench/README.md, "Devices in the code").
  if (char* const end = PutIsoTextOfKeptDay(value, out)) return end;
  rtl::DateTimeFields f;
  const DateFrom from = DecodeKept(value, f);
  char* const end = PutDateTimeIsoText(f, out);
  const auto date_size = static_cast<std::size_t>(end - out) - kIsoTimeOfDay;
  if (from != DateFrom::kElsewhere && date_size <= sizeof IsoDate) {
    std::memcpy(IsoDate, out, date_size);
    IsoDateSize = date_size;
  }
  return end;
}

char* PutDateTimeIsoText(double value, char* out) noexcept {
  return PutDateTimeIsoText(rtl::DecodeDateTime(value), out);
}

char* PutDateTimeIsoText(const rtl::DateTimeFields& f, char* out) noexcept {
  auto year = static_cast<uint32_t>(f.year);
  if (year < 10000) {
    PutDigitPair(out, year / 100);
    PutDigitPair(out + 2, year % 100);
    out += 4;
  } else {
    char digits[10];
    char* p = digits + sizeof digits;
    do {
      *--p = static_cast<char>('0' + year % 10);
      year /= 10;
    } while (year != 0);
    const auto size = static_cast<std::size_t>(digits + sizeof digits - p);
    std::memcpy(out, p, size);
    out += size;
  }
  const auto two = [](char* q, int32_t v, char separator) {
    q[0] = separator;
    PutDigitPair(q + 1, static_cast<uint32_t>(v));
  };
  two(out, f.month, '-');
  two(out + 3, f.day, '-');
  two(out + 6, f.hour, 'T');
  two(out + 9, f.minute, ':');
  two(out + 12, f.second, ':');
  return out + 15;
}

void AppendDateTimeIsoText(double value, std::string& out) {
  char text[kMaxIsoText];
  const char* const end = PutDateTimeIsoText(value, text);
  out.append(text, static_cast<std::size_t>(end - text));
}

std::string DateTimeToIsoText(double value) {
  std::string text;
  AppendDateTimeIsoText(value, text);
  return text;
}
