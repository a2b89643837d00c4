// The parse tree of a template, shared by the parser, the escaper pass and
// the executor. Not part of the engine's public face.
#pragma once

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
  UrlFilterNorm,  // start of a URL: unsafe schemes replaced, then normalised
  UrlNorm,        // inside a URL path: normalised
  UrlQuery,       // inside a URL query or fragment: fully percent-encoded
  JsValue,        // JS code: the value as escaped JSON
  JsString,       // inside a JS string literal
};

struct Pipeline;

// One operand of a command.
struct Arg {
  enum class Kind { Dot, Field, Variable, Literal, Function, Pipe };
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
  int line = 0;
  std::string source;              // the action's text, for messages
  std::vector<std::string> decls;  // "$i", "$x"
  bool assign = false;             // "$x = ..." sets an existing variable
  std::vector<Command> commands;
};

struct Node {
  enum class Kind { List, Text, Action, If, Range, With };
  Kind kind = Kind::List;
  int line = 0;
  std::string text;                          // Text
  std::shared_ptr<Pipeline> pipe;            // Action, If, Range, With
  std::vector<std::shared_ptr<Node>> items;  // List
  std::shared_ptr<Node> body;                // If, Range, With
  std::shared_ptr<Node> else_body;           // may be null
  // Action: how the value is escaped. Chains of Escape steps for an action
  // inside an attribute: the URL/JS step first, then the attribute step.
  std::vector<Escape> escapes;
};

// Parses without deciding escapes; `known` tells whether a function name exists.
common::Result<std::shared_ptr<Node>> ParseTree(const std::string& name, std::string_view text,
                                                const FuncMap& funcs);
// Decides the escaping of every action from the HTML around it.
common::Status EscapeTree(const std::string& name, Node& root);

// Applies one escaping step.
std::string ApplyEscape(Escape e, const std::string& text);
// The text a value prints as (Go's %v for plain values).
std::string PrintValue(const Value& v);
// The value as escaped JSON for JS code.
std::string JsValue(const Value& v);

// Built-in functions.
bool IsBuiltin(std::string_view name);
const FuncMap& Builtins();

}  // namespace tmpl
