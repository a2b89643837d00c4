// The context scanner of the escaper pass.
#include "classic/template/html_context.h"

#include <cctype>

#include <fmt/format.h>

#include "classic/template/utf8.h"
#include "internal/common/json_writer.h"

namespace tmpl {
namespace {

// Tracks where in an HTML page a piece of template text ends, so that a value printed there can be
// escaped for that place. Advance takes the context left by the text before, moves it over the new
// text and appends what is to be kept, with page, script and style comments removed or replaced.
// Helpers for tags, scripts and styles leave the index on the last byte they consumed, because the
// loop in Advance then adds one. Join merges the contexts of two branches, and DecodeReferences
// gives attribute scans the text a browser would read.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A vertical tab is not in the set, so it counts as part of a name or value.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAlpha(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// The content of these four is raw text up to their own end tag. Other elements give None, and
// what follows their tag is scanned as ordinary page text.
Element ElementOf(std::string_view raw) {
  const std::string name = Lower(raw);
  if (name == "script") return Element::Script;
  if (name == "style") return Element::Style;
  if (name == "textarea") return Element::Textarea;
  if (name == "title") return Element::Title;
  return Element::None;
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

bool StartsWithCI(std::string_view s, size_t i, std::string_view prefix) {
  // `i` must not exceed s.size(), or the subtraction would wrap. `prefix` has to be in lower case,
  // since just the text from `s` is lowered.
  if (s.size() - i < prefix.size()) return false;
  return Lower(s.substr(i, prefix.size())) == prefix;
}

// Whether s[i] starts the end tag of `e`: "</script" and then white space,
// '/' or '>' ("</scripts>" does not end a script).
bool ClosesElement(std::string_view s, size_t i, Element e) {
  const std::string_view closer = CloserOf(e);
  if (!StartsWithCI(s, i, closer)) return false;
  const size_t after = i + closer.size();
  // The byte after the name decides, so a closer at the very end of the text does not count.
  return after < s.size() && (IsSpace(s[after]) || s[after] == '/' || s[after] == '>');
}

bool IsJsIdentChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are parts of multi-byte UTF-8 characters and count as name characters here;
  // SlashAfter sorts out broken ones.
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// After these words an expression starts, so a "/" opens a regular expression.
bool IsRegexKeyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "break", "case",       "continue", "delete", "do",  "else",   "finally",
      "in",    "instanceof", "return",   "throw",  "try", "typeof", "void"};
  for (auto k : kWords) {
    if (w == k) return true;
  }
  return false;
}

// What a "/" right after the significant character s[i] starts.
Slash SlashAfter(std::string_view s, size_t i) {
  const char ch = s[i];
  // The whole word before the slash decides: after "return" a regular expression starts, after
  // "x2" the slash divides.
  if (IsJsIdentChar(ch)) {
    size_t k = i;
    while (k > 0 && IsJsIdentChar(s[k - 1])) --k;
    // Bytes of broken UTF-8 are no part of a name: the word starts after the last.
    size_t word = k;
    for (size_t p = k; p <= i;) {
      const size_t n = common::Utf8Length(s, p);
      if (n == 0) {
        // The broken byte is s[i] itself, so no word ends here and the slash is read as a
        // division.
        if (p == i) return Slash::Div;
        word = ++p;
      } else {
        p += n;
      }
    }
    return IsRegexKeyword(s.substr(word, i + 1 - word)) ? Slash::Regex : Slash::Div;
  }
  switch (ch) {
    case ')':
    case ']':
      return Slash::Div;
    case '+':
    case '-':  // "x++ /" divides
      return i > 0 && s[i - 1] == ch ? Slash::Div : Slash::Regex;
    case '.':  // "1. /" divides
      return i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])) ? Slash::Div
                                                                         : Slash::Regex;
    default:
      break;
  }
  // After an operator or an opening bracket an operand is expected, hence a regular expression.
  // '}' is taken as the end of a block, not of an object.
  return std::string_view("{}(,;:?=!~%^&|*<>[").find(ch) != std::string_view::npos ? Slash::Regex
                                                                                   : Slash::Div;
}

