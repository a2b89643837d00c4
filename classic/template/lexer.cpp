// The lexer of template text.
#include "classic/template/lexer.h"

#include <cctype>

#include <fmt/format.h>

#include "classic/template/utf8.h"
#include "internal/common/json_writer.h"

namespace tmpl {
namespace {

// Newline counts as white space, so an action may run over several lines and a trim marker also
// eats line breaks. Vertical tab and form feed do not count.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// The cast keeps a byte above 0x7F from reaching isalpha as a negative int, which is undefined
// behaviour.
bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Returns 0 to 15 for a hex digit in either case ('F' gives 15) and -1 for anything else.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Reads one escape sequence after a backslash at s[i]; appends its bytes to
// `out`. False when it is not one a literal quoted with `quote` may hold.
bool ReadEscape(std::string_view s, size_t& i, char quote, std::string& out) {
  // `i` is advanced past what was read, also on failure, where `out` may be left half built; the
  // callers then give up with an Error token.
  if (i >= s.size()) return false;
  const char e = s[i++];
  switch (e) {
    case 'a':
      out += '\a';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'v':
      out += '\v';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '"':
    case '\'':
      // Only the quote that delimits the literal may be escaped: \' is refused in "..." and \" in
      // '...'.
      if (e != quote) return false;
      out += e;
      return true;
    case 'x':
    case 'u':
    case 'U': {
      const size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      std::uint32_t v = 0;
      for (size_t k = 0; k < n; ++k) {
        if (i >= s.size() || HexValue(s[i]) < 0) return false;
        v = v * 16 + static_cast<std::uint32_t>(HexValue(s[i++]));
      }
      if (e == 'x') {
        out += static_cast<char>(v);
        return true;
      }
      // Surrogates and values past U+10FFFF are not characters and have no valid UTF-8 form.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      AppendUtf8(out, v);
      return true;
    }
    default:
      break;
  }
  if (e >= '0' && e <= '7') {
    // An octal escape has exactly three digits and `e` is the first, so the loop reads two more:
    // \101 gives 1, 8, 65, which is 'A'.
    std::uint32_t v = static_cast<std::uint32_t>(e - '0');
    for (int k = 0; k < 2; ++k) {
      if (i >= s.size() || s[i] < '0' || s[i] > '7') return false;
      v = v * 8 + static_cast<std::uint32_t>(s[i++] - '0');
    }
    // Three octal digits reach 511, but the result must fit one byte: \377 is the last accepted,
    // \400 is refused.
    if (v > 255) return false;
    out += static_cast<char>(v);
    return true;
  }
  return false;
}

}  // namespace

Token Lexer::Make(Token::Kind kind, size_t start, std::string text) const {
  return Token{kind, std::move(text), start};
}

// Setting done_ is what ends the token stream: Next tests it before inside_, so lexing does not
// resume after an error even in the middle of an action.
Token Lexer::Fail(size_t at, std::string what) {
  done_ = true;
  return Token{Token::Kind::Error, std::move(what), at};
}

// inside_ selects the mode: LexOpen sets it after an opening delimiter and LexInside clears it at
// the closing one.
Token Lexer::Next() {
  if (done_) return Make(Token::Kind::End, text_.size(), "");
  return inside_ ? LexInside() : LexText();
}

// Loops because a step may yield nothing to return: text trimmed away at the end of the input, or
// a comment. A Text token that leaves here has at least one character.
Token Lexer::LexText() {
  while (true) {
    if (pos_ >= text_.size()) {
      done_ = true;
      return Make(Token::Kind::End, text_.size(), "");
    }
    size_t open = text_.find("{{", pos_);
    if (open == std::string_view::npos) open = text_.size();
    size_t from = pos_, to = open;
    if (trim_next_text_) {
      while (from < to && IsSpace(text_[from])) ++from;
      // Cleared even when the whole piece was blank, so a trim marker reaches no further than the
      // next "{{".
      trim_next_text_ = false;
    }
    // The minus is a trim marker only with white space after it; "{{-3}}" opens an action holding
    // the number -3. LexOpen makes the same test to skip the marker. The trim stops at `from`, as
    // leading trimming may already have used up the piece.
    if (open + 3 < text_.size() + 1 && text_.compare(open, 3, "{{-") == 0 &&
        open + 3 < text_.size() && IsSpace(text_[open + 3])) {
      while (to > from && IsSpace(text_[to - 1])) --to;
    }
    // Moves to the delimiter before returning the text, so the following call finds an empty piece
    // and goes on to LexOpen.
    pos_ = open;
    if (to > from) return Make(Token::Kind::Text, from, std::string(text_.substr(from, to - from)));
    if (pos_ >= text_.size()) continue;
    Token open_token = LexOpen();
    if (open_token.kind != Token::Kind::Text) return open_token;  // Open or Error
    // A comment: nothing to emit, go on with the text after it.
  }
}

// Called with pos_ on "{{". A comment is consumed whole and reported as an empty Text token, which
// LexText takes as a sign to continue; inside_ stays false for it.
Token Lexer::LexOpen() {
  const size_t start = pos_;
  pos_ += 2;
  if (pos_ + 1 < text_.size() && text_[pos_] == '-' && IsSpace(text_[pos_ + 1])) pos_ += 2;
  if (text_.compare(pos_, 2, "/*") == 0) {
    const size_t end = text_.find("*/", pos_ + 2);
    if (end == std::string_view::npos) return Fail(start, "unclosed comment");
    pos_ = end + 2;
    size_t length = 0;
    if (!AtClose(length)) return Fail(start, "comment ends before closing delimiter");
    // AtClose gives 2 for "}}" and 4 for " -}}", so a length above 2 means a trim marker was
    // present.
    trim_next_text_ = length > 2;
    pos_ += length;
    return Make(Token::Kind::Text, start, "");
  }
  inside_ = true;
  return Make(Token::Kind::Open, start, "");
}

bool Lexer::AtClose(size_t& length) const {
  // compare clips at the end of the text, so a short tail just fails to match, but pos_ must not
  // exceed the text's size or it throws.
  if (text_.compare(pos_, 2, "}}") == 0) {
    length = 2;
    return true;
  }
  if (pos_ < text_.size() && IsSpace(text_[pos_]) && text_.compare(pos_ + 1, 3, "-}}") == 0) {
    length = 4;
    return true;
  }
  return false;
}

Token Lexer::LexInside() {
  size_t length = 0;
  // Tested before white space, because the closing " -}}" begins with a space that would otherwise
  // be lexed as a Space token.
  if (AtClose(length)) {
    const size_t start = pos_;
    pos_ += length;
    inside_ = false;
    trim_next_text_ = length > 2;
    return Make(Token::Kind::Close, start, "");
  }
  if (pos_ >= text_.size()) return Fail(pos_, "unclosed action");
  const size_t start = pos_;
  const char c = text_[pos_];
  // The run stops short of a trimming delimiter: in "x  -}}" the first space becomes the Space
  // token and the second belongs to Close.
  if (IsSpace(c)) {
    while (pos_ < text_.size() && IsSpace(text_[pos_]) && !AtClose(length)) ++pos_;
    return Make(Token::Kind::Space, start, "");
  }
  // Takes in ".A.B" as part of the current token, so "$x.A.B" is one Variable. A dot without a
  // name after it is left for the next token.
  auto chain = [&] {
    while (pos_ + 1 < text_.size() && text_[pos_] == '.' && IsIdentStart(text_[pos_ + 1])) {
      ++pos_;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
    }
  };
  switch (c) {
    case '(':
      ++pos_;
      return Make(Token::Kind::LeftParen, start, "(");
    case ')':
      ++pos_;
      return Make(Token::Kind::RightParen, start, ")");
    case '|':
      ++pos_;
      return Make(Token::Kind::Pipe, start, "|");
    case ',':
      ++pos_;
      return Make(Token::Kind::Comma, start, ",");
    case '=':
      ++pos_;
      return Make(Token::Kind::Assign, start, "=");
    case ':':
      if (text_.compare(pos_, 2, ":=") != 0) return Fail(start, "expected :=");
      pos_ += 2;
      return Make(Token::Kind::Declare, start, ":=");
    case '"':
      return LexQuoted(start);
    case '`':
      return LexRaw(start);
    case '\'':
      return LexChar(start);
    case '$':
      ++pos_;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      chain();
      return Word(Token::Kind::Variable, start);
    case '.':
      // A digit after the dot makes it a number such as ".5", so this comes before the field and
      // lone dot cases.
      if (pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])) return LexNumber(start);
      if (pos_ + 1 < text_.size() && IsIdentStart(text_[pos_ + 1])) {
        chain();
        return Word(Token::Kind::Field, start);
      }
      ++pos_;
      return Make(Token::Kind::Dot, start, ".");
    default:
      break;
  }
  // A sign belongs to a number only when a digit or a dot follows; otherwise it falls through to
  // the error below.
  if (IsDigit(c) || ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
                     (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '.'))) {
    return LexNumber(start);
  }
  if (IsIdentStart(c)) {
    while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
    return Word(Token::Kind::Identifier, start);
  }
  return Fail(start, fmt::format("unexpected \"{}\" in command", c));
}

