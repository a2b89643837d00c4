// The built-in functions every template may call.
#include <cmath>

#include <fmt/format.h>

#include "classic/template/node.h"
#include "classic/template/utf8.h"
#include "internal/common/json_writer.h"
#include "internal/common/text.h"

namespace tmpl {
namespace {

using Args = std::vector<Value>;

bool IsInteger(const Value& v) {
  return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Uint;
}

// Whether a list, which has no equality, is in `v` or its fields.
bool HoldsList(const Value& v) {
  // The search goes down through nested records, so a list several levels deep is found before any
  // field is compared.
  if (v.kind() == Value::Kind::List) return true;
  for (const auto& field : v.RecordFields()) {
    if (HoldsList(field.second)) return true;
  }
  return false;
}

// Declared ahead because SameField and Equal call each other for nested records.
common::Result<bool> Equal(const Value& a, const Value& b);

// The equality of two fields: of one kind and equal.
common::Result<bool> SameField(const Value& a, const Value& b) {
  // Stricter than Compare: an Int 1 and a Uint 1 are equal as arguments of eq but different as
  // fields of two records. Differing kinds give false here, not an error.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Nil:
      return true;
    case Value::Kind::Bool:
      return a.AsBool() == b.AsBool();
    case Value::Kind::Int:
      return a.AsInt() == b.AsInt();
    case Value::Kind::Uint:
      return a.AsUint() == b.AsUint();
    case Value::Kind::Float:
      return a.AsFloat() == b.AsFloat();
    case Value::Kind::String:
      return a.AsString() == b.AsString();
    default:
      return Equal(a, b);
  }
}

// Equality beyond numbers, texts and booleans: nothing (no value, an absent
// record) equals only nothing and differs from any value; times are equal at
// the same instant and offset; records of one type by their fields. Lists,
// and records holding them, have no equality.
common::Result<bool> Equal(const Value& a, const Value& b) {
  using K = Value::Kind;
  // The order of these tests decides between an answer and an error. A missing value against a
  // list is false, because that test comes before the list test, while Nil against a list is an
  // error.
  if (a.IsNothing() && b.IsNothing()) return true;
  if (a.kind() == K::Missing || b.kind() == K::Missing) return false;
  if (HoldsList(a) || HoldsList(b)) return common::Fail("non-comparable type");
  auto composite = [](const Value& v) {
    return v.kind() == K::Nil || v.kind() == K::Record || v.kind() == K::Time;
  };
  // Mixed scalar kinds end here, such as an integer against a text: an error, so that a mistaken
  // comparison in a template shows up instead of being quietly false.
  if (!composite(a) || !composite(b)) return common::Fail("incompatible types for comparison");
  if ((a.kind() == K::Nil && b.kind() == K::Time) || (a.kind() == K::Time && b.kind() == K::Nil)) {
    return common::Fail("incompatible types for comparison");
  }
  // What is left of mixed kinds is a record against Nil or against a time, and those simply
  // differ.
  if (a.kind() != b.kind()) return false;
  if (a.kind() == K::Time)
    return a.AsTime() == b.AsTime() && a.AsTime().offset == b.AsTime().offset;
  const auto& x = a.RecordFields();
  const auto& y = b.RecordFields();
  // The fields are then compared by position, so the sizes must agree before the loop indexes
  // both.
  if (a.TypeName() != b.TypeName() || x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i].first != y[i].first) return false;
    auto same = SameField(x[i].second, y[i].second);
    // Hands on either an error or a plain false, whichever ended the comparison first.
    if (!same || !*same) return same;
  }
  return true;
}

// -1, 0 or 1; an error when the two values cannot be compared. Integers of
// either sign compare exactly; floats only with floats, texts with texts.
common::Result<int> Compare(const Value& a, const Value& b, bool ordered) {
  if (IsInteger(a) && IsInteger(b)) {
    // Signs are settled before any cast. Int -1 against the largest Uint gives `an` true and `bn`
    // false, so -1; cast to unsigned first, the two would look equal.
    const bool an = a.kind() == Value::Kind::Int && a.AsInt() < 0;
    const bool bn = b.kind() == Value::Kind::Int && b.AsInt() < 0;
    if (an != bn) return an ? -1 : 1;
    // Both are negative here, hence both Int. The last operand is a bool that becomes 1 or 0.
    if (an) return a.AsInt() < b.AsInt() ? -1 : a.AsInt() > b.AsInt();
    // Neither is negative now, so the cast to unsigned keeps the value and an Int can be compared
    // with a Uint beyond the Int range.
    const std::uint64_t x =
        a.kind() == Value::Kind::Int ? static_cast<std::uint64_t>(a.AsInt()) : a.AsUint();
    const std::uint64_t y =
        b.kind() == Value::Kind::Int ? static_cast<std::uint64_t>(b.AsInt()) : b.AsUint();
    return x < y ? -1 : x > y;
  }
  if (a.kind() == Value::Kind::Float && b.kind() == Value::Kind::Float) {
    return a.AsFloat() < b.AsFloat() ? -1 : a.AsFloat() > b.AsFloat() ? 1 : 0;
  }
  if (a.kind() == Value::Kind::String && b.kind() == Value::Kind::String) {
    // The order is that of the bytes, without regard to language: "Z" comes before "a".
    const int c = a.AsString().compare(b.AsString());
    return c < 0 ? -1 : c > 0;
  }
  // Past this point there is only equal or different: the 1 returned below says "not equal" and
  // gives no order, so lt, le, gt and ge must stop here.
  if (ordered) return common::Fail("invalid type for comparison");
  if (a.kind() == Value::Kind::Bool && b.kind() == Value::Kind::Bool) {
    return a.AsBool() == b.AsBool() ? 0 : 1;
  }
  auto equal = Equal(a, b);
  if (!equal) return common::Fail(equal.error());
  return *equal ? 0 : 1;
}

