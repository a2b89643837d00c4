// The context scanner of the escaper pass.
#include "classic/template/html_context.h"

#include <cctype>
#include <optional>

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

bool IsAsciiWordChar(char c) {
  return static_cast<unsigned char>(c) < 0x80 && IsJsIdentChar(c);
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

// The longest word of IsRegexKeyword: the look-back before a "/" stops there.
constexpr size_t kLongestKeyword = 10;

// Words whose parenthesised condition is followed by a statement.
bool IsControlKeyword(std::string_view w) {
  return w == "if" || w == "while" || w == "for" || w == "with";
}

// Whether the byte s[at] (0x80 or above) ends a whole UTF-8 character.
bool EndsCharacter(std::string_view s, size_t at) {
  for (size_t lead = at + 1; lead-- > 0 && at - lead < 4;) {
    if ((static_cast<unsigned char>(s[lead]) & 0xC0) != 0x80) {
      return common::Utf8Length(s, lead) == at - lead + 1;
    }
  }
  return false;
}

// What a "/" right after the significant character s[i] starts; `keyword`
// tells whether s[i] ends a control keyword. The look-back is bounded, so
// scanning stays linear however long a name is.
Slash SlashAfter(std::string_view s, size_t i, bool& keyword) {
  keyword = false;
  const char ch = s[i];
  if (IsJsIdentChar(ch)) {
    if (!IsAsciiWordChar(ch)) return Slash::Div;  // keywords are ASCII
    size_t k = i;
    while (k > 0 && i - k < kLongestKeyword && IsAsciiWordChar(s[k - 1])) --k;
    if (k > 0 && IsAsciiWordChar(s[k - 1])) return Slash::Div;  // longer than any keyword
    // A byte before the word belongs to the name unless it is broken UTF-8;
    // after a "." the word is a property name.
    if (k > 0 && (s[k - 1] == '.' || (IsJsIdentChar(s[k - 1]) && EndsCharacter(s, k - 1)))) {
      return Slash::Div;
    }
    const std::string_view word = s.substr(k, i + 1 - k);
    keyword = IsControlKeyword(word);
    return IsRegexKeyword(word) ? Slash::Regex : Slash::Div;
  }
  switch (ch) {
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
  return std::string_view("{}(,;:?=!~%^&|*<>[").find(ch) != std::string_view::npos ? Slash::Regex
                                                                                   : Slash::Div;
}

// "(": remembers whether it opens the condition of a control keyword.
void OpenParen(Context& c, bool condition) {
  if (c.paren_depth < 0) return;
  if (c.paren_depth < 64 && condition) c.parens |= std::uint64_t{1} << c.paren_depth;
  if (c.paren_depth < INT16_MAX) ++c.paren_depth;
}

// ")": a "/" after a condition starts a regular expression, after any other
// parenthesis it divides; unknown once the count is lost.
Slash CloseParen(Context& c) {
  if (c.paren_depth <= 0) return Slash::Unknown;
  --c.paren_depth;
  if (c.paren_depth >= 64) return Slash::Unknown;
  const std::uint64_t bit = std::uint64_t{1} << c.paren_depth;
  const bool condition = (c.parens & bit) != 0;
  c.parens &= ~bit;
  return condition ? Slash::Regex : Slash::Div;
}

// The byte length of the line terminator at s[i] (LF, CR, U+2028, U+2029), or 0.
size_t LineEndLength(std::string_view s, size_t i) {
  if (s[i] == '\n' || s[i] == '\r') return 1;
  if (s.compare(i, 3, "\xE2\x80\xA8") == 0 || s.compare(i, 3, "\xE2\x80\xA9") == 0) return 3;
  return 0;
}

// The byte length of the white space at s[i] that script skips besides the
// ASCII kind: U+00A0, U+FEFF, U+1680, U+2000-200A, U+202F, U+205F, U+3000; or 0.
size_t WideSpaceLength(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (s[i] == '\v') return 1;
  if (s.compare(i, 2, "\xC2\xA0") == 0) return 2;
  if (i + 2 >= s.size()) return 0;
  if (s.compare(i, 3, "\xEF\xBB\xBF") == 0 || s.compare(i, 3, "\xE1\x9A\x80") == 0 ||
      s.compare(i, 3, "\xE3\x80\x80") == 0) {
    return 3;
  }
  if (at(0) == 0xE2 && at(1) == 0x80 && (at(2) <= 0x8A || at(2) == 0xAF)) return 3;
  if (at(0) == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
  return 0;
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
    case JsState::Code: {
      if (ch == '/' && two && s[i + 1] == '/') {
        c.js = JsState::LineComment, ++i;
        return {};
      }
      if (ch == '/' && two && s[i + 1] == '*') {
        c.js = JsState::BlockComment, ++i;
        if (run) *run = CommentRun{};
        return {};
      }
      // HTML-like comments run to the end of the line: "<!--" anywhere,
      // "-->" where only white space and comments stand before it on its line.
      if (ch == '<' && s.compare(i, 4, "<!--") == 0) {
        c.js = JsState::LineComment, i += 3;
        return {};
      }
      if (ch == '-' && s.compare(i, 3, "-->") == 0 && c.line_start != 0) {
        if (c.line_start != 1) return common::Fail("\"-->\" may or may not start a comment");
        c.js = JsState::LineComment, i += 2;
        return {};
      }
      if (const size_t n = LineEndLength(s, i)) {
        keep(s.substr(i, n));
        i += n - 1;
        c.line_start = 1;
        return {};
      }
      if (const size_t n = IsSpace(ch) ? 1 : WideSpaceLength(s, i)) {
        keep(s.substr(i, n));
        i += n - 1;
        return {};
      }
      keep(s.substr(i, 1));
      c.line_start = 0;
      const bool condition = c.after_keyword;
      c.after_keyword = false;
      if (ch == '/') {
        if (c.slash == Slash::Unknown) {
          return common::Fail("'/' could start a division or regexp");
        }
        if (c.slash == Slash::Regex) {
          c.js = JsState::Regex;
        } else {
          c.slash = Slash::Regex;
        }
      } else if (ch == '"') {
        c.js = JsState::DoubleQuote;
      } else if (ch == '\'') {
        c.js = JsState::SingleQuote;
      } else if (ch == '`') {
        c.js = JsState::Template;
      } else if (ch == '(') {
        OpenParen(c, condition);
        c.slash = Slash::Regex;
      } else if (ch == ')') {
        c.slash = CloseParen(c);
      } else {
        c.slash = SlashAfter(s, i, c.after_keyword);
      }
      return {};
    }
    case JsState::DoubleQuote:
    case JsState::SingleQuote:
    case JsState::Template:
    case JsState::Regex:
    case JsState::RegexClass:
      keep(s.substr(i, 1));
      if (ch == '\\') {
        // A value right after the backslash would lose its first character.
        if (!two) return common::Fail("a value after a backslash in a JS string or regexp");
        keep(s.substr(++i, 1));
      } else if ((c.js == JsState::DoubleQuote && ch == '"') ||
                 (c.js == JsState::SingleQuote && ch == '\'') ||
                 (c.js == JsState::Template && ch == '`') ||
                 (c.js == JsState::Regex && ch == '/')) {
        c.js = JsState::Code;
        c.slash = Slash::Div;
      } else if (c.js == JsState::Regex && ch == '[') {
        c.js = JsState::RegexClass;
      } else if (c.js == JsState::RegexClass && ch == ']') {
        c.js = JsState::Regex;
      }
      return {};
    case JsState::LineComment:
      if (const size_t n = LineEndLength(s, i)) {
        c.js = JsState::Code;
        c.line_start = 1;
        keep(s.substr(i, n));
        i += n - 1;
      }
      return {};
    case JsState::BlockComment:
      if (ch == '*' && two && s[i + 1] == '/') {
        c.js = JsState::Code, ++i;
        if (kept && run) *kept += run->Stand();
      } else {
        const bool line_end = LineEndLength(s, i) != 0;
        if (line_end) c.line_start = 1;  // the comment ends a line for the script
        if (run) {
          ++run->length;
          run->newline = run->newline || line_end;
        }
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

// The state where a script begins.
void StartJs(Context& c) {
  c.js = JsState::Code;
  c.slash = Slash::Regex;
  c.after_keyword = false;
  c.line_start = 1;
  c.paren_depth = 0;
  c.parens = 0;
}

void EndAttrValue(Context& c) {
  c.state = State::Tag;
  c.attr = AttrKind::Normal;
  c.quote = 0;
  c.url = UrlPart::None;
  StartJs(c);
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

// The value of the first `type` attribute of a start tag whose text after
// the element name is `tag`, read as browsers read attributes (a "type=" in
// another attribute's quoted value is no attribute); nullopt without one.
// `ends` tells whether the tag ends in this text.
std::optional<std::string_view> TypeAttr(std::string_view tag, bool& ends) {
  std::optional<std::string_view> type;
  ends = false;
  size_t i = 0;
  while (true) {
    while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == '/')) ++i;
    if (i >= tag.size()) return type;
    if (tag[i] == '>') break;
    const size_t name = i++;  // a name may begin with '='
    while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '/' && tag[i] != '>' && tag[i] != '=') {
      ++i;
    }
    const bool is_type = Lower(tag.substr(name, i - name)) == "type";
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    std::string_view value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && IsSpace(tag[i])) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const size_t close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos) return type;
        value = tag.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        const size_t from = i;
        while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '>') ++i;
        value = tag.substr(from, i - from);
      }
    }
    if (is_type && !type) type = value;
  }
  ends = true;
  return type;
}