// The part of a block comment that lies in one text: it is written as one
// space, or as a line end when it holds one (it still ends a line for the
// script).
struct CommentRun {
  size_t length = 0;
  bool newline = false;
  char Stand() const { return newline ? '\n' : ' '; }
};

// Moves the script state over s[i] (and s[i+1] for two-character tokens).
// With `kept`, comments are left out of it (see CommentRun) and everything
// else is copied.
common::Status StepJs(Context& c, std::string_view s, size_t& i, std::string* kept,
                      CommentRun* run = nullptr) {
  const char ch = s[i];
  const bool two = i + 1 < s.size();
  auto keep = [&](std::string_view t) {
    if (kept) *kept += t;
  };
  switch (c.js) {
    case JsState::Code:
      if (ch == '/' && two && s[i + 1] == '/') {
        c.js = JsState::LineComment, ++i;
        return {};
      }
      if (ch == '/' && two && s[i + 1] == '*') {
        c.js = JsState::BlockComment, ++i;
        if (run) *run = CommentRun{};
        return {};
      }
      keep(s.substr(i, 1));
      // White space does not touch c.slash either: it describes the last significant character.
      if (IsSpace(ch)) return {};
      if (ch == '/') {
        // Unknown comes from Join, when two branches leave different answers. Guessing wrong would
        // read code as a regular expression or the reverse, so the scan gives up.
        if (c.slash == Slash::Unknown) {
          return common::Fail("'/' could start a division or regexp");
        }
        if (c.slash == Slash::Regex) {
          c.js = JsState::Regex;
        } else {
          // A division sign is followed by an operand, so the next slash would open a regular
          // expression.
          c.slash = Slash::Regex;
        }
      } else if (ch == '"') {
        c.js = JsState::DoubleQuote;
      } else if (ch == '\'') {
        c.js = JsState::SingleQuote;
      } else if (ch == '`') {
        c.js = JsState::Template;
      } else {
        c.slash = SlashAfter(s, i);
      }
      return {};
    case JsState::DoubleQuote:
    case JsState::SingleQuote:
    case JsState::Template:
    case JsState::Regex:
    case JsState::RegexClass:
      keep(s.substr(i, 1));
      if (ch == '\\') {
        // A value right after the backslash would lose its first character.
        if (!two) return common::Fail("a value after a backslash in a JS string or regexp");
        // The escaped character is consumed together with its backslash, so an escaped quote does
        // not end the string.
        keep(s.substr(++i, 1));
      } else if ((c.js == JsState::DoubleQuote && ch == '"') ||
                 (c.js == JsState::SingleQuote && ch == '\'') ||
                 (c.js == JsState::Template && ch == '`') ||
                 (c.js == JsState::Regex && ch == '/')) {
        c.js = JsState::Code;
        // A finished literal is an operand, so a slash after it divides.
        c.slash = Slash::Div;
      } else if (c.js == JsState::Regex && ch == '[') {
        // Inside a class a slash does not end the expression: in /[/]/ the second slash is an
        // ordinary character.
        c.js = JsState::RegexClass;
      } else if (c.js == JsState::RegexClass && ch == ']') {
        c.js = JsState::Regex;
      }
      return {};
    case JsState::LineComment:
      if (ch == '\n') {
        c.js = JsState::Code;
        // The line end outlives its comment, because JavaScript may need it to end a statement.
        keep("\n");
      }
      return {};
    case JsState::BlockComment:
      if (ch == '*' && two && s[i + 1] == '/') {
        c.js = JsState::Code, ++i;
        if (kept && run) *kept += run->Stand();
      } else if (run) {
        ++run->length;
        run->newline = run->newline || ch == '\n' || ch == '\r';
      }
      return {};
  }
  return {};
}

