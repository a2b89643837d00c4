// Template values and the text they print as.
#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "classic/template/node.h"
#include "internal/common/json_writer.h"
#include "internal/common/text.h"

namespace tmpl {

// Builds template values, answers questions about them and writes them out as plain text or as
// script text. Booleans and numbers sit in the Value itself, while everything else lives in a
// Shared block that copies of a Value point to and see as const. The factories fill a fresh block
// before handing it over, and the accessors check the kind before they touch it. A list either
// holds its items in place or has a source that fetches them on demand. PrintValue and JsValue
// walk nested lists and records by recursion, and both read a list through Items, so a source list
// is fetched whole there.
struct Value::Shared {
  // Also the printed name of a Named integer, whose kind stays Int.
  std::string text;  // String; type name of Nil and Record
  common::Time time;
  std::vector<Value> items;
  Fields fields;
  // Null for a list with its items in place; Items, Length, ItemsAt and EachItem choose their path
  // by this pointer alone.
  std::shared_ptr<const ListSource> source;  // a list read while the template runs
  // Mutable because Values hold the block as const, yet the first Items call has to fill the
  // cache. Copies of a Value share the flag and so fetch once between them.
  mutable std::once_flag fetchedAll;         // Items() of a source list
  mutable std::vector<Value> fetched;
};

// Items a range over a source list fetches at a time.
constexpr std::size_t kRangeStretch = 500;

namespace {
// The accessors return references, so a value of the wrong kind needs an object that outlives the
// call.
const std::string kEmpty;
const common::Time kZeroTime;
const std::vector<Value> kNoItems;
const Value::Fields kNoFields;
}  // namespace

Value::Value(std::string v) : kind_(Kind::String) {
  auto s = std::make_shared<Shared>();
  s->text = std::move(v);
  shared_ = std::move(s);
}

Value::Value(const common::Time& v) : kind_(Kind::Time) {
  auto s = std::make_shared<Shared>();
  s->time = v;
  shared_ = std::move(s);
}

Value Value::Nil(std::string type_name) {
  Value v;
  v.kind_ = Kind::Nil;
  auto s = std::make_shared<Shared>();
  s->text = std::move(type_name);
  v.shared_ = std::move(s);
  return v;
}

// Named(3, "March") still counts as 3 in Truth and ToNumber; only the text output uses the name.
Value Value::Named(std::int64_t v, std::string name) {
  Value out(v);
  auto s = std::make_shared<Shared>();
  s->text = std::move(name);
  out.shared_ = std::move(s);
  return out;
}

const std::string* Value::IntName() const {
  // A plain integer never gets a Shared block, so a set pointer on an Int marks a named one.
  return kind_ == Kind::Int && shared_ ? &shared_->text : nullptr;
}

Value Value::List(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  auto s = std::make_shared<Shared>();
  s->items = std::move(items);
  v.shared_ = std::move(s);
  return v;
}

Value Value::LazyList(std::shared_ptr<const ListSource> source) {
  Value v;
  v.kind_ = Kind::List;
  auto s = std::make_shared<Shared>();
  s->source = std::move(source);
  v.shared_ = std::move(s);
  return v;
}

Value Value::Record(std::string type_name, Fields fields) {
  Value v;
  v.kind_ = Kind::Record;
  auto s = std::make_shared<Shared>();
  s->text = std::move(type_name);
  s->fields = std::move(fields);
  v.shared_ = std::move(s);
  return v;
}

const std::string& Value::AsString() const {
  return kind_ == Kind::String ? shared_->text : kEmpty;
}
const common::Time& Value::AsTime() const {
  return kind_ == Kind::Time ? shared_->time : kZeroTime;
}
const std::vector<Value>& Value::Items() const {
  if (kind_ != Kind::List) return kNoItems;
  if (!shared_->source) return shared_->items;
  // Concurrent first callers wait here until one of them has filled the cache. A failed Fetch uses
  // up the flag too, so later calls return the empty list without asking the source again.
  std::call_once(shared_->fetchedAll, [this] {
    if (auto all = shared_->source->Fetch(0, Length())) shared_->fetched = std::move(*all);
  });
  return shared_->fetched;
}

std::size_t Value::Length() const {
  if (kind_ != Kind::List) return 0;
  // Asks the source anew on each call, so the result need not match the number of items cached by
  // Items.
  return shared_->source ? shared_->source->Size() : shared_->items.size();
}

common::Result<std::vector<Value>> Value::ItemsAt(std::size_t from, std::size_t count) const {
  // A source list bypasses the cache of Items, and a failure reaches the caller instead of turning
  // into an empty list.
  if (kind_ == Kind::List && shared_->source) return shared_->source->Fetch(from, count);
  const std::vector<Value>& all = Items();
  // Clamping `from` first keeps the subtraction below from wrapping. With 5 items, from 7 and
  // count 3 become 5 and 0, an empty result; from 3 and count 10 become 3 and 2.
  from = std::min(from, all.size());
  count = std::min(count, all.size() - from);
  const auto first = all.begin() + static_cast<std::ptrdiff_t>(from);
  return std::vector<Value>(first, first + static_cast<std::ptrdiff_t>(count));
}

common::Status Value::EachItem(const std::function<bool(std::size_t, const Value&)>& each) const {
  if (kind_ != Kind::List || !shared_->source) {
    const std::vector<Value>& all = Items();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!each(i, all[i])) break;
    }
    return {};
  }
  // Counts delivered items and not offsets in the source. If the first stretch of 500 brings only
  // 498 items, the next one starts at offset 500 but its first item gets position 498.
  std::size_t position = 0;
  for (std::size_t from = 0; from < Length(); from += kRangeStretch) {
    auto stretch = shared_->source->Fetch(from, kRangeStretch);
    if (!stretch) return common::Fail(stretch.error());
    for (const Value& item : *stretch) {
      // Has to return, since a break would leave just the inner loop and fetch the next stretch.
      if (!each(position++, item)) return {};
    }
  }
  return {};
}
const Value::Fields& Value::RecordFields() const {
  return kind_ == Kind::Record ? shared_->fields : kNoFields;
}
const std::string& Value::TypeName() const {
  return (kind_ == Kind::Record || kind_ == Kind::Nil) ? shared_->text : kEmpty;
}

