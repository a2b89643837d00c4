// The parser: pulls tokens from the lexer and builds the tree of node.h.
#include <cctype>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "classic/template/lexer.h"
#include "classic/template/node.h"

namespace tmpl {
namespace {

using Kind = Token::Kind;

// Turns a template's text into a Tree by recursive descent over the lexer's tokens. Run reads the
// whole text with ParseList, which gathers text and actions; ParseAction picks the keyword form,
// and the bodies of controls and defines come back into ParseList. Pipelines go through
// ParsePipeline and ParseOperand, which recurse for parentheses. The methods share one token of
// lookahead, the variables in scope and the depth counters, so they must run in text order. The
// first error ends the parse and is passed up as a Result. An object serves one Run, which moves
// the tree out.
class Parser {
 public:
  // The name and the functions are kept by reference and the text as a view, so all three must
  // outlive the parser.
  Parser(const std::string& name, std::string_view text, const FuncMap& funcs)
      : name_(name), text_(text), funcs_(funcs), lexer_(text) {}

  common::Result<Tree> Run() {
    std::string end;
    auto root = ParseList(end);
    if (!root) return common::Fail(root.error());
    // Nothing is open at the top level, so a list that stopped at a word has met a stray one: a
    // lone {{end}} gives "unexpected {{end}}". The doubled braces in the format are fmt's escapes.
    if (!end.empty()) return Error(end_offset_, fmt::format("unexpected {{{{{}}}}}", end));
    tree_.root = std::move(*root);
    // A template defined under the text's own name is the text, if the text
    // has nothing else.
    if (auto own = tree_.defines.find(name_); own != tree_.defines.end()) {
      // Blank text, such as the newlines between defines, is not content here, so a text made of
      // defines can still get its root this way.
      if (!IsEmpty(*tree_.root)) {
        return Error(0, fmt::format("template: multiple definition of template \"{}\"", name_));
      }
      // The root and the entry in defines now share one node.
      tree_.root = own->second;
    }
    return std::move(tree_);
  }

 private:
  // Returns the bare unexpected, which converts to the Result or Status of whichever method fails.
  tl::unexpected<common::Error> Error(size_t offset, const std::string& what) const {
    return common::Fail(fmt::format("template: {}:{}: {}", name_, LineOf(text_, offset), what));
  }

  // ---- tokens ----

  const Token& Peek() {
    // The lexer is asked at the first Peek after a Take. The reference handed out points at next_,
    // so its content is gone once Take moves the token.
    if (!peeked_) {
      next_ = lexer_.Next();
      peeked_ = true;
    }
    return next_;
  }
  Token Take() {
    Peek();
    peeked_ = false;
    return std::move(next_);
  }
  void SkipSpace() {
    while (Peek().kind == Kind::Space) Take();
  }
  // The next token after white space; a lexer error becomes a parse error.
  common::Result<Token> TakeNonSpace() {
    SkipSpace();
    Token t = Take();
    if (t.kind == Kind::Error) return Error(t.offset, t.text);
    return t;
  }
  common::Status ExpectClose(const char* what) {
    auto t = TakeNonSpace();
    if (!t) return common::Fail(t.error());
    if (t->kind != Kind::Close)
      return Error(t->offset, fmt::format("unexpected {} in {}", Describe(*t), what));
    return {};
  }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Kind::End:
        return "EOF";
      case Kind::String:
        return "quoted string";
      default:
        return fmt::format("\"{}\"", t.text);
    }
  }

  // Counts first and tests after, so the caller owes a --depth_ once its construct is read. One
  // counter covers controls, defines and parentheses, which bounds the parser's recursion.
  common::Status Deeper(size_t offset) {
    if (++depth_ > kMaxDepth) return Error(offset, "nesting too deep");
    return {};
  }

  // ---- lists and actions ----

