// Execution of a parsed template against a value.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "classic/template/node.h"

namespace tmpl {
namespace {

class Executor {
 public:
  Executor(const Template& t, const FuncMap& funcs, std::string& out, const Value& data)
      : tmpl_(t), funcs_(funcs), out_(out) {
    vars_.emplace_back("$", data);
  }

  common::Status Run(const Node& n, const Value& dot) {
    switch (n.kind) {
      case Node::Kind::Text:
        out_ += n.text;
        return {};
      case Node::Kind::List: {
        const size_t scope = vars_.size();
        for (const auto& item : n.items) {
          auto s = Run(*item, dot);
          if (!s) return s;
        }
        vars_.resize(scope);
        return {};
      }
      case Node::Kind::Action: {
        auto v = EvalPipeline(*n.pipe, dot);
        if (!v) return common::Fail(v.error());
        if (!n.pipe->decls.empty()) return {};
        Print(n, *v);
        return {};
      }
      case Node::Kind::If:
      case Node::Kind::With: {
        const size_t scope = vars_.size();
        auto v = EvalPipeline(*n.pipe, dot);
        if (!v) return common::Fail(v.error());
        common::Status s;
        if (v->Truth()) {
          s = Run(*n.body, n.kind == Node::Kind::With ? *v : dot);
        } else if (n.else_body) {
          s = Run(*n.else_body, dot);
        }
        vars_.resize(scope);
        return s;
      }
      case Node::Kind::Range:
        return Range(n, dot);
    }
    return {};
  }

 private:
  tl::unexpected<common::Error> Error(const Pipeline& p, const std::string& what) const {
    return common::Fail(fmt::format("template: {}:{}: executing \"{}\" at <{}>: {}", tmpl_.Name(),
                                    p.line, tmpl_.Name(), p.source, what));
  }

  void Print(const Node& n, const Value& v) {
    std::string text;
    size_t first = 0;
    if (!n.escapes.empty() && n.escapes[0] == Escape::JsValue) {
      text = JsValue(v);
      first = 1;
    } else {
      text = PrintValue(v);
    }
    for (size_t i = first; i < n.escapes.size(); ++i) text = ApplyEscape(n.escapes[i], text);
    out_ += text;
  }

  common::Status Range(const Node& n, const Value& dot) {
    const size_t scope = vars_.size();
    auto v = EvalPipeline(*n.pipe, dot);
    if (!v) return common::Fail(v.error());
    const auto& decls = n.pipe->decls;
    // The pipeline's own declaration got the whole value; range rebinds it per element.
    vars_.resize(scope);
    common::Status s;
    if (v->kind() == Value::Kind::List && !v->Items().empty()) {
      const auto& items = v->Items();
      for (size_t i = 0; i < items.size() && s; ++i) {
        vars_.resize(scope);
        if (decls.size() == 1) vars_.emplace_back(decls[0], items[i]);
        if (decls.size() == 2) {
          vars_.emplace_back(decls[0], Value(static_cast<std::int64_t>(i)));
          vars_.emplace_back(decls[1], items[i]);
        }
        s = Run(*n.body, items[i]);
      }
    } else if (v->kind() == Value::Kind::List || v->kind() == Value::Kind::Missing) {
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
      auto v = EvalCommand(p, cmd, dot, have ? &result : nullptr);
      if (!v) return v;
      result = std::move(*v);
      have = true;
    }
    if (p.assign) {
      for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
        if (it->first == p.decls[0]) {
          it->second = result;
          break;
        }
      }
      return result;
    }
    for (const auto& d : p.decls) vars_.emplace_back(d, result);
    return result;
  }

  common::Result<Value> EvalCommand(const Pipeline& p, const Command& cmd, const Value& dot,
                                    const Value* piped) {
    const Arg& first = cmd.args[0];
    if (first.kind == Arg::Kind::Function) return Call(p, first.name, cmd.args, 1, dot, piped);
    if (piped) return Error(p, "can't give argument to non-function");
    return EvalArg(p, first, dot);
  }