// Searches in field order, so the first of two equal names wins. The pointer leads into the Shared
// block and holds only while some copy of this Value lives.
const Value* Value::Field(std::string_view name) const {
  for (const auto& [key, value] : RecordFields()) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool Value::Truth() const {
  switch (kind_) {
    case Kind::Missing:
    case Kind::Nil:
      return false;
    case Kind::Bool:
    case Kind::Int:
      return int_ != 0;
    case Kind::Uint:
      return uint_ != 0;
    case Kind::Float:
      // NaN differs from 0 and therefore counts as true.
      return float_ != 0;
    case Kind::String:
      return !shared_->text.empty();
    case Kind::List:
      return Length() != 0;
    case Kind::Time:
    case Kind::Record:
      // Holds even for a record without fields and for a default time.
      return true;
  }
  return false;
}

// Leaves `out` untouched when it returns false, as it does for booleans and text. Integers beyond
// 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
bool Value::ToNumber(double& out) const {
  switch (kind_) {
    case Kind::Int:
      out = static_cast<double>(int_);
      return true;
    case Kind::Uint:
      out = static_cast<double>(uint_);
      return true;
    case Kind::Float:
      out = float_;
      return true;
    default:
      return false;
  }
}

namespace {

// An item of a list or a field of a record: nothing prints as "<nil>" there.
std::string PrintItem(const Value& v) {
  return v.kind() == Value::Kind::Missing ? "<nil>" : PrintValue(v);
}

}  // namespace

std::string PrintValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
      return "";
    case Value::Kind::Nil:
      return "<nil>";
    case Value::Kind::Bool:
      return v.AsBool() ? "true" : "false";
    case Value::Kind::Int:
      if (const std::string* name = v.IntName()) return *name;
      return std::to_string(v.AsInt());
    case Value::Kind::Uint:
      return std::to_string(v.AsUint());
    case Value::Kind::Float: {
      const double f = v.AsFloat();
      if (std::isnan(f)) return "NaN";
      if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
      return common::FormatFloatG(f);
    }
    case Value::Kind::String:
      return v.AsString();
    case Value::Kind::Time:
      return FormatTime(v.AsTime(), "2006-01-02 15:04:05.999999999 -0700 MST");
    case Value::Kind::List: {
      // The items 1, 2 and a Missing one print as "[1 2 <nil>]".
      std::string out = "[";
      for (size_t i = 0; i < v.Items().size(); ++i) {
        if (i) out += ' ';
        out += PrintItem(v.Items()[i]);
      }
      return out + "]";
    }
    case Value::Kind::Record: {
      // Prints field values without their names: ID 7 and Name "x" give "{7 x}".
      std::string out = "{";
      for (size_t i = 0; i < v.RecordFields().size(); ++i) {
        if (i) out += ' ';
        out += PrintItem(v.RecordFields()[i].second);
      }
      return out + "}";
    }
  }
  return "";
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// A JSON string safe inside HTML: <, >, & and the line separators escaped,
// every other control character as \u00XX, invalid UTF-8 as U+FFFD.
void AppendJsString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u == '"' || u == '\\') {
      out += '\\';
      out += s[i];
    } else if (u == '\n') {
      out += "\\n";
    } else if (u == '\r') {
      out += "\\r";
    } else if (u == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == '<' || u == '>' || u == '&') {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else if (u < 0x80) {
      out += s[i];
    } else {
      const size_t n = common::Utf8Length(s, i);
      if (n == 0) {
        out += "\\ufffd";
        continue;
      }
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9; masking the lowest bit matches both. Older
      // JavaScript engines take them as line ends inside a string literal.
      if (n == 3 && u == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
        out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      } else {
        out.append(s.substr(i, n));
      }
      // The loop's own ++i steps over the last byte of the sequence.
      i += n - 1;
    }
  }
  out += '"';
}