  // Parses nodes until {{end}} or {{else ...}} ("end", "else" or "else if"
  // in `end`) or the end of the text ("").
  common::Result<std::shared_ptr<Node>> ParseList(std::string& end) {
    auto list = std::make_shared<Node>();
    list->kind = Node::Kind::List;
    // Variables declared by actions in this list end with it. Restore trims vars_ in its
    // destructor, so each return does it, errors included.
    const size_t scope = vars_.size();
    struct Restore {
      std::vector<std::string>& vars;
      size_t size;
      ~Restore() { vars.resize(size); }
    } restore{vars_, scope};
    while (true) {
      Token t = Take();
      switch (t.kind) {
        case Kind::Error:
          return Error(t.offset, t.text);
        case Kind::End:
          end.clear();
          return list;
        case Kind::Text: {
          // Text around a comment is one text: the escaper reads it whole.
          if (!list->items.empty() && list->items.back()->kind == Node::Kind::Text) {
            list->items.back()->text += t.text;
            continue;
          }
          auto text = std::make_shared<Node>();
          text->kind = Node::Kind::Text;
          text->offset = t.offset;
          text->text = std::move(t.text);
          list->items.push_back(std::move(text));
          continue;
        }
        case Kind::Open:
          break;
        default:
          return Error(t.offset, "unexpected token");
      }
      SkipSpace();
      const Token& first = Peek();
      if (first.kind == Kind::Identifier && (first.text == "end" || first.text == "else")) {
        // Must be read before Take, which moves the token that first refers to.
        end_offset_ = first.offset;
        const std::string word = Take().text;
        if (word == "else") {
          SkipSpace();
          if (Peek().kind == Kind::Identifier && Peek().text == "if") {
            // Stops right after the "if" with its pipeline unread, for ParseBranch to go on from
            // there. A plain end or else must be followed by }}.
            Take();
            end = "else if";
            return list;
          }
        }
        auto closed = ExpectClose(word.c_str());
        if (!closed) return common::Fail(closed.error());
        end = word;
        return list;
      }
      auto node = ParseAction(t.offset);
      if (!node) return common::Fail(node.error());
      // A define yields null, since it leaves nothing at the place where it stands.
      if (*node) list->items.push_back(std::move(*node));
    }
  }

  // After "{{": a keyword form or a pipeline; null for {{define}}.
  common::Result<std::shared_ptr<Node>> ParseAction(size_t offset) {
    const Token& first = Peek();
    if (first.kind == Kind::Identifier) {
      // A copy, because Take empties the token behind first and the word is still needed for the
      // messages.
      const std::string word = first.text;
      if (word == "if" || word == "range" || word == "with") {
        Take();
        return ParseControl(word, offset);
      }
      if (word == "define" || word == "block") {
        Take();
        return ParseDefine(word == "block", offset);
      }
      if (word == "template") {
        Take();
        return ParseTemplateCall(offset);
      }
      if (word == "break" || word == "continue") {
        Take();
        // A break inside an {{if}} passes when a range body surrounds both, as the count is not
        // changed by other controls.
        if (range_depth_ == 0)
          return Error(offset, fmt::format("{{{{{}}}}} outside {{{{range}}}}", word));
        auto closed = ExpectClose(word.c_str());
        if (!closed) return common::Fail(closed.error());
        auto node = std::make_shared<Node>();
        node->kind = word == "break" ? Node::Kind::Break : Node::Kind::Continue;
        node->offset = offset;
        return node;
      }
    }
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Action;
    node->offset = offset;
    // One variable at most: {{$i, $x := .L}} is refused outside range.
    auto pipe = ParsePipeline(offset, true, 1);
    if (!pipe) return common::Fail(pipe.error());
    // ParsePipeline accepts an empty pipeline, so a caller that needs a value has to test for it,
    // as here for {{}}.
    if ((*pipe)->commands.empty()) return Error(offset, "missing value for command");
    // Declared after its own pipeline is parsed, so {{$x := $x}} fails unless an earlier $x is in
    // scope.
    Declare(**pipe);
    node->pipe = std::move(*pipe);
    return node;
  }

  // An assignment adds nothing, as ParseDecls has found the name in scope. Declaring a name again
  // pushes a second entry, which goes away with its own scope.
  void Declare(const Pipeline& p) {
    if (!p.assign) vars_.insert(vars_.end(), p.decls.begin(), p.decls.end());
  }