  common::Result<Value> Call(const Pipeline& p, const std::string& name,
                             const std::vector<Arg>& args, size_t from, const Value& dot,
                             const Value* piped) {
    if (name == "and" || name == "or") return AndOr(p, name == "and", args, from, dot, piped);
    std::vector<Value> values;
    for (size_t i = from; i < args.size(); ++i) {
      auto v = EvalArg(p, args[i], dot);
      if (!v) return v;
      values.push_back(std::move(*v));
    }
    if (piped) values.push_back(*piped);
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

  // Evaluates only as far as needed, so {{if and .User .User.Email}} is safe.
  common::Result<Value> AndOr(const Pipeline& p, bool is_and, const std::vector<Arg>& args,
                              size_t from, const Value& dot, const Value* piped) {
    const size_t n = args.size() - from + (piped ? 1 : 0);
    if (n < 1)
      return Error(p, fmt::format("wrong number of args for {}: want at least 1 got 0",
                                  is_and ? "and" : "or"));
    Value v;
    for (size_t i = from; i < args.size(); ++i) {
      auto r = EvalArg(p, args[i], dot);
      if (!r) return r;
      v = std::move(*r);
      if (v.Truth() != is_and) return v;
    }
    if (piped) v = *piped;
    return v;
  }

  common::Result<Value> EvalArg(const Pipeline& p, const Arg& a, const Value& dot) {
    switch (a.kind) {
      case Arg::Kind::Dot:
        return dot;
      case Arg::Kind::Field:
        return Walk(p, dot, a.fields, ".");
      case Arg::Kind::Literal:
        return a.literal;
      case Arg::Kind::Function:
        return Call(p, a.name, {}, 0, dot, nullptr);
      case Arg::Kind::Variable:
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
          if (it->first == a.name) return Walk(p, it->second, a.fields, a.name);
        }
        return Error(p, fmt::format("undefined variable: {}", a.name));
      case Arg::Kind::Pipe: {
        auto v = EvalPipeline(*a.pipe, dot);
        if (!v) return v;
        return Walk(p, *v, a.fields, "()");
      }
    }
    return Value();
  }

  common::Result<Value> Walk(const Pipeline& p, Value v, const std::vector<std::string>& fields,
                             const std::string& base) {
    std::string path = base == "." ? "" : base;
    for (const auto& f : fields) {
      path += "." + f;
      switch (v.kind()) {
        case Value::Kind::Missing:
          break;  // no data: every field is nothing too
        case Value::Kind::Nil:
          return Error(p, fmt::format("nil pointer evaluating *{}.{}", v.TypeName(), f));
        case Value::Kind::Record: {
          const Value* field = v.Field(f);
          if (!field) {
            return Error(p, fmt::format("can't evaluate field {} in type {}", f, v.TypeName()));
          }
          v = *field;
          break;
        }
        default:
          return Error(p, fmt::format("can't evaluate field {} in {}", f, path));
      }
    }
    return v;
  }

  const Template& tmpl_;
  const FuncMap& funcs_;
  std::string& out_;
  std::vector<std::pair<std::string, Value>> vars_;
};

}  // namespace

common::Result<Template> Template::Parse(std::string name, std::string_view text,
                                         const FuncMap& funcs) {
  auto root = ParseTree(name, text, funcs);
  if (!root) return common::Fail(root.error());
  auto escaped = EscapeTree(name, **root);
  if (!escaped) return common::Fail(escaped.error());
  Template t;
  t.name_ = std::move(name);
  t.funcs_ = funcs;
  t.root_ = std::move(*root);
  return t;
}

common::Status Template::Execute(std::string& out, const Value& data) const {
  Executor ex(*this, funcs_, out, data);
  return ex.Run(*root_, data);
}

common::Result<Template> ParseFile(const std::string& path, std::string name,
                                   const FuncMap& funcs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return common::Fail(fmt::format("open {}: {}", path, reason));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return common::Fail(fmt::format("read {}: input/output error", path));
  return Template::Parse(std::move(name), text.str(), funcs);
}

}  // namespace tmpl