// A name must end at white space, punctuation that may follow it, or "}}".
Token Lexer::Word(Token::Kind kind, size_t start) {
  size_t length = 0;
  // Stops two tokens from running together: "$x:=1" passes since ':' may follow a name, while in
  // "a$b" the '$' is reported, at its own offset.
  if (pos_ < text_.size() && !IsSpace(text_[pos_]) && !AtClose(length) &&
      std::string_view(".,|:()").find(text_[pos_]) == std::string_view::npos) {
    return Fail(pos_, fmt::format("bad character \"{}\"", text_[pos_]));
  }
  return Make(kind, start, std::string(text_.substr(start, pos_ - start)));
}

Token Lexer::LexQuoted(size_t start) {
  std::string out;
  ++pos_;
  while (true) {
    if (pos_ >= text_.size() || text_[pos_] == '\n')
      return Fail(start, "unterminated quoted string");
    const char c = text_[pos_++];
    if (c == '"') return Make(Token::Kind::String, start, std::move(out));
    if (c == '\\') {
      // ReadEscape moves pos_ past the sequence, so an escaped quote does not end the string.
      if (!ReadEscape(text_, pos_, '"', out)) return Fail(start, "invalid syntax in quoted string");
      continue;
    }
    // Each byte of broken UTF-8 in a quoted string reads as U+FFFD.
    const size_t n = common::Utf8Length(text_, pos_ - 1);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    // pos_ already stands after the first byte, so n - 1 more are skipped; a three-byte character
    // advances it by 2.
    out += text_.substr(pos_ - 1, n);
    pos_ += n - 1;
  }
}