  common::Result<std::shared_ptr<Node>> ParseControl(const std::string& word, size_t offset) {
    if (auto d = Deeper(offset); !d) return common::Fail(d.error());
    // Taken before the control's pipeline, so that its variables last through the body and the
    // else branches up to {{end}}. The restore in ParseList cannot do this, because it starts
    // after they are declared.
    const size_t scope = vars_.size();
    struct Restore {
      std::vector<std::string>& vars;
      size_t size;
      ~Restore() { vars.resize(size); }
    } restore{vars_, scope};
    std::string end;
    auto node = ParseBranch(word, offset, end);
    if (!node) return node;
    // "{{else if p}}" is an else holding one if that ends at the same {{end}};
    // a chain of them is read in a loop: it is no nesting.
    Node* last = node->get();
    while (end == "else if") {
      if (word != "if")
        return Error(end_offset_, fmt::format("unexpected \"if\" in {{{{else}}}} of {}", word));
      // The offset goes in by value, so the node keeps the place of this else even though reading
      // the body moves end_offset_ on.
      auto next = ParseBranch("if", end_offset_, end);
      if (!next) return next;
      auto wrap = std::make_shared<Node>();
      wrap->kind = Node::Kind::List;
      // Copied, not moved, because next is still read below. In {{if .A}}1{{else if
      // .B}}2{{else}}3{{end}} the first If gets a List holding the second, and last then points at
      // the second, so 3 lands in its else_body.
      wrap->items.push_back(*next);
      last->else_body = std::move(wrap);
      last = next->get();
    }
    if (end == "else") {
      auto else_body = ParseList(end);
      if (!else_body) return common::Fail(else_body.error());
      // After a plain else the list has to stop at {{end}}. Another else is an error, and an empty
      // word means that the text ran out.
      if (end != "end") {
        return Error(end.empty() ? text_.size() : end_offset_,
                     fmt::format("expected end; found {}", end.empty() ? "EOF" : end));
      }
      last->else_body = std::move(*else_body);
    }
    // The error returns above leave depth_ raised, but the parse ends with them and nothing reads
    // it again.
    --depth_;
    return node;
  }

  // One branch of a control: its pipeline and body, up to the {{end}},
  // {{else}} or {{else if}} named in `end`.
  common::Result<std::shared_ptr<Node>> ParseBranch(const std::string& word, size_t offset,
                                                    std::string& end) {
    auto node = std::make_shared<Node>();
    node->kind = word == "if"      ? Node::Kind::If
                 : word == "range" ? Node::Kind::Range
                                   : Node::Kind::With;
    node->offset = offset;
    // Range may declare two variables, as in {{range $i, $x := .L}}; if and with take one.
    auto pipe = ParsePipeline(offset, true, word == "range" ? 2 : 1);
    if (!pipe) return common::Fail(pipe.error());
    if ((*pipe)->commands.empty()) return Error(offset, fmt::format("missing value for {}", word));
    Declare(**pipe);
    node->pipe = std::move(*pipe);
    // Raised around the body alone. The else part of a range is not in its loop, so a {{break}}
    // there needs an outer range.
    if (word == "range") ++range_depth_;
    auto body = ParseList(end);
    if (word == "range") --range_depth_;
    if (!body) return common::Fail(body.error());
    node->body = std::move(*body);
    // The text ended inside the body. The error points at where the unclosed branch starts, not at
    // the end of the text.
    if (end.empty()) return Error(offset, fmt::format("unexpected EOF in {{{{{}}}}}", word));
    return node;
  }

  // The argument what completes the message, as in: unexpected ".X" in template clause.
  common::Result<std::string> ParseTemplateName(const char* what) {
    auto t = TakeNonSpace();
    if (!t) return common::Fail(t.error());
    if (t->kind != Kind::String)
      return Error(t->offset, fmt::format("unexpected {} in {}", Describe(*t), what));
    return t->text;
  }

  // {{template "name"}} or {{template "name" pipeline}}.
  common::Result<std::shared_ptr<Node>> ParseTemplateCall(size_t offset) {
    auto name = ParseTemplateName("template clause");
    if (!name) return common::Fail(name.error());
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Template;
    node->offset = offset;
    node->text = std::move(*name);
    SkipSpace();
    // A bare name leaves the pipeline unset and the }} is taken here; otherwise ParsePipeline
    // consumes the }} itself.
    if (Peek().kind != Kind::Close) {
      auto pipe = ParsePipeline(offset, false, 0);
      if (!pipe) return common::Fail(pipe.error());
      node->pipe = std::move(*pipe);
    } else {
      Take();
    }
    return node;
  }

