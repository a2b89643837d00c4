// Lexing and parsing of template text into the tree of node.h.
#include <cctype>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "classic/template/node.h"

namespace tmpl {
namespace {

struct Token {
  enum class Kind {
    Dot,
    Field,
    Variable,
    Ident,
    String,
    Number,
    LParen,
    RParen,
    Pipe,
    Declare,
    Assign,
    Comma
  };
  Kind kind;
  std::string text;                 // identifier, variable name, decoded string, number text
  std::vector<std::string> fields;  // Field / Variable chain
};

bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

class Parser {
 public:
  Parser(const std::string& name, std::string_view text, const FuncMap& funcs)
      : name_(name), text_(text), funcs_(funcs) {}

  common::Result<std::shared_ptr<Node>> Run() {
    std::string end;
    auto root = ParseList(end);
    if (!root) return common::Fail(root.error());
    if (!end.empty()) return Error(end_line_, fmt::format("unexpected {{{{{}}}}}", end));
    return root;
  }

 private:
  tl::unexpected<common::Error> Error(int line, const std::string& what) const {
    return common::Fail(fmt::format("template: {}:{}: {}", name_, line, what));
  }

  int LineAt(size_t pos) const {
    int line = 1;
    for (size_t i = 0; i < pos && i < text_.size(); ++i) line += text_[i] == '\n';
    return line;
  }

  // Reads the next piece: text up to the next action, or one action. Sets
  // `action` to the trimmed inside of the action and returns false at the end.
  struct Piece {
    bool is_action = false;
    std::string text;
    int line = 0;
  };

  common::Result<bool> Next(Piece& piece) {
    if (pos_ >= text_.size()) return false;
    piece = Piece{};
    piece.line = LineAt(pos_);
    if (text_.compare(pos_, 2, "{{") != 0) {
      size_t open = text_.find("{{", pos_);
      if (open == std::string_view::npos) open = text_.size();
      std::string_view chunk = text_.substr(pos_, open - pos_);
      if (trim_next_) chunk = LeftTrim(chunk);
      trim_next_ = false;
      if (open + 2 < text_.size() + 1 && text_.compare(open, 3, "{{-") == 0 &&
          open + 3 < text_.size() && std::isspace(static_cast<unsigned char>(text_[open + 3]))) {
        chunk = RightTrim(chunk);
      }
      piece.text = std::string(chunk);
      pos_ = open;
      return true;
    }
    size_t start = pos_ + 2;
    if (text_.compare(start, 1, "-") == 0 && start + 1 < text_.size() &&
        std::isspace(static_cast<unsigned char>(text_[start + 1]))) {
      start += 2;
    }
    size_t close = FindClose(start);
    if (close == std::string_view::npos) return Error(piece.line, "unclosed action");
    size_t inner_end = close;
    trim_next_ = false;
    if (close >= 2 && text_[close - 1] == '-' &&
        std::isspace(static_cast<unsigned char>(text_[close - 2]))) {
      inner_end = close - 1;
      trim_next_ = true;
    }
    piece.is_action = true;
    piece.text = std::string(Trim(text_.substr(start, inner_end - start)));
    pos_ = close + 2;
    return true;
  }

  // The position of the "}}" that closes an action starting at `from`,
  // skipping string literals.
  size_t FindClose(size_t from) const {
    for (size_t i = from; i + 1 < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"' || c == '`') {
        for (++i; i < text_.size() && text_[i] != c; ++i) {
          if (c == '"' && text_[i] == '\\') ++i;
        }
        continue;
      }
      if (c == '}' && text_[i + 1] == '}') return i;
    }
    return std::string_view::npos;
  }