// Moves a style element's state over s[i]: strings and comments, which are
// left out of `kept` (a block comment as one space, line ends and all).
void StepCss(Context& c, std::string_view s, size_t& i, std::string& kept, CommentRun& run) {
  const char ch = s[i];
  const bool two = i + 1 < s.size();
  // Styles reuse the script states for strings and comments; the slash and regular expression
  // states play no part here.
  switch (c.js) {
    case JsState::Code:
      if (ch == '/' && two && (s[i + 1] == '*' || s[i + 1] == '/')) {
        c.js = s[i + 1] == '*' ? JsState::BlockComment : JsState::LineComment;
        run = CommentRun{};
        ++i;
        return;
      }
      kept += ch;
      if (ch == '"') c.js = JsState::DoubleQuote;
      if (ch == '\'') c.js = JsState::SingleQuote;
      return;
    case JsState::DoubleQuote:
    case JsState::SingleQuote:
      kept += ch;
      // The character after a backslash is copied along, so an escaped quote does not close the
      // string.
      if (ch == '\\' && two) {
        kept += s[++i];
      } else if (ch == (c.js == JsState::DoubleQuote ? '"' : '\'')) {
        c.js = JsState::Code;
      }
      return;
    case JsState::LineComment:
      if (ch == '\n') {
        c.js = JsState::Code;
        kept += ch;
      }
      return;
    case JsState::BlockComment:
      if (ch == '*' && two && s[i + 1] == '/') {
        c.js = JsState::Code, ++i;
        kept += ' ';
      } else {
        ++run.length;
      }
      return;
    default:
      kept += ch;
      return;
  }
}

// Moves the URL part over one decoded character of a URL attribute.
void StepUrl(Context& c, char ch) {
  // For "/a?b" the '/' gives Path and the '?' gives Query, which 'b' leaves in place. A '?' or '#'
  // also settles an Unknown part left by Join.
  if (ch == '?' || ch == '#') {
    c.url = UrlPart::Query;
  } else if (c.url == UrlPart::None && static_cast<unsigned char>(ch) > ' ') {
    // Browsers drop leading spaces and controls: the scheme is still to come.
    c.url = UrlPart::Path;
  }
}

// The context where an element's content begins once its start tag ends.
void EndTag(Context& c) {
  // The element is read before the context is reset. An end tag yields None, so what follows it is
  // not taken as script or style content.
  const Element e = c.closing ? Element::None : c.element;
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
      break;
  }
}

// Clears what belonged to the value but keeps the element and the closing flag, which EndTag still
// needs. The reset also lets Join find two branches equal after they wrote different attributes.
void EndAttrValue(Context& c) {
  c.state = State::Tag;
  c.attr = AttrKind::Normal;
  c.quote = 0;
  c.url = UrlPart::None;
  c.js = JsState::Code;
  c.slash = Slash::Regex;
}

// Scans an attribute value from s[i] to its end or the end of the text: the
// browser decodes character references before it reads the value as script
// or URL, so the scan follows the decoded text. Returns where it stopped.
common::Result<size_t> ScanAttrValue(Context& c, std::string_view s, size_t i, std::string& kept) {
  size_t j = i;
  // A quoted value runs to the same quote character, an unquoted one to white space or '>'.
  while (j < s.size() && (c.quote != 0 ? s[j] != c.quote : !IsSpace(s[j]) && s[j] != '>')) {
    // In an unquoted value these characters suggest a lost or misplaced quote, so the scan fails
    // instead of guessing where the value ends.
    if (c.quote == 0 && std::string_view("\"'<=`").find(s[j]) != std::string_view::npos) {
      return common::Fail(fmt::format("\"{}\" in unquoted attr", s[j]));
    }
    ++j;
  }
  // The raw text is kept, with its references. The decoded copy below serves just to move the
  // state.
  kept += s.substr(i, j - i);
  // Plain and style values have no inner state to follow, so their references are not decoded or
  // checked either.
  if (c.attr == AttrKind::Normal || c.attr == AttrKind::Css) return j;
  auto decoded = DecodeReferences(s.substr(i, j - i));
  if (!decoded) return common::Fail(decoded.error());
  const std::string& d = *decoded;
  for (size_t k = 0; k < d.size(); ++k) {
    if (c.attr == AttrKind::Url) {
      // The URL part carries over from one text to the next, so a value printed after "/a?b=" is
      // met in the Query part.
      StepUrl(c, d[k]);
    } else if (auto s2 = StepJs(c, d, k, nullptr); !s2) {
      // Nothing is passed to keep, as the raw value was copied above; comments in event handlers
      // therefore stay in the output.
      return common::Fail(s2.error());
    }
  }
  return j;
}

