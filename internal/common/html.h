// The one HTML escaper: element text and quoted attribute values.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The replacement of `c` in HTML text ("&amp;" "&lt;" "&gt;" "&#34;" "&#39;"),
// or "" for a byte that stands for itself.
std::string_view HTMLReplacement(char c);

// Replaces & < > " ' by "&amp;" "&lt;" "&gt;" "&#34;" "&#39;".
std::string EscapeHTML(std::string_view text);

}  // namespace common
