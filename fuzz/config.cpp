// The configuration-file reader: the first byte picks the format (YAML,
// JSON, TOML, dotenv), the rest is the file. Every tree that comes back is
// walked and its scalars converted the ways the settings readers do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/config/convert.h"
#include "internal/config/reader.h"

namespace {

void Walk(const config::Node& node, int depth) {
  if (depth > 200) return;
  (void)config::LenientInt(node);
  (void)config::LenientDuration(node);
  (void)config::LenientBool(node);
  (void)config::LenientText(node);
  (void)config::ToInt(node);
  (void)config::ToDuration(node);
  (void)config::ToBool(node);
  (void)config::ToText(node);
  for (const auto& [key, value] : node.entries()) {
    (void)node.Find(key);
    Walk(value, depth + 1);
  }
  for (const auto& item : node.items()) Walk(item, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  common::Result<config::Node> tree;
  switch (data[0] % 4) {
    case 0:
      tree = config::ParseYAML(text);
      break;
    case 1:
      tree = config::ParseJSON(text);
      break;
    case 2:
      tree = config::ParseTOML(text);
      break;
    default:
      tree = config::ParseDotenv(text);
      break;
  }
  if (tree) {
    Walk(*tree, 0);
    (void)tree->Find("server.port");
    (void)tree->Find("database.max_open_conns");
  }
  return 0;
}
