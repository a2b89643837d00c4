// The HTML, URL and script contexts a template's text passes through, and the
// scanner that moves a context over a piece of text. Used by the escaper pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace tmpl {

enum class State {
  Text,     // element content
  RcData,   // <textarea>, <title>: text, no tags
  Comment,  // <!-- -->
  TagName,  // right after "<a" or "</a"
  Tag,      // between attributes
  AttrName,
  AfterName,    // "name " waiting for "=" or the next attribute
  BeforeValue,  // "name=" waiting for the value
  AttrValue,
  Script,  // <script> content
  Style,   // <style> content
};

enum class Element { None, Script, Style, Textarea, Title };
enum class AttrKind { Normal, Url, Js, Css };
// Unknown: branches ended in different parts of a URL.
enum class UrlPart { None, Path, Query, Unknown };
enum class JsState {
  Code,
  DoubleQuote,
  SingleQuote,
  Template,
  Regex,
  RegexClass,  // [...] inside a regular expression
  LineComment,
  BlockComment
};
// What a "/" in script code starts, judged by the token before it.
enum class Slash { Regex, Div, Unknown };

struct Context {
  State state = State::Text;
  Element element = Element::None;
  bool closing = false;    // inside an end tag
  bool name_open = false;  // a tag name ended at an action: the next text may not extend it
  AttrKind attr = AttrKind::Normal;
  char quote = 0;  // attribute value quote, 0 when unquoted
  UrlPart url = UrlPart::None;
  JsState js = JsState::Code;
  Slash slash = Slash::Regex;
  // Script code: the last token is "if", "while", "for" or "with", so a "("
  // now opens a condition, after whose ")" a "/" starts a regular expression.
  bool after_keyword = false;
  // Script code: 1 while no token stands yet on this line (so "-->" opens a
  // comment), 0 after one, 2 when branches disagree.
  std::uint8_t line_start = 1;
  // Script code: the open parentheses, one bit each (innermost highest, the
  // bit set for a condition); -1 when branches lost count.
  std::int16_t paren_depth = 0;
  std::uint64_t parens = 0;
  // Script element: inside "<!--" of its text, until "-->".
  bool escaped = false;
  // Script element: its text ends in what may still become "<!--", "<script"
  // or "</script" (a '<' and a few more characters).
  bool markup_open = false;

  bool operator==(const Context&) const = default;
};

// Moves `c` over `text`, appending to `kept` the text as it is to be written
// (HTML comments and script comments left out). Fails where the text cannot
// be followed safely: a "/" that may start a division or a regular expression,
// a tag name continued after an action, an unknown character reference in a
// script or URL attribute.
common::Result<Context> Advance(Context c, std::string_view text, std::string& kept);

// The context after either of two branches, or an error when they differ in
// a way that no escaping can serve.
common::Result<Context> Join(const Context& a, const Context& b);

// How an attribute's value is read: as a URL, as script, as style or as text.
AttrKind KindOfAttr(std::string_view name);

// Decodes character references ("&#39;", "&#x27;", "&quot;"); fails on a named
// reference it does not know.
common::Result<std::string> DecodeReferences(std::string_view text);

}  // namespace tmpl