// Whether a script start tag (its text up to '>' in `tag`) declares a type
// that browsers do not run: its content is then plain text. A tag that does
// not end in this text, or an empty type, counts as script.
bool IsDataScript(std::string_view tag) {
  // Types compared here are already lowered and stripped of parameters, so entries must be in
  // lower case. The JSON types are listed so that their content is scanned as script too.
  static constexpr std::string_view kScriptTypes[] = {"application/ecmascript",
                                                      "application/javascript",
                                                      "application/json",
                                                      "application/ld+json",
                                                      "application/x-ecmascript",
                                                      "application/x-javascript",
                                                      "module",
                                                      "text/ecmascript",
                                                      "text/javascript",
                                                      "text/javascript1.0",
                                                      "text/javascript1.1",
                                                      "text/javascript1.2",
                                                      "text/javascript1.3",
                                                      "text/javascript1.4",
                                                      "text/javascript1.5",
                                                      "text/jscript",
                                                      "text/livescript",
                                                      "text/x-ecmascript",
                                                      "text/x-javascript"};
  size_t end = 0;
  // Finds the '>' that ends the tag and passes over one inside a quoted value. A quote opens a
  // value just where it directly follows '='.
  for (char quote = 0; end < tag.size() && (quote != 0 || tag[end] != '>'); ++end) {
    if (quote == 0 && (tag[end] == '"' || tag[end] == '\'') && end > 0 && tag[end - 1] == '=') {
      quote = tag[end];
    } else if (tag[end] == quote) {
      quote = 0;
    }
  }
  if (end >= tag.size()) return false;
  const std::string lower = Lower(tag.substr(0, end));
  for (size_t at = lower.find("type"); at != std::string::npos; at = lower.find("type", at + 1)) {
    // "type" must start an attribute name: in "data-type" a '-' stands before it, so the search
    // goes on.
    if (at == 0 || !IsSpace(lower[at - 1])) continue;
    size_t k = at + 4;
    while (k < lower.size() && IsSpace(lower[k])) ++k;
    if (k >= lower.size() || lower[k] != '=') continue;
    ++k;
    while (k < lower.size() && IsSpace(lower[k])) ++k;
    std::string value;
    if (k < lower.size() && (lower[k] == '"' || lower[k] == '\'')) {
      const size_t close = lower.find(lower[k], k + 1);
      if (close == std::string::npos) return false;
      value = lower.substr(k + 1, close - k - 1);
    } else {
      while (k < lower.size() && !IsSpace(lower[k])) value += lower[k++];
    }
    auto decoded = DecodeReferences(value);
    if (!decoded) return false;  // an unknown reference: keep it script
    value = Lower(*decoded);
    // Parameters are cut off: "text/javascript; charset=utf-8" is compared as "text/javascript".
    value = value.substr(0, value.find(';'));
    while (!value.empty() && IsSpace(value.back())) value.pop_back();
    while (!value.empty() && IsSpace(value.front())) value.erase(0, 1);
    if (value.empty()) return false;
    for (auto t : kScriptTypes) {
      if (value == t) return false;
    }
    // The first type attribute decides, and later ones are not looked at.
    return true;
  }
  return false;
}

// Moves the context over the start of a tag at s[i] == '<'; false when the
// '<' opens none.
bool StartTag(Context& c, std::string_view s, size_t& i) {
  const bool closing = i + 1 < s.size() && s[i + 1] == '/';
  const size_t name = i + (closing ? 2 : 1);
  // A letter must follow, so the '<' in "a < b" or "<3" opens no tag, and the context and index
  // stay untouched.
  if (name >= s.size() || !IsAlpha(s[name])) return false;
  // The element is named by letters and digits, joined by ':' or '-';
  // anything else after them starts an attribute ("<script:$>" is a script).
  auto alnum = [&](size_t k) {
    return k < s.size() && std::isalnum(static_cast<unsigned char>(s[k]));
  };
  size_t j = name;
  while (alnum(j) || (j < s.size() && (s[j] == ':' || s[j] == '-') && alnum(j + 1))) ++j;
  c = Context{};
  c.state = State::TagName;
  c.closing = closing;
  // An end tag gets no element, so EndTag does not enter raw text after it.
  if (!closing) c.element = ElementOf(s.substr(name, j - name));
  // With the element cleared, EndTag leaves the content of such a tag to be scanned as page text
  // instead of script.
  if (c.element == Element::Script && IsDataScript(s.substr(j))) c.element = Element::None;
  // Stops on the last byte of the name: for "<b>" at index 0, j is 2 and i becomes 1, so the
  // caller goes on at the '>'.
  i = j - 1;
  return true;
}

}  // namespace

