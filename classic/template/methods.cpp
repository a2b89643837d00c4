// The methods templates may call on values: those of a time instant, and
// String on named integers (a month, a weekday).
#include <fmt/format.h>

#include "classic/template/node.h"

namespace tmpl {
namespace {

// Answers method calls that templates make on values, and names value types for messages.
// CallMethod picks the receiver: a time goes to TimeMethod, while a named integer answers only to
// String. Arity checks the argument count before any argument is read. Two outcomes travel back
// separately: `found` says whether the value has such a method, and the result holds its value or
// a failure. An unknown name can come back as an empty Value or as an error, so `found` has to be
// looked at first.
common::Status Arity(const std::vector<Value>& args, size_t n) {
  if (args.size() != n) {
    return common::Fail(fmt::format("wrong number of args: want {} got {}", n, args.size()));
  }
  return {};
}

common::Result<Value> TimeMethod(const common::Time& t, std::string_view name,
                                 const std::vector<Value>& args, bool& found) {
  found = true;
  const common::Civil c = common::ToCivil(t);
  using I = std::int64_t;
  if (name == "Format") {
    if (auto s = Arity(args, 1); !s) return common::Fail(s.error());
    if (args[0].kind() != Value::Kind::String) return common::Fail("layout is not a string");
    return Value(FormatTime(t, args[0].AsString()));
  }
  if (name == "Before" || name == "After" || name == "Equal") {
    if (auto s = Arity(args, 1); !s) return common::Fail(s.error());
    if (args[0].kind() != Value::Kind::Time) return common::Fail("argument is not a time");
    const common::Time& u = args[0].AsTime();
    return Value(name == "Before" ? t < u : name == "After" ? u < t : t == u);
  }
  // The methods from here on take no arguments. When some are given, `found` must still be right,
  // so the names are listed: Year with one argument is a known method called wrongly, Foo with one
  // argument is no method at all. A method added below belongs in this list too.
  if (auto s = Arity(args, 0); !s) {
    found = name == "Year" || name == "Month" || name == "Day" || name == "Hour" ||
            name == "Minute" || name == "Second" || name == "Nanosecond" || name == "YearDay" ||
            name == "Weekday" || name == "Unix" || name == "UnixMilli" || name == "IsZero" ||
            name == "UTC" || name == "String";
    return common::Fail(s.error());
  }
  if (name == "Year") return Value(I{c.year});
  // Carries both the number and its name, so the result can answer String in CallMethod.
  if (name == "Month") return Value::Named(c.month, MonthName(c.month));
  if (name == "Day") return Value(I{c.day});
  if (name == "Hour") return Value(I{c.hour});
  if (name == "Minute") return Value(I{c.minute});
  if (name == "Second") return Value(I{c.second});
  if (name == "Nanosecond") return Value(I{c.nanos});
  if (name == "Weekday") return Value::Named(c.weekday, DayName(c.weekday));
  if (name == "YearDay") return Value(I{YearDay(c)});
  if (name == "Unix") return Value(I{t.unix});
  // Whole milliseconds: 5 s and 250000000 ns give 5 * 1000 + 250 = 5250.
  if (name == "UnixMilli") return Value(I{t.unix * 1000 + t.nanos / 1000000});
  if (name == "IsZero") return Value(t.IsZero());
  if (name == "UTC") return Value(t.UTC());
  if (name == "String") return Value(PrintValue(Value(t)));
  found = false;
  return Value();
}

}  // namespace

common::Result<Value> CallMethod(const Value& v, std::string_view name,
                                 const std::vector<Value>& args, bool& found) {
  found = false;
  if (v.kind() == Value::Kind::Time) return TimeMethod(v.AsTime(), name, args, found);
  if (v.IntName() && name == "String") {
    found = true;
    if (auto s = Arity(args, 0); !s) return common::Fail(s.error());
    return Value(*v.IntName());
  }
  return Value();
}

std::string TypeOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
      return "<nil>";
    case Value::Kind::Nil:
    case Value::Kind::Record:
      return v.TypeName();
    case Value::Kind::Bool:
      return "bool";
    case Value::Kind::Int:
      return v.IntName() ? "named int" : "int";
    case Value::Kind::Uint:
      return "uint";
    case Value::Kind::Float:
      return "float64";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Time:
      return "time.Time";
    case Value::Kind::List:
      return "list";
  }
  // Reached only by a kind outside the cases above.
  return "";
}

}  // namespace tmpl
