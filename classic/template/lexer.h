// The lexer of template text: text pieces and, inside {{ }}, the tokens of
// actions. Trim markers and comments are handled here, so the parser only
// sees the text that stays and the actions' tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tmpl {

struct Token {
  enum class Kind {
    Text,        // text between actions
    Open,        // "{{"
    Close,       // "}}"
    Dot,         // "."
    Field,       // ".Name"
    Variable,    // "$" or "$name"
    Identifier,  // a function name or keyword
    String,      // decoded text of a quoted or raw string
    Char,        // 'x': the code point, as a number
    Number,      // the literal's text
    LeftParen,
    RightParen,
    Pipe,
    Declare,  // ":="
    Assign,   // "="
    Comma,
    Space,  // white space between operands
    End,    // end of the input
    Error,  // `text` holds the message
  };
  Kind kind = Kind::End;
  std::string text;
  size_t offset = 0;  // in the template text
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  // The next token; after End or Error, End again.
  Token Next();

 private:
  Token LexText();
  Token LexOpen();
  Token LexInside();
  Token LexQuoted(size_t start);
  Token LexRaw(size_t start);
  Token LexChar(size_t start);
  Token LexNumber(size_t start);
  Token Word(Token::Kind kind, size_t start);
  Token Make(Token::Kind kind, size_t start, std::string text) const;
  Token Fail(size_t at, std::string what);
  // Where the action closing at pos_ ends, when a right delimiter (with an
  // optional trim marker) starts there.
  bool AtClose(size_t& length) const;

  std::string_view text_;
  size_t pos_ = 0;
  bool inside_ = false;
  bool trim_next_text_ = false;
  bool done_ = false;
};

}  // namespace tmpl
