#include "internal/http/form_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace http {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Optional sign, digits with an optional point (at least one digit), an
// optional exponent; nothing else.
bool IsDecimalNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace

double parseFloat(std::string_view text) {
  if (!IsDecimalNumber(text)) return 0;
  const std::string s(text);
  const double v = std::strtod(s.c_str(), nullptr);
  // Overflow comes back infinite; underflow rounds towards zero, as it should.
  return std::isfinite(v) ? v : 0;
}

std::int64_t parseInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!AllDigits(digits)) return 0;
  // Read with the sign so that the smallest value still fits.
  const std::string s = (negative ? "-" : "") + std::string(digits);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

std::uint64_t parseUint(std::string_view text) {
  if (!AllDigits(text)) return 0;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

std::optional<std::uint64_t> parsePathID(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!AllDigits(digits)) return std::nullopt;
  const std::int64_t v = parseInt(text);
  // parseInt gives 0 for an overflow; a real 0 is all zeros.
  if (v == 0 && digits.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

}  // namespace http