// Whether a script start tag (its text after the element name in `tag`)
// declares a type that browsers do not run: its content is then plain text.
// A tag that does not end in this text, or an empty type, counts as script.
bool IsDataScript(std::string_view tag) {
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
  bool ends = false;
  const auto type = TypeAttr(tag, ends);
  if (!ends || !type) return false;
  auto decoded = DecodeReferences(*type);
  if (!decoded) return false;  // an unknown reference: keep it script
  std::string value = Lower(*decoded);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && IsSpace(value.back())) value.pop_back();
  while (!value.empty() && IsSpace(value.front())) value.erase(0, 1);
  if (value.empty()) return false;
  for (auto t : kScriptTypes) {
    if (value == t) return false;
  }
  return true;
}

// Follows what the HTML parser sees at s[k] of a script element's text:
// "<!--" starts an escaped part and "-->" ends it; inside one, "<script"
// would keep the element open past its next "</script>", so it is refused.
common::Status FollowScriptData(Context& c, std::string_view s, size_t k) {
  if (!c.escaped) {
    if (s.compare(k, 4, "<!--") == 0) c.escaped = true;
    return {};
  }
  if (s.compare(k, 3, "-->") == 0) {
    c.escaped = false;
  } else if (s[k] == '<' && StartsWithCI(s, k + 1, "script")) {
    const size_t after = k + 7;
    if (after >= s.size() || IsSpace(s[after]) || s[after] == '/' || s[after] == '>') {
      return common::Fail("\"<script\" after \"<!--\" in a script element");
    }
  }
  return {};
}

