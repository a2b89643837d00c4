/*
 * Writes floats, form-encoded values and log text, and trims strings or changes their case. The
 * float writers build on std::to_chars without a precision, which gives the shortest digits that
 * read back to the same value, and differ in when they use an exponent. No function keeps state
 * between calls. TrimSpace returns a view into its argument, so the caller's text must outlive the
 * result.
 */
#include "internal/common/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace common {
namespace {

std::string ToChars(double v, std::chars_format format) {
  // Callers ask for the fixed form only for zero or exponents -4 to 5, so 64 bytes suffice; a
  // fixed 1e300 would not fit.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, format);
  return std::string(buf, res.ptr);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the Unicode white space character at the start of `s`, or 0.
size_t SpaceLength(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && s.size() >= 3 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && s.size() >= 3) {
    if (b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
    if (b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  }
  if (c == 0xE3 && s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the Unicode white space character that ends `s`, or 0.
size_t TrailingSpaceLength(std::string_view s) {
  // The match must span the whole suffix: for a text ending in E2 80 83, the tails of one and two
  // bytes give 0 and the third gives 3.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (SpaceLength(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

namespace {

// The shortest digits that read back to `v`, written without an exponent
// (4444444444444444700, not the exact 4444444444444444672).
std::string ShortestFixed(double v) {
  const std::string sci = ToChars(v, std::chars_format::scientific);
  const size_t e = sci.find('e');
  const int exp = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    // Skips the sign and the point, which is why the sign is put back separately below.
    if (std::isdigit(static_cast<unsigned char>(sci[i]))) digits += sci[i];
  }
  const std::string sign = v < 0 ? "-" : "";
  // 1234.5 is "1.2345e+03", so digits are 12345, point is 4 and the result "1234.5". For 0.00012
  // point is -3, which puts three zeros after "0.".
  const int point = exp + 1;  // digits before the decimal point
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (static_cast<size_t>(point) >= digits.size()) {
    return sign + digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  }
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." +
         digits.substr(static_cast<size_t>(point));
}

}  // namespace

std::string FormatFloatJSON(double v) {
  const double abs = std::fabs(v);
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    std::string s = ToChars(v, std::chars_format::scientific);
    const size_t n = s.size();
    // to_chars writes at least two exponent digits, so "1e-07" becomes "1e-7" here, while "1e-10"
    // stays.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  // Zero goes around ShortestFixed, whose v < 0 test would lose the sign of -0.
  return v == 0 ? ToChars(v, std::chars_format::fixed) : ShortestFixed(v);
}

std::string FormatFloatG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  const std::string sci = ToChars(v, std::chars_format::scientific);
  const int exp = std::atoi(sci.c_str() + sci.find('e') + 1);
  // The exponent comes from the shortest digits: 999999.5 has 5 and stays fixed, 1000000 has 6 and
  // gives "1e+06".
  if (exp < -4 || exp >= 6) return sci;
  return ToChars(v, std::chars_format::fixed);
}

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, since a negative char would index before kHex; byte 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // A missing digit counts as -1, so a text ending in "%4" fails like "%zz" instead of reading
      // past the end.
      const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        return Fail("invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
      }
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two hex digits; the loop's own step passes the '%'.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view TrimSpace(std::string_view text) {
  while (size_t n = SpaceLength(text)) text.remove_prefix(n);
  while (size_t n = TrailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes from 0x80 up are left alone, so UTF-8 sequences survive unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string CutForLog(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  // text[end] is the first byte dropped; while it is a continuation byte, the cut moves back.
  // Cutting "aéb" at 2 lands inside the é, so only "a" is kept.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\u2026(" + std::to_string(text.size()) + " bytes)";
}

std::string EscapeControl(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // A backslash passes unchanged, so a newline and a literal "\n" look alike in the output and
    // it cannot be reversed.
    if (!IsControl(c)) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

}  // namespace common
