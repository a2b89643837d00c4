// The parse tree of a template, shared by the parser, the escaper pass and
// the executor. Not part of the engine's public face.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classic/template/template.h"

namespace tmpl {

// How an action's printed value is escaped; chosen by the escaper pass.
enum class Escape {
  None,           // not printed (declarations, not yet decided)
  Html,           // element text, quoted attribute values
  HtmlUnquoted,   // unquoted attribute values: every special byte as an entity
  HtmlBuiltin,    // the html function's escaping ('+' kept), in its place among the others
  UrlFilter,      // start of a URL: unsafe schemes replaced
  QueryBuiltin,   // the urlquery function's escaping, in its place among the others
  UrlFilterNorm,  // start of a URL: unsafe schemes replaced, then normalised
  UrlNorm,        // inside a URL path: normalised
  UrlQuery,       // inside a URL query or fragment: fully percent-encoded
  JsValue,        // JS code: the value as escaped JSON
  JsString,       // inside a JS string literal
  JsRegex,        // inside a JS regular expression literal
  Drop,           // inside a comment: evaluated, not printed
};

struct Pipeline;

// One operand of a command.
struct Arg {
  enum class Kind { Dot, Field, Variable, Literal, Function, Pipe, Nil };
  Kind kind = Kind::Dot;
  std::string name;                 // variable ("$x", "$") or function name
  std::vector<std::string> fields;  // field chain after ".", "$x" or "(...)"
  Value literal;
  std::shared_ptr<Pipeline> pipe;  // Kind::Pipe
};

struct Command {
  std::vector<Arg> args;
};

struct Pipeline {
  size_t offset = 0;               // of the action in the text
  std::string source;              // the action's text, for messages
  std::vector<std::string> decls;  // "$i", "$x"
  bool assign = false;             // "$x = ..." sets an existing variable
  std::vector<Command> commands;
};

struct Node {
  enum class Kind { List, Text, Action, If, Range, With, Template, Break, Continue };
  Node() = default;
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;
  ~Node();  // releases long else-if chains without recursion

  Kind kind = Kind::List;
  size_t offset = 0;                         // in the text; lines are counted only for messages
  std::string text;                          // Text; Template: the name called
  std::shared_ptr<Pipeline> pipe;            // Action, If, Range, With; Template (may be null)
  std::vector<std::shared_ptr<Node>> items;  // List
  std::shared_ptr<Node> body;                // If, Range, With
  std::shared_ptr<Node> else_body;           // may be null
  // Action: how the value is escaped. Chains of Escape steps for an action
  // inside an attribute: the URL/JS step first, then the attribute step.
  std::vector<Escape> escapes;
  // Template: the called template's body, escaped for the context of this call.
  // Owned by the tree (a template may call itself).
  const Node* callee = nullptr;
};

// The if of an "{{else if}}": the else of `n` when it holds that if alone.
// Chains of them are walked in loops, not by recursion.
inline const Node* ChainedIf(const Node& n) {
  if (!n.else_body || n.else_body->items.size() != 1) return nullptr;
  const Node* only = n.else_body->items[0].get();
  return only->kind == Node::Kind::If ? only : nullptr;
}

// The templates a text defines with {{define}} or {{block}}, by name.
using Defines = std::map<std::string, std::shared_ptr<Node>, std::less<>>;

struct Tree {
  std::shared_ptr<Node> root;
  Defines defines;
  std::vector<std::shared_ptr<Node>> escaped;  // defined templates escaped per calling context
};

// Parses without deciding escapes; `funcs` are the functions the text may call
// besides the built-ins.
common::Result<Tree> ParseTree(const std::string& name, std::string_view text,
                               const FuncMap& funcs);
// Decides the escaping of every action from the HTML around it; `line_of`
// turns an offset into a line number for messages.
common::Status EscapeTree(const std::string& name, Tree& tree,
                          const std::function<int(size_t)>& line_of);

// The line (from 1) of `offset` in `text`.
int LineOf(std::string_view text, size_t offset);

// Nesting deeper than this (blocks, parentheses, template calls) is an error
// rather than a stack overflow.
inline constexpr int kMaxDepth = 200;

// Markup characters as references ('+' too with `plus`), NUL as U+FFFD.
std::string HtmlEscape(std::string_view s, bool plus);
// Applies one escaping step.
std::string ApplyEscape(Escape e, const std::string& text);
// The text a value prints as (Go's %v for plain values).
std::string PrintValue(const Value& v);
// The value as escaped JSON for JS code.
std::string JsValue(const Value& v);

// Calls the method `name` of `v`; `found` tells whether `v` has one.
common::Result<Value> CallMethod(const Value& v, std::string_view name,
                                 const std::vector<Value>& args, bool& found);
// "January" for 1, "Sunday" for 0.
const char* MonthName(int month);
const char* DayName(int weekday);
// The day of the year of a date, from 1.
int YearDay(const common::Civil& c);
// The name of a value's type, for messages.
std::string TypeOf(const Value& v);

// printf's formatting of `args` by `format`; print's (and with `line`,
// println's) joining of them.
std::string Sprintf(std::string_view format, const std::vector<Value>& args);
std::string Sprint(const std::vector<Value>& args, bool line);

// The function an action's predefined escaper turns into when its escaping
// moves among the context's escapes: its arguments joined as print joins
// them. No template can name it.
inline constexpr std::string_view kJoinArgs = "(joined arguments)";

// Built-in functions.
bool IsBuiltin(std::string_view name);
const FuncMap& Builtins();

}  // namespace tmpl
