// The HTML template engine of the page files of pumpwise-classic: the
// language of Go's html/template (as of Go 1.19), our own implementation.
//
// Syntax: text with actions in {{ }} ("{{- " and " -}}" trim the white space
// beside them, {{/* */}} is a comment, and may hold "}}"):
//   {{.Stats.TotalStops}}  {{$}}  {{$s.Liters}}  {{"text"}}  {{`raw`}}  {{'a'}}
//   {{42}} {{0x10}} {{0o17}} {{0b1}} {{1_000}} {{1.5}} {{1e3}} {{true}} {{nil}}
//   {{FormatPrice .TotalPrice .Currency}}  {{len .Stops | not}}  {{(div 10 4)}}
//   {{.Date.Format "2006-01-02"}}  {{.Date.Year}}  (methods of time instants)
//   {{if p}} .. {{else if p}} .. {{else}} .. {{end}}
//   {{range p}} .. {{break}} .. {{continue}} .. {{else}} .. {{end}}
//   {{range $i, $s := p}} .. {{end}}  {{with p}} .. {{else}} .. {{end}}
//   {{$x := p}}  {{$x = p}}
//   {{define "name"}} .. {{end}}  {{template "name" p}}  {{block "name" p}} .. {{end}}
// Built-in functions: eq ne lt le gt ge, and or not, len, index, slice,
// print printf println, html js urlquery, call, and formatTime (a time and a
// layout written with the reference time "2006-01-02 15:04:05", "Jan").
//
// Every printed value is escaped for the place where it lands, decided once
// when the text is parsed: element text and quoted attributes get HTML
// escapes, URL attributes lose unsafe schemes and are percent-encoded, values
// in script are escaped JSON, or escaped for the string or regular
// expression they stand in. Character references in attribute values are
// decoded before the script or URL in them is followed; HTML and script
// comments ("<!--" and a leading "-->" in script too) are left out of the
// output. Actions where no safe escape exists (inside a tag name, an
// attribute name, CSS, a JS template literal) are parse errors, and so are
// script text whose reading by browsers cannot be told (a "/" after branches
// that disagree, "<script" after "<!--" in a script element) and nesting
// deeper than 200 (a chain of else-ifs is none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/time.h"

namespace tmpl {

class Value;

// The items of a list read while a template runs: the length is known up
// front, the items are fetched a stretch at a time as they are needed.
class ListSource {
 public:
  virtual ~ListSource() = default;
  virtual std::size_t Size() const = 0;
  // At most `count` items from position `from`; fewer where items have gone
  // since the length was taken. A failure stops the execution.
  virtual common::Result<std::vector<Value>> Fetch(std::size_t from, std::size_t count) const = 0;
};

// A value handed to a template: plain values, lists, records with named
// fields, and two kinds of "nothing": Missing (no data at all; its fields are
// Missing too, printing as empty) and Nil (an absent record, reaching into it
// is an execution error).
class Value {
 public:
  enum class Kind { Missing, Nil, Bool, Int, Uint, Float, String, Time, List, Record };
  using Fields = std::vector<std::pair<std::string, Value>>;

  Value() = default;
  Value(bool v) : kind_(Kind::Bool), int_(v) {}
  Value(int v) : kind_(Kind::Int), int_(v) {}
  Value(std::int64_t v) : kind_(Kind::Int), int_(v) {}
  Value(std::uint64_t v) : kind_(Kind::Uint), uint_(v) {}
  Value(double v) : kind_(Kind::Float), float_(v) {}
  Value(std::string v);
  Value(const char* v) : Value(std::string(v)) {}
  Value(const common::Time& v);

  static Value Nil(std::string type_name);
  // An integer that prints as a name ("March" for a month).
  static Value Named(std::int64_t v, std::string name);
  static Value List(std::vector<Value> items);
  // A list whose items `source` fetches while the template runs; truth, len,
  // index, slice and range fetch only what they need.
  static Value LazyList(std::shared_ptr<const ListSource> source);
  static Value Record(std::string type_name, Fields fields);

  Kind kind() const { return kind_; }
  bool IsNothing() const { return kind_ == Kind::Missing || kind_ == Kind::Nil; }
  bool AsBool() const { return int_ != 0; }
  std::int64_t AsInt() const { return int_; }
  std::uint64_t AsUint() const { return uint_; }
  double AsFloat() const { return float_; }
  const std::string& AsString() const;
  const common::Time& AsTime() const;
  // All items of a list (those of a source fetched once; none when that fails).
  const std::vector<Value>& Items() const;
  // The number of items of a list, 0 for any other value; fetches nothing.
  std::size_t Length() const;
  // At most `count` items of a list from position `from`.
  common::Result<std::vector<Value>> ItemsAt(std::size_t from, std::size_t count) const;
  // Calls `each` with every item of a list and its position until it returns
  // false; a source's items are fetched a stretch at a time.
  common::Status EachItem(const std::function<bool(std::size_t, const Value&)>& each) const;
  const Fields& RecordFields() const;
  // The record's or absent record's type name ("User").
  const std::string& TypeName() const;
  // The name a Named integer prints as, or nullptr.
  const std::string* IntName() const;
  // The named field of a record, or nullptr.
  const Value* Field(std::string_view name) const;

  // Go's truth: false, 0, empty text, empty list and nothing are false.
  bool Truth() const;
  // The number of a numeric value; false when it has none.
  bool ToNumber(double& out) const;

 private:
  struct Shared;
  Kind kind_ = Kind::Missing;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double float_ = 0;
  std::shared_ptr<const Shared> shared_;  // text, time, list, record, type name
};

// A named template function: takes the evaluated arguments, returns a value or
// an error that stops the execution.
using Func = std::function<common::Result<Value>(const std::vector<Value>& args)>;
using FuncMap = std::map<std::string, Func, std::less<>>;

struct Tree;

class Template {
 public:
  // Parses `text`; `funcs` are the functions the text may call besides
  // the built-ins. Errors read "template: NAME:LINE: ...".
  static common::Result<Template> Parse(std::string name, std::string_view text,
                                        const FuncMap& funcs = {});

  // Writes the output for `data` to `out`. On an error, what was written
  // before it stays in `out`.
  common::Status Execute(std::string& out, const Value& data) const;
  // The same, handing the output to `write` piece by piece.
  common::Status Execute(const std::function<void(std::string_view)>& write,
                         const Value& data) const;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  FuncMap funcs_;
  std::shared_ptr<const Tree> tree_;
  std::shared_ptr<const std::string> source_;  // for the line numbers of messages
};

// Reads the file at `path` and parses it under `name`; a read failure reads
// "open PATH: no such file or directory".
common::Result<Template> ParseFile(const std::string& path, std::string name,
                                   const FuncMap& funcs = {});

// Formats `t` (in its own offset) with a layout written with the reference
// time: 2006 01 1 02 2 _2 Jan January Mon Monday 15 03 3 04 05 PM pm MST -07:00.
std::string FormatTime(const common::Time& t, std::string_view layout);

}  // namespace tmpl
