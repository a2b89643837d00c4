// printf, print and println: the reference's formatting verbs, flags, width
// and precision for the values templates handle.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "classic/template/node.h"
#include "classic/template/utf8.h"
#include "internal/common/json_writer.h"
#include "internal/common/text.h"

namespace tmpl {
namespace {

// Formats values by printf verbs and writes mistakes into the output as marks such as
// "%!d(MISSING)" instead of failing. Sprintf reads each directive into a Spec and passes it with
// one argument to FormatOne, which chooses by the value's kind between Integer, Float, Text, Hex
// and Compound. Compound returns to FormatOne for the items it holds, and Bad does so to show a
// value that its verb does not fit. Pad applies the width last, once signs, quotes and precision
// are settled. Sprint needs no Spec and joins the plain printed values.
struct Spec {
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  bool plus_v = false, sharp_v = false;  // "%+v": field names; "%#v": Go syntax
  // -1 means absent, which is not the same as 0: "%.0f" writes no decimals, while "%f" gets 6.
  int width = -1, precision = -1;
  char verb = 'v';        // 0 for a verb beyond ASCII
  // A view into the format or at a literal, so a Spec must not outlive the format string.
  std::string_view name;  // the verb as written (one character, maybe several bytes)
};

// Counts the bytes that do not have the UTF-8 continuation pattern 10xxxxxx, so a two-byte
// character such as C3 A9 counts once.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Width is measured in characters. With numeric set, zeros go between sign and digits: -42 at
// width 6 under the 0 flag becomes -00042. The minus flag wins over 0.
std::string Pad(std::string s, const Spec& f, bool numeric = false) {
  const size_t n = RuneCount(s);
  if (f.width < 0 || n >= static_cast<size_t>(f.width)) return s;
  const size_t pad = static_cast<size_t>(f.width) - n;
  if (f.minus) return s + std::string(pad, ' ');
  if (f.zero) {
    const size_t sign =
        numeric && !s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ') ? 1 : 0;
    return s.substr(0, sign) + std::string(pad, '0') + s.substr(sign);
  }
  return std::string(pad, ' ') + s;
}

std::string TypeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::List:
      return "[]interface {}";
    case Value::Kind::Record:
      return "struct";
    default:
      return TypeOf(v);
  }
}

// Text in double quotes with the escapes of the reference's %q.
std::string Quote(std::string_view s, bool ascii) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because a plain char may be negative and the range tests below would then misjudge
    // bytes from 0x80 up.
    const auto u = static_cast<unsigned char>(s[i]);
    switch (s[i]) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else if (u < 0x80) {
      out += s[i];
    } else if (size_t n = common::Utf8Length(s, i); n == 0) {
      // The byte starts no valid UTF-8 sequence, so it is escaped alone and the loop goes on with
      // the next byte.
      out += fmt::format("\\x{:02x}", u);
    } else if (ascii) {
      std::uint32_t cp = u & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      out += cp > 0xFFFF ? fmt::format("\\U{:08x}", cp) : fmt::format("\\u{:04x}", cp);
      i += n - 1;
    } else {
      out.append(s.substr(i, n));
      i += n - 1;
    }
  }
  return out + "\"";
}

std::string Utf8(std::int64_t cp) {
  std::string out;
  // The test comes before the cast, which would otherwise cut a large code down to some other
  // character.
  AppendUtf8(out, cp < 0 || cp > 0x10FFFF ? 0xFFFD : static_cast<std::uint32_t>(cp));
  return out;
}

// Declared ahead because Bad and Compound call back into FormatOne.
std::string FormatOne(const Spec& f, const Value& v);
std::string Compound(const Spec& f, const Value& v);

// A verb that does not fit the value: the value as %v with the same flags.
std::string Bad(const Spec& f, const Value& v) {
  if (v.IsNothing()) return fmt::format("%!{}(<nil>)", f.name);
  // Changing to v ends the recursion: FormatOne accepts v for every kind, so it cannot come back
  // here. "%d" given the text abc yields "%!d(", the type name and "=abc)".
  Spec g = f;
  g.verb = 'v';
  return fmt::format("%!{}({}={})", f.name, TypeName(v), FormatOne(g, v));
}

