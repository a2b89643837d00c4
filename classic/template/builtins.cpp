// The built-in functions every template may call.
#include <cmath>

#include <fmt/format.h>

#include "classic/template/node.h"

namespace tmpl {
namespace {

using Args = std::vector<Value>;

bool IsNumber(const Value& v) {
  double d;
  return v.ToNumber(d);
}

// -1, 0 or 1; an error when the two values cannot be compared.
common::Result<int> Compare(const Value& a, const Value& b, bool ordered) {
  if (IsNumber(a) && IsNumber(b)) {
    // Integers compare exactly; a float on either side compares as float.
    if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int) {
      return a.AsInt() < b.AsInt() ? -1 : a.AsInt() > b.AsInt();
    }
    if (a.kind() == Value::Kind::Uint && b.kind() == Value::Kind::Uint) {
      return a.AsUint() < b.AsUint() ? -1 : a.AsUint() > b.AsUint();
    }
    double x = 0, y = 0;
    a.ToNumber(x);
    b.ToNumber(y);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.kind() == Value::Kind::String && b.kind() == Value::Kind::String) {
    const int c = a.AsString().compare(b.AsString());
    return c < 0 ? -1 : c > 0;
  }
  if (a.kind() == Value::Kind::Time && b.kind() == Value::Kind::Time) {
    return a.AsTime() < b.AsTime() ? -1 : a.AsTime() == b.AsTime() ? 0 : 1;
  }
  if (!ordered && a.kind() == Value::Kind::Bool && b.kind() == Value::Kind::Bool) {
    return a.AsBool() == b.AsBool() ? 0 : 1;
  }
  if (!ordered && a.IsNothing() && b.IsNothing()) return 0;
  if (!ordered && (a.IsNothing() || b.IsNothing())) return 1;
  return common::Fail(ordered ? "invalid type for comparison"
                              : "incompatible types for comparison");
}

common::Result<Value> Eq(const Args& args) {
  if (args.size() < 2) return common::Fail("missing argument for comparison");
  for (size_t i = 1; i < args.size(); ++i) {
    auto c = Compare(args[0], args[i], false);
    if (!c) return common::Fail(c.error());
    if (*c == 0) return Value(true);
  }
  return Value(false);
}

template <typename Pred>
Func Ordered(Pred pred, bool ordered = true) {
  return [pred, ordered](const Args& args) -> common::Result<Value> {
    if (args.size() != 2) {
      return common::Fail(fmt::format("wrong number of args: want 2 got {}", args.size()));
    }
    auto c = Compare(args[0], args[1], ordered);
    if (!c) return common::Fail(c.error());
    return Value(pred(*c));
  };
}

common::Result<Value> Not(const Args& args) {
  if (args.size() != 1)
    return common::Fail(fmt::format("wrong number of args: want 1 got {}", args.size()));
  return Value(!args[0].Truth());
}

common::Result<Value> Len(const Args& args) {
  if (args.size() != 1)
    return common::Fail(fmt::format("wrong number of args: want 1 got {}", args.size()));
  const Value& v = args[0];
  if (v.kind() == Value::Kind::String) return Value(static_cast<std::int64_t>(v.AsString().size()));
  if (v.kind() == Value::Kind::List) return Value(static_cast<std::int64_t>(v.Items().size()));
  return common::Fail("len of this type is not defined");
}

common::Result<Value> FormatTimeFunc(const Args& args) {
  if (args.size() != 2)
    return common::Fail(fmt::format("wrong number of args: want 2 got {}", args.size()));
  if (args[0].kind() != Value::Kind::Time) return common::Fail("first argument is not a time");
  if (args[1].kind() != Value::Kind::String) return common::Fail("layout is not a text");
  return Value(FormatTime(args[0].AsTime(), args[1].AsString()));
}

// and/or are evaluated lazily by the executor; these entries only name them.
common::Result<Value> Unreachable(const Args&) {
  return common::Fail("not callable");
}

}  // namespace

const FuncMap& Builtins() {
  static const FuncMap funcs = {
      {"and", Unreachable},
      {"or", Unreachable},
      {"not", Not},
      {"len", Len},
      {"eq", Eq},
      {"ne", Ordered([](int c) { return c != 0; }, false)},
      {"lt", Ordered([](int c) { return c < 0; })},
      {"le", Ordered([](int c) { return c <= 0; })},
      {"gt", Ordered([](int c) { return c > 0; })},
      {"ge", Ordered([](int c) { return c >= 0; })},
      {"formatTime", FormatTimeFunc},
  };
  return funcs;
}

bool IsBuiltin(std::string_view name) {
  return Builtins().find(name) != Builtins().end();
}

}  // namespace tmpl