  static std::string_view LeftTrim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
  }
  static std::string_view RightTrim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  }
  static std::string_view Trim(std::string_view s) { return RightTrim(LeftTrim(s)); }

  // Parses nodes until {{end}} or {{else ...}} (returned in `end`: "end",
  // "else", "else if ...", ...) or the end of the text ("").
  common::Result<std::shared_ptr<Node>> ParseList(std::string& end) {
    auto list = std::make_shared<Node>();
    list->kind = Node::Kind::List;
    const size_t scope = vars_.size();
    struct Restore {
      std::vector<std::string>& vars;
      size_t size;
      ~Restore() { vars.resize(size); }
    } restore{vars_, scope};
    Piece piece;
    while (true) {
      auto more = Next(piece);
      if (!more) return common::Fail(more.error());
      if (!*more) {
        end.clear();
        return list;
      }
      if (!piece.is_action) {
        if (piece.text.empty()) continue;
        auto text = std::make_shared<Node>();
        text->kind = Node::Kind::Text;
        text->line = piece.line;
        text->text = std::move(piece.text);
        list->items.push_back(std::move(text));
        continue;
      }
      const std::string& a = piece.text;
      if (a.size() >= 4 && a.compare(0, 2, "/*") == 0 && a.compare(a.size() - 2, 2, "*/") == 0) {
        continue;
      }
      const std::string word = a.substr(0, a.find_first_of(" \t\r\n"));
      if (word == "end" || word == "else") {
        end = a;
        end_line_ = piece.line;
        if (word == "end" && a != "end") return Error(piece.line, "unexpected text after end");
        return list;
      }
      auto node = ParseAction(word, a, piece.line);
      if (!node) return common::Fail(node.error());
      list->items.push_back(std::move(*node));
    }
  }

  common::Result<std::shared_ptr<Node>> ParseAction(const std::string& word, const std::string& a,
                                                    int line) {
    if (word == "if" || word == "range" || word == "with") {
      return ParseControl(word, std::string(Trim(std::string_view(a).substr(word.size()))), line);
    }
    if (word == "define" || word == "template" || word == "block" || word == "break" ||
        word == "continue") {
      return Error(line, fmt::format("{{{{{}}}}} is not supported", word));
    }
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Action;
    node->line = line;
    auto pipe = ParsePipeline(a, line, true);
    if (!pipe) return common::Fail(pipe.error());
    if ((*pipe)->decls.size() > 1) return Error(line, "too many declarations");
    if (!(*pipe)->assign) {
      for (const auto& d : (*pipe)->decls) vars_.push_back(d);
    }
    node->pipe = std::move(*pipe);
    return node;
  }

  common::Result<std::shared_ptr<Node>> ParseControl(const std::string& word,
                                                     const std::string& rest, int line) {
    auto node = std::make_shared<Node>();
    node->kind = word == "if"      ? Node::Kind::If
                 : word == "range" ? Node::Kind::Range
                                   : Node::Kind::With;
    node->line = line;
    if (rest.empty()) return Error(line, fmt::format("missing value for {}", word));
    auto pipe = ParsePipeline(rest, line, true);
    if (!pipe) return common::Fail(pipe.error());
    if ((*pipe)->decls.size() > (word == "range" ? 2u : 1u)) {
      return Error(line, "too many declarations");
    }
    const size_t scope = vars_.size();
    struct Restore {
      std::vector<std::string>& vars;
      size_t size;
      ~Restore() { vars.resize(size); }
    } restore{vars_, scope};
    if (!(*pipe)->assign) {
      for (const auto& d : (*pipe)->decls) vars_.push_back(d);
    }
    node->pipe = std::move(*pipe);
    std::string end;
    auto body = ParseList(end);
    if (!body) return common::Fail(body.error());
    node->body = std::move(*body);
    if (end.empty()) return Error(line, fmt::format("unexpected EOF in {{{{{}}}}}", word));
    if (end == "end") return node;
    // "else", or "else if ..." / "else with ..." chained as a nested node.
    std::string chained(Trim(std::string_view(end).substr(4)));
    if (chained.empty()) {
      auto else_body = ParseList(end);
      if (!else_body) return common::Fail(else_body.error());
      if (end != "end") return Error(end_line_, "expected {{end}}");
      node->else_body = std::move(*else_body);
      return node;
    }
    const std::string next_word = chained.substr(0, chained.find_first_of(" \t\r\n"));
    if (next_word != word || word == "range") return Error(end_line_, "unexpected text after else");
    auto nested = ParseControl(
        next_word, std::string(Trim(std::string_view(chained).substr(next_word.size()))),
        end_line_);
    if (!nested) return common::Fail(nested.error());
    auto wrap = std::make_shared<Node>();
    wrap->kind = Node::Kind::List;
    wrap->items.push_back(std::move(*nested));
    node->else_body = std::move(wrap);
    return node;
  }

  // ---- inside actions ----

  common::Result<std::vector<Token>> Lex(std::string_view s, int line) const {
    std::vector<Token> out;
    size_t i = 0;
    auto chain = [&](Token& t) {
      while (i < s.size() && s[i] == '.' && i + 1 < s.size() && IsIdentChar(s[i + 1])) {
        size_t j = i + 1;
        while (j < s.size() && IsIdentChar(s[j])) ++j;
        t.fields.emplace_back(s.substr(i + 1, j - i - 1));
        i = j;
      }
    };
    while (i < s.size()) {
      const char c = s[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
        continue;
      }
      Token t{Token::Kind::Dot, {}, {}};
      if (c == '.' && (i + 1 >= s.size() || !IsIdentChar(s[i + 1]))) {
        ++i;
      } else if (c == '.' && !std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
        t.kind = Token::Kind::Field;
        chain(t);
      } else if (c == '$') {
        t.kind = Token::Kind::Variable;
        size_t j = i + 1;
        while (j < s.size() && IsIdentChar(s[j])) ++j;
        t.text = std::string(s.substr(i, j - i));
        i = j;
        chain(t);
      } else if (c == '"' || c == '`') {
        t.kind = Token::Kind::String;
        auto str = LexString(s, i, line);
        if (!str) return common::Fail(str.error());
        t.text = std::move(*str);
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 ((c == '-' || c == '+' || c == '.') && i + 1 < s.size() &&
                  std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
        t.kind = Token::Kind::Number;
        size_t j = i + 1;
        while (j < s.size() &&
               (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
                ((s[j] == '-' || s[j] == '+') && (s[j - 1] == 'e' || s[j - 1] == 'E')))) {
          ++j;
        }
        t.text = std::string(s.substr(i, j - i));
        i = j;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        t.kind = Token::Kind::Ident;
        size_t j = i;
        while (j < s.size() && IsIdentChar(s[j])) ++j;
        t.text = std::string(s.substr(i, j - i));
        i = j;
      } else if (c == '(') {
        t.kind = Token::Kind::LParen, ++i;
      } else if (c == ')') {
        t.kind = Token::Kind::RParen, ++i;
        chain(t);
      } else if (c == '|') {
        t.kind = Token::Kind::Pipe, ++i;
      } else if (c == ',') {
        t.kind = Token::Kind::Comma, ++i;
      } else if (c == ':' && i + 1 < s.size() && s[i + 1] == '=') {
        t.kind = Token::Kind::Declare, i += 2;
      } else if (c == '=') {
        t.kind = Token::Kind::Assign, ++i;
      } else {
        return Error(line, fmt::format("unexpected \"{}\" in command", c));
      }
      out.push_back(std::move(t));
    }
    return out;
  }

  common::Result<std::string> LexString(std::string_view s, size_t& i, int line) const {
    const char quote = s[i++];
    std::string out;
    while (i < s.size() && s[i] != quote) {
      char c = s[i++];
      if (quote == '"' && c == '\\') {
        if (i >= s.size()) break;
        const char e = s[i++];
        switch (e) {
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          case 'r':
            out += '\r';
            break;
          case '\\':
            out += '\\';
            break;
          case '"':
            out += '"';
            break;
          default:
            return Error(line, "unknown escape sequence in string");
        }
        continue;
      }
      out += c;
    }
    if (i >= s.size()) return Error(line, "unterminated quoted string");
    ++i;
    return out;
  }

  common::Result<std::shared_ptr<Pipeline>> ParsePipeline(std::string_view s, int line,
                                                          bool allow_decl) {
    auto tokens = Lex(s, line);
    if (!tokens) return common::Fail(tokens.error());
    auto pipe = std::make_shared<Pipeline>();
    pipe->line = line;
    pipe->source = std::string(s);
    size_t i = 0;
    auto& t = *tokens;
    // Declarations: "$x :=" or "$i, $x :=".
    if (allow_decl) {
      size_t j = 0;
      std::vector<std::string> names;
      while (j < t.size() && t[j].kind == Token::Kind::Variable && t[j].fields.empty()) {
        names.push_back(t[j].text);
        ++j;
        if (j + 1 < t.size() && t[j].kind == Token::Kind::Comma &&
            t[j + 1].kind == Token::Kind::Variable) {
          ++j;
          continue;
        }
        break;
      }
      if (!names.empty() && j < t.size() && t[j].kind == Token::Kind::Declare) {
        pipe->decls = std::move(names);
        i = j + 1;
      } else if (names.size() == 1 && j < t.size() && t[j].kind == Token::Kind::Assign) {
        if (!IsDeclared(names[0])) {
          return Error(line, fmt::format("undefined variable \"{}\"", names[0]));
        }
        pipe->decls = std::move(names);
        pipe->assign = true;
        i = j + 1;
      }
    }
    auto status = ParseCommands(t, i, t.size(), *pipe, line);
    if (!status) return common::Fail(status.error());
    return pipe;
  }

  common::Status ParseCommands(const std::vector<Token>& t, size_t& i, size_t end, Pipeline& pipe,
                               int line) {
    while (true) {
      Command cmd;
      while (i < end && t[i].kind != Token::Kind::Pipe && t[i].kind != Token::Kind::RParen) {
        auto arg = ParseArg(t, i, end, line);
        if (!arg) return common::Fail(arg.error());
        cmd.args.push_back(std::move(*arg));
      }
      if (cmd.args.empty()) return Error(line, "missing value for command");
      if (cmd.args[0].kind != Arg::Kind::Function && cmd.args.size() > 1) {
        return Error(line, "can't give argument to non-function");
      }
      pipe.commands.push_back(std::move(cmd));
      if (i < end && t[i].kind == Token::Kind::Pipe) {
        ++i;
        continue;
      }
      return {};
    }
  }

  common::Result<Arg> ParseArg(const std::vector<Token>& t, size_t& i, size_t end, int line) {
    const Token& tok = t[i++];
    Arg arg;
    switch (tok.kind) {
      case Token::Kind::Dot:
        arg.kind = Arg::Kind::Dot;
        return arg;
      case Token::Kind::Field:
        arg.kind = Arg::Kind::Field;
        arg.fields = tok.fields;
        return arg;
      case Token::Kind::Variable:
        if (!IsDeclared(tok.text))
          return Error(line, fmt::format("undefined variable \"{}\"", tok.text));
        arg.kind = Arg::Kind::Variable;
        arg.name = tok.text;
        arg.fields = tok.fields;
        return arg;
      case Token::Kind::String:
        arg.kind = Arg::Kind::Literal;
        arg.literal = Value(tok.text);
        return arg;
      case Token::Kind::Number:
        return ParseNumber(tok.text, line);
      case Token::Kind::Ident:
        if (tok.text == "true" || tok.text == "false") {
          arg.kind = Arg::Kind::Literal;
          arg.literal = Value(tok.text == "true");
          return arg;
        }
        if (tok.text == "nil") return Error(line, "nil is not a command");
        if (!IsBuiltin(tok.text) && funcs_.find(tok.text) == funcs_.end()) {
          return Error(line, fmt::format("function \"{}\" not defined", tok.text));
        }
        arg.kind = Arg::Kind::Function;
        arg.name = tok.text;
        return arg;
      case Token::Kind::LParen: {
        auto pipe = std::make_shared<Pipeline>();
        pipe->line = line;
        auto status = ParseCommands(t, i, end, *pipe, line);
        if (!status) return common::Fail(status.error());
        if (i >= end || t[i].kind != Token::Kind::RParen) return Error(line, "unclosed left paren");
        arg.kind = Arg::Kind::Pipe;
        arg.fields = t[i].fields;
        arg.pipe = std::move(pipe);
        ++i;
        return arg;
      }
      default:
        return Error(line, "unexpected token in operand");
    }
  }

  common::Result<Arg> ParseNumber(const std::string& text, int line) const {
    Arg arg;
    arg.kind = Arg::Kind::Literal;
    const bool is_float =
        text.find_first_of(".eE") != std::string::npos && text.compare(0, 2, "0x") != 0;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    if (is_float) {
      double v = 0;
      auto [p, ec] = std::from_chars(begin, end, v);
      if (ec != std::errc() || p != end)
        return Error(line, fmt::format("bad number syntax: \"{}\"", text));
      arg.literal = Value(v);
    } else {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(begin, end, v);
      if (ec != std::errc() || p != end)
        return Error(line, fmt::format("bad number syntax: \"{}\"", text));
      arg.literal = Value(v);
    }
    return arg;
  }

  bool IsDeclared(const std::string& name) const {
    if (name == "$") return true;
    for (const auto& v : vars_) {
      if (v == name) return true;
    }
    return false;
  }

  const std::string& name_;
  std::string_view text_;
  const FuncMap& funcs_;
  size_t pos_ = 0;
  bool trim_next_ = false;
  int end_line_ = 0;
  std::vector<std::string> vars_;  // variables in scope, innermost last
};

}  // namespace

common::Result<std::shared_ptr<Node>> ParseTree(const std::string& name, std::string_view text,
                                                const FuncMap& funcs) {
  return Parser(name, text, funcs).Run();
}

}  // namespace tmpl