// The sign travels apart from the magnitude, so the lowest int64, whose magnitude does not fit a
// signed integer, prints like the others.
std::string Integer(const Spec& f, bool negative, std::uint64_t magnitude) {
  std::string digits;
  switch (f.verb) {
    case 'd':
    case 'v':
      digits = std::to_string(magnitude);
      break;
    case 'x':
      digits = fmt::format("{:x}", magnitude);
      if (f.sharp) digits = "0x" + digits;
      break;
    case 'X':
      digits = fmt::format("{:X}", magnitude);
      if (f.sharp) digits = "0X" + digits;
      break;
    case 'o':
      digits = fmt::format("{:o}", magnitude);
      if (f.sharp && digits != "0") digits = "0" + digits;
      break;
    case 'O':
      digits = fmt::format("{:o}", magnitude);
      if (f.sharp && digits != "0") digits = "0" + digits;
      digits = "0o" + digits;
      break;
    case 'b':
      digits = fmt::format("{:b}", magnitude);
      if (f.sharp) digits = "0b" + digits;
      break;
    default:
      break;
  }
  if (f.precision >= 0) {
    // "%.0d" of 0 has no digits at all; sign and width still apply.
    if (f.precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < static_cast<size_t>(f.precision)) {
      digits.insert(0, static_cast<size_t>(f.precision) - digits.size(), '0');
    }
  }
  const std::string sign = negative ? "-" : f.plus ? "+" : f.space ? " " : "";
  Spec g = f;
  // A precision already sets the number of zeros, so the width pads with blanks: "%08.3d" of 7
  // gives five blanks and 007.
  if (f.precision >= 0) g.zero = false;
  return Pad(sign + digits, g, true);
}

// %x and %X of a float: the hexadecimal mantissa from "0x1." and a binary
// exponent of at least two digits ("0x1.8p+01"); `prec` hexadecimal digits
// after the point (rounded to even), all that are needed when negative.
std::string HexFloat(double d, int prec, char verb) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  int exp = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
  // Exponent bits of zero have the scale of exponent 1 but no implied leading 1; other values get
  // that 1 added at bit 52.
  if (exp == 0) {
    ++exp;  // subnormal
  } else {
    mant |= std::uint64_t{1} << 52;
  }
  exp -= 1023;
  if (mant == 0) exp = 0;
  // The leading 1, if any, at bit 60.
  mant <<= 60 - 52;
  // Runs for subnormals, whose top bit lies lower; normal values have bit 60 set already and zero
  // is excluded.
  while (mant != 0 && (mant & (std::uint64_t{1} << 60)) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    const unsigned shift = static_cast<unsigned>(prec) * 4;
    // The digits to drop, scaled so that exactly half is bit 59. Adding in the lowest kept bit
    // makes a tie round up just when that bit is 1. For 1.5 with precision 0, extra is 2^59 and
    // the kept 1 is odd, so it becomes 2 and is then renormalised to 0x1p+01.
    const std::uint64_t extra = (mant << shift) & ((std::uint64_t{1} << 60) - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (std::uint64_t{1} << 59)) ++mant;
    mant <<= 60 - shift;
    if ((mant & (std::uint64_t{1} << 61)) != 0) {  // rounded up past the leading digit
      mant >>= 1;
      ++exp;
    }
  }
  const char* hex = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out = negative ? "-0" : "0";
  out += verb;
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  // Pushes the leading digit out at the top, which puts the next digit in bits 60 to 63; the loop
  // goes on the same way. For 1.5 that digit is 8 and nothing remains: 0x1.8p+00.
  mant <<= 4;
  if ((prec < 0 && mant != 0) || prec > 0) out += '.';
  for (int i = 0; prec < 0 ? mant != 0 : i < prec; ++i, mant <<= 4) out += hex[(mant >> 60) & 15];
  out += verb == 'X' ? 'P' : 'p';
  out += exp < 0 ? '-' : '+';
  out += fmt::format("{:02d}", exp < 0 ? -exp : exp);
  return out;
}

