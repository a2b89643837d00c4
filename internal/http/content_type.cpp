/*
 * Names the media type of content in two independent ways: from a file name's extension, through a
 * fixed table, or from the first bytes of the data. The extension lookup gives an empty string
 * when it finds nothing, while the byte check ends in some answer for whatever it is given. That
 * check goes from HTML tags through XML and fixed signatures to a guess between text and binary,
 * and the first match wins.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "internal/common/text.h"
#include "internal/http/static_files.h"

namespace http {
namespace {

bool StartsWith(std::string_view data, std::string_view sig) {
  return data.starts_with(sig);
}

bool IsWhite(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// "<TAG" followed by a blank or '>', any letter case, after leading white space.
bool HTMLSignature(std::string_view data, std::string_view tag) {
  std::size_t i = 0;
  while (i < data.size() && IsWhite(data[i])) ++i;
  data.remove_prefix(i);
  // The extra byte is the one that must follow the tag, so the read at data[tag.size()] below
  // stays in range.
  if (data.size() < tag.size() + 1) return false;
  for (std::size_t k = 0; k < tag.size(); ++k) {
    char c = data[k];
    // Clearing bit 0x20 turns 'b' (0x62) into 'B' (0x42). Only letters of the tag are treated so;
    // '<', '!' and '-' must match exactly.
    if (tag[k] >= 'A' && tag[k] <= 'Z') c = char(c & 0xDF);
    if (c != tag[k]) return false;
  }
  // Keeps "<B" from matching "<BLOB>", where the next byte is 'L'.
  const char next = data[tag.size()];
  return next == ' ' || next == '>';
}

// Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, and so do bytes from
// 0x80 up, so UTF-8 is not taken for binary.
bool LooksBinary(std::string_view data) {
  return std::any_of(data.begin(), data.end(), [](unsigned char c) {
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
  });
}

}  // namespace

std::string TypeByExtension(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
  }};
  // Searching after the last slash keeps directory dots out: "v1.2/readme" has no extension, and
  // "v1.2/app.min.JS" gives ".js".
  const std::size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::string ext = common::ToLower(base.substr(dot));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "";
}

std::string DetectContentType(std::string_view data) {
  if (data.size() > 512) data = data.substr(0, 512);
  static constexpr std::array<std::string_view, 17> kHTMLTags = {"<!DOCTYPE HTML",
                                                                 "<HTML",
                                                                 "<HEAD",
                                                                 "<SCRIPT",
                                                                 "<IFRAME",
                                                                 "<H1",
                                                                 "<DIV",
                                                                 "<FONT",
                                                                 "<TABLE",
                                                                 "<A",
                                                                 "<STYLE",
                                                                 "<TITLE",
                                                                 "<B",
                                                                 "<BODY",
                                                                 "<BR",
                                                                 "<P",
                                                                 "<!--"};
  for (std::string_view tag : kHTMLTags) {
    if (HTMLSignature(data, tag)) return "text/html; charset=utf-8";
  }
  // White space may precede the XML declaration, but the signatures below are compared with the
  // untrimmed data and must start at its first byte.
  std::string_view trimmed = data;
  while (!trimmed.empty() && IsWhite(trimmed.front())) trimmed.remove_prefix(1);
  if (StartsWith(trimmed, "<?xml")) return "text/xml; charset=utf-8";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kMagic = {{
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"\xFE\xFF", "text/plain; charset=utf-16be"},
      {"\xFF\xFE", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"wOFF", "font/woff"},
  }};
  for (const auto& [sig, type] : kMagic) {
    if (StartsWith(data, sig)) return std::string(type);
  }
  // The length is given because the signature starts with a zero byte; a view made from the bare
  // literal would be empty.
  if (StartsWith(data, std::string_view("\0asm", 4))) return "application/wasm";
  // Bytes 4 to 7 hold the RIFF length, which varies, so they are skipped. The size test comes
  // first because substr(8, 6) throws on data shorter than 8 bytes.
  if (data.size() >= 14 && StartsWith(data, "RIFF") && data.substr(8, 6) == "WEBPVP") {
    return "image/webp";
  }
  // Empty data has no binary byte and so ends here as plain text.
  if (!LooksBinary(data)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace http
