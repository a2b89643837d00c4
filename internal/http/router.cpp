/*
 * Matches a request path against the registered routes and runs the handler of the first that
 * fits. Patterns are parsed at registration, so ServeHTTP only splits the path and compares it
 * piece by piece; both sides go through SplitPath, which makes their segment counts comparable. A
 * RouteGroup stores no routes: it puts its prefix in front and registers on the Router it refers
 * to, which must outlive it. Nothing here locks the route list, so registration has to be over
 * before requests are served on other threads.
 */
#include "internal/http/router.h"

#include <algorithm>
#include <bitset>

#include <fmt/format.h>

#include "internal/common/log.h"
#include "internal/http/origin.h"
#include "internal/http/respond.h"

namespace http {

// What a variable accepts: one bracket class followed by '+' or '*', as in
// "[0-9]+". Matching walks the segment once, whatever its length.
struct CharClass {
  std::bitset<256> allowed;
  bool allowEmpty = false;

  // Works on bytes, so each byte of a UTF-8 letter must be in the class. The cast keeps a negative
  // char from becoming a huge index.
  bool Match(std::string_view text) const {
    if (text.empty()) return allowEmpty;
    return std::all_of(text.begin(), text.end(),
                       [this](char c) { return allowed[static_cast<unsigned char>(c)]; });
  }
};

// One pattern segment: a literal, or a variable with an optional class.
struct Segment {
  // Also empty for the piece before the leading slash or after a trailing one, so `var` is what
  // tells the two kinds apart.
  std::string literal;
  std::string var;                  // empty for a literal
  std::optional<CharClass> accept;  // none: any non-empty segment
};

// A non-empty `prefix` marks a prefix route, and `segments` is then not looked at.
struct Router::Route {
  std::string prefix;  // set for a path-prefix route
  std::vector<Segment> segments;
  std::vector<std::string> methods;  // empty: any
  HandlerFunc handler;

  bool AcceptsMethod(std::string_view m) const {
    return methods.empty() || std::find(methods.begin(), methods.end(), m) != methods.end();
  }
};

namespace {

// "/a/b" gives "", "a", "b" and "/a/" gives "", "a", "", so a trailing slash counts as a segment.
// The views point into `path`, which must outlive them.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // With no slash left the count is huge, and substr cuts it to what remains.
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

std::optional<CharClass> ParseClass(std::string_view re) {
  // The shortest class is four characters, as in "[x]+".
  if (re.size() < 4 || re.front() != '[') return std::nullopt;
  const char quantifier = re.back();
  if ((quantifier != '+' && quantifier != '*') || re[re.size() - 2] != ']') return std::nullopt;
  // Drops '[' in front and the last two characters: "[0-9]+" leaves "0-9".
  std::string_view body = re.substr(1, re.size() - 3);
  CharClass cls;
  cls.allowEmpty = quantifier == '*';
  const bool negate = !body.empty() && body.front() == '^';
  if (negate) body.remove_prefix(1);
  // A ']' inside means more than one class, as in "[a][b]+", and is refused.
  if (body.empty() || body.find(']') != std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < body.size(); ++i) {
    unsigned char from = static_cast<unsigned char>(body[i]);
    // A backslash takes the next byte literally, so "\d" is the letter d, not a digit.
    if (from == '\\') {
      if (++i == body.size()) return std::nullopt;
      from = static_cast<unsigned char>(body[i]);
    }
    unsigned char to = from;
    // A '-' makes a range only with a byte on both sides; in "[a-]+" it stands for itself.
    if (i + 2 < body.size() && body[i + 1] == '-') {
      to = static_cast<unsigned char>(body[i + 2]);
      if (to < from) return std::nullopt;
      i += 2;
    }
    // The counter is wider than a byte, so a range ending at 255 stops instead of wrapping to 0.
    for (unsigned c = from; c <= to; ++c) cls.allowed.set(c);
  }
  if (negate) cls.allowed.flip();
  // Must follow the flip, which would switch '/' on for a class like "[^x]".
  cls.allowed.reset('/');  // a variable never spans segments
  return cls;
}

std::vector<Segment> ParsePattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') {
    common::Fatalf("route pattern must start with '/': {}", pattern);
  }
  std::vector<Segment> segments;
  // The split comes before braces are examined, so a '/' inside a class breaks the variable apart
  // and ends in Fatalf.
  for (std::string_view part : SplitPath(pattern)) {
    Segment seg;
    if (!part.empty() && part.front() == '{') {
      if (part.back() != '}') common::Fatalf("unbalanced braces in route pattern: {}", pattern);
      // "{id:[0-9]+}" gives the name "id" and the class "[0-9]+". The first colon ends the name,
      // so a class may hold colons.
      std::string_view inner = part.substr(1, part.size() - 2);
      const std::size_t colon = inner.find(':');
      seg.var = std::string(inner.substr(0, colon));
      if (seg.var.empty()) common::Fatalf("missing variable name in route pattern: {}", pattern);
      if (colon != std::string_view::npos) {
        seg.accept = ParseClass(inner.substr(colon + 1));
        if (!seg.accept) {
          common::Fatalf("unsupported variable pattern (use a class like [0-9]+): {}", pattern);
        }
      }
    } else if (part.find_first_of("{}") != std::string_view::npos) {
      common::Fatalf("a variable must fill its whole segment: {}", pattern);
    } else {
      seg.literal = std::string(part);
    }
    segments.push_back(std::move(seg));
  }
  return segments;
}

