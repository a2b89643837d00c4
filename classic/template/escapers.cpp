// The escaping steps applied to printed values.
#include <cctype>
#include <string_view>

#include "classic/template/node.h"
#include "internal/common/html.h"
#include "internal/common/text.h"

namespace tmpl {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string HtmlEscape(std::string_view s, bool plus) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (const std::string_view rep = common::HTMLReplacement(c); !rep.empty()) {
      out += rep;
    } else if (c == '+' && plus) {
      out += "&#43;";
    } else if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Unquoted attribute values end at white space and a few other bytes: those
// become references too.
std::string HtmlUnquotedEscape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (s.compare(i, 3, "\xEF\xBF\xBD") == 0) {
      out += "&#xfffd;";
      i += 2;
      continue;
    }
    if (const std::string_view rep = common::HTMLReplacement(c); !rep.empty()) {
      out += rep;  // quotes as "&#34;" and "&#39;", like the numbers below
      continue;
    }
    switch (c) {
      case '\0':
        out += "&#xfffd;";
        break;
      case '+':
      case '=':
      case '`':
      case ' ':
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
        out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Percent-encodes what may not stand in a URL; with `normalize`, reserved
// characters and existing escapes are kept.
std::string UrlEscape(std::string_view s, bool normalize) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '!':
      case '#':
      case '$':
      case '&':
      case '*':
      case '+':
      case ',':
      case '/':
      case ':':
      case ';':
      case '=':
      case '?':
      case '@':
      case '[':
      case ']':
        if (normalize) {
          out += c;
          continue;
        }
        break;
      case '-':
      case '.':
      case '_':
      case '~':
        out += c;
        continue;
      case '%':  // kept only where it starts an escape already
        if (normalize && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
          out += c;
          continue;
        }
        break;
      default:
        if (std::isalnum(u)) {
          out += c;
          continue;
        }
    }
    out += '%';
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
  return out;
}

// Only http, https, mailto and scheme-less URLs pass.
std::string UrlFilter(std::string_view s) {
  const size_t colon = s.find(':');
  if (colon != std::string_view::npos && s.substr(0, colon).find('/') == std::string_view::npos) {
    std::string scheme(s.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return "#ZgotmplZ";
  }
  return std::string(s);
}

// Inside a JS string or regular expression literal: quotes, markup
// characters and line ends as escapes, so the literal cannot end early; in a
// regular expression its special characters lose their meaning too.
std::string JsLiteralEscape(std::string_view s, bool regex) {
  // An empty regular expression would read as a line comment.
  if (regex && s.empty()) return "(?:)";
  std::string out;
  auto hex = [&](unsigned char u) {
    out += "\\u00";
    out += kHex[u >> 4];
    out += kHex[u & 15];
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '/':
        out += "\\/";
        continue;
      case '"':
      case '\'':
      case '<':
      case '>':
      case '&':
      case '+':
        hex(u);
        continue;
      case '`':
        if (regex) {
          out += c;
        } else {
          hex(u);
        }
        continue;
      default:
        break;
    }
    if (u < 0x20) {
      hex(u);
      continue;
    }
    if (regex && std::string_view("$()*-.?[]^{|}").find(c) != std::string_view::npos) {
      out += '\\';
      out += c;
      continue;
    }
    // Line and paragraph separators end JS string literals in older engines.
    if (u == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string ApplyEscape(Escape e, const std::string& text) {
  switch (e) {
    case Escape::None:
      return text;
    case Escape::Html:
      return HtmlEscape(text, true);
    case Escape::HtmlUnquoted:
      return HtmlUnquotedEscape(text);
    case Escape::HtmlBuiltin:
      return HtmlEscape(text, false);
    case Escape::UrlFilter:
      return UrlFilter(text);
    case Escape::QueryBuiltin:
      return common::QueryEscape(text);
    case Escape::UrlFilterNorm:
      return UrlEscape(UrlFilter(text), true);
    case Escape::UrlNorm:
      return UrlEscape(text, true);
    case Escape::UrlQuery:
      return UrlEscape(text, false);
    case Escape::JsString:
      return JsLiteralEscape(text, false);
    case Escape::JsRegex:
      return JsLiteralEscape(text, true);
    case Escape::Drop:
      return "";
    case Escape::JsValue:
      return text;  // already JSON (see Execute)
  }
  return text;
}

}  // namespace tmpl