Token Lexer::LexRaw(size_t start) {
  // The search runs over newlines and backslashes, which a raw string keeps as they are.
  const size_t end = text_.find('`', pos_ + 1);
  if (end == std::string_view::npos) return Fail(start, "unterminated raw quoted string");
  std::string out(text_.substr(pos_ + 1, end - pos_ - 1));
  std::erase(out, '\r');  // raw strings drop carriage returns
  pos_ = end + 1;
  return Make(Token::Kind::String, start, std::move(out));
}

Token Lexer::LexChar(size_t start) {
  ++pos_;
  if (pos_ >= text_.size()) return Fail(start, "unterminated character constant");
  long cp = 0;
  if (text_[pos_] == '\\') {
    ++pos_;
    std::string bytes;
    const size_t at = pos_;
    if (!ReadEscape(text_, pos_, '\'', bytes)) return Fail(start, "invalid character constant");
    // Byte escapes give their value directly, since a lone byte such as \xff is not valid UTF-8 to
    // decode. The other escapes left UTF-8 in `bytes`. Reading text_[at] is in range because
    // ReadEscape succeeded.
    if (text_[at] == 'x' || (text_[at] >= '0' && text_[at] <= '7')) {
      cp = static_cast<unsigned char>(bytes[0]);
    } else {
      size_t k = 0;
      cp = DecodeUtf8(bytes, k);
    }
  } else {
    cp = DecodeUtf8(text_, pos_);
    // A bare quote here means an empty constant (''); an escaped one goes through the branch above
    // and is accepted as 39.
    if (cp < 0 || cp == '\'' || cp == '\n') return Fail(start, "invalid character constant");
  }
  // Exactly one character may stand between the quotes, so 'ab' fails here, while 'a' yields the
  // text "97".
  if (pos_ >= text_.size() || text_[pos_] != '\'')
    return Fail(start, "unterminated character constant");
  ++pos_;
  return Make(Token::Kind::Char, start, std::to_string(cp));
}

// Only finds where the literal ends and does not check its form: "12abc" comes out as one Number
// token with that text.
Token Lexer::LexNumber(size_t start) {
  if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (IsIdentChar(c) || c == '.') {
      ++pos_;
    } else if ((c == '-' || c == '+') &&
               std::string_view("eEpP").find(text_[pos_ - 1]) != std::string_view::npos) {
      ++pos_;
    } else {
      break;
    }
  }
  return Make(Token::Kind::Number, start, std::string(text_.substr(start, pos_ - start)));
}

}  // namespace tmpl
