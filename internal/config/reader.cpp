/*
 * Reads a configuration file by choosing a parser from its extension, loading the whole text and
 * handing it over. The parser is chosen before the file is opened, so an unsupported extension
 * fails without touching the disk. Parser errors gain a prefix, while errors from opening or
 * reading carry the path.
 */
#include "internal/config/reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace config {
namespace {

using Parser = common::Result<Node> (*)(std::string_view);

// The extension after the last dot of the file name, as written.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // Directories are cut off first so that a dot in them does not count: conf.d/app has no
  // extension, while .env gives env.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

Parser ParserFor(std::string_view ext) {
  if (ext == "yaml" || ext == "yml") return ParseYAML;
  if (ext == "json") return ParseJSON;
  if (ext == "toml") return ParseTOML;
  if (ext == "env" || ext == "dotenv") return ParseDotenv;
  return nullptr;
}

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

common::Result<std::string> ReadAll(const std::string& path) {
  // Cleared so that the message below does not report an error left by an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::Fail("open " + path + ": " + LowerFirst(std::strerror(errno)));
  // A directory opens like a file but holds no text.
  std::error_code ec;
  // The overload with an error code does not throw; if the check itself fails it gives false and
  // reading goes on.
  if (std::filesystem::is_directory(path, ec))
    return common::Fail("read " + path + ": is a directory");
  std::ostringstream buf;
  // For an empty file this sets the fail bit on buf, not on in, so the result is empty text and no
  // error.
  buf << in.rdbuf();
  if (in.bad()) return common::Fail("read " + path + ": " + LowerFirst(std::strerror(errno)));
  return buf.str();
}

}  // namespace

common::Result<Node> ReadFile(const std::string& path) {
  const std::string ext = Extension(path);
  const Parser parse = ParserFor(ext);
  if (parse == nullptr) return common::Fail("unsupported config type \"" + ext + "\"");
  auto text = ReadAll(path);
  if (!text) return common::Fail(text.error());
  auto tree = parse(*text);
  if (!tree) return common::Wrap("while parsing config", tree.error());
  return tree;
}

}  // namespace config