  // {{define "name"}} ... {{end}} at the top level; {{block "name" p}} ...
  // {{end}} defines and calls in one.
  common::Result<std::shared_ptr<Node>> ParseDefine(bool block, size_t offset) {
    auto name = ParseTemplateName(block ? "block clause" : "define clause");
    if (!name) return common::Fail(name.error());
    std::shared_ptr<Node> call;
    // The call's pipeline is parsed while the outer variables are still in scope, so a block's
    // argument may use them although its body may not.
    if (block) {
      call = std::make_shared<Node>();
      call->kind = Node::Kind::Template;
      call->offset = offset;
      call->text = *name;
      auto pipe = ParsePipeline(offset, false, 0);
      if (!pipe) return common::Fail(pipe.error());
      if ((*pipe)->commands.empty()) return Error(offset, "missing value for block clause");
      call->pipe = std::move(*pipe);
    } else {
      // Defines count in depth_ too, so this refuses one inside another define as well as inside a
      // control. A block may be nested.
      if (depth_ > 0) return Error(offset, "unexpected {{define}} inside a block");
      auto closed = ExpectClose("define clause");
      if (!closed) return common::Fail(closed.error());
    }
    if (auto d = Deeper(offset); !d) return common::Fail(d.error());
    // A defined template sees only its own variables and "$".
    std::vector<std::string> outer;
    // The swap leaves vars_ empty for the body, and both it and the range count are put back
    // before an error of the body is returned. A {{break}} in a block therefore cannot refer to a
    // range around the block.
    outer.swap(vars_);
    const int ranges = range_depth_;
    range_depth_ = 0;
    std::string end;
    auto body = ParseList(end);
    vars_.swap(outer);
    range_depth_ = ranges;
    --depth_;
    if (!body) return common::Fail(body.error());
    if (end != "end") {
      return Error(end.empty() ? text_.size() : end_offset_, "unexpected end of define clause");
    }
    auto& slot = tree_.defines[*name];
    const bool empty = IsEmpty(**body);
    if (slot && !IsEmpty(*slot) && !empty) {
      return Error(offset, fmt::format("template: multiple definition of template \"{}\"", *name));
    }
    // A blank body does not replace an existing one, but a body with content replaces a blank one.
    // Given one blank and one full define of the same name, the full one stays in either order;
    // two full ones are the error above.
    if (!slot || !empty) slot = std::move(*body);
    return call;
  }

  // Blank means no items, or text of white space alone. Any other node counts as content, even if
  // it would print nothing.
  static bool IsEmpty(const Node& list) {
    for (const auto& item : list.items) {
      if (item->kind != Node::Kind::Text) return false;
      for (char c : item->text) {
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
      }
    }
    return true;
  }

  // ---- pipelines ----

