/*
 * Converts between durations, counted in nanoseconds, and text such as "1h30m0.5s". Parsing adds
 * up pairs of number and unit and holds the sum within the signed 64-bit maximum; formatting
 * divides the units out again from the smallest up and puts each in front of the text so far.
 */
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "internal/common/text.h"

namespace common {
namespace {

struct Unit {
  std::string_view name;
  std::uint64_t nanos;
};
constexpr Unit kUnits[] = {
    {"ns", 1},          {"us", 1'000},          {"\xC2\xB5s", 1'000},  // U+00B5 micro sign
    {"\xCE\xBCs", 1'000},                                              // U+03BC Greek mu
    {"ms", 1'000'000},  {"s", 1'000'000'000ULL}, {"m", 60'000'000'000ULL},
    {"h", 3'600'000'000'000ULL},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Writes the fraction of v / 10^prec, without trailing zeros; returns v / 10^prec.
std::uint64_t FormatFrac(std::string& out, std::uint64_t v, int prec) {
  // Digits come off the low end, and zeros are dropped until the first other digit: 1500 with prec
  // 3 writes ".5" and returns 1.
  std::string frac;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out.insert(0, "." + frac);
  return v;
}

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  const std::string orig(text);
  auto invalid = [&] { return Fail("time: invalid duration \"" + orig + "\""); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A lone 0, signed or not, is the one number accepted without a unit.
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  const std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(IsDigit(s[0]) || s[0] == '.')) return invalid();
    std::uint64_t whole = 0;
    size_t i = 0;
    bool overflow = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      // Tested before multiplying, so that whole * 10 plus the digit stays within kMax; the flag
      // stays set even if later digits make `whole` wrap.
      if (whole > (kMax - (s[i] - '0')) / 10) overflow = true;
      whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    if (overflow) return invalid();
    const bool had_whole = i > 0;
    std::uint64_t frac = 0, scale = 1;
    bool had_frac = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      for (; i < s.size() && IsDigit(s[i]); ++i) {
        had_frac = true;
        if (scale <= kMax / 10) {  // digits past 19 cannot change the result
          frac = frac * 10 + static_cast<std::uint64_t>(s[i] - '0');
          scale *= 10;
        }
      }
    }
    if (!had_whole && !had_frac) return invalid();
    s.remove_prefix(i);
    // The unit name runs up to the next digit or point, which splits "1h30m" into 1h and 30m.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !IsDigit(s[u])) ++u;
    if (u == 0) return Fail("time: missing unit in duration \"" + orig + "\"");
    const std::string_view unit_name = s.substr(0, u);
    s.remove_prefix(u);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unit_name) unit = &candidate;
    }
    if (unit == nullptr) {
      return Fail("time: unknown unit \"" + std::string(unit_name) + "\" in duration \"" + orig +
                  "\"");
    }
    // Dividing the limit instead of multiplying first keeps the product below from wrapping.
    if (whole > kMax / unit->nanos) return invalid();
    std::uint64_t v = whole * unit->nanos;
    if (frac > 0) {
      // "1.5h" has frac 5 and scale 10: 5 * 3.6e12 / 10 adds 1.8e12 ns, half an hour. The cast
      // drops what is smaller than a nanosecond.
      v += static_cast<std::uint64_t>(static_cast<long double>(frac) *
                                      static_cast<long double>(unit->nanos) /
                                      static_cast<long double>(scale));
      if (v > kMax) return invalid();
    }
    // Both terms are at most kMax, so the unsigned sum cannot wrap before it is checked.
    total += v;
    if (total > kMax) return invalid();
  }
  const auto signed_total = static_cast<std::int64_t>(total);
  return Duration(neg ? -signed_total : signed_total);
}

std::string FormatDuration(Duration d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  // Negated as unsigned, since the smallest int64 has no positive counterpart.
  std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string out;
  if (u < 1'000'000'000ULL) {
    if (u < 1'000) {
      out = fmt::format("{}ns", u);
    } else if (u < 1'000'000) {
      std::string digits;
      u = FormatFrac(digits, u, 3);
      out = fmt::format("{}{}\xC2\xB5s", u, digits);
    } else {
      std::string digits;
      u = FormatFrac(digits, u, 6);
      out = fmt::format("{}{}ms", u, digits);
    }
  } else {
    std::string frac;
    u = FormatFrac(frac, u, 9);
    // 90.5 s gives "30.5s" here, then "1m" goes in front. Zero minutes and seconds are kept below
    // a larger unit: 3600 s prints as "1h0m0s".
    out = fmt::format("{}{}s", u % 60, frac);
    u /= 60;
    if (u > 0) {
      out = fmt::format("{}m", u % 60) + out;
      u /= 60;
      if (u > 0) out = fmt::format("{}h", u) + out;
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace common