// Whether script text ends in what more text could turn into "<!--"
// (outside an escaped part), "<script" (inside one) or "</script".
bool EndsInMarkupStart(std::string_view t, bool escaped) {
  const size_t lt = t.rfind('<');
  if (lt == std::string_view::npos || t.size() - lt > 8) return false;
  const std::string tail = Lower(t.substr(lt));
  auto starts = [&](std::string_view whole) {
    return tail.size() <= whole.size() && whole.compare(0, tail.size(), tail) == 0;
  };
  return starts("</script") || (escaped ? starts("<script") : tail.size() < 4 && starts("<!--"));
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
  if (c.name_open && !s.empty()) {
    if (!IsSpace(s[0]) && s[0] != '/' && s[0] != '>') {
      return common::Fail("a tag name continues after an action");
    }
    c.name_open = false;
  }
  if (c.state == State::Script && c.markup_open && !s.empty()) {
    return common::Fail("a tag or comment start in a script is split by an action");
  }
  CommentRun run;
  size_t script_from = 0;  // where script text begins in `s`
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const State before = c.state;
    switch (c.state) {
      case State::Text:
        if (ch == '<' && s.compare(i, 4, "<!--") == 0) {
          c.state = State::Comment;
          i += 3;
          break;
        }
        if (ch == '<') {
          const size_t from = i;
          if (StartTag(c, s, i)) {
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
          const size_t skip = CloserOf(c.element).size() - 1;
          kept += s.substr(i, skip + 1);
          c = Context{};
          c.state = State::TagName;
          c.closing = true;
          i += skip;
        } else if (c.state == State::Script) {
          const size_t from = i;
          if (auto step = StepJs(c, s, i, &kept, &run); !step) return common::Fail(step.error());
          for (size_t k = from; k <= i; ++k) {
            if (auto d = FollowScriptData(c, s, k); !d) return common::Fail(d.error());
          }
        } else if (c.state == State::Style) {
          StepCss(c, s, i, kept, run);
        } else if (c.state == State::RcData && ch == '<') {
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
          kept += s.substr(i + 1, j - i - 1);
          i = j - 1;
        }
        break;
      case State::AttrName:
        if (ch == '"' || ch == '\'' || ch == '<') {
          return common::Fail(fmt::format("\"{}\" in attribute name", ch));
        }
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
        c.state = State::AttrValue;
        c.url = UrlPart::None;
        StartJs(c);
        c.quote = 0;
        if (ch == '"' || ch == '\'') {
          kept += ch;
          c.quote = ch;
          break;
        }
        --i;  // the first byte of an unquoted value
        break;
      case State::AttrValue: {
        auto end = ScanAttrValue(c, s, i, kept);
        if (!end) return common::Fail(end.error());
        i = *end;
        if (i >= s.size()) break;
        kept += s[i];
        if (c.quote == 0 && s[i] == '>') {
          EndTag(c);
        } else {
          EndAttrValue(c);
        }
        break;
      }
    }
    if (before != State::Script && c.state == State::Script) script_from = i + 1;
  }
  if (c.state == State::Script && !s.empty()) {
    c.markup_open = EndsInMarkupStart(s.substr(std::min(script_from, s.size())), c.escaped);
  }
  if ((c.state == State::Script || c.state == State::Style) && c.js == JsState::BlockComment &&
      run.length > 0) {
    kept += c.state == State::Script ? run.Stand() : ' ';
  }
  // "[" in a regular expression ends at "]": a value after it could not be escaped.
  if (c.js == JsState::RegexClass) return common::Fail("unfinished JS regexp charset");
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
    if (c->state == State::Tag || c->state == State::AfterName) {
      c->state = State::AttrName;
      c->attr = AttrKind::Normal;
    }
  }
  const bool name_open = x.name_open || y.name_open;
  x.name_open = y.name_open = name_open;
  if (x.url != y.url && x.state == State::AttrValue && x.attr == AttrKind::Url) {
    x.url = y.url = UrlPart::Unknown;
  }
  if (x.slash != y.slash && x.js == JsState::Code && y.js == JsState::Code) {
    x.slash = y.slash = Slash::Unknown;
  }
  if (x.line_start != y.line_start) x.line_start = y.line_start = 2;
  if (x.paren_depth != y.paren_depth || x.parens != y.parens) {
    x.paren_depth = y.paren_depth = -1;
    x.parens = y.parens = 0;
  }
  // Either may hold: what these make refuse is refused.
  x.escaped = y.escaped = x.escaped || y.escaped;
  x.markup_open = y.markup_open = x.markup_open || y.markup_open;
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
