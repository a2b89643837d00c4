// The escaper pass: follows the HTML around the actions and decides, once at
// parse time, how each printed value is escaped. It also drops HTML comments
// and script comments from the text, so values never land in them.
#include <map>

#include <fmt/format.h>

#include "classic/template/html_context.h"
#include "classic/template/node.h"

namespace tmpl {
namespace {

// A copy of a subtree, so one defined template can be escaped for each
// context it is called from; copied without recursion, as else-if chains
// may be long.
std::shared_ptr<Node> Clone(const Node& n) {
  auto root = std::make_shared<Node>(n);
  std::vector<Node*> todo{root.get()};
  auto copy = [&todo](std::shared_ptr<Node>& child) {
    if (!child) return;
    child = std::make_shared<Node>(*child);
    todo.push_back(child.get());
  };
  while (!todo.empty()) {
    Node* c = todo.back();
    todo.pop_back();
    for (auto& item : c->items) copy(item);
    copy(c->body);
    copy(c->else_body);
  }
  return root;
}

// Every context a template is called in makes an escaped copy of it; a
// page needs a few, and a bound keeps the work linear in the template.
constexpr int kMaxContextsPerTemplate = 64;

std::string KeyOf(const Context& c) {
  return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {}", static_cast<int>(c.state),
                     static_cast<int>(c.element), c.closing, c.name_open, static_cast<int>(c.attr),
                     static_cast<int>(c.quote), static_cast<int>(c.url), static_cast<int>(c.js),
                     static_cast<int>(c.slash), c.after_keyword, c.line_start, c.paren_depth,
                     c.parens, c.escaped, c.markup_open);
}

class Escaper {
 public:
  // Both are kept as references and must outlive the escaper.
  Escaper(const std::string& name, Tree& tree) : name_(name), tree_(tree) {}

  // Takes the context before the node and returns the one after it, changing the node in place.
  // The first error ends the whole walk.
  common::Result<Context> Walk(Node& n, Context c) {
    switch (n.kind) {
      case Node::Kind::Text: {
        std::string kept;
        auto next = Advance(c, n.text, kept);
        // The error from Advance is only a message; the template name and line are added here.
        if (!next) return Error(n.offset, next.error().Message());
        n.text = std::move(kept);
        return next;
      }
      case Node::Kind::List:
        for (auto& item : n.items) {
          auto next = Walk(*item, c);
          if (!next) return next;
          c = *next;
        }
        return c;
      case Node::Kind::Action:
        return Action(n, c);
      case Node::Kind::If:
      case Node::Kind::With:
      case Node::Kind::Range:
        return Branch(n, c);
      case Node::Kind::Template:
        return CallTemplate(n, c);
      case Node::Kind::Break:
      case Node::Kind::Continue:
        // Records where the loop may be left or restarted, for Branch to join with the end of the
        // body. Outside a range nothing is recorded.
        if (!loop_exits_.empty()) loop_exits_.back().push_back(c);
        return c;
    }
    return c;
  }

  tl::unexpected<common::Error> Error(size_t offset, const std::string& what) const {
    return common::Fail(fmt::format("template: {}:{}: {}", name_, line_of_(offset), what));
  }

  // Must be set before Walk, since Error calls it for the line number and an empty function would
  // throw.
  std::function<int(size_t)> line_of_;

 private:
  // An if with the ifs of its "else if" chain: every body starts where the
  // if does, and all ends join.
  common::Result<Context> IfChain(Node& n, Context c) {
    std::vector<std::pair<const Node*, Context>> ends;
    Context other = c;
    for (Node* link = &n;;) {
      auto body = Walk(*link->body, c);
      if (!body) return body;
      ends.emplace_back(link, *body);
      Node* next = const_cast<Node*>(ChainedIf(*link));
      if (!next) {
        if (link->else_body) {
          auto e = Walk(*link->else_body, c);
          if (!e) return e;
          other = *e;
        }
        break;
      }
      link = next;
    }
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
      auto joined = Join(it->second, other);
      if (!joined) return Error(it->first->offset, "{{if}} branches end in different contexts");
      other = *joined;
    }
    return other;
  }

