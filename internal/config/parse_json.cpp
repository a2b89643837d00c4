/*
 * Parses JSON text with nlohmann::json and rebuilds the document as a tree of Node values. The
 * parser's callback records the deepest nesting while it reads, and that depth is checked before
 * Convert starts, because Convert calls itself for each array item and object member. Library
 * exceptions become failed results, and a root that is not an object is refused.
 */
#include <nlohmann/json.hpp>

#include <algorithm>

#include "internal/config/reader.h"

namespace config {
namespace {

Node Convert(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Node();
    case nlohmann::json::value_t::boolean:
      return Node::Bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Node::Int(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      // Larger values do not fit a signed 64-bit integer and turn into a double, which can lose
      // low digits: 18446744073709551615 becomes 18446744073709551616.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return Node::Float(static_cast<double>(u));
      return Node::Int(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float:
      return Node::Float(j.get<double>());
    case nlohmann::json::value_t::string:
      return Node::Text(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      Node list = Node::List();
      for (const auto& item : j) list.Append(Convert(item));
      return list;
    }
    case nlohmann::json::value_t::object: {
      Node map = Node::Map();
      for (const auto& [key, value] : j.items()) map.Set(key, Convert(value));
      return map;
    }
    case nlohmann::json::value_t::binary:
      return Node();
  }
  return Node();
}

// The conversion recurses once per level of nesting.
constexpr int kMaxDepth = 100;

}  // namespace

common::Result<Node> ParseJSON(std::string_view text) {
  nlohmann::json doc;
  try {
    int deepest = 0;
    // Used just to watch the depth; returning true keeps every parsed value in the document.
    doc = nlohmann::json::parse(text, [&deepest](int depth, auto, auto&) {
      deepest = std::max(deepest, depth);
      return true;
    });
    if (deepest > kMaxDepth) return common::Fail("json: the document is nested too deeply");
  } catch (const nlohmann::json::exception& e) {
    return common::Fail(e.what());
  }
  if (!doc.is_object()) return common::Fail("json: the document is not an object of keys");
  return Convert(doc);
}

}  // namespace config
