/*
 * Escapes text in a single pass, byte by byte. The output is not scanned again, so the ampersand
 * of a new entity is not itself escaped.
 */
#include "internal/common/html.h"

namespace common {

std::string_view HTMLReplacement(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&#34;";
    case '\'':
      return "&#39;";
    default:
      return {};
  }
}

std::string EscapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const std::string_view rep = HTMLReplacement(c);
    // Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
    if (rep.empty()) {
      out.push_back(c);
    } else {
      out.append(rep);
    }
  }
  return out;
}

}  // namespace common