// Compares the first argument with each of the others and stops at the first match. `eq 1 1 "x"`
// is true without looking at the text, while `eq 1 "x" 1` fails on the text before reaching the
// match.
common::Result<Value> Eq(const Args& args) {
  if (args.size() < 2) return common::Fail("missing argument for comparison");
  for (size_t i = 1; i < args.size(); ++i) {
    auto c = Compare(args[0], args[i], false);
    if (!c) return common::Fail(c.error());
    if (*c == 0) return Value(true);
  }
  return Value(false);
}

// Makes a two-argument comparison from a test on Compare's -1, 0 or 1. With `ordered` false,
// booleans, records and times are accepted as well, which suits only tests for equal or different.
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
  // Counts bytes, not characters: "é" in UTF-8 has length 2.
  if (v.kind() == Value::Kind::String) return Value(static_cast<std::int64_t>(v.AsString().size()));
  if (v.kind() == Value::Kind::List) return Value(static_cast<std::int64_t>(v.Length()));
  return common::Fail("len of this type is not defined");
}

common::Result<Value> Printf(const Args& args) {
  if (args.empty() || args[0].kind() != Value::Kind::String) {
    return common::Fail("the format is not a string");
  }
  // The check above guarantees a first argument, so begin() + 1 is at most end(); a format alone
  // passes an empty list.
  return Value(Sprintf(args[0].AsString(), Args(args.begin() + 1, args.end())));
}

common::Result<Value> Print(const Args& args) {
  return Value(Sprint(args, false));
}

common::Result<Value> Println(const Args& args) {
  return Value(Sprint(args, true));
}

// Checks one position against `size`. For size 3, index 3 is refused when reading an item but
// allowed with `slice`, where it marks the end of the range or an empty rest. Unsigned values
// above 2^31 are refused before the conversion to a signed number.
common::Result<std::int64_t> IndexArg(const Value& v, size_t size, bool slice) {
  std::int64_t i = 0;
  if (v.kind() == Value::Kind::Int) {
    i = v.AsInt();
  } else if (v.kind() == Value::Kind::Uint && v.AsUint() <= 1u << 31) {
    i = static_cast<std::int64_t>(v.AsUint());
  } else {
    return common::Fail("cannot index slice/array with a value that is not an integer");
  }
  if (i < 0 || static_cast<size_t>(i) > size || (!slice && static_cast<size_t>(i) == size)) {
    return common::Fail(fmt::format("index out of range: {}", i));
  }
  return i;
}

// Each further argument indexes the result of the one before, so `index x 1 2` takes item 1 of x
// and then item 2 of that. With no index the value itself comes back.
common::Result<Value> Index(const Args& args) {
  if (args.empty()) return common::Fail("wrong number of args for index: want at least 1 got 0");
  Value v = args[0];
  for (size_t k = 1; k < args.size(); ++k) {
    if (v.kind() == Value::Kind::List) {
      auto i = IndexArg(args[k], v.Length(), false);
      if (!i) return common::Fail(i.error());
      // Asks for a single item, so a list that reads its items on demand need not load the rest.
      auto item = v.ItemsAt(static_cast<size_t>(*i), 1);
      if (!item) return common::Fail(item.error());
      // A list read on demand can yield less than its length promises, for example when a stop was
      // deleted after its id was listed; front() needs this check.
      if (item->empty()) return common::Fail(fmt::format("index out of range: {}", *i));
      v = Value(item->front());
    } else if (v.kind() == Value::Kind::String) {
      auto i = IndexArg(args[k], v.AsString().size(), false);
      if (!i) return common::Fail(i.error());
      // An indexed text gives a byte as a number. The cast to unsigned char keeps bytes from 0x80
      // up positive: 0xC3 becomes 195.
      v = Value(static_cast<std::uint64_t>(
          static_cast<unsigned char>(v.AsString()[static_cast<size_t>(*i)])));
    } else if (v.IsNothing()) {
      return common::Fail("index of untyped nil");
    } else {
      return common::Fail(fmt::format("can't index item of type {}", TypeOf(v)));
    }
  }
  return v;
}

