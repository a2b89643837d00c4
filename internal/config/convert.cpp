/*
 * Turns Node values into integers, durations, booleans and texts. Both families share ParseInt,
 * ParseBool, Truncate and PlainFloat; they differ in what happens to a failure, which the checked
 * functions return and the lenient ones replace with zero or false. Nulls, maps and lists are
 * errors for the checked functions and zero, false or empty for the lenient ones. No state is kept
 * between calls.
 */
#include "internal/config/convert.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "internal/common/text.h"

namespace config {
namespace {

// `digits` comes without its sign and base prefix, while `orig` is the full text for the message.
// The magnitude is built unsigned because that of the smallest int64 does not fit a signed one.
common::Result<std::int64_t> ParseDigits(std::string_view digits, int base, bool neg,
                                         std::string_view orig) {
  auto invalid = [&] {
    return common::Fail(fmt::format("strconv.ParseInt: parsing \"{}\": invalid syntax", orig));
  };
  if (digits.empty()) return invalid();
  const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t v = 0;
  for (char c : digits) {
    // Stays -1 for a character that is no digit at all; the base test then refuses digits too
    // large for the base, such as '8' in octal.
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0 || d >= base) return invalid();
    // Tests for overflow before multiplying, as v * base + d could already have wrapped. For
    // 9223372036854775808 the last step has v = 922337203685477580 and d = 8; (limit - 8) / 10 is
    // 922337203685477579, so it is refused. With a final 7 the quotient is 922337203685477580 and
    // the number passes.
    if (v > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
      return common::Fail(
          fmt::format("strconv.ParseInt: parsing \"{}\": value out of range", orig));
    }
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  // Negating while still unsigned lets a magnitude of 2^63 become the smallest int64 without
  // signed overflow.
  return neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// A float that fits an int64, cut toward zero.
common::Result<std::int64_t> Truncate(double v) {
  // Casting a double outside the range is undefined, so this comes first. The bounds differ
  // because 2^63 is one past the largest int64, while -2^63 itself fits.
  if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) {
    return common::Fail(fmt::format("value {} does not fit an integer", common::FormatFloatG(v)));
  }
  return static_cast<std::int64_t>(v);
}

// Go's FormatFloat(v, 'f', -1, 64): the shortest digits, never an exponent.
std::string PlainFloat(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
  const std::string shortest = fmt::format("{}", v);
  const size_t e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  // Spell "1.5e-07" out as "0.00000015".
  const bool neg = shortest[0] == '-';
  std::string digits;
  for (size_t i = neg ? 1 : 0; i < e; ++i) {
    if (shortest[i] != '.') digits += shortest[i];
  }
  // The mantissa has one digit before its point, so "1.5e-07" gives 1 - 7 = -6: six zeros after
  // "0.", then "15". For "1e+20" it gives 21, and the single digit is padded with 20 zeros.
  const int point = 1 + std::stoi(shortest.substr(e + 1));  // digits before the point
  std::string out = neg ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
  }
  return out;
}

// Only decides whether LenientDuration appends "ns"; ParseDuration still judges the text. The two
// bytes are the micro sign in UTF-8.
bool HasDurationUnit(std::string_view s) {
  return s.find_first_of("nsumh") != std::string_view::npos ||
         s.find("\xC2\xB5") != std::string_view::npos;
}

// Go's cast package trims a zero fraction ("10.0" is 10) before reading a number.
std::string_view TrimZeroDecimal(std::string_view s) {
  const size_t dot = s.find('.');
  // A leading dot is left alone, so ".0" is not cut down to an empty text.
  if (dot == std::string_view::npos || dot == 0) return s;
  for (size_t i = dot + 1; i < s.size(); ++i) {
    if (s[i] != '0') return s;
  }
  return s.substr(0, dot);
}

// Serves nulls as well as maps and lists, since the callers reach it from their default branches.
common::Error NotScalar(const Node& value, std::string_view want) {
  return common::Error(fmt::format("expected {}, got {}", want, KindName(value.kind())));
}

}  // namespace

// Only the listed spellings count: "yes", "on" and "tRUE" are errors.
common::Result<bool> ParseBool(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return common::Fail(fmt::format("strconv.ParseBool: parsing \"{}\": invalid syntax", text));
}

