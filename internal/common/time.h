// Instants with a zone offset, calendar fields, and the text forms the
// program writes and reads (RFC 3339, "YYYY-MM-DD", the log prefix).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace common {

using Duration = std::chrono::nanoseconds;

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch, negated.
inline constexpr std::int64_t kZeroTimeUnix = -62135596800;

// An instant with nanoseconds and the zone offset it is shown in. The default
// value is the zero time, 0001-01-01T00:00:00Z.
struct Time {
  std::int64_t unix = kZeroTimeUnix;  // seconds since the Unix epoch (UTC)
  std::int32_t nanos = 0;             // 0 .. 999'999'999
  std::int32_t offset = 0;            // seconds east of UTC

  bool IsZero() const { return unix == kZeroTimeUnix && nanos == 0; }
  Time UTC() const { return Time{unix, nanos, 0}; }
  Time Add(Duration d) const;
  // Same instant, whatever the offset.
  friend bool operator==(const Time& a, const Time& b) {
    return a.unix == b.unix && a.nanos == b.nanos;
  }
  friend auto operator<=>(const Time& a, const Time& b) {
    if (a.unix != b.unix) return a.unix <=> b.unix;
    return a.nanos <=> b.nanos;
  }
};

// Calendar fields of a time in its own offset.
struct Civil {
  int year = 1, month = 1, day = 1;  // month 1..12
  int hour = 0, minute = 0, second = 0;
  std::int32_t nanos = 0;
  int weekday = 1;  // 0 = Sunday
};

Time Now();  // the wall clock, in the local zone
Time FromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
               std::int32_t nanos = 0, std::int32_t offset = 0);
Civil ToCivil(const Time& t);
bool IsValidDate(int year, int month, int day);
std::string_view MonthAbbrev(int month);  // "Jan" .. "Dec"

// "2024-03-01T00:00:00Z", "2024-03-01T10:00:00.5+02:00"; the fraction is trimmed.
std::string FormatRFC3339(const Time& t);
// Parses "YYYY-MM-DD" (exactly four, two and two digits) into midnight UTC.
Result<Time> ParseDate(std::string_view text);
// "YYYY-MM-DD" of the calendar date of `t` in its own offset.
std::string FormatDate(const Time& t);
// Days since 1970-01-01 of the calendar date of `t` in its own offset.
std::int64_t DayNumber(const Time& t);
// "2006/01/02 15:04:05" in the local zone.
std::string FormatLogTime(const Time& t);

}  // namespace common
