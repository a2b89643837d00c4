/*
 * Parses TOML text with toml++ and copies the resulting table into a tree of Node values. Convert
 * walks tables and arrays recursively and maps each leaf to text, integer, float or boolean. A
 * syntax error arrives as an exception and leaves as a failed result with its line number.
 */
#include <sstream>

#include <toml++/toml.h>

#include "internal/config/reader.h"

namespace config {
namespace {

// Uses the stream output that toml++ defines for its date and time types, so a date comes out like
// 1979-05-27.
template <typename T>
std::string Printed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

Node Convert(const toml::node& n) {
  // The as_ calls return null when the node has another type, so each condition is both the type
  // test and the cast.
  if (const auto* t = n.as_table()) {
    Node map = Node::Map();
    for (const auto& [key, value] : *t) map.Set(key.str(), Convert(value));
    return map;
  }
  if (const auto* a = n.as_array()) {
    Node list = Node::List();
    for (const auto& item : *a) list.Append(Convert(item));
    return list;
  }
  if (const auto* s = n.as_string()) return Node::Text(s->get());
  if (const auto* i = n.as_integer()) return Node::Int(i->get());
  if (const auto* f = n.as_floating_point()) return Node::Float(f->get());
  if (const auto* b = n.as_boolean()) return Node::Bool(b->get());
  // Dates and times are kept in their written form.
  if (const auto* d = n.as_date()) return Node::Text(Printed(d->get()));
  if (const auto* t = n.as_time()) return Node::Text(Printed(t->get()));
  if (const auto* dt = n.as_date_time()) return Node::Text(Printed(dt->get()));
  return Node();
}

}  // namespace

common::Result<Node> ParseTOML(std::string_view text) {
  try {
    const toml::table table = toml::parse(text);
    return Convert(table);
  } catch (const toml::parse_error& e) {
    std::ostringstream msg;
    msg << "toml: " << e.description() << " (line " << e.source().begin.line << ")";
    return common::Fail(msg.str());
  }
}

}  // namespace config
