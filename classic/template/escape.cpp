// The escaper pass: follows the HTML around the actions and decides, once at
// parse time, how each printed value is escaped.
#include <cctype>

#include <fmt/format.h>

#include "classic/template/node.h"

namespace tmpl {
namespace {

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
enum class UrlPart { None, Path, Query };
enum class JsState { Code, DoubleQuote, SingleQuote, Template, LineComment, BlockComment };

struct Context {
  State state = State::Text;
  Element element = Element::None;
  bool closing = false;  // inside an end tag
  AttrKind attr = AttrKind::Normal;
  char quote = 0;  // attribute value quote, 0 when unquoted
  UrlPart url = UrlPart::None;
  JsState js = JsState::Code;

  bool operator==(const Context&) const = default;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

AttrKind KindOfAttr(std::string_view raw) {
  std::string name = Lower(raw);
  if (name.rfind("data-", 0) == 0) name.erase(0, 5);
  if (name.rfind("on", 0) == 0) return AttrKind::Js;
  if (name == "style") return AttrKind::Css;
  static const char* kUrlAttrs[] = {"action",   "archive",  "background", "cite",    "classid",
                                    "codebase", "data",     "formaction", "href",    "icon",
                                    "longdesc", "manifest", "poster",     "profile", "src",
                                    "srcset",   "usemap",   "xmlns"};
  for (const char* u : kUrlAttrs) {
    if (name == u) return AttrKind::Url;
  }
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos) {
    return AttrKind::Url;
  }
  return AttrKind::Normal;
}

Element ElementOf(std::string_view raw) {
  const std::string name = Lower(raw);
  if (name == "script") return Element::Script;
  if (name == "style") return Element::Style;
  if (name == "textarea") return Element::Textarea;
  if (name == "title") return Element::Title;
  return Element::None;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Steps the JS lexer by one character.
void StepJs(JsState& js, std::string_view s, size_t& i) {
  const char c = s[i];
  switch (js) {
    case JsState::Code:
      if (c == '"')
        js = JsState::DoubleQuote;
      else if (c == '\'')
        js = JsState::SingleQuote;
      else if (c == '`')
        js = JsState::Template;
      else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/')
        js = JsState::LineComment, ++i;
      else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*')
        js = JsState::BlockComment, ++i;
      break;
    case JsState::DoubleQuote:
    case JsState::SingleQuote:
    case JsState::Template:
      if (c == '\\') {
        ++i;
      } else if ((js == JsState::DoubleQuote && c == '"') ||
                 (js == JsState::SingleQuote && c == '\'') ||
                 (js == JsState::Template && c == '`')) {
        js = JsState::Code;
      }
      break;
    case JsState::LineComment:
      if (c == '\n') js = JsState::Code;
      break;
    case JsState::BlockComment:
      if (c == '*' && i + 1 < s.size() && s[i + 1] == '/') js = JsState::Code, ++i;
      break;
  }
}

// The context where an element's content begins once its start tag ends.
void EndTag(Context& c) {
  if (c.closing) {
    c = Context{};
    return;
  }
  const Element e = c.element;
  c = Context{};
  c.element = e;
  switch (e) {
    case Element::Script:
      c.state = State::Script;
      break;
    case Element::Style:
      c.state = State::Style;
      break;
    case Element::Textarea:
    case Element::Title:
      c.state = State::RcData;
      break;
    case Element::None:
      c.element = Element::None;
      break;
  }
}

bool StartsWithCI(std::string_view s, size_t i, std::string_view prefix) {
  if (s.size() - i < prefix.size()) return false;
  return Lower(s.substr(i, prefix.size())) == prefix;
}

// The end tag that closes a raw-text element, e.g. "</script".
std::string_view CloserOf(Element e) {
  switch (e) {
    case Element::Script:
      return "</script";
    case Element::Style:
      return "</style";
    case Element::Textarea:
      return "</textarea";
    case Element::Title:
      return "</title";
    case Element::None:
      break;
  }
  return "";
}

// Runs the HTML state machine over a text node.
Context Advance(Context c, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    switch (c.state) {
      case State::Text:
        if (ch != '<') break;
        if (s.compare(i, 4, "<!--") == 0) {
          c.state = State::Comment;
          i += 3;
        } else if (i + 1 < s.size() && std::isalpha(static_cast<unsigned char>(s[i + 1]))) {
          c = Context{};
          c.state = State::TagName;
          size_t j = i + 1;
          while (j < s.size() && !IsSpace(s[j]) && s[j] != '>' && s[j] != '/') ++j;
          c.element = ElementOf(s.substr(i + 1, j - i - 1));
          i = j - 1;
        } else if (i + 2 < s.size() && s[i + 1] == '/' &&
                   std::isalpha(static_cast<unsigned char>(s[i + 2]))) {
          c = Context{};
          c.state = State::TagName;
          c.closing = true;
          size_t j = i + 2;
          while (j < s.size() && !IsSpace(s[j]) && s[j] != '>') ++j;
          i = j - 1;
        }
        break;
      case State::Comment:
        if (s.compare(i, 3, "-->") == 0) {
          c.state = State::Text;
          i += 2;
        }
        break;
      case State::RcData:
      case State::Script:
      case State::Style:
        if (ch == '<' && StartsWithCI(s, i, CloserOf(c.element))) {
          const size_t skip = CloserOf(c.element).size() - 1;
          c = Context{};
          c.state = State::TagName;
          c.closing = true;
          i += skip;
        } else if (c.state == State::Script) {
          StepJs(c.js, s, i);
        }
        break;
      case State::TagName:
      case State::Tag:
      case State::AfterName:
        if (IsSpace(ch) || ch == '/') {
          if (c.state == State::TagName) c.state = State::Tag;
        } else if (ch == '>') {
          EndTag(c);
        } else if (ch == '=' && c.state == State::AfterName) {
          c.state = State::BeforeValue;
        } else if (c.state != State::TagName) {
          size_t j = i;
          while (j < s.size() && !IsSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') ++j;
          c.state = State::AttrName;
          c.attr = KindOfAttr(s.substr(i, j - i));
          i = j - 1;
        }
        break;
      case State::AttrName:
        if (ch == '=')
          c.state = State::BeforeValue;
        else if (IsSpace(ch))
          c.state = State::AfterName;
        else if (ch == '>')
          EndTag(c);
        else if (ch == '/')
          c.state = State::Tag;
        break;
      case State::BeforeValue:
        if (IsSpace(ch)) break;
        if (ch == '>') {
          EndTag(c);
          break;
        }
        c.state = State::AttrValue;
        c.url = UrlPart::None;
        c.js = JsState::Code;
        if (ch == '"' || ch == '\'') {
          c.quote = ch;
          break;
        }
        c.quote = 0;
        --i;  // the first byte of an unquoted value
        break;
      case State::AttrValue:
        if ((c.quote != 0 && ch == c.quote) || (c.quote == 0 && IsSpace(ch))) {
          c.state = State::Tag;
          c.attr = AttrKind::Normal;
          c.quote = 0;
          c.url = UrlPart::None;
          c.js = JsState::Code;
          break;
        }
        if (c.quote == 0 && ch == '>') {
          EndTag(c);
          break;
        }
        if (c.attr == AttrKind::Url) {
          if (ch == '?' || ch == '#')
            c.url = UrlPart::Query;
          else if (c.url == UrlPart::None)
            c.url = UrlPart::Path;
        } else if (c.attr == AttrKind::Js) {
          StepJs(c.js, s, i);
        }
        break;
    }
  }
  return c;
}

// Go's nudge: a context between attributes may join one inside an attribute
// name, and a value context may start where a value is awaited.
Context Nudge(Context c) {
  if (c.state == State::Tag || c.state == State::AfterName) {
    c.state = State::AttrName;
    c.attr = AttrKind::Normal;
  }
  return c;
}

class Escaper {
 public:
  explicit Escaper(const std::string& name) : name_(name) {}

  common::Result<Context> Walk(Node& n, Context c) {
    switch (n.kind) {
      case Node::Kind::Text:
        return Advance(c, n.text);
      case Node::Kind::List:
        for (auto& item : n.items) {
          auto next = Walk(*item, c);
          if (!next) return next;
          c = *next;
        }
        return c;
      case Node::Kind::Action:
        return Action(n, c);
      case Node::Kind::If:
      case Node::Kind::With:
      case Node::Kind::Range:
        return Branch(n, c);
    }
    return c;
  }

 private:
  tl::unexpected<common::Error> Error(int line, const std::string& what) const {
    return common::Fail(fmt::format("template: {}:{}: {}", name_, line, what));
  }

  common::Result<Context> Join(Context a, Context b, int line, const char* what) const {
    if (a == b) return a;
    if (Nudge(a) == Nudge(b)) return Nudge(a);
    return Error(line, fmt::format("{{{{{}}}}} branches end in different contexts", what));
  }

  common::Result<Context> Branch(Node& n, Context c) {
    const char* what = n.kind == Node::Kind::If     ? "if"
                       : n.kind == Node::Kind::With ? "with"
                                                    : "range";
    auto body = Walk(*n.body, c);
    if (!body) return body;
    if (n.kind == Node::Kind::Range) {
      // The body may run again after itself.
      auto again = Join(*body, c, n.line, what);
      if (!again) return Error(n.line, "{{range}} body ends in a different context");
    }
    Context other = c;
    if (n.else_body) {
      auto e = Walk(*n.else_body, c);
      if (!e) return e;
      other = *e;
    }
    return Join(*body, other, n.line, what);
  }

  common::Result<Context> Action(Node& n, Context c) {
    if (!n.pipe->decls.empty()) return c;  // declarations print nothing
    auto fail = [&](const char* where) {
      return Error(n.line, fmt::format("{{{{{}}}}} appears {}", n.pipe->source, where));
    };
    switch (c.state) {
      case State::Text:
      case State::RcData:
      case State::Comment:
        n.escapes = {Escape::Html};
        return c;
      case State::Script:
        return JsEscape(n, c, c.js, fail);
      case State::Style:
        return fail("inside a style element");
      case State::TagName:
      case State::Tag:
      case State::AttrName:
      case State::AfterName:
        return fail("inside a tag");
      case State::BeforeValue:
        return fail("as an unquoted attribute value");
      case State::AttrValue:
        return AttrEscape(n, c, fail);
    }
    return c;
  }

  template <typename Fail>
  common::Result<Context> JsEscape(Node& n, Context c, JsState js, Fail& fail) {
    switch (js) {
      case JsState::Code:
        n.escapes = {Escape::JsValue};
        break;
      case JsState::DoubleQuote:
      case JsState::SingleQuote:
        n.escapes = {Escape::JsString};
        break;
      case JsState::Template:
        return fail("inside a JS template literal");
      case JsState::LineComment:
      case JsState::BlockComment:
        return fail("inside a JS comment");
    }
    return c;
  }

  template <typename Fail>
  common::Result<Context> AttrEscape(Node& n, Context c, Fail& fail) {
    const Escape outer = c.quote == 0 ? Escape::HtmlUnquoted : Escape::Html;
    switch (c.attr) {
      case AttrKind::Normal:
        n.escapes = {outer};
        return c;
      case AttrKind::Css:
        return fail("inside a style attribute");
      case AttrKind::Js: {
        auto r = JsEscape(n, c, c.js, fail);
        if (!r) return r;
        n.escapes.push_back(outer);
        return c;
      }
      case AttrKind::Url:
        switch (c.url) {
          case UrlPart::None:
            n.escapes = {Escape::UrlFilterNorm, outer};
            c.url = UrlPart::Path;
            break;
          case UrlPart::Path:
            n.escapes = {Escape::UrlNorm, outer};
            break;
          case UrlPart::Query:
            n.escapes = {Escape::UrlQuery, outer};
            break;
        }
        return c;
    }
    return c;
  }

  const std::string& name_;
};

}  // namespace

common::Status EscapeTree(const std::string& name, Node& root) {
  Escaper escaper(name);
  auto end = escaper.Walk(root, Context{});
  if (!end) return common::Fail(end.error());
  return {};
}

}  // namespace tmpl