  // Reads a pipeline up to "}}" (or ")" when `nested`); `max_decls`
  // variables may be declared before it.
  common::Result<std::shared_ptr<Pipeline>> ParsePipeline(size_t offset, bool allow_decl,
                                                          size_t max_decls, bool nested = false) {
    auto pipe = std::make_shared<Pipeline>();
    pipe->offset = offset;
    // This may be the offset of a leading space, which Trim removes when the source is cut out at
    // the end.
    const size_t source_start = Peek().offset;
    SkipSpace();
    if (allow_decl && Peek().kind == Kind::Variable) {
      auto decl = ParseDecls(*pipe, max_decls);
      if (!decl) return common::Fail(decl.error());
    }
    while (true) {
      Command cmd;
      while (true) {
        // ParseDecls has already skipped the space behind this variable, so the separator check
        // below cannot be applied to it.
        if (pending_) {
          auto arg = ParseOperand();
          if (!arg) return common::Fail(arg.error());
          cmd.args.push_back(std::move(*arg));
          continue;
        }
        SkipSpace();
        const Token& t = Peek();
        // An Error token also ends the command, so that the code after the loop reports the
        // lexer's own text.
        if (t.kind == Kind::Close || t.kind == Kind::Pipe || t.kind == Kind::RightParen ||
            t.kind == Kind::End || t.kind == Kind::Error) {
          break;
        }
        auto arg = ParseOperand();
        if (!arg) return common::Fail(arg.error());
        cmd.args.push_back(std::move(*arg));
        // Operands are separated by spaces: "{{.A.B}}" is one, "{{.A .B}}" two.
        const Token& after = Peek();
        if (after.kind != Kind::Space && after.kind != Kind::Close && after.kind != Kind::Pipe &&
            after.kind != Kind::RightParen && after.kind != Kind::Error) {
          return Error(after.offset, fmt::format("unexpected {} in operand", Describe(after)));
        }
      }
      Token t = Take();
      if (t.kind == Kind::Error) return Error(t.offset, t.text);
      if (t.kind == Kind::End) return Error(t.offset, "unclosed action");
      // A command without operands is an error before another pipe sign, as in {{.X | | .Y}}.
      // Before }} an empty pipeline goes back for the caller to judge, while empty parentheses are
      // refused here.
      if (cmd.args.empty()) {
        // "{{.X |}}" ends in a pipe that leads nowhere: the pipeline is whole.
        if (t.kind == Kind::Pipe) return Error(t.offset, "missing command");
        if (t.kind == Kind::RightParen && nested && pipe->commands.empty())
          return Error(t.offset, "missing value for command");
      } else {
        if (cmd.args[0].kind == Arg::Kind::Nil) return Error(t.offset, "nil is not a command");
        // A literal cannot be called, so {{1 2}} is refused while {{1}} passes.
        if (cmd.args[0].kind == Arg::Kind::Literal && cmd.args.size() > 1) {
          return Error(t.offset, "can't give argument to non-function");
        }
        pipe->commands.push_back(std::move(cmd));
      }
      if (t.kind == Kind::Pipe) continue;
      // The closing token has to fit the form: ")" ends a nested pipeline and "}}" an outer one. A
      // "}}" met inside parentheses reports the unclosed paren.
      if ((t.kind == Kind::RightParen) != nested) {
        return Error(t.offset,
                     t.kind == Kind::RightParen ? "unexpected right paren" : "unclosed left paren");
      }
      // The closing token is left out: for {{ .A | f }} the source is ".A | f".
      pipe->source = std::string(Trim(text_.substr(source_start, t.offset - source_start)));
      if (!pipe->decls.empty() && pipe->commands.empty())
        return Error(offset, "missing value for declaration");
      return pipe;
    }
  }

  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  }

  // "$x :=", "$i, $x :=" or "$x =" at the start of a pipeline; leaves the
  // tokens alone when the variable is an operand instead.
  common::Status ParseDecls(Pipeline& pipe, size_t max_decls) {
    // Look ahead without consuming: a pipeline starting "$x" may just print $x.
    // The lexer cannot rewind, so decide on the tokens taken and put back the
    // variable as the first operand when no declaration follows.
    Token var = Take();
    SkipSpace();
    const Token& next = Peek();
    // A variable token can carry a field chain. "$x.A" cannot be declared, so the dot sends it to
    // the operand path.
    if (var.text.find('.') == std::string::npos &&
        (next.kind == Kind::Declare || next.kind == Kind::Assign || next.kind == Kind::Comma)) {
      std::vector<std::string> names{var.text};
      if (next.kind == Kind::Comma) {
        Take();
        auto second = TakeNonSpace();
        if (!second) return common::Fail(second.error());
        if (second->kind != Kind::Variable || max_decls < 2) {
          return Error(second->offset, "too many declarations");
        }
        names.push_back(second->text);
        SkipSpace();
        // Two variables can be declared together but not assigned: "$i, $x =" stops here.
        if (Peek().kind != Kind::Declare) return Error(Peek().offset, "expected :=");
      }
      const Token op = Take();
      if (names.size() > max_decls) return Error(op.offset, "too many declarations");
      if (op.kind == Kind::Assign) {
        // An assignment needs a name already in scope, while := also introduces new ones.
        if (!IsDeclared(names[0])) {
          return Error(op.offset, fmt::format("undefined variable \"{}\"", names[0]));
        }
        pipe.assign = true;
      }
      pipe.decls = std::move(names);
      return {};
    }
    // The token is already taken from the lexer, so it waits here and the next ParseOperand uses
    // it before asking for another.
    pending_ = std::move(var);
    return {};
  }

  // Turns one token, or a whole pipeline in parentheses, into an Arg. Unknown variables and
  // functions are refused here, at parse time.
  common::Result<Arg> ParseOperand() {
    Token t;
    if (pending_) {
      t = std::move(*pending_);
      pending_.reset();
    } else {
      t = Take();
    }
    Arg arg;
    switch (t.kind) {
      case Kind::Error:
        return Error(t.offset, t.text);
      case Kind::Dot:
        arg.kind = Arg::Kind::Dot;
        return arg;
      case Kind::Field:
        arg.kind = Arg::Kind::Field;
        arg.fields = SplitFields(t.text, 0);
        return arg;
      case Kind::Variable: {
        const size_t dot = t.text.find('.');
        arg.kind = Arg::Kind::Variable;
        // For "$x.A.B" the name is "$x" and the fields are A and B. Without a dot, substr up to
        // npos keeps the whole text.
        arg.name = t.text.substr(0, dot);
        if (dot != std::string::npos) arg.fields = SplitFields(t.text, dot);
        if (!IsDeclared(arg.name)) {
          return Error(t.offset, fmt::format("undefined variable \"{}\"", arg.name));
        }
        return arg;
      }
      case Kind::String:
        arg.kind = Arg::Kind::Literal;
        arg.literal = Value(t.text);
        return arg;
      case Kind::Char:
        arg.kind = Arg::Kind::Literal;
        // The text of a Char token is read as a decimal integer, not as the character itself.
        arg.literal = Value(static_cast<std::int64_t>(std::stoll(t.text)));
        return arg;
      case Kind::Number:
        return ParseNumber(t);
      case Kind::Identifier:
        if (t.text == "true" || t.text == "false") {
          arg.kind = Arg::Kind::Literal;
          arg.literal = Value(t.text == "true");
          return arg;
        }
        if (t.text == "nil") {
          arg.kind = Arg::Kind::Nil;
          return arg;
        }
        // The words true, false and nil were handled above, so a function registered under one of
        // them cannot be reached.
        if (!IsBuiltin(t.text) && funcs_.find(t.text) == funcs_.end()) {
          return Error(t.offset, fmt::format("function \"{}\" not defined", t.text));
        }
        arg.kind = Arg::Kind::Function;
        arg.name = t.text;
        return arg;
      case Kind::LeftParen: {
        if (auto d = Deeper(t.offset); !d) return common::Fail(d.error());
        // No declarations are allowed in parentheses, and the last argument makes ")" the end
        // instead of "}}".
        auto pipe = ParsePipeline(t.offset, false, 0, true);
        --depth_;
        if (!pipe) return common::Fail(pipe.error());
        arg.kind = Arg::Kind::Pipe;
        arg.pipe = std::move(*pipe);
        // "(...).Field": a field chain right after the parenthesis.
        if (Peek().kind == Kind::Field) arg.fields = SplitFields(Take().text, 0);
        return arg;
      }
      default:
        return Error(t.offset, fmt::format("unexpected {} in operand", Describe(t)));
    }
  }

  // The index from must be at a dot. For ".A.B" and 0, the first round finds the next dot at 2 and
  // cuts "A"; the second finds none, takes the size 4 and cuts "B".
  static std::vector<std::string> SplitFields(const std::string& chain, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < chain.size();) {
      size_t j = chain.find('.', i + 1);
      if (j == std::string::npos) j = chain.size();
      out.push_back(chain.substr(i + 1, j - i - 1));
      i = j;
    }
    return out;
  }

  // Integers in decimal, 0x, 0o, 0b or leading-0 octal, with "_" between
  // digits; floats in decimal or 0x..p..; a character constant is an integer.
  common::Result<Arg> ParseNumber(const Token& t) const {
    auto bad = [&] { return Error(t.offset, fmt::format("bad number syntax: \"{}\"", t.text)); };
    std::string s = t.text;
    bool negative = false;
    // The sign comes off first, since from_chars accepts no plus and the base prefix is looked for
    // at the front.
    if (s[0] == '-' || s[0] == '+') {
      negative = s[0] == '-';
      s.erase(0, 1);
    }
    // "_" only between digits, or right after a base prefix.
    const bool hex_digits = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    auto digit = [&](char ch) {
      const auto u = static_cast<unsigned char>(ch);
      return hex_digits ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
    };
    // Both neighbours are checked: 1_000 and 0x_1F pass, while 1__0 and 1_ do not.
    for (size_t k = 0; k < s.size(); ++k) {
      if (s[k] != '_') continue;
      const bool after =
          k > 0 && (digit(s[k - 1]) || (k == 1 && s[0] == '0') ||
                    (k == 2 && s[0] == '0' && std::isalpha(static_cast<unsigned char>(s[1]))));
      const bool before = k + 1 < s.size() && digit(s[k + 1]);
      if (!after || !before) {
        return Error(t.offset, fmt::format("illegal number syntax: \"{}\"", t.text));
      }
    }
    if (s.empty()) return bad();
    int base = 10;
    std::string digits = s;
    if (s.size() > 1 && s[0] == '0' && std::isalpha(static_cast<unsigned char>(s[1]))) {
      const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
      base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
      if (base == 0) return bad();
      digits = s.substr(2);
    }
    // from_chars knows neither "_" nor these prefixes, so both are gone by now: 0x_1F is parsed as
    // "1F" in base 16.
    std::erase(digits, '_');
    if (digits.empty()) return bad();
    // In base 16 an "e" is a digit, so "p" marks the float: 0x1e is the integer 30 and 0x1p4 the
    // float 16.
    const bool is_float = base == 16
                              ? digits.find_first_of("pP") != std::string::npos
                              : base == 10 && digits.find_first_of(".eE") != std::string::npos;
    Arg arg;
    arg.kind = Arg::Kind::Literal;
    const char* begin = digits.data();
    const char* end = digits.data() + digits.size();
    if (is_float) {
      double v = 0;
      auto [p, ec] = std::from_chars(
          begin, end, v, base == 16 ? std::chars_format::hex : std::chars_format::general);
      if (ec == std::errc::result_out_of_range) return bad();
      if (ec != std::errc() || p != end) return bad();
      arg.literal = Value(negative ? -v : v);
      return arg;
    }
    // Floats have returned by now, so 010.5 stays decimal. 010 becomes 8, a lone 0 is left alone,
    // and 08 fails below because parsing stops at the 8.
    if (base == 10 && digits.size() > 1 && digits[0] == '0') base = 8;
    if (digits.find_first_of(".") != std::string::npos) return bad();
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(begin, end, v, base);
    // Negative integers reach one further than positive ones: 9223372036854775808 passes with a
    // minus sign and overflows without it.
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc() && p == end &&
         v > (negative ? 9223372036854775808ull : 9223372036854775807ull))) {
      return Error(t.offset, fmt::format("integer overflow: \"{}\"", t.text));
    }
    if (ec != std::errc() || p != end) return bad();
    // Subtracting in unsigned arithmetic wraps, which gives the lowest int64 for 2^63, where
    // negating a signed value would overflow.
    arg.literal = Value(negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v));
    return arg;
  }

  // Answers whether a name is visible, so repeated names do no harm. "$" is visible even in a
  // define, whose vars_ starts empty.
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
  Lexer lexer_;
  Token next_;
  bool peeked_ = false;
  std::optional<Token> pending_;  // a variable taken while looking for a declaration
  // Start of the last end or else that was read, for errors raised after its token is gone.
  size_t end_offset_ = 0;
  int depth_ = 0;
  int range_depth_ = 0;
  std::vector<std::string> vars_;  // variables in scope, innermost last
  Tree tree_;
};

}  // namespace

Node::~Node() {
  // The children this node alone holds are released here, one at a time, so
  // that a chain of thousands of else-ifs does not recurse as deep.
  std::vector<std::shared_ptr<Node>> pending;
  auto take = [&pending](std::shared_ptr<Node>& child) {
    // A child with another holder is left in place; dropping this reference then just lowers its
    // count.
    if (child && child.use_count() == 1) pending.push_back(std::move(child));
  };
  take(else_body);
  for (auto& item : items) take(item);
  while (!pending.empty()) {
    std::shared_ptr<Node> n = std::move(pending.back());
    pending.pop_back();
    // n loses these children before it is destroyed, so its own destructor has none of them to
    // follow. The body is not taken, as the parser bounds nesting through it with Deeper.
    take(n->else_body);
    for (auto& item : n->items) take(item);
  }
}

int LineOf(std::string_view text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

common::Result<Tree> ParseTree(const std::string& name, std::string_view text,
                               const FuncMap& funcs) {
  return Parser(name, text, funcs).Run();
}

}  // namespace tmpl
