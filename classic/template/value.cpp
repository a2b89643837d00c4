// Template values and the text they print as.
#include <fmt/format.h>

#include "classic/template/node.h"
#include "internal/common/json_writer.h"
#include "internal/common/text.h"

namespace tmpl {

struct Value::Shared {
  std::string text;  // String; type name of Nil and Record
  common::Time time;
  std::vector<Value> items;
  Fields fields;
};

namespace {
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

Value Value::List(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  auto s = std::make_shared<Shared>();
  s->items = std::move(items);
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
  return kind_ == Kind::List ? shared_->items : kNoItems;
}
const Value::Fields& Value::RecordFields() const {
  return kind_ == Kind::Record ? shared_->fields : kNoFields;
}
const std::string& Value::TypeName() const {
  return (kind_ == Kind::Record || kind_ == Kind::Nil) ? shared_->text : kEmpty;
}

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
      return float_ != 0;
    case Kind::String:
      return !shared_->text.empty();
    case Kind::List:
      return !shared_->items.empty();
    case Kind::Time:
    case Kind::Record:
      return true;
  }
  return false;
}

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

std::string PrintValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Nil:
      return "";
    case Value::Kind::Bool:
      return v.AsBool() ? "true" : "false";
    case Value::Kind::Int:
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
      std::string out = "[";
      for (size_t i = 0; i < v.Items().size(); ++i) {
        if (i) out += ' ';
        out += PrintValue(v.Items()[i]);
      }
      return out + "]";
    }
    case Value::Kind::Record: {
      std::string out = "{";
      for (size_t i = 0; i < v.RecordFields().size(); ++i) {
        if (i) out += ' ';
        out += PrintValue(v.RecordFields()[i].second);
      }
      return out + "}";
    }
  }
  return "";
}

namespace {

void WriteJs(common::JsonWriter& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Nil:
      w.Null();
      break;
    case Value::Kind::Bool:
      w.Bool(v.AsBool());
      break;
    case Value::Kind::Int:
      w.Int(v.AsInt());
      break;
    case Value::Kind::Uint:
      w.Uint(v.AsUint());
      break;
    case Value::Kind::Float:
      w.Float(v.AsFloat());
      break;
    case Value::Kind::String:
      w.String(v.AsString());
      break;
    case Value::Kind::Time:
      w.Time(v.AsTime());
      break;
    case Value::Kind::List:
      w.BeginArray();
      for (const auto& item : v.Items()) WriteJs(w, item);
      w.EndArray();
      break;
    case Value::Kind::Record:
      w.BeginObject();
      for (const auto& [key, field] : v.RecordFields()) {
        w.Key(key);
        WriteJs(w, field);
      }
      w.EndObject();
      break;
  }
}

}  // namespace

std::string JsValue(const Value& v) {
  common::JsonWriter w;
  WriteJs(w, v);
  auto out = std::move(w).Finish();
  // A value JSON cannot hold (NaN, Inf) becomes null rather than broken script.
  return out ? *out : "null";
}

}  // namespace tmpl