// %e, %f with a precision beyond what the fast formatter writes exactly.
std::string LongFloat(double d, int prec, char verb) {
  const char format[] = {'%', '.', '*', verb, 0};
  // The first call just measures. The buffer has one byte more for the closing zero, which the
  // resize drops again.
  const int n = std::snprintf(nullptr, 0, format, prec, d);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, prec, d);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The '#' flag on a float (`num` with its sign first): a point always, and
// %g keeps its trailing zeros up to the precision (6 by default).
std::string SharpFloat(std::string num, char verb, int prec) {
  int digits = 0;
  if (verb == 'g' || verb == 'G' || verb == 'x') digits = prec < 0 ? 6 : prec;
  std::string tail;
  bool point = false, nonzero = false;
  // Starts behind the sign. An exponent is cut off into tail, so that the point and zeros can go
  // before it.
  for (size_t i = 1; i < num.size(); ++i) {
    const char c = num[i];
    if (c == '.') {
      point = true;
    } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
      tail = num.substr(i);
      num.resize(i);
    } else {
      nonzero = nonzero || c != '0';
      // Leading zeros are not significant, so counting starts at the first other digit. "%#g" of 1
      // uses one of 6 digits and gets five zeros after the point: 1.00000.
      if (nonzero) --digits;
    }
  }
  if (!point) {
    if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
    num += '.';
  }
  if (digits > 0) num.append(static_cast<size_t>(digits), '0');
  return num + tail;
}

std::string Float(const Spec& f, double d) {
  std::string s;
  if (std::isnan(d)) {
    s = f.plus && f.verb != 'v' ? "+NaN" : f.space ? " NaN" : "NaN";
    Spec g = f;
    // NaN has no digits to extend, so the 0 flag gives way to blanks.
    g.zero = false;
    return Pad(s, g);
  }
  if (std::isinf(d)) {
    s = d > 0 ? (f.space && !f.plus ? " Inf" : "+Inf") : "-Inf";
    Spec g = f;
    g.zero = false;
    return Pad(s, g);
  }
  // The fast formatter writes at most this many digits exactly.
  constexpr int kExactDigits = 700;
  const int p = f.precision;
  switch (f.verb) {
    case 'v':
    case 'g':
      // Without a precision the digits are left to FormatFloatG. A precision of 0 counts as 1,
      // since %g needs one significant digit.
      s = p < 0 ? common::FormatFloatG(d) : fmt::format("{:.{}g}", d, p == 0 ? 1 : p);
      break;
    case 'G':
      s = p < 0 ? common::FormatFloatG(d) : fmt::format("{:.{}G}", d, p == 0 ? 1 : p);
      if (p < 0) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      break;
    case 'e':
      s = p > kExactDigits ? LongFloat(d, p, 'e') : fmt::format("{:.{}e}", d, p < 0 ? 6 : p);
      break;
    case 'E':
      s = p > kExactDigits ? LongFloat(d, p, 'E') : fmt::format("{:.{}E}", d, p < 0 ? 6 : p);
      break;
    case 'f':
    case 'F':
      s = p > kExactDigits ? LongFloat(d, p, 'f') : fmt::format("{:.{}f}", d, p < 0 ? 6 : p);
      break;
    case 'x':
    case 'X':
      s = HexFloat(d, p, f.verb);
      break;
    default:
      break;
  }
  if (f.sharp) {
    // SharpFloat skips the first character as the sign, so a plus is lent to unsigned numbers and
    // removed afterwards.
    s = SharpFloat(s[0] == '-' ? s : "+" + s, f.verb, p);
    if (s[0] == '+') s.erase(0, 1);
  }
  // The sign has to be in front before Pad runs, so that zeros land behind it: "%+06.1f" of 2.5 is
  // +002.5.
  if (s[0] != '-') s = (f.plus ? "+" : f.space ? " " : "") + s;
  return Pad(s, f, true);
}

