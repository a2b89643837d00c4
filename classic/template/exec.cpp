// Execution of a parsed template against a value.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "classic/template/node.h"

namespace tmpl {
namespace {

// Runs a parsed and escaped template against a value and hands the output to a writer piece by
// piece. Template::Parse builds the tree and lets EscapeTree fix the escaping and the called
// bodies. Each Execute then walks that unchanged tree with an Executor of its own. Run dispatches
// on the node kind and calls itself for nested bodies, while EvalPipeline yields the values that
// are printed, tested or iterated. The walk shares a stack of variables, cut back where a scope
// ends, and a flow flag that carries break and continue out to the loop. A failure is passed up
// and ends the run.
class Executor {
 public:
  // Name, source, functions and writer are held without copying, so they must outlive the
  // executor. "$" goes in first, at the bottom of the stack, where it stays reachable under later
  // declarations.
  Executor(const std::string& name, std::string_view source, const FuncMap& funcs,
           const std::function<void(std::string_view)>& write, const Value& data)
      : name_(name), source_(source), funcs_(funcs), write_(write) {
    vars_.emplace_back("$", data);
  }

  common::Status Run(const Node& n, const Value& dot) {
    switch (n.kind) {
      case Node::Kind::Text:
        write_(n.text);
        return {};
      case Node::Kind::List: {
        const size_t scope = vars_.size();
        for (const auto& item : n.items) {
          auto s = Run(*item, dot);
          if (!s) return s;
          // The flag stays set on the way out, so each enclosing list stops as well, until Range
          // clears it.
          if (flow_ != Flow::Normal) break;
        }
        // Variables declared in this list end with it. The early return above skips this, which
        // does no harm since an error ends the run.
        vars_.resize(scope);
        return {};
      }
      case Node::Kind::Action: {
        auto v = EvalPipeline(*n.pipe, dot);
        if (!v) return common::Fail(v.error());
        // A declaration or assignment has done its work inside EvalPipeline and prints nothing.
        if (!n.pipe->decls.empty()) return {};
        return Print(n, *v);
      }
      case Node::Kind::If:
      case Node::Kind::With: {
        const size_t scope = vars_.size();
        common::Status s;
        // An "{{else if}}" chain is followed in a loop.
        for (const Node* link = &n;;) {
          // Variables declared by this pipeline stay visible in the body, in later links of the
          // chain and in the else body; the resize after the loop drops them.
          auto v = EvalPipeline(*link->pipe, dot);
          if (!v) {
            s = common::Fail(v.error());
            break;
          }
          if (v->Truth()) {
            // The body of a with sees the tested value as its dot; an else body keeps the outer
            // dot.
            s = Run(*link->body, link->kind == Node::Kind::With ? *v : dot);
            break;
          }
          const Node* next = ChainedIf(*link);
          if (!next) {
            if (link->else_body) s = Run(*link->else_body, dot);
            break;
          }
          link = next;
        }
        vars_.resize(scope);
        return s;
      }
      case Node::Kind::Range:
        return Range(n, dot);
      case Node::Kind::Template:
        return Call(n, dot);
      case Node::Kind::Break:
        flow_ = Flow::Break;
        return {};
      case Node::Kind::Continue:
        flow_ = Flow::Continue;
        return {};
    }
    return {};
  }

 private:
  enum class Flow { Normal, Break, Continue };

  tl::unexpected<common::Error> Error(const Pipeline& p, const std::string& what) const {
    return common::Fail(fmt::format("template: {}:{}: executing \"{}\" at <{}>: {}", name_,
                                    LineOf(source_, p.offset), name_, p.source, what));
  }

  common::Status Print(const Node& n, const Value& v) {
    std::string text;
    size_t first = 0;
    // JsValue needs the value itself, not its printed text, so it is handled here and the loop
    // starts at 1. With escapes {JsValue, Html}, the value becomes JavaScript first and that text
    // is then escaped for HTML.
    if (!n.escapes.empty() && n.escapes[0] == Escape::JsValue) {
      text = JsValue(v);
      first = 1;
    } else {
      text = PrintValue(v);
    }
    // Order matters: the steps run from the innermost context outwards, as with a URL step
    // followed by the one for the attribute around it.
    for (size_t i = first; i < n.escapes.size(); ++i) text = ApplyEscape(n.escapes[i], text);
    write_(text);
    return {};
  }