  common::Result<Context> Branch(Node& n, Context c) {
    if (n.kind == Node::Kind::If) return IfChain(n, c);
    const char* what = n.kind == Node::Kind::With ? "with" : "range";
    if (n.kind == Node::Kind::Range) loop_exits_.emplace_back();
    auto body = Walk(*n.body, c);
    std::vector<Context> exits;
    if (n.kind == Node::Kind::Range) {
      exits = std::move(loop_exits_.back());
      loop_exits_.pop_back();
    }
    if (!body) return body;
    for (const Context& e : exits) {
      auto joined = Join(*body, e);
      if (!joined) return Error(n.offset, "{{break}} or {{continue}} in a different context");
      body = *joined;
    }
    Context start = c;
    if (n.kind == Node::Kind::Range) {
      // The body may run again after itself: it must fit where it starts too.
      auto again = Join(*body, c);
      if (!again) return Error(n.offset, "{{range}} body ends in a different context");
      start = *again;
    }
    Context other = start;
    if (n.else_body) {
      auto e = Walk(*n.else_body, c);
      if (!e) return e;
      other = *e;
    }
    auto joined = Join(*body, other);
    if (!joined)
      return Error(n.offset, fmt::format("{{{{{}}}}} branches end in different contexts", what));
    return joined;
  }

  // Whether the action's last command calls `func`.
  static bool EndsIn(const Node& n, std::string_view func) {
    const Arg& last = n.pipe->commands.back().args[0];
    return last.kind == Arg::Kind::Function && last.name == func;
  }

  // Takes the predefined escaper at the end of the action's pipeline off,
  // as its escaping now stands among the context's own: "{{.X | html}}"
  // prints .X, "{{html .A .B}}" the joined arguments.
  static void TakeOffLast(Node& n) {
    // The pipeline is shared with the copies of a template escaped elsewhere.
    auto pipe = std::make_shared<Pipeline>(*n.pipe);
    if (pipe->commands.size() > 1) {
      pipe->commands.pop_back();
    } else {
      pipe->commands.back().args[0].name = std::string(kJoinArgs);
    }
    n.pipe = std::move(pipe);
  }

  // In a quoted attribute a trailing html takes the place of the attribute's
  // own escaping; elsewhere it runs first and the context escapes after it.
  static Escape OuterEscape(Node& n, const Context& c) {
    if (c.quote == 0) return Escape::HtmlUnquoted;
    if (!EndsIn(n, "html")) return Escape::Html;
    TakeOffLast(n);
    return Escape::HtmlBuiltin;
  }

  common::Result<Context> Action(Node& n, Context c) {
    // html and urlquery escape for one context: only the last command may call them.
    for (size_t i = 0; i + 1 < n.pipe->commands.size(); ++i) {
      // The loop leaves out the last command: x | html passes, while x | html | printf is refused.
      const Arg& a = n.pipe->commands[i].args[0];
      if (a.kind == Arg::Kind::Function && (a.name == "html" || a.name == "urlquery")) {
        return Error(n.offset,
                     fmt::format("predefined escaper \"{}\" disallowed in template", a.name));
      }
    }
    if (!n.pipe->decls.empty()) return c;  // declarations print nothing
    auto fail = [&](const char* where) {
      return Error(n.offset, fmt::format("{{{{{}}}}} appears {}", n.pipe->source, where));
    };
    switch (c.state) {
      case State::Text:
      case State::RcData:
        // A pipeline that ends in html is escaped for HTML already.
        n.escapes = {EndsIn(n, "html") ? Escape::None : Escape::Html};
        return c;
      case State::Comment:
        n.escapes = {Escape::Drop};
        return c;
      case State::Script:
        return JsEscape(n, c, fail);
      case State::Style:
        return fail("inside a style element");
      case State::TagName:
      case State::Tag:
      case State::AttrName:
      case State::AfterName:
        return fail("inside a tag");
      case State::BeforeValue:
        return fail("as an unquoted attribute value");
      case State::AttrValue:
        return AttrEscape(n, c, fail);
    }
    return c;
  }

  template <typename Fail>
  common::Result<Context> JsEscape(Node& n, Context c, Fail& fail) {
    const bool literal = c.js == JsState::DoubleQuote || c.js == JsState::SingleQuote ||
                         c.js == JsState::Regex || c.js == JsState::RegexClass;
    if (c.state == State::Script && c.markup_open && literal) {
      // The value could finish the "<!--" or script tag the text began.
      return fail("after the start of a tag or comment in a script");
    }
    switch (c.js) {
      case JsState::Code:
        n.escapes = {Escape::JsValue};
        c.slash = Slash::Div;  // a value ends an expression
        c.after_keyword = false;
        c.line_start = 0;
        c.markup_open = false;  // it begins with a space, a quote or a bracket
        break;
      case JsState::DoubleQuote:
      case JsState::SingleQuote:
        n.escapes = {Escape::JsString};
        break;
      case JsState::Regex:
      case JsState::RegexClass:
        n.escapes = {Escape::JsRegex};
        break;
      case JsState::Template:
        return fail("inside a JS template literal");
      case JsState::LineComment:
      case JsState::BlockComment:
        n.escapes = {Escape::Drop};
        break;
    }
    return c;
  }