std::string Text(const Spec& f, std::string s) {
  if (f.precision >= 0) {
    size_t i = 0, runes = 0;
    // Steps over whole characters, so the cut cannot split one: a precision of 2 on "h", C3 A9,
    // "l" stops at byte 3.
    while (i < s.size() && runes < static_cast<size_t>(f.precision)) {
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      ++runes;
    }
    s.resize(i);
  }
  return Pad(std::move(s), f);
}

std::string Hex(const Spec& f, std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The space flag separates the bytes: "% x" of "hi" is "68 69".
    if (f.space && i > 0) out += ' ';
    const auto u = static_cast<unsigned char>(s[i]);
    out += f.verb == 'x' ? fmt::format("{:02x}", u) : fmt::format("{:02X}", u);
  }
  return Pad(out, f);
}

std::string FormatOne(const Spec& f, const Value& v) {
  // Settled before the kinds, so a list gives one type name and not one for each item.
  if (f.verb == 'T') return Pad(v.IsNothing() ? "<nil>" : TypeName(v), f);
  switch (v.kind()) {
    case Value::Kind::Bool:
      if (f.verb == 'v' || f.verb == 't') return Pad(v.AsBool() ? "true" : "false", f);
      return Bad(f, v);
    case Value::Kind::Int:
    case Value::Kind::Uint: {
      const bool is_int = v.kind() == Value::Kind::Int;
      const bool negative = is_int && v.AsInt() < 0;
      // Unsigned subtraction yields 2^63 for the lowest int64, where negating the signed value
      // would overflow.
      const std::uint64_t mag = is_int ? (negative ? 0 - static_cast<std::uint64_t>(v.AsInt())
                                                   : static_cast<std::uint64_t>(v.AsInt()))
                                       : v.AsUint();
      // A number with a name prints as that name under v, s and q, and still as digits under d.
      // Without a name, s ends in Bad.
      if (v.IntName() && !f.sharp_v && (f.verb == 'v' || f.verb == 's' || f.verb == 'q')) {
        return f.verb == 'q' ? Pad(Quote(*v.IntName(), f.plus), f) : Text(f, *v.IntName());
      }
      if (f.verb == 'v' && f.sharp_v && !is_int) {  // Go syntax of an unsigned number
        Spec hex = f;
        hex.verb = 'x';
        hex.sharp = true;
        return Integer(hex, false, mag);
      }
      switch (f.verb) {
        case 'v':
        case 'd':
        case 'x':
        case 'X':
        case 'o':
        case 'O':
        case 'b':
          return Integer(f, negative, mag);
        case 'c':
          // An unsigned value above the int64 range turns negative in the cast, and Utf8 then
          // writes U+FFFD.
          return Pad(Utf8(is_int ? v.AsInt() : static_cast<std::int64_t>(mag)), f);
        case 'q': {
          // The character in single quotes, escaped as %q escapes text.
          const std::string ch = Utf8(is_int ? v.AsInt() : static_cast<std::int64_t>(mag));
          // In single quotes it is the single quote that needs the backslash. Other characters go
          // through Quote, and the next line strips its double quotes; the size test there spares
          // a lone double quote.
          std::string q = ch == "'" ? "\\'" : ch == "\"" ? "\"" : Quote(ch, f.plus);
          if (q.size() >= 2 && q.front() == '"') q = q.substr(1, q.size() - 2);
          return Pad("'" + q + "'", f);
        }
        case 'U': {
          std::string u = fmt::format("U+{:04X}", mag);
          return Pad(u, f);
        }
        default:
          return Bad(f, v);
      }
    }
    case Value::Kind::Float:
      if (f.verb != 0 && std::string_view("vgGeEfFxX").find(f.verb) != std::string_view::npos) {
        return Float(f, v.AsFloat());
      }
      return Bad(f, v);
    case Value::Kind::String:
    case Value::Kind::Time: {
      const std::string s = PrintValue(v);
      if (f.verb == 'v' && f.sharp_v && v.kind() == Value::Kind::String) {
        Spec cut = f;
        // The width is held back for the outer Pad, so that blanks stand outside the quotes: "ab"
        // is four characters when quoted and gets two blanks at width 6.
        cut.width = -1;
        return Pad(Quote(Text(cut, s), false), f);
      }
      switch (f.verb) {
        case 'v':
        case 's':
          return Text(f, s);
        case 'q': {
          // The precision cuts the text (in characters) before it is quoted.
          Spec cut = f;
          cut.width = -1;
          return Pad(Quote(Text(cut, s), f.plus), f);
        }
        case 'x':
        case 'X':  // the precision counts bytes of the text
          return Hex(f, f.precision >= 0
                            ? std::string_view(s).substr(0, static_cast<size_t>(f.precision))
                            : s);
        default:
          return Bad(f, v);
      }
    }
    case Value::Kind::Missing:
    case Value::Kind::Nil:
      if (f.verb == 'v') return Pad("<nil>", f);
      return Bad(f, v);
    case Value::Kind::List:
    case Value::Kind::Record:
      return Compound(f, v);
  }
  return "";
}

