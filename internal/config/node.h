// One tree of configuration keys, whatever file format it came from: maps with
// lower-case keys in file order, lists, and typed scalars.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

class Node {
 public:
  enum class Kind { Null, String, Int, Float, Bool, Map, List };

  Node() = default;  // null
  static Node Text(std::string value);
  static Node Int(std::int64_t value);
  static Node Float(double value);
  static Node Bool(bool value);
  static Node Map();
  static Node List();

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsMap() const { return kind_ == Kind::Map; }
  bool IsScalar() const { return kind_ != Kind::Map && kind_ != Kind::List; }

  // Scalar values; each is meaningful only for its own kind.
  const std::string& text() const { return text_; }
  std::int64_t int_value() const { return int_; }
  double float_value() const { return float_; }
  bool bool_value() const { return bool_; }

  // Map entries. Keys are stored lower-cased, so lookups ignore case; setting
  // a key that is already there replaces its value in place.
  void Set(std::string_view key, Node value);
  const Node* Get(std::string_view key) const;
  const std::vector<std::pair<std::string, Node>>& entries() const { return entries_; }

  // List items.
  void Append(Node value) { items_.push_back(std::move(value)); }
  const std::vector<Node>& items() const { return items_; }

  // The value under a dotted key ("server.port"), or nullptr when absent. A
  // key written with dots in the file ("server.port: 1") counts as the same
  // key; at each level the longest matching prefix wins.
  const Node* Find(std::string_view dotted) const;

 private:
  Kind kind_ = Kind::Null;
  std::string text_;
  std::int64_t int_ = 0;
  double float_ = 0;
  bool bool_ = false;
  std::vector<std::pair<std::string, Node>> entries_;
  std::vector<Node> items_;
};

// A short name of the value's kind for error texts ("int", "map").
std::string_view KindName(Node::Kind kind);

}  // namespace config
