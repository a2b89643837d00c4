/*
 * Loads YAML text with yaml-cpp and converts it to a tree of Node values whose root must be a map.
 * yaml-cpp keeps scalars as text, so PlainScalar works out the type of unquoted ones by trying
 * null, boolean, integer and float before settling for text. One Converter serves the whole
 * document, which lets its node count add up over all branches.
 */
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

#include "internal/config/reader.h"

namespace config {
namespace {

bool IsOneOf(std::string_view s, std::initializer_list<std::string_view> options) {
  for (std::string_view o : options) {
    if (s == o) return true;
  }
  return false;
}

// Integer forms of YAML 1.2's core schema: decimal, 0x hex, 0o octal, with a sign.
bool ParsePlainInt(const std::string& s, std::int64_t& out) {
  static const std::regex kInt("[-+]?([0-9]+|0x[0-9a-fA-F]+|0o[0-7]+)");
  if (!std::regex_match(s, kInt)) return false;
  std::string digits = s;
  int base = 10;
  // The prefix is cut out and the sign kept, with the base passed separately: -0x1F becomes -1F in
  // base 16, which is -31, and 0o17 becomes 17 in base 8, which is 15. Without a prefix the base
  // stays 10, so 010 is ten.
  const size_t sign = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (s.compare(sign, 2, "0x") == 0) {
    base = 16;
    digits = s.substr(0, sign) + s.substr(sign + 2);
  } else if (s.compare(sign, 2, "0o") == 0) {
    base = 8;
    digits = s.substr(0, sign) + s.substr(sign + 2);
  }
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(digits.c_str(), &end, base);
  // PlainScalar then tries the float form: 9223372036854775808 becomes a float, while a hex number
  // that is too large matches no float pattern and stays text.
  if (errno == ERANGE) return false;
  out = v;
  return true;
}

bool ParsePlainFloat(const std::string& s, double& out) {
  static const std::regex kFloat("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
  if (IsOneOf(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
    out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (IsOneOf(s, {"-.inf", "-.Inf", "-.INF"})) {
    out = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (IsOneOf(s, {".nan", ".NaN", ".NAN"})) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // The pattern comes first because strtod alone also takes spellings such as "infinity" or hex,
  // and stops quietly at trailing text.
  if (!std::regex_match(s, kFloat)) return false;
  out = std::strtod(s.c_str(), nullptr);
  return true;
}

// A plain (unquoted) scalar takes the type its text spells.
Node PlainScalar(const std::string& s) {
  if (IsOneOf(s, {"", "~", "null", "Null", "NULL"})) return Node();
  if (IsOneOf(s, {"true", "True", "TRUE"})) return Node::Bool(true);
  if (IsOneOf(s, {"false", "False", "FALSE"})) return Node::Bool(false);
  std::int64_t i = 0;
  // Integers go first because the float pattern matches whole numbers too; in the other order 12
  // would become a float.
  if (ParsePlainInt(s, i)) return Node::Int(i);
  double f = 0;
  if (ParsePlainFloat(s, f)) return Node::Float(f);
  return Node::Text(s);
}

// Aliases let a short file name a node from inside itself, or repeat one
// node exponentially often: bound the depth and the number of nodes.
constexpr int kMaxDepth = 100;
constexpr long kMaxNodes = 100000;

struct Converter {
  // Counts visits, not distinct nodes: a node reached through three aliases adds three times.
  long nodes = 0;

  common::Result<Node> Convert(const YAML::Node& y, int depth) {
    // The root has depth 0, so depth 100 is still accepted and 101 fails. This stops a node that
    // contains itself.
    if (depth > kMaxDepth) return common::Fail("yaml: the document is nested too deeply");
    if (++nodes > kMaxNodes) return common::Fail("yaml: the document has too many nodes");
    switch (y.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return Node();
      case YAML::NodeType::Scalar: {
        const std::string& tag = y.Tag();
        // yaml-cpp gives quoted scalars the tag "!", so "123" in quotes stays text while a bare
        // 123 becomes an integer.
        if (tag == "!" || tag == "tag:yaml.org,2002:str") return Node::Text(y.Scalar());
        return PlainScalar(y.Scalar());
      }
      case YAML::NodeType::Sequence: {
        Node list = Node::List();
        for (const auto& item : y) {
          auto v = Convert(item, depth + 1);
          if (!v) return v;
          list.Append(std::move(*v));
        }
        return list;
      }
      case YAML::NodeType::Map: {
        Node map = Node::Map();
        for (const auto& kv : y) {
          if (!kv.first.IsScalar()) return common::Fail("yaml: a map key is not a scalar");
          auto v = Convert(kv.second, depth + 1);
          if (!v) return v;
          // Keys keep their written text and skip PlainScalar, so a key true is the text "true".
          map.Set(kv.first.Scalar(), std::move(*v));
        }
        return map;
      }
    }
    return Node();
  }
};

}  // namespace

common::Result<Node> ParseYAML(std::string_view text) {
  YAML::Node doc;
  try {
    doc = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return common::Fail(std::string("yaml: ") + e.what());
  }
  auto tree = Converter{}.Convert(doc, 0);
  if (!tree) return tree;
  // Empty text loads as null and counts as a file without keys; this must come before the map
  // test, which would refuse it.
  if (tree->IsNull()) return Node::Map();
  if (!tree->IsMap()) return common::Fail("yaml: the document is not a map of keys");
  return tree;
}

}  // namespace config