// An item of a list or a field of a record: nothing prints as "<nil>".
std::string FormatItem(const Spec& f, const Value& v) {
  if (v.kind() == Value::Kind::Missing) return f.sharp_v ? "interface {}(nil)" : "<nil>";
  return FormatOne(f, v);
}

// A list or record: the verb, flags and width apply to each item.
std::string Compound(const Spec& f, const Value& v) {
  // The brackets themselves are not padded: "%03d" of the list 1, 2 gives [001 002]. Nested lists
  // come back here with the same Spec.
  const bool list = v.kind() == Value::Kind::List;
  const std::string_view separator = f.sharp_v ? ", " : " ";
  std::string out;
  if (f.sharp_v) out += list ? "[]interface {}" : v.TypeName();
  out += list && !f.sharp_v ? '[' : '{';
  if (list) {
    for (size_t i = 0; i < v.Items().size(); ++i) {
      if (i) out += separator;
      out += FormatItem(f, v.Items()[i]);
    }
  } else {
    for (size_t i = 0; i < v.RecordFields().size(); ++i) {
      if (i) out += separator;
      const auto& [name, field] = v.RecordFields()[i];
      if (f.plus_v || f.sharp_v) out += name + ":";
      out += FormatItem(f, field);
    }
  }
  out += list && !f.sharp_v ? ']' : '}';
  return out;
}

}  // namespace