// False when the value holds a number JSON cannot write (NaN, Inf).
bool AppendJs(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Nil:
      out += "null";
      return true;
    case Value::Kind::Bool:
      out += v.AsBool() ? "true" : "false";
      return true;
    case Value::Kind::Int:
      if (const std::string* name = v.IntName()) {
        AppendJsString(out, *name);  // a month or weekday as its name
        return true;
      }
      out += std::to_string(v.AsInt());
      return true;
    case Value::Kind::Uint:
      out += std::to_string(v.AsUint());
      return true;
    case Value::Kind::Float:
      if (!std::isfinite(v.AsFloat())) return false;
      out += common::FormatFloatJSON(v.AsFloat());
      return true;
    case Value::Kind::String:
      AppendJsString(out, v.AsString());
      return true;
    case Value::Kind::Time:
      AppendJsString(out, common::FormatRFC3339(v.AsTime()));
      return true;
    case Value::Kind::List:
      out += '[';
      for (size_t i = 0; i < v.Items().size(); ++i) {
        if (i) out += ',';
        // Stops with `out` half written, so a caller must discard the text on false.
        if (!AppendJs(out, v.Items()[i])) return false;
      }
      out += ']';
      return true;
    case Value::Kind::Record:
      out += '{';
      for (size_t i = 0; i < v.RecordFields().size(); ++i) {
        if (i) out += ',';
        AppendJsString(out, v.RecordFields()[i].first);
        out += ':';
        if (!AppendJs(out, v.RecordFields()[i].second)) return false;
      }
      out += '}';
      return true;
  }
  return true;
}

}  // namespace

// The number 5 becomes " 5 " and the text x becomes "x" in quotes without spaces. One NaN deep
// inside a list or record turns the whole value into null, since the partial text is thrown away.
std::string JsValue(const Value& v) {
  std::string out;
  // A value JSON cannot hold (NaN, Inf) becomes null rather than broken script.
  if (!AppendJs(out, v)) out = "null";
  // Spaces keep a number or keyword from merging with the code around it.
  if (out[0] != '"' && out[0] != '[' && out[0] != '{') out = " " + out + " ";
  return out;
}

}  // namespace tmpl
