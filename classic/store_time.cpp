/*
 * Writes times as the text kept in the database and reads them back. ParseDbTime walks the text
 * once with an index that Digits and Char move forward; beyond the form FormatDbTime writes, it
 * takes a date alone, a T separator, missing seconds and a final Z. Text it cannot read to the end
 * gives a default Time, not an error.
 */
#include <cstdlib>

#include <fmt/format.h>

#include "classic/store.h"

namespace classic {

std::string FormatDbTime(const common::Time& t) {
  const common::Civil c = common::ToCivil(t);
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                                c.minute, c.second);
  if (c.nanos != 0) {
    // nanos is not 0 here, so the trimming stops at a digit: 120000000 becomes ".12".
    std::string frac = fmt::format("{:09}", c.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  // The sign is written separately: -19800 gives 19800, thus 5 hours and 330 % 60 = 30 minutes, or
  // "-05:30".
  const int off = std::abs(t.offset);
  out += fmt::format("{}{:02}:{:02}", t.offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  return out;
}

namespace {

// Moves i only on success; after a failure `out` may hold part of the number.
bool Digits(std::string_view s, size_t& i, size_t n, int& out) {
  if (i + n > s.size()) return false;
  out = 0;
  for (size_t k = i; k < i + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    out = out * 10 + (s[k] - '0');
  }
  i += n;
  return true;
}

bool Char(std::string_view s, size_t& i, char c) {
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

}  // namespace

common::Time ParseDbTime(std::string_view s) {
  if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
  size_t i = 0;
  int y, mo, d, h = 0, mi = 0, sec = 0;
  std::int32_t nanos = 0, offset = 0;
  if (!Digits(s, i, 4, y) || !Char(s, i, '-') || !Digits(s, i, 2, mo) || !Char(s, i, '-') ||
      !Digits(s, i, 2, d)) {
    return {};
  }
  if (i < s.size()) {
    if (!Char(s, i, ' ') && !Char(s, i, 'T')) return {};
    if (!Digits(s, i, 2, h) || !Char(s, i, ':') || !Digits(s, i, 2, mi)) return {};
    if (Char(s, i, ':')) {
      if (!Digits(s, i, 2, sec)) return {};
      if (Char(s, i, '.')) {
        int n = 0;
        std::int32_t frac = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          // Digits after the ninth are dropped, not rounded. Shorter fractions are padded below,
          // so ".5" becomes 500000000.
          if (n < 9) frac = frac * 10 + (s[i] - '0'), ++n;
          ++i;
        }
        if (n == 0) return {};
        while (n < 9) frac *= 10, ++n;
        nanos = frac;
      }
    }
    if (i < s.size()) {
      const char sign = s[i++];
      int oh, om;
      if ((sign != '+' && sign != '-') || !Digits(s, i, 2, oh) || !Char(s, i, ':') ||
          !Digits(s, i, 2, om)) {
        return {};
      }
      // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
      offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
    }
  }
  if (i != s.size() || !common::IsValidDate(y, mo, d)) return {};
  return common::FromCivil(y, mo, d, h, mi, sec, nanos, offset);
}

}  // namespace classic