AttrKind KindOfAttr(std::string_view raw) {
  std::string name = Lower(raw);
  if (name.rfind("data-", 0) == 0) {
    // The prefix is dropped and the rest judged as usual, so "data-href" counts as a URL and
    // "data-onclick" as script.
    name.erase(0, 5);
  } else if (const size_t colon = name.find(':'); colon != std::string::npos) {
    // Namespace declarations such as "xmlns:svg" hold a URL, which the part after the colon would
    // not reveal.
    if (name.compare(0, colon, "xmlns") == 0) return AttrKind::Url;
    name.erase(0, colon + 1);  // "xlink:href" reads as "href"
  }
  // Names that start with "on" count as event handlers, known or not, which picks the stricter
  // script scan.
  if (name.rfind("on", 0) == 0) return AttrKind::Js;
  if (name == "style") return AttrKind::Css;
  static constexpr std::string_view kUrlAttrs[] = {
      "action", "archive",    "background", "cite",   "classid",  "codebase",
      "data",   "formaction", "href",       "icon",   "longdesc", "manifest",
      "poster", "profile",    "src",        "srcset", "usemap",   "xmlns"};
  for (auto u : kUrlAttrs) {
    if (name == u) return AttrKind::Url;
  }
  // Catches custom names by their parts: "data-img-src" or "imgurl" count as URLs though the table
  // lacks them.
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos) {
    return AttrKind::Url;
  }
  return AttrKind::Normal;
}