common::Result<std::int64_t> ParseInt(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The length test keeps a lone "0" decimal; stripping its only digit would make it invalid.
  if (s.size() > 1 && s[0] == '0') {
    const char p = s[1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) {
      s.remove_prefix(2);
    } else {
      // A plain leading zero means octal: "010" reads as 8 and "08" is an error.
      base = 8;
      s.remove_prefix(1);
    }
  }
  return ParseDigits(s, base, neg, text);
}

std::int64_t LenientInt(const Node& value) {
  switch (value.kind()) {
    case Node::Kind::Int:
      return value.int_value();
    case Node::Kind::Float:
      return Truncate(value.float_value()).value_or(0);
    case Node::Kind::Bool:
      return value.bool_value() ? 1 : 0;
    case Node::Kind::String:
      // "10.0" reads as 10, but "10.5" keeps its fraction, fails in ParseInt and counts as 0.
      // ToInt does not trim, so there the text "10.0" is an error.
      return ParseInt(TrimZeroDecimal(value.text())).value_or(0);
    default:
      return 0;
  }
}

common::Duration LenientDuration(const Node& value) {
  if (value.kind() != Node::Kind::String) return common::Duration(LenientInt(value));
  const std::string& s = value.text();
  // "1500" is read as "1500ns", while "5m" already has a unit and is passed as it stands.
  auto d = common::ParseDuration(HasDurationUnit(s) ? s : s + "ns");
  return d ? *d : common::Duration(0);
}

bool LenientBool(const Node& value) {
  switch (value.kind()) {
    case Node::Kind::Bool:
      return value.bool_value();
    case Node::Kind::Int:
      return value.int_value() != 0;
    case Node::Kind::Float:
      return value.float_value() != 0;
    case Node::Kind::String:
      // The text "2" is false because ParseBool does not take it, although the number 2 is true.
      return ParseBool(value.text()).value_or(false);
    default:
      return false;
  }
}

std::string LenientText(const Node& value) {
  switch (value.kind()) {
    case Node::Kind::String:
      return value.text();
    case Node::Kind::Int:
      return std::to_string(value.int_value());
    case Node::Kind::Float:
      return PlainFloat(value.float_value());
    case Node::Kind::Bool:
      return value.bool_value() ? "true" : "false";
    default:
      return "";
  }
}

common::Result<std::int64_t> ToInt(const Node& value) {
  switch (value.kind()) {
    case Node::Kind::Int:
      return value.int_value();
    case Node::Kind::Float:
      return Truncate(value.float_value());
    case Node::Kind::Bool:
      return value.bool_value() ? 1 : 0;
    case Node::Kind::String:
      // An empty text counts as zero here, where ParseInt would report invalid syntax.
      if (value.text().empty()) return 0;
      return ParseInt(value.text());
    default:
      return common::Fail(NotScalar(value, "an integer"));
  }
}

common::Result<common::Duration> ToDuration(const Node& value) {
  // No unit is appended, unlike in LenientDuration.
  if (value.kind() == Node::Kind::String) return common::ParseDuration(value.text());
  auto n = ToInt(value);
  if (!n) return common::Fail(n.error());
  return common::Duration(*n);
}

common::Result<bool> ToBool(const Node& value) {
  switch (value.kind()) {
    case Node::Kind::Bool:
      return value.bool_value();
    case Node::Kind::Int:
      return value.int_value() != 0;
    case Node::Kind::Float:
      return value.float_value() != 0;
    case Node::Kind::String:
      if (value.text().empty()) return false;
      return ParseBool(value.text());
    default:
      return common::Fail(NotScalar(value, "a boolean"));
  }
}

common::Result<std::string> ToText(const Node& value) {
  switch (value.kind()) {
    case Node::Kind::String:
      return value.text();
    case Node::Kind::Int:
      return std::to_string(value.int_value());
    case Node::Kind::Float:
      return PlainFloat(value.float_value());
    case Node::Kind::Bool:
      // Booleans become "1" or "0" here but "true" or "false" in LenientText, so the two are not
      // interchangeable.
      return std::string(value.bool_value() ? "1" : "0");
    default:
      return common::Fail(NotScalar(value, "a text"));
  }
}

}  // namespace config
