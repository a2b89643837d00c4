/*
 * Builds and searches the tree of configuration values. Set and Get work on one map level by
 * lower-cased key; Find splits a dotted key and walks down through Get, trying joined pieces so
 * that keys written with dots in the file are found too.
 */
#include "internal/config/node.h"

#include "internal/common/text.h"

namespace config {

Node Node::Text(std::string value) {
  Node n;
  n.kind_ = Kind::String;
  n.text_ = std::move(value);
  return n;
}

Node Node::Int(std::int64_t value) {
  Node n;
  n.kind_ = Kind::Int;
  n.int_ = value;
  return n;
}

Node Node::Float(double value) {
  Node n;
  n.kind_ = Kind::Float;
  n.float_ = value;
  return n;
}

Node Node::Bool(bool value) {
  Node n;
  n.kind_ = Kind::Bool;
  n.bool_ = value;
  return n;
}

Node Node::Map() {
  Node n;
  n.kind_ = Kind::Map;
  return n;
}

Node Node::List() {
  Node n;
  n.kind_ = Kind::List;
  return n;
}

void Node::Set(std::string_view key, Node value) {
  std::string lower = common::ToLower(key);
  for (auto& [k, v] : entries_) {
    if (k == lower) {
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(lower), std::move(value));
}

// The pointer refers into `entries_`, so a later Set on this node that adds a key may invalidate
// it.
const Node* Node::Get(std::string_view key) const {
  if (kind_ != Kind::Map) return nullptr;
  const std::string lower = common::ToLower(key);
  for (const auto& [k, v] : entries_) {
    if (k == lower) return &v;
  }
  return nullptr;
}

namespace {

// A key without dots gives one part, and so does an empty key. The parts are views into `key` and
// must not outlive it.
std::vector<std::string_view> SplitDots(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = key.find('.', start);
    parts.push_back(key.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::string Join(const std::vector<std::string_view>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '.';
    out += parts[i];
  }
  return out;
}

// For "a.b.c" it tries "a.b.c", then "a.b" followed by "c", then "a" followed by the rest. A
// prefix that matches but leads nowhere does not end the search; the next shorter one is tried.
// Get gives nullptr on anything but a map, which stops the descent at scalars.
const Node* FindPath(const Node& node, const std::vector<std::string_view>& path, size_t from) {
  for (size_t end = path.size(); end > from; --end) {
    const Node* next = node.Get(Join(path, from, end));
    if (next == nullptr) continue;
    if (end == path.size()) return next;
    if (const Node* found = FindPath(*next, path, end)) return found;
  }
  return nullptr;
}

}  // namespace

const Node* Node::Find(std::string_view dotted) const {
  return FindPath(*this, SplitDots(dotted), 0);
}

std::string_view KindName(Node::Kind kind) {
  switch (kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::String:
      return "string";
    case Node::Kind::Int:
      return "int";
    case Node::Kind::Float:
      return "float";
    case Node::Kind::Bool:
      return "bool";
    case Node::Kind::Map:
      return "map";
    case Node::Kind::List:
      return "list";
  }
  return "unknown";
}

}  // namespace config