common::Result<Context> Advance(Context c, std::string_view s, std::string& kept) {
  // The text before ended inside a tag name. If letters followed now, the real element would
  // differ from the one recorded, so just white space, '/' or '>' may come.
  if (c.name_open && !s.empty()) {
    if (!IsSpace(s[0]) && s[0] != '/' && s[0] != '>') {
      return common::Fail("a tag name continues after an action");
    }
    c.name_open = false;
  }
  CommentRun run;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    switch (c.state) {
      case State::Text:
        // HTML comments are left out of the output entirely. The state lasts across texts, so a
        // comment may span an action.
        if (ch == '<' && s.compare(i, 4, "<!--") == 0) {
          c.state = State::Comment;
          i += 3;
          break;
        }
        if (ch == '<') {
          const size_t from = i;
          if (StartTag(c, s, i)) {
            // StartTag has moved `i` to the end of the name, so the whole stretch from '<' is
            // copied at once.
            kept += s.substr(from, i + 1 - from);
          } else if (StartsWithCI(s, i, "<!doctype")) {
            kept += ch;
          } else {
            kept += "&lt;";  // a '<' that opens no tag is text
          }
          break;
        }
        kept += ch;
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
        // Tested ahead of the script and style states, since a browser ends the element at this
        // tag even inside a string or comment.
        if (ch == '<' && ClosesElement(s, i, c.element)) {
          if (c.state == State::Script && c.js == JsState::RegexClass) {
            return common::Fail("unfinished JS regexp charset");
          }
          if ((c.state == State::Script || c.state == State::Style) &&
              c.js == JsState::BlockComment && run.length > 0) {
            // A comment the element's end cuts off.
            kept += c.state == State::Script ? run.Stand() : ' ';
            kept += ' ';
          }
          // One less than the closer's length, as the loop adds the last step: "</script" has 8
          // bytes, so `i` moves by 7. The text is copied from `s` to keep its own letter case.
          const size_t skip = CloserOf(c.element).size() - 1;
          kept += s.substr(i, skip + 1);
          c = Context{};
          c.state = State::TagName;
          c.closing = true;
          i += skip;
        } else if (c.state == State::Script) {
          if (auto step = StepJs(c, s, i, &kept, &run); !step) return common::Fail(step.error());
        } else if (c.state == State::Style) {
          StepCss(c, s, i, kept, run);
        } else if (c.state == State::RcData && ch == '<') {
          // A '<' that does not close the textarea or title is plain text there, and is written as
          // a reference.
          kept += "&lt;";
        } else {
          kept += ch;
        }
        break;
      case State::TagName:
      case State::Tag:
      case State::AfterName:
        kept += ch;
        if (IsSpace(ch) || ch == '/') {
          if (c.state == State::TagName) c.state = State::Tag;
        } else if (ch == '>') {
          EndTag(c);
        } else if (ch == '=' && c.state == State::AfterName) {
          c.state = State::BeforeValue;
        } else {
          if (ch == '=')
            return common::Fail("expected space, attr name, or end of tag, but got \"=\"");
          size_t j = i;
          while (j < s.size() && !IsSpace(s[j]) && s[j] != '=' && s[j] != '>') {
            // The browser would read these otherwise than the scan does.
            if (s[j] == '"' || s[j] == '\'' || s[j] == '<') {
              return common::Fail(fmt::format("\"{}\" in attribute name", s[j]));
            }
            ++j;
          }
          c.state = State::AttrName;
          c.attr = KindOfAttr(s.substr(i, j - i));
          // The first character was already copied at the top of this case, so the copy starts one
          // later.
          kept += s.substr(i + 1, j - i - 1);
          i = j - 1;
        }
        break;
      case State::AttrName:
        if (ch == '"' || ch == '\'' || ch == '<') {
          return common::Fail(fmt::format("\"{}\" in attribute name", ch));
        }
        // Reached with the character that ends a name, or when a later text continues it; the kind
        // found for the first part then stays.
        kept += ch;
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
        if (IsSpace(ch)) {
          kept += ch;
          break;
        }
        if (ch == '>') {
          kept += ch;
          EndTag(c);
          break;
        }
        // The value starts with fresh state: no URL part seen yet, and script code in which a
        // slash would open a regular expression.
        c.state = State::AttrValue;
        c.url = UrlPart::None;
        c.js = JsState::Code;
        c.slash = Slash::Regex;
        c.quote = 0;
        if (ch == '"' || ch == '\'') {
          kept += ch;
          c.quote = ch;
          break;
        }
        // Steps back so that the loop returns to this byte in the AttrValue state. At index 0 the
        // unsigned value wraps and the loop's increment brings it back to 0.
        --i;  // the first byte of an unquoted value
        break;
      case State::AttrValue: {
        auto end = ScanAttrValue(c, s, i, kept);
        if (!end) return common::Fail(end.error());
        i = *end;
        // The text ended inside the value. The context stays in AttrValue, and the next text goes
        // on from there.
        if (i >= s.size()) break;
        kept += s[i];
        // Without quotes '>' ends the tag along with the value. Otherwise a quote or white space
        // ended it, and more attributes may follow.
        if (c.quote == 0 && s[i] == '>') {
          EndTag(c);
        } else {
          EndAttrValue(c);
        }
        break;
      }
    }
  }
  if ((c.state == State::Script || c.state == State::Style) && c.js == JsState::BlockComment &&
      run.length > 0) {
    kept += c.state == State::Script ? run.Stand() : ' ';
  }
  // "[" in a regular expression ends at "]": a value after it could not be escaped.
  if (c.js == JsState::RegexClass) return common::Fail("unfinished JS regexp charset");
  // Remembers that the name may not be finished, for the check at the start of the next call.
  if (c.state == State::TagName && !s.empty()) {
    c.state = State::Tag;
    c.name_open = true;
  }
  return c;
}

