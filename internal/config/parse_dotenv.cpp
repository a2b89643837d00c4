// A small reader for dotenv files: KEY=value lines, "export " allowed before
// the key, # comments, values bare, 'single-quoted' (taken literally) or
// "double-quoted" (with \n, \t, \" and \\ escapes). Every value is text.
#include <fmt/format.h>

#include "internal/common/text.h"
#include "internal/config/reader.h"

namespace config {
namespace {

bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// body begins just past the opening quote, and the first unescaped quote ends the value. Only
// white space or a # comment may follow it: `a" # x` gives a, while `a" x` fails. ParseDotenv
// passes one line at a time, so a quoted value cannot run over several lines.
common::Result<std::string> DoubleQuoted(std::string_view body, size_t line) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') {
      std::string_view rest = common::TrimSpace(body.substr(i + 1));
      if (!rest.empty() && rest[0] != '#') {
        return common::Fail(fmt::format("dotenv: line {}: text after the closing quote", line));
      }
      return out;
    }
    // A backslash at the very end has nothing to escape. It is kept as text, the loop ends, and
    // the value is then reported as unterminated.
    if (c != '\\' || i + 1 == body.size()) {
      out += c;
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // An unknown escape keeps its backslash, so \d stays two characters.
        out += '\\';
        out += e;
    }
  }
  return common::Fail(fmt::format("dotenv: line {}: unterminated quoted value", line));
}

// Chooses the quoting rule by the first character left after trimming. An empty value is valid and
// gives empty text.
common::Result<std::string> Value(std::string_view raw, size_t line) {
  std::string_view v = common::TrimSpace(raw);
  if (v.empty()) return std::string();
  if (v[0] == '"') return DoubleQuoted(v.substr(1), line);
  if (v[0] == '\'') {
    const size_t close = v.find('\'', 1);
    if (close == std::string_view::npos) {
      return common::Fail(fmt::format("dotenv: line {}: unterminated quoted value", line));
    }
    std::string_view rest = common::TrimSpace(v.substr(close + 1));
    if (!rest.empty() && rest[0] != '#') {
      return common::Fail(fmt::format("dotenv: line {}: text after the closing quote", line));
    }
    // The second argument is a length: for 'ab' the closing quote is at 3, so two characters are
    // taken from index 1.
    return std::string(v.substr(1, close - 1));
  }
  // A bare value ends at a comment that follows white space.
  for (size_t i = 1; i < v.size(); ++i) {
    // A # within a word is data: a#b stays whole, while `a #b` gives a.
    if (v[i] == '#' && (v[i - 1] == ' ' || v[i - 1] == '\t')) {
      return std::string(common::TrimSpace(v.substr(0, i)));
    }
  }
  return std::string(v);
}

}  // namespace

common::Result<Node> ParseDotenv(std::string_view text) {
  Node map = Node::Map();
  size_t line_no = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so error messages carry the file's own
    // line numbers.
    ++line_no;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a newline the line above took all that was left, and the empty view ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = common::TrimSpace(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("export ")) line = common::TrimSpace(line.substr(7));
    // The first = splits the line, so A=b=c gives key A and value b=c.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return common::Fail(fmt::format("dotenv: line {}: expected KEY=value", line_no));
    }
    const std::string_view key = common::TrimSpace(line.substr(0, eq));
    bool key_ok = !key.empty();
    for (char c : key) key_ok = key_ok && IsKeyChar(c);
    if (!key_ok) return common::Fail(fmt::format("dotenv: line {}: invalid key", line_no));
    auto value = Value(line.substr(eq + 1), line_no);
    if (!value) return common::Fail(value.error());
    map.Set(key, Node::Text(std::move(*value)));
  }
  return map;
}

}  // namespace config
