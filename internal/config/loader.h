// A layered lookup of configuration keys: environment overrides over one
// file over registered defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/common/error.h"
#include "internal/config/node.h"

namespace config {

class Loader {
 public:
  // Registers a default; the keys keep the order of registration.
  void SetDefault(std::string_view key, Node value);
  void SetConfigFile(std::string path) { path_ = std::move(path); }
  // Lets "<prefix>_<KEY>" (the key upper-cased, dots as underscores) override
  // any key when the variable is set and not empty.
  void AutomaticEnv(std::string prefix) { env_prefix_ = std::move(prefix); }
  // Reads the named file; a failure leaves the loader without file values.
  common::Status ReadInConfig();

  // The value that wins for `key`, if any. A null in the file counts as absent.
  std::optional<Node> Get(std::string_view key) const;
  // The value written in the file, or nullptr.
  const Node* FileValue(std::string_view key) const;
  // Whether `key` is a default, an override or a non-null file value.
  bool IsSet(std::string_view key) const { return Get(key).has_value(); }

  const std::vector<std::pair<std::string, Node>>& defaults() const { return defaults_; }

 private:
  std::vector<std::pair<std::string, Node>> defaults_;
  std::string path_;
  std::optional<std::string> env_prefix_;
  Node file_ = Node::Map();
};

// The environment variable that overrides `key` ("server.port" under "PUMPWISE"
// is "PUMPWISE_SERVER_PORT").
std::string EnvName(std::string_view prefix, std::string_view key);

}  // namespace config
