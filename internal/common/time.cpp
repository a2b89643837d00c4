/*
 * Converts between instants, held as UTC seconds with nanoseconds and an offset, and calendar
 * dates, and writes and parses their text forms. DaysFromCivil and CivilFromDays are inverse
 * day-count conversions that carry the calendar arithmetic. ToCivil adds the offset before
 * splitting an instant into fields, and FromCivil subtracts it again. The formatters read their
 * fields from ToCivil, so they show the time in its own offset. ParseDate checks the date before
 * FromCivil, which does no checking itself.
 */
#include "internal/common/time.h"

#include <ctime>

#include <fmt/format.h>

namespace common {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // An era is 400 years, after which the calendar repeats. The -399 makes the division round down
  // for negative years, so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 31 for
  // April.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 1970-01-01
  // the era is 4 and doe is 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the right year even on
  // the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula: day 31 gives 157 / 153 = 1, April, and the next line makes it the
  // 1st.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Rounds toward minus infinity where C++ division rounds toward zero: -1 by 86400 gives -1, not 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::string FormatOffset(std::int32_t offset) {
  if (offset == 0) return "Z";
  const char sign = offset < 0 ? '-' : '+';
  const int abs = offset < 0 ? -offset : offset;
  // -12600 becomes "-03:30"; odd seconds of an offset are not shown.
  return fmt::format("{}{:02}:{:02}", sign, abs / 3600, abs / 60 % 60);
}

}  // namespace

Time Time::Add(Duration d) const {
  const std::int64_t ns = d.count();
  std::int64_t sec = unix + ns / 1'000'000'000;
  // The remainder has the sign of d, so with nanos in its range the sum lies between -999'999'999
  // and 1'999'999'998 and one correction is enough. Adding -500 ms to 200 ms gives -300 ms, which
  // becomes 700 ms of the second before.
  std::int64_t n = nanos + ns % 1'000'000'000;
  if (n < 0) {
    n += 1'000'000'000;
    --sec;
  } else if (n >= 1'000'000'000) {
    n -= 1'000'000'000;
    ++sec;
  }
  return Time{sec, static_cast<std::int32_t>(n), offset};
}

Time Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  // tm_gmtoff is the offset in force at this very instant, daylight saving included.
  return Time{ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec),
              static_cast<std::int32_t>(local.tm_gmtoff)};
}

// The month must be 1 to 12. Hours, minutes and seconds are merely summed, so hour 24 lands on the
// next day.
Time FromCivil(int year, int month, int day, int hour, int minute, int second, std::int32_t nanos,
               std::int32_t offset) {
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month),
                                          static_cast<unsigned>(day));
  const std::int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  return Time{local - offset, nanos, offset};
}

Civil ToCivil(const Time& t) {
  const std::int64_t local = t.unix + t.offset;
  // Rounding down keeps secs within 0 to 86399 before 1970 too: local -1 is day -1, second 86399.
  const std::int64_t days = FloorDiv(local, 86400);
  const std::int64_t secs = local - days * 86400;
  Civil c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.nanos = t.nanos;
  // The remainder runs from -6 to 6, and adding 11 makes it positive: day 0 gives 4, Thursday, and
  // day -4 gives 0, Sunday.
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return c;
}

bool IsValidDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table lookup, which month - 1 indexes.
  if (month < 1 || month > 12 || day < 1) return false;
  // So 2000 is a leap year and 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

std::string_view MonthAbbrev(int month) {
  static constexpr std::string_view kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return (month >= 1 && month <= 12) ? kNames[month - 1] : std::string_view("???");
}

std::string FormatRFC3339(const Time& t) {
  const Civil c = ToCivil(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (c.nanos != 0) {
    // Padding to nine digits keeps leading zeros: 5'000'000 is "005000000" and ends as "005". A
    // nonzero value leaves a digit at which the trimming stops.
    std::string frac = fmt::format("{:09}", c.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += FormatOffset(t.offset);
  return out;
}

Result<Time> ParseDate(std::string_view text) {
  auto digits = [&](size_t pos, size_t n, int& out) {
    if (pos + n > text.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  // The length is tested first, so text[4] and text[7] exist. Signs and spaces fail as non-digits.
  const bool shape = text.size() == 10 && digits(0, 4, y) && text[4] == '-' && digits(5, 2, m) &&
                     text[7] == '-' && digits(8, 2, d);
  if (!shape) {
    return Fail(fmt::format("parsing time \"{}\" as \"2006-01-02\": cannot parse", text));
  }
  if (!IsValidDate(y, m, d)) {
    return Fail(fmt::format("parsing time \"{}\": day out of range", text));
  }
  return FromCivil(y, m, d);
}

std::string FormatDate(const Time& t) {
  const Civil c = ToCivil(t);
  return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
}

// The difference of two results counts calendar days, not spans of 24 hours.
// 1970-01-02T00:30:00+01:00 gives 1, though it is still January 1 in UTC.
std::int64_t DayNumber(const Time& t) {
  const Civil c = ToCivil(t);
  return DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
}

std::string FormatLogTime(const Time& t) {
  const Civil c = ToCivil(t);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

}  // namespace common