  // {{template "name" p}}: the called template runs with its own variables.
  common::Status Call(const Node& n, const Value& dot) {
    Value arg;
    if (n.pipe) {
      auto v = EvalPipeline(*n.pipe, dot);
      if (!v) return common::Fail(v.error());
      arg = std::move(*v);
    }
    // Templates may call themselves, so the depth is bounded to end endless recursion with an
    // error. The message is built here because a call without an argument has no pipeline for
    // Error to quote.
    if (++depth_ > kMaxDepth) {
      return common::Fail(fmt::format("template: {}:{}: exceeded maximum template depth ({})",
                                      name_, LineOf(source_, n.offset), kMaxDepth));
    }
    // The caller's variables are set aside, so the called template sees just its own "$", and they
    // are put back afterwards.
    std::vector<std::pair<std::string, Value>> outer;
    outer.swap(vars_);
    vars_.emplace_back("$", arg);
    // The callee was set by the escaper: the copy of the template escaped for the context of this
    // very call.
    auto s = Run(*n.callee, arg);
    vars_.swap(outer);
    --depth_;
    return s;
  }

  common::Status Range(const Node& n, const Value& dot) {
    const size_t scope = vars_.size();
    auto v = EvalPipeline(*n.pipe, dot);
    if (!v) return common::Fail(v.error());
    const auto& decls = n.pipe->decls;
    // The pipeline's own declaration got the whole value; range rebinds it per element.
    vars_.resize(scope);
    common::Status s;
    if (v->kind() == Value::Kind::List && v->Length() > 0) {
      auto each = v->EachItem([&](size_t i, const Value& item) {
        // Drops the bindings of the previous element, as well as anything its body left behind.
        vars_.resize(scope);
        // One name gets the element, two get index and element: for the first item of a list, "$i,
        // $x" become 0 and that item.
        if (decls.size() == 1) vars_.emplace_back(decls[0], item);
        if (decls.size() == 2) {
          vars_.emplace_back(decls[0], Value(static_cast<std::int64_t>(i)));
          vars_.emplace_back(decls[1], item);
        }
        s = Run(*n.body, item);
        const Flow flow = flow_;
        // Cleared before the next element, so a break or continue acts on the innermost loop
        // alone. Continue needs nothing more, as it has already cut the body short.
        flow_ = Flow::Normal;
        return s && flow != Flow::Break;
      });
      if (!each) s = Error(*n.pipe, each.error().Message());
    } else if (v->kind() == Value::Kind::List || v->kind() == Value::Kind::Missing) {
      // Reached for an empty list or missing data. The declared names are gone by now, and dot is
      // the outer one.
      if (n.else_body) s = Run(*n.else_body, dot);
    } else {
      s = Error(*n.pipe, fmt::format("range can't iterate over {}", PrintValue(*v)));
    }
    vars_.resize(scope);
    return s;
  }

  common::Result<Value> EvalPipeline(const Pipeline& p, const Value& dot) {
    Value result;
    bool have = false;
    for (const auto& cmd : p.commands) {
      // The previous result is passed as the last argument: in "{{.X | f 1}}" f receives 1, then
      // .X. The first command gets null, which differs from a piped empty value.
      auto v = EvalCommand(p, cmd, dot, have ? &result : nullptr);
      if (!v) return v;
      result = std::move(*v);
      have = true;
    }
    if (p.assign) {
      // Searched from the top, so the innermost variable of that name changes, and the new value
      // outlasts the current scope.
      for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
        if (it->first == p.decls[0]) {
          it->second = result;
          break;
        }
      }
      return result;
    }
    // With two names both receive the whole result; Range discards them and binds its own.
    for (const auto& d : p.decls) vars_.emplace_back(d, result);
    return result;
  }

