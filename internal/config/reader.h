// Reads one configuration file into a tree of keys. The format follows the
// file name's extension, written in lower case: yaml or yml, json, toml, env
// or dotenv.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.h"
#include "internal/config/node.h"

namespace config {

// The file's keys as a map; an empty file gives an empty map.
common::Result<Node> ReadFile(const std::string& path);

// The parsers behind ReadFile, for text already in memory.
common::Result<Node> ParseYAML(std::string_view text);
common::Result<Node> ParseJSON(std::string_view text);
common::Result<Node> ParseTOML(std::string_view text);
common::Result<Node> ParseDotenv(std::string_view text);

}  // namespace config