common::Result<Context> Join(const Context& a, const Context& b) {
  if (a == b) return a;
  Context x = a, y = b;
  // Between attributes may join inside an attribute name.
  for (Context* c : {&x, &y}) {
    // In an input tag where one branch writes "checked" and the other nothing, the contexts are
    // AttrName and Tag; both become AttrName with a Normal attribute and so compare equal.
    if (c->state == State::Tag || c->state == State::AfterName) {
      c->state = State::AttrName;
      c->attr = AttrKind::Normal;
    }
  }
  // If one branch may still be inside a tag name, the merged context has to keep the check for it.
  const bool name_open = x.name_open || y.name_open;
  x.name_open = y.name_open = name_open;
  // Branches may stop in different parts of a URL. That alone is no error, but the merged part is
  // Unknown until a '?' or '#' settles it.
  if (x.url != y.url && x.state == State::AttrValue && x.attr == AttrKind::Url) {
    x.url = y.url = UrlPart::Unknown;
  }
  // Deferred in the same way: StepJs fails later if a slash comes while the answer is still
  // Unknown.
  if (x.slash != y.slash && x.js == JsState::Code && y.js == JsState::Code) {
    x.slash = y.slash = Slash::Unknown;
  }
  if (x == y) return x;
  return common::Fail("branches end in different contexts");
}

common::Result<std::string> DecodeReferences(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"},         {"lt", "<"},     {"gt", ">"},     {"quot", "\""},      {"apos", "'"},
      {"nbsp", "\xC2\xA0"}, {"sol", "/"},    {"quest", "?"},  {"num", "#"},        {"colon", ":"},
      {"lpar", "("},        {"rpar", ")"},   {"grave", "`"},  {"equals", "="},     {"plus", "+"},
      {"semi", ";"},        {"comma", ","},  {"period", "."}, {"excl", "!"},       {"percnt", "%"},
      {"lsqb", "["},        {"rsqb", "]"},   {"lbrack", "["}, {"rbrack", "]"},     {"lcub", "{"},
      {"rcub", "}"},        {"lbrace", "{"}, {"rbrace", "}"}, {"bsol", "\\"},      {"Tab", "\t"},
      {"NewLine", "\n"},    {"AMP", "&"},    {"LT", "<"},     {"GT", ">"},         {"QUOT", "\""},
      {"ast", "*"},         {"midast", "*"}, {"dollar", "$"}, {"commat", "@"},     {"verbar", "|"},
      {"vert", "|"},        {"lowbar", "_"}, {"Hat", "^"},    {"copy", "\xC2\xA9"}};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      std::uint32_t cp = 0;
      size_t digits = 0;
      while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                                  : std::isdigit(static_cast<unsigned char>(s[j])))) {
        const char d = s[j++];
        // For "&#x3a;" this gives 3 and then 3 * 16 + 10 = 58, which is ':'.
        cp = cp * (hex ? 16 : 10) +
             static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(d))
                                            ? d - '0'
                                            : std::tolower(static_cast<unsigned char>(d)) - 'a' +
                                                  10);
        // Holds the value just above the Unicode range, so a long row of digits cannot overflow 32
        // bits and wrap to a valid character.
        if (cp > 0x10FFFF) cp = 0x110000;
        ++digits;
      }
      // "&#" without digits is no reference: the '&' is copied, and the loop goes on with the '#'.
      if (digits == 0) {
        out += '&';
        continue;
      }
      if (j < s.size() && s[j] == ';') ++j;
      // Zero, surrogates and values beyond Unicode become the replacement character U+FFFD.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      AppendUtf8(out, cp);
      i = j - 1;
      continue;
    }
    while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
    const std::string_view name = s.substr(i + 1, j - i - 1);
    const bool semi = j < s.size() && s[j] == ';';
    const std::string_view* found = nullptr;
    // Names are matched with their case, which is why "AMP" and "amp" have separate entries.
    for (const auto& [k, v] : kNamed) {
      if (k == name) found = &v;
    }
    // These four also count without a semicolon. The name is the whole run of letters and digits,
    // so "&ampx" does not match.
    if (found && (semi || name == "amp" || name == "lt" || name == "gt" || name == "quot")) {
      out += *found;
      // With a semicolon `j` stands on it and it is consumed; without one `i` stops on the last
      // letter of the name.
      i = j - (semi ? 0 : 1);
      continue;
    }
    if (semi && !name.empty()) {
      // A reference the scan cannot read could hide a quote or a colon.
      return common::Fail(fmt::format("unknown character reference \"&{};\"", name));
    }
    // No reference after all: the '&' is plain text, and the characters after it are read in the
    // next rounds.
    out += '&';
  }
  return out;
}

}  // namespace tmpl
