// Data and helper functions of the differential cases.
#include "tests/template_diff/case_data.h"

#include <cstdint>
#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

using tmpl::Value;
using Json = nlohmann::ordered_json;

// "2024-03-05T14:07:09.5+02:00" or "...Z".
common::Time ParseTime(const std::string& s) {
  // Every part starts at zero, so whatever sscanf does not reach in a shorter text stays 0.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &se);
  // The text up to the seconds, as in "2024-03-05T14:07:09", is 19 characters long, so index 19
  // holds the point of a fraction, the sign of an offset, the Z, or nothing.
  size_t i = 19;
  std::int32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    std::string frac;
    for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) frac += s[i];
    // Nine digits make nanoseconds: "5" becomes "500000000", and digits after the ninth are cut
    // off.
    frac.resize(9, '0');
    nanos = std::stoi(frac);
  }
  std::int32_t offset = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // With i on the sign of "+02:00", the hours are at i + 1 and the minutes at i + 4, past the
    // colon: 2 * 3600 + 0 = 7200 seconds. A "Z" skips this and keeps offset 0.
    offset = (std::stoi(s.substr(i + 1, 2)) * 3600 + std::stoi(s.substr(i + 4, 2)) * 60) *
             (s[i] == '-' ? -1 : 1);
  }
  // The civil fields are local to the offset.
  common::Time t = common::FromCivil(y, mo, d, h, mi, se, nanos, 0);
  // FromCivil got offset 0 and so read the local fields as UTC. Taking the offset away gives the
  // real instant: 14:07:09 at +02:00 is 12:07:09 UTC.
  t.unix -= offset;
  t.offset = offset;
  return t;
}

// A JSON value as the template value the annotation asks for ("Name:kind":
// uint, int64, float, time, "*Type" for a reference, "[]kind" for items).
Value ToValue(const Json& j, const std::string& kind) {
  if (j.is_null()) return kind.rfind('*', 0) == 0 ? Value::Nil(kind.substr(1)) : Value();
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_string()) {
    if (kind == "time") return Value(ParseTime(j.get<std::string>()));
    return Value(j.get<std::string>());
  }
  if (j.is_number()) {
    if (kind == "float" || j.is_number_float()) return Value(j.get<double>());
    // The reference reads the digits into the kind; a number out of its
    // range leaves it 0.
    if (kind == "uint" || kind == "uint8") {
      const std::uint64_t max = kind == "uint8" ? 255 : UINT64_MAX;
      const bool fits = j.is_number_unsigned() && j.get<std::uint64_t>() <= max;
      return Value(fits ? j.get<std::uint64_t>() : std::uint64_t{0});
    }
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > INT64_MAX) return Value(std::int64_t{0});
    return Value(j.get<std::int64_t>());
  }
  if (j.is_array()) {
    const std::string elem = kind.rfind("[]", 0) == 0 ? kind.substr(2) : "";
    std::vector<Value> items;
    for (const auto& item : j) items.push_back(ToValue(item, elem));
    return Value::List(std::move(items));
  }
  Value::Fields fields;
  for (const auto& [key, value] : j.items()) {
    const size_t colon = key.find(':');
    fields.emplace_back(key.substr(0, colon),
                        ToValue(value, colon == std::string::npos ? "" : key.substr(colon + 1)));
  }
  const std::string type = kind.rfind('*', 0) == 0 && kind.size() > 1 ? kind.substr(1) : "struct";
  return Value::Record(type, std::move(fields));
}

// The Value returned on success is only a placeholder: callers test for failure and then use their
// own arguments.
common::Result<Value> Arg(const std::vector<Value>& args, size_t n) {
  if (args.size() != n) return common::Fail(fmt::format("want {} args got {}", n, args.size()));
  return Value();
}

// The reference's functions take float64 and string arguments: an integer
// is refused, as the reference refuses one from data or from a pipeline.
// (It turns an integer literal argument into a float; the cases write
// floats there.)
common::Result<Value> Typed(const std::vector<Value>& args, std::string_view kinds) {
  if (auto s = Arg(args, kinds.size()); !s) return s;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const bool number = args[i].kind() == Value::Kind::Float;
    const bool text = args[i].kind() == Value::Kind::String;
    if (kinds[i] == 'f' ? !number : !text) return common::Fail("wrong type of argument");
  }
  return Value();
}

double Num(const Value& v) {
  double d = 0;
  v.ToNumber(d);
  return d;
}

}  // namespace

// The functions the reference program gives every case, alike.
tmpl::FuncMap CaseFuncs() {
  using Args = std::vector<Value>;
  // The inner function outlives this call, so it holds its own copy of digits.
  auto price = [](int digits) {
    return [digits](const Args& a) -> common::Result<Value> {
      if (auto s = Typed(a, "fs"); !s) return s;
      // The inner {} takes its precision from digits: 1.5 with "EUR" and 2 digits gives "1.50
      // EUR". An empty second argument leaves a blank at the end, which the loop removes.
      std::string out = fmt::format("{:.{}f} {}", Num(a[0]), digits, a[1].AsString());
      while (!out.empty() && out.back() == ' ') out.pop_back();
      return Value(out);
    };
  };
  auto arith = [](double (*op)(double, double)) {
    return [op](const Args& a) -> common::Result<Value> {
      if (auto s = Typed(a, "ff"); !s) return s;
      return Value(op(Num(a[0]), Num(a[1])));
    };
  };
  return {
      {"FormatPrice", price(2)},
      {"FormatPricePerL", price(3)},
      {"GetCurrencySymbol",
       [](const Args& a) -> common::Result<Value> {
         if (auto s = Typed(a, "s"); !s) return s;
         return Value("[" + a[0].AsString() + "]");
       }},
      {"mul", arith([](double x, double y) { return x * y; })},
      {"div", arith([](double x, double y) { return y == 0 ? 0.0 : x / y; })},
      {"add", arith([](double x, double y) { return x + y; })},
      {"sub", arith([](double x, double y) { return x - y; })},
      {"echo",
       [](const Args& a) -> common::Result<Value> {
         // Only the count is checked, as a value of any kind may pass through.
         if (auto s = Arg(a, 1); !s) return s;
         return a[0];
       }},
      {"fail", [](const Args&) -> common::Result<Value> { return common::Fail("fail called"); }},
      {"upper",
       [](const Args& a) -> common::Result<Value> {
         if (auto s = Typed(a, "s"); !s) return s;
         std::string out = a[0].AsString();
         for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return Value(out);
       }},
  };
}

Value CaseData(const std::string& json) {
  return ToValue(Json::parse(json), "");
}