  template <typename Fail>
  common::Result<Context> AttrEscape(Node& n, Context c, Fail& fail) {
    switch (c.attr) {
      case AttrKind::Normal:
        // Unquoted, html would leave the spaces that end the value.
        if (c.quote == 0 && EndsIn(n, "html")) {
          return Error(n.offset, "predefined escaper \"html\" disallowed in template");
        }
        n.escapes = {OuterEscape(n, c)};
        return c;
      case AttrKind::Css:
        return fail("inside a style attribute");
      case AttrKind::Js: {
        auto r = JsEscape(n, c, fail);
        if (!r) return r;
        if (n.escapes[0] == Escape::Drop) return r;
        n.escapes.push_back(OuterEscape(n, c));
        return r;
      }
      case AttrKind::Url:
        // A printed value may be empty: an action at the start of a URL
        // leaves the next one at the start too.
        if (c.url == UrlPart::None && EndsIn(n, "urlquery")) {
          TakeOffLast(n);
          n.escapes = {Escape::UrlFilter, Escape::QueryBuiltin, OuterEscape(n, c)};
          return c;
        }
        if (c.url != UrlPart::Unknown && EndsIn(n, "urlquery")) {
          n.escapes = {OuterEscape(n, c)};  // escaped for a URL already
          return c;
        }
        switch (c.url) {
          case UrlPart::None:
            n.escapes = {Escape::UrlFilterNorm, OuterEscape(n, c)};
            break;
          case UrlPart::Path:
            n.escapes = {Escape::UrlNorm, OuterEscape(n, c)};
            break;
          case UrlPart::Query:
            n.escapes = {Escape::UrlQuery, OuterEscape(n, c)};
            break;
          case UrlPart::Unknown:
            return fail("in an ambiguous context within a URL");
        }
        return c;
    }
    return c;
  }

  // Escapes the called template for the context of the call, once per
  // context; a template that calls itself is assumed to end where it starts.
  common::Result<Context> CallTemplate(Node& n, Context c) {
    auto def = tree_.defines.find(n.text);
    if (def == tree_.defines.end()) {
      return Error(n.offset, fmt::format("no such template \"{}\"", n.text));
    }
    const std::string key = n.text + "\n" + KeyOf(c);
    if (auto done = escaped_.find(key); done != escaped_.end()) {
      if (!done->second.done) done->second.used_recursively = true;
      n.callee = done->second.body.get();
      return done->second.end;
    }
    if (++depth_ > kMaxDepth) return Error(n.offset, "nesting too deep");
    if (++copies_[n.text] > kMaxContextsPerTemplate) {
      return Error(n.offset, fmt::format("template \"{}\" is called in too many contexts", n.text));
    }
    auto body = Clone(*def->second);
    tree_.escaped.push_back(body);
    escaped_[key] = Escaped{body, c};
    auto end = Walk(*body, c);
    --depth_;
    if (!end) return end;
    if (!(*end == c) && escaped_[key].used_recursively) {
      return Error(n.offset, fmt::format("template \"{}\" ends in a different context than it "
                                         "starts when it calls itself",
                                         n.text));
    }
    escaped_[key].end = *end;
    escaped_[key].done = true;
    n.callee = body.get();
    return end;
  }

  // One called template escaped for one starting context. `end` is an assumption until `done` is
  // set.
  struct Escaped {
    std::shared_ptr<Node> body;
    Context end;
    bool used_recursively = false;
    bool done = false;
  };

  const std::string& name_;
  Tree& tree_;
  std::map<std::string, Escaped> escaped_;
  std::map<std::string, int> copies_;  // escaped copies of each template
  std::vector<std::vector<Context>> loop_exits_;
  int depth_ = 0;
};

}  // namespace

// Escapes the main template in place, from plain text onwards. A defined template is checked only
// when a call reaches it. After an error the tree may be left partly escaped.
common::Status EscapeTree(const std::string& name, Tree& tree,
                          const std::function<int(size_t)>& line_of) {
  Escaper escaper(name, tree);
  escaper.line_of_ = line_of;
  auto end = escaper.Walk(*tree.root, Context{});
  if (!end) return common::Fail(end.error());
  // The page must not stop inside a tag, attribute, script or comment. The error is placed at
  // offset 0, as no single node is the cause.
  if (end->state != State::Text) return escaper.Error(0, "ends in a non-text context");
  return {};
}

}  // namespace tmpl