// Reads a directive in the order flags, index, width, precision, index, verb. The position next
// carries over between directives, so "%[2]d %d" with 1, 2, 3 prints "2 3".
std::string Sprintf(std::string_view format, const std::vector<Value>& args) {
  std::string out;
  size_t next = 0;
  bool reordered = false;  // "%[2]d" picks arguments: no complaint about extra ones
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    Spec f;
    ++i;
    // A 0 is a flag just ahead of the width: "%05d" has the flag and width 5, while "%10d" stops
    // this loop at the 1.
    for (; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '-')
        f.minus = true, f.zero = false;
      else if (c == '+')
        f.plus = true;
      else if (c == '#')
        f.sharp = true;
      else if (c == '0')
        f.zero = !f.minus;
      else if (c == ' ')
        f.space = true;
      else
        break;
    }
    // A width or precision (-1 when absent): "*" takes it from the next
    // argument, a whole number within a million (a negative width pads on
    // the right), else it writes the mark `bad`; digits past a million end
    // the format.
    auto number = [&](int& into, bool precision) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        constexpr std::int64_t kMax = 1000000;
        // Starts out of range, so that an absent argument or one that is no integer ends in the
        // bad mark below.
        std::int64_t n = kMax + 1;
        if (next < args.size()) {
          const Value& a = args[next++];
          if (a.kind() == Value::Kind::Int) n = a.AsInt();
          if (a.kind() == Value::Kind::Uint && a.AsUint() <= kMax)
            n = static_cast<std::int64_t>(a.AsUint());
        }
        if (n < -kMax || n > kMax || (precision && n < 0)) {
          into = -1;
          out += precision ? "%!(BADPREC)" : "%!(BADWIDTH)";
        } else if (n < 0) {
          into = static_cast<int>(-n);
          f.minus = true, f.zero = false;
        } else {
          into = static_cast<int>(n);
        }
        return;
      }
      if (i >= format.size() || !std::isdigit(static_cast<unsigned char>(format[i]))) return;
      into = 0;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        // Tested before multiplying, which keeps the value far below the int limit. Moving i to
        // the end makes the directive finish as NOVERB.
        if (into > 1000000) {
          into = -1;
          i = format.size();
          return;
        }
        into = into * 10 + (format[i++] - '0');
      }
    };
    // A bad index does not stop the reading: the rest of the directive is consumed first, and then
    // one mark replaces it.
    bool good_index = true;
    // "[n]": the next argument is the n-th (from 1).
    auto index = [&] {
      if (i >= format.size() || format[i] != '[') return;
      reordered = true;
      const size_t close = format.find(']', i + 1);
      if (close == std::string_view::npos) {
        // Without a closing bracket just the "[" is skipped. In "%[2d" the 2 is then read as a
        // width and d as the verb, giving "%!d(BADINDEX)".
        good_index = false;
        ++i;
        return;
      }
      size_t n = 0;
      const std::string_view digits = format.substr(i + 1, close - i - 1);
      // At most seven digits, so n cannot overflow.
      bool ok = !digits.empty() && digits.size() < 8;
      for (char d : digits) {
        ok = ok && std::isdigit(static_cast<unsigned char>(d));
        if (ok) n = n * 10 + static_cast<size_t>(d - '0');
      }
      if (ok && n >= 1 && n <= args.size()) {
        next = n - 1;
      } else {
        good_index = false;
      }
      i = close + 1;
    };
    // An index may stand before a "*" and again before the verb: "%[2]*[1]d" with 7 and 4 takes
    // the width 4 from the second argument, then prints 7 after three blanks.
    index();
    number(f.width, false);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point without digits means precision 0, not an absent one.
      f.precision = 0;
      index();
      number(f.precision, true);
    }
    index();
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const size_t valid = common::Utf8Length(format, i);
    const size_t length = std::max<size_t>(1, valid);
    // A malformed byte is named by U+FFFD, so the marks stay valid UTF-8.
    f.name = valid == 0 ? std::string_view("\xEF\xBF\xBD") : format.substr(i, length);
    f.verb = length == 1 ? format[i] : 0;
    if (f.verb == 'v') {  // "%+v" asks for field names and "%#v" for Go syntax, not signs
      f.plus_v = f.plus, f.sharp_v = f.sharp;
      f.plus = f.sharp = false;
    }
    i += length - 1;
    // Consumes no argument, and flags or width given before it have no effect.
    if (f.verb == '%') {
      out += '%';
      continue;
    }
    if (!good_index) {
      out += fmt::format("%!{}(BADINDEX)", f.name);
      continue;
    }
    if (next >= args.size()) {
      out += fmt::format("%!{}(MISSING)", f.name);
      continue;
    }
    out += FormatOne(f, args[next++]);
  }
  // Arguments left over are listed with their types, unless some directive used an index, even a
  // bad one.
  if (!reordered && next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].IsNothing() ? "<nil>" : TypeName(args[k]) + "=" + PrintValue(args[k]);
    }
    out += ")";
  }
  return out;
}

std::string Sprint(const std::vector<Value>& args, bool line) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool text = args[i].kind() == Value::Kind::String;
    // Without line, a space goes just between two neighbours that are both not strings: 1, 2, "a",
    // 3 prints as "1 2a3".
    if (i > 0 && (line || (!text && args[i - 1].kind() != Value::Kind::String))) out += ' ';
    out += args[i].IsNothing() ? "<nil>" : PrintValue(args[i]);
  }
  if (line) out += '\n';
  return out;
}

}  // namespace tmpl