  common::Result<Value> EvalCommand(const Pipeline& p, const Command& cmd, const Value& dot,
                                    const Value* piped) {
    const Arg& first = cmd.args[0];
    if (first.kind == Arg::Kind::Function) return CallFunc(p, first.name, cmd.args, 1, dot, piped);
    if (!first.fields.empty() && (cmd.args.size() > 1 || piped)) {
      // ".Date.Format "2006"": the last name of the chain is a method given the arguments.
      std::vector<Value> args;
      auto s = EvalArgs(p, cmd.args, 1, dot, piped, args);
      if (!s) return common::Fail(s.error());
      std::vector<std::string> head(first.fields.begin(), first.fields.end() - 1);
      Arg base = first;
      // For ".Format "2006"" no names are left, so the receiver is dot itself.
      base.fields = std::move(head);
      auto recv = EvalArg(p, base, dot);
      if (!recv) return recv;
      return Select(p, *recv, first.fields.back(), &args);
    }
    if (cmd.args.size() > 1 || piped) return Error(p, "can't give argument to non-function");
    return EvalArg(p, first, dot);
  }

  common::Status EvalArgs(const Pipeline& p, const std::vector<Arg>& args, size_t from,
                          const Value& dot, const Value* piped, std::vector<Value>& out) {
    for (size_t i = from; i < args.size(); ++i) {
      auto v = EvalArg(p, args[i], dot);
      if (!v) return common::Fail(v.error());
      out.push_back(std::move(*v));
    }
    if (piped) out.push_back(*piped);
    return {};
  }

  common::Result<Value> CallFunc(const Pipeline& p, const std::string& name,
                                 const std::vector<Arg>& args, size_t from, const Value& dot,
                                 const Value* piped) {
    // Taken before the arguments are evaluated and before the function map is searched, so an
    // entry there named "and" or "or" is not used.
    if (name == "and" || name == "or") return AndOr(p, name == "and", args, from, dot, piped);
    std::vector<Value> values;
    auto s = EvalArgs(p, args, from, dot, piped, values);
    if (!s) return common::Fail(s.error());
    // The template's own functions come first and may replace a builtin of the same name.
    auto f = funcs_.find(name);
    const Func* fn = f != funcs_.end() ? &f->second : nullptr;
    if (!fn) {
      auto b = Builtins().find(name);
      if (b == Builtins().end()) return Error(p, fmt::format("function \"{}\" not defined", name));
      fn = &b->second;
    }
    auto r = (*fn)(values);
    if (!r) return Error(p, fmt::format("error calling {}: {}", name, r.error().Message()));
    return r;
  }

  // Evaluates only as far as needed, so {{if and .User .User.Email}} is safe;
  // the value that decided is the result.
  common::Result<Value> AndOr(const Pipeline& p, bool is_and, const std::vector<Arg>& args,
                              size_t from, const Value& dot, const Value* piped) {
    // `from` is 1 when args[0] is the function's own name and 0 for a bare name used as an
    // argument, which has no arguments at all.
    const size_t n = args.size() - from + (piped ? 1 : 0);
    if (n < 1)
      return Error(p, fmt::format("wrong number of args for {}: want at least 1 got 0",
                                  is_and ? "and" : "or"));
    Value v;
    for (size_t i = from; i < args.size(); ++i) {
      auto r = EvalArg(p, args[i], dot);
      if (!r) return r;
      v = std::move(*r);
      // "and" stops at the first false value, "or" at the first true one.
      if (v.Truth() != is_and) return v;
    }
    // The piped value is last, so it is the result whether true or false.
    if (piped) v = *piped;
    return v;
  }

  common::Result<Value> EvalArg(const Pipeline& p, const Arg& a, const Value& dot) {
    switch (a.kind) {
      case Arg::Kind::Dot:
        return dot;
      case Arg::Kind::Nil:
        return Value();
      case Arg::Kind::Field:
        return Walk(p, dot, a.fields);
      case Arg::Kind::Literal:
        return a.literal;
      case Arg::Kind::Function:
        return CallFunc(p, a.name, {}, 0, dot, nullptr);
      case Arg::Kind::Variable:
        // Searched from the top, so an inner declaration hides an outer one of the same name.
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
          if (it->first == a.name) return Walk(p, it->second, a.fields);
        }
        return Error(p, fmt::format("undefined variable: {}", a.name));
      case Arg::Kind::Pipe: {
        auto v = EvalPipeline(*a.pipe, dot);
        if (!v) return v;
        return Walk(p, *v, a.fields);
      }
    }
    return Value();
  }

