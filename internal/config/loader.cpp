/*
 * Keeps three layers apart and merges them only at lookup: Get asks the environment, then the file
 * tree, then the defaults. The environment is read anew on each Get, while file values change only
 * through ReadInConfig.
 */
#include "internal/config/loader.h"

#include <cstdlib>

#include "internal/common/text.h"
#include "internal/config/reader.h"

namespace config {

std::string EnvName(std::string_view prefix, std::string_view key) {
  std::string name = std::string(prefix) + "_" + common::ToUpper(key);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

void Loader::SetDefault(std::string_view key, Node value) {
  const std::string lower = common::ToLower(key);
  for (auto& [k, v] : defaults_) {
    if (k == lower) {
      v = std::move(value);
      return;
    }
  }
  defaults_.emplace_back(lower, std::move(value));
}

common::Status Loader::ReadInConfig() {
  auto tree = ReadFile(path_);
  if (!tree) return common::Fail(tree.error());
  // Reached only after a successful read, so a failed one keeps the previous tree.
  file_ = std::move(*tree);
  return {};
}

const Node* Loader::FileValue(std::string_view key) const {
  const Node* v = file_.Find(key);
  return (v == nullptr || v->IsNull()) ? nullptr : v;
}

std::optional<Node> Loader::Get(std::string_view key) const {
  if (env_prefix_) {
    const char* env = std::getenv(EnvName(*env_prefix_, key).c_str());
    // An override is a text whatever the key's type; converting it is left to the caller.
    if (env != nullptr && *env != '\0') return Node::Text(env);
  }
  if (const Node* v = FileValue(key)) return *v;
  const std::string lower = common::ToLower(key);
  for (const auto& [k, v] : defaults_) {
    if (k == lower) return v;
  }
  return std::nullopt;
}

}  // namespace config