common::Result<Value> Slice(const Args& args) {
  if (args.empty()) return common::Fail("wrong number of args for slice: want at least 1 got 0");
  const Value& v = args[0];
  const bool text = v.kind() == Value::Kind::String;
  if (!text && v.kind() != Value::Kind::List) {
    return common::Fail(fmt::format("can't slice item of type {}", TypeOf(v)));
  }
  // The count includes the sliced value itself, so a list takes up to three bounds and a text up
  // to two.
  if (args.size() > 4 || (text && args.size() > 3)) return common::Fail("too many slice indexes");
  const size_t size = text ? v.AsString().size() : v.Length();
  // Bounds not given keep these defaults: start 0, end and capacity limit at the size. `slice
  // "abcdef" 1 3` sets 1 and 3 and yields "bc". A third bound is only checked against the end and
  // does not change the items returned.
  std::int64_t bounds[3] = {0, static_cast<std::int64_t>(size), static_cast<std::int64_t>(size)};
  for (size_t k = 1; k < args.size(); ++k) {
    auto i = IndexArg(args[k], size, true);
    if (!i) return common::Fail(i.error());
    bounds[k - 1] = *i;
  }
  if (bounds[0] > bounds[1] || bounds[1] > bounds[2]) {
    return common::Fail(fmt::format("invalid slice index: {} > {}", bounds[0], bounds[1]));
  }
  const auto from = static_cast<size_t>(bounds[0]), to = static_cast<size_t>(bounds[1]);
  if (text) return Value(v.AsString().substr(from, to - from));
  auto items = v.ItemsAt(from, to - from);
  if (!items) return common::Fail(items.error());
  return Value::List(std::move(*items));
}

// The arguments as one text, as print joins them (a lone text as it is).
std::string Joined(const Args& args) {
  // A lone text skips Sprint and is returned unchanged.
  if (args.size() == 1 && args[0].kind() == Value::Kind::String) return args[0].AsString();
  return Sprint(args, false);
}

common::Result<Value> JoinArgs(const Args& args) {
  return Value(Joined(args));
}

// Only the five markup characters (and NUL) become references.
common::Result<Value> Html(const Args& args) {
  return Value(HtmlEscape(Joined(args), false));
}

// Characters beyond ASCII that print nothing visible: controls, format
// characters, separators and spaces (but the plain space), private use and
// non-characters. Code points no Unicode version assigns yet are not told.
bool IsInvisible(long cp) {
  static constexpr std::pair<long, long> kRanges[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},
      {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
      {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF}};
  // Catches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE, and so is 0x1FFFE
  // & 0xFFFE.
  if ((cp & 0xFFFE) == 0xFFFE) return true;
  for (const auto& [from, to] : kRanges) {
    if (cp >= from && cp <= to) return true;
  }
  return false;
}

common::Result<Value> Js(const Args& args) {
  std::string out;
  const std::string text = Joined(args);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for controls
    // below, so the tests use the unsigned value.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      size_t next = i;
      // Decoding is tried only where a valid sequence starts; otherwise -1 skips the escape. Bytes
      // not escaped here go on to the switch, whose default copies them as they are.
      const long cp = common::Utf8Length(text, i) != 0 ? DecodeUtf8(text, next) : -1;
      if (cp >= 0 && IsInvisible(cp)) {
        out += fmt::format("\\u{:04X}", cp);
        // DecodeUtf8 moves `next` past the character and the loop adds one. For U+2028 at i = 5,
        // three bytes long, next is 8, i becomes 7 and the loop goes on at 8.
        i = next - 1;
        continue;
      }
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      // Written as an escape so that a closing script tag inside the text cannot end the element
      // around it.
      case '<':
        out += "\\u003C";
        break;
      case '>':
        out += "\\u003E";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '=':
        out += "\\u003D";
        break;
      default:
        if (u < 0x20) {
          out += fmt::format("\\u{:04X}", u);
        } else {
          out += c;
        }
    }
  }
  return Value(out);
}

common::Result<Value> UrlQuery(const Args& args) {
  return Value(common::QueryEscape(Joined(args)));
}

common::Result<Value> CallFunc(const Args& args) {
  if (args.empty()) return common::Fail("wrong number of args for call: want at least 1 got 0");
  // Both paths are errors: the name is known to templates, but no argument is accepted as a
  // function.
  return common::Fail(fmt::format("non-function of type {}", TypeOf(args[0])));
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

// Built on first use and then shared by reference. `ne` passes false to Ordered so that it accepts
// the same kinds as `eq`; the four order tests keep the default and take only integers, floats and
// texts.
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
      {"printf", Printf},
      {"print", Print},
      {"println", Println},
      {"index", Index},
      {"slice", Slice},
      {"html", Html},
      {"js", Js},
      {"urlquery", UrlQuery},
      {"call", CallFunc},
      {std::string(kJoinArgs), JoinArgs},
  };
  return funcs;
}

// Tells whether a name is in the table, not whether its entry can be called: "and" and "or" count
// as well.
bool IsBuiltin(std::string_view name) {
  return Builtins().find(name) != Builtins().end();
}

}  // namespace tmpl