  common::Result<Value> Walk(const Pipeline& p, Value v, const std::vector<std::string>& fields) {
    for (const auto& f : fields) {
      auto next = Select(p, v, f, nullptr);
      if (!next) return next;
      // Replaced only after Select has returned, since Select reads `v` by reference.
      v = std::move(*next);
    }
    return v;
  }

  // The field or method `name` of `v`; `args` are a method's arguments
  // (null when the name stands in a chain without any).
  common::Result<Value> Select(const Pipeline& p, const Value& v, const std::string& name,
                               const std::vector<Value>* args) {
    static const std::vector<Value> kNone;
    switch (v.kind()) {
      case Value::Kind::Missing:
        return Value();  // no data: every field is nothing too
      case Value::Kind::Nil:
        return Error(p, fmt::format("nil pointer evaluating *{}.{}", v.TypeName(), name));
      case Value::Kind::Record: {
        const Value* field = v.Field(name);
        if (!field) {
          return Error(p, fmt::format("can't evaluate field {} in type {}", name, v.TypeName()));
        }
        if (args) return Error(p, fmt::format("{} is not a method but has arguments", name));
        return *field;
      }
      default:
        break;
    }
    bool found = false;
    auto r = CallMethod(v, name, args ? *args : kNone, found);
    // Tested before the result, so an unknown name is reported as such and not as a failed call.
    if (!found) return Error(p, fmt::format("can't evaluate field {} in type {}", name, TypeOf(v)));
    if (!r) return Error(p, fmt::format("error calling {}: {}", name, r.error().Message()));
    return r;
  }

  const std::string& name_;
  std::string_view source_;
  const FuncMap& funcs_;
  const std::function<void(std::string_view)>& write_;
  std::vector<std::pair<std::string, Value>> vars_;
  Flow flow_ = Flow::Normal;
  int depth_ = 0;
};

}  // namespace

common::Result<Template> Template::Parse(std::string name, std::string_view text,
                                         const FuncMap& funcs) {
  auto tree = ParseTree(name, text, funcs);
  if (!tree) return common::Fail(tree.error());
  // Rewrites the tree in place, dropping comments from the text and setting escapes and callees,
  // so it must come before the tree becomes const and shared.
  auto escaped = EscapeTree(name, *tree, [text](size_t offset) { return LineOf(text, offset); });
  if (!escaped) return common::Fail(escaped.error());
  Template t;
  t.name_ = std::move(name);
  t.funcs_ = funcs;
  t.tree_ = std::make_shared<const Tree>(std::move(*tree));
  // The text is copied, as the caller's view may end before Execute needs it for line numbers in
  // errors.
  t.source_ = std::make_shared<const std::string>(text);
  return t;
}

common::Status Template::Execute(const std::function<void(std::string_view)>& write,
                                 const Value& data) const {
  // Pieces are written as the walk proceeds, so output from before a failure has already reached
  // the writer.
  Executor ex(name_, *source_, funcs_, write, data);
  return ex.Run(*tree_->root, data);
}

common::Status Template::Execute(std::string& out, const Value& data) const {
  // Appends to `out`; what it held before stays.
  return Execute([&out](std::string_view piece) { out += piece; }, data);
}

common::Result<Template> ParseFile(const std::string& path, std::string name,
                                   const FuncMap& funcs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Read before any other call can change errno.
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return common::Fail(fmt::format("open {}: {}", path, reason));
  }
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file is no error here and parses as an empty text.
  if (in.bad()) return common::Fail(fmt::format("read {}: input/output error", path));
  return Template::Parse(std::move(name), text.str(), funcs);
}

}  // namespace tmpl
