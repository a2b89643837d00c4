/*
 * Converts times to their stored text and back. For reading, ParseFields moves one position
 * through the text with small helpers that each consume a piece or report a mismatch, and the
 * first mismatch rejects the whole text. Only a text consumed to its end and within the calendar
 * and clock ranges reaches FromCivil; otherwise the caller gets the zero time.
 */
#include "internal/database/stored_values.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace database {
namespace {

// Reads exactly `n` decimal digits at `pos`.
std::optional<int> Digits(std::string_view s, size_t& pos, size_t n) {
  // The position moves only on success, once all digits are checked; too short a text fails before
  // any character is read.
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char ch = s[pos + i];
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  pos += n;
  return v;
}

bool Take(std::string_view s, size_t& pos, char ch) {
  if (pos < s.size() && s[pos] == ch) {
    ++pos;
    return true;
  }
  return false;
}

// One or more fraction digits after the point; only the first nine count.
std::optional<std::int32_t> Fraction(std::string_view s, size_t& pos) {
  const size_t start = pos;
  std::int32_t nanos = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    // Digits after the ninth are consumed but dropped, which keeps the value below 1000000000 and
    // within 32 bits.
    if (pos - start < 9) nanos = nanos * 10 + (s[pos] - '0');
    ++pos;
  }
  const size_t n = pos - start;
  if (n == 0) return std::nullopt;
  // Scales short fractions up to nanoseconds: ".5" is read as 5 and multiplied by ten eight times,
  // giving 500000000.
  for (size_t i = n; i < 9; ++i) nanos *= 10;
  return nanos;
}

std::optional<std::int32_t> Offset(std::string_view s, size_t& pos) {
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
  const int sign = s[pos] == '-' ? -1 : 1;
  ++pos;
  auto h = Digits(s, pos, 2);
  if (!h || !Take(s, pos, ':')) return std::nullopt;
  auto m = Digits(s, pos, 2);
  if (!m || *h > 23 || *m > 59) return std::nullopt;
  // The sign covers hours and minutes together: "-05:30" gives -19800 seconds.
  return sign * (*h * 3600 + *m * 60);
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t nanos = 0, offset = 0;
};

// The time part after the date: "hh:mm" or "hh:mm:ss[.f][±hh:mm]".
bool ParseClock(std::string_view s, size_t pos, Fields& f) {
  auto h = Digits(s, pos, 2);
  if (!h || !Take(s, pos, ':')) return false;
  auto mi = Digits(s, pos, 2);
  if (!mi) return false;
  f.hour = *h;
  f.minute = *mi;
  // A text may end after the minutes, but an offset directly after them is refused, since a colon
  // has to come next.
  if (pos == s.size()) return true;
  if (!Take(s, pos, ':')) return false;
  auto sec = Digits(s, pos, 2);
  if (!sec) return false;
  f.second = *sec;
  if (Take(s, pos, '.')) {
    auto nanos = Fraction(s, pos);
    if (!nanos) return false;
    f.nanos = *nanos;
  }
  if (pos == s.size()) return true;
  auto off = Offset(s, pos);
  if (!off || pos != s.size()) return false;
  f.offset = *off;
  return true;
}

std::optional<Fields> ParseFields(std::string_view s) {
  Fields f;
  size_t pos = 0;
  auto y = Digits(s, pos, 4);
  if (!y || !Take(s, pos, '-')) return std::nullopt;
  auto mo = Digits(s, pos, 2);
  if (!mo || !Take(s, pos, '-')) return std::nullopt;
  auto d = Digits(s, pos, 2);
  if (!d) return std::nullopt;
  f.year = *y;
  f.month = *mo;
  f.day = *d;
  if (pos != s.size()) {
    // Once anything follows the date, a complete clock is needed; a lone trailing blank fails in
    // ParseClock.
    if (!Take(s, pos, ' ') && !Take(s, pos, 'T')) return std::nullopt;
    if (!ParseClock(s, pos, f)) return std::nullopt;
  }
  // Digits limits only the width, so an hour of 99 gets this far and is refused here, as is a
  // second of 60.
  if (!common::IsValidDate(f.year, f.month, f.day)) return std::nullopt;
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  return f;
}

}  // namespace

std::string FormatStoredTime(const common::Time& t) {
  const common::Civil c = common::ToCivil(t);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  // 120000000 nanoseconds are padded to nine digits and trimmed to ".12"; the padding keeps
  // leading zeros, so 5000000 becomes ".005".
  if (c.nanos != 0) {
    std::string frac = fmt::format("{:09d}", c.nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  // Splitting the magnitude keeps the minus out of both parts: -19800 gives 5 and 30, written
  // "-05:30".
  const std::int32_t off = t.offset < 0 ? -t.offset : t.offset;
  out += fmt::format("{}{:02d}:{:02d}", t.offset < 0 ? '-' : '+', off / 3600, (off / 60) % 60);
  return out;
}

common::Time ParseStoredTime(std::string_view text) {
  // An offset before the Z still counts: "2024-05-01 14:03:22+02:00Z" is read at +02:00.
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  const std::optional<Fields> f = ParseFields(text);
  if (!f) return common::Time{};
  return common::FromCivil(f->year, f->month, f->day, f->hour, f->minute, f->second, f->nanos,
                           f->offset);
}

}  // namespace database