enum class Match { None, Path, Full };

}  // namespace

// Defined here because destroying the unique_ptr<Route> elements needs the complete Route.
Router::Router() = default;
Router::~Router() = default;

void Router::Handle(std::string_view pattern, std::vector<std::string> methods,
                    HandlerFunc handler) {
  auto route = std::make_unique<Route>();
  route->segments = ParsePattern(pattern);
  route->methods = std::move(methods);
  route->handler = std::move(handler);
  routes_.push_back(std::move(route));
}

void Router::HandlePrefix(std::string_view prefix, HandlerFunc handler) {
  auto route = std::make_unique<Route>();
  route->prefix = std::string(prefix);
  route->handler = std::move(handler);
  routes_.push_back(std::move(route));
}

RouteGroup Router::Group(std::string_view prefix) {
  return RouteGroup(*this, std::string(prefix));
}

void Router::ServeHTTP(Response& w, Request& r) const {
  // Comes before any route is tried: "/a//b/../c" is sent to "/a/c" whether or not a route exists
  // there.
  if (std::string clean = CleanPath(r.path); clean != r.path) {
    std::string location = EscapePath(clean);
    if (!r.raw_query.empty()) location += "?" + r.raw_query;
    w.SetHeader("Location", std::move(location));
    w.status = 301;
    return;
  }
  const std::vector<std::string_view> parts = SplitPath(r.path);
  bool methodMismatch = false;
  for (const auto& route : routes_) {
    // Fresh for each route, so values taken by one that fails halfway do not reach the next.
    std::map<std::string, std::string, std::less<>> vars;
    bool pathMatches = false;
    if (!route->prefix.empty()) {
      // Compares characters, not segments: "/st" also takes "/style", while "/st/" does not.
      pathMatches = r.path.starts_with(route->prefix);
    } else if (parts.size() == route->segments.size()) {
      pathMatches = true;
      for (std::size_t i = 0; i < parts.size() && pathMatches; ++i) {
        const Segment& seg = route->segments[i];
        if (seg.var.empty()) {
          pathMatches = parts[i] == seg.literal;
        } else if (seg.accept) {
          pathMatches = seg.accept->Match(parts[i]);
        } else {
          // Because of this, "/u/{id}" does not match "/u/".
          pathMatches = !parts[i].empty();
        }
        if (pathMatches && !seg.var.empty()) vars[seg.var] = std::string(parts[i]);
      }
    }
    if (!pathMatches) continue;
    if (!route->AcceptsMethod(r.method)) {
      // Not final yet: a later route may have the same path and take this method.
      methodMismatch = true;
      continue;
    }
    // Checked here, once, so no route can forget it.
    if (CrossOriginWrite(r)) {
      // Reached only when path and method both fit, so a cross-origin POST to an unknown path
      // still gets 404.
      Error(w, "Forbidden", 403);
      return;
    }
    r.vars = std::move(vars);
    route->handler(w, r);
    return;
  }
  if (methodMismatch) {
    w.status = 405;
    return;
  }
  NotFound(w);
}

void RouteGroup::Handle(std::string_view pattern, std::vector<std::string> methods,
                        HandlerFunc handler) {
  // The joined string is what gets parsed, so a group "/admin" with the pattern "" serves "/admin"
  // itself.
  router_.Handle(prefix_ + std::string(pattern), std::move(methods), std::move(handler));
}

void RouteGroup::HandlePrefix(std::string_view prefix, HandlerFunc handler) {
  router_.HandlePrefix(prefix_ + std::string(prefix), std::move(handler));
}

RouteGroup RouteGroup::Group(std::string_view prefix) {
  // The new group refers to the Router, not to this group, so this one may go away first.
  return RouteGroup(router_, prefix_ + std::string(prefix));
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> out;
  for (std::string_view part : SplitPath(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to remove, so "/../a" becomes "/a".
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  std::string clean;
  for (std::string_view part : out) {
    clean += '/';
    clean += part;
  }
  // Tested before the trailing slash is restored, or "/" would lose its root form when every
  // segment cancels out, as in "/a/..".
  if (clean.empty()) return "/";
  if (path.back() == '/') clean += '/';
  return clean;
}

std::string EscapePath(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    // '?', '#' and '%' are not kept, so a '?' within the path becomes "%3F" and cannot start the
    // query.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("-_.~$&+,/:;=@").find(char(c)) != std::string_view::npos;
    if (keep) {
      out += char(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace http
