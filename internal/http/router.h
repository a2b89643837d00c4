// The router: routes tried in registration order, "{name}" and
// "{name:[class]+}" path variables (one path segment each; the class is a
// bracket expression followed by '+' or '*'), path-prefix routes,
// route groups under a prefix. It answers by itself 301 for a path not in
// clean form, 404 when no route matches, 405 (empty body) when a route
// matches the path but none takes the method, and 403 "Forbidden" to a
// request that may change state sent by a page of another origin.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/http.h"

namespace http {

class RouteGroup;

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // `methods` empty: any method. A malformed pattern ends the process: routes
  // are fixed in the code, so this is a programming error.
  void Handle(std::string_view pattern, std::vector<std::string> methods, HandlerFunc handler);
  // Every path that starts with `prefix`, any method.
  void HandlePrefix(std::string_view prefix, HandlerFunc handler);
  // Routes registered on the group get `prefix` in front of their pattern.
  RouteGroup Group(std::string_view prefix);

  // Answers one request.
  void ServeHTTP(Response& w, Request& r) const;

 private:
  struct Route;
  std::vector<std::unique_ptr<Route>> routes_;
};

class RouteGroup {
 public:
  RouteGroup(Router& router, std::string prefix) : router_(router), prefix_(std::move(prefix)) {}
  void Handle(std::string_view pattern, std::vector<std::string> methods, HandlerFunc handler);
  void HandlePrefix(std::string_view prefix, HandlerFunc handler);
  RouteGroup Group(std::string_view prefix);

 private:
  Router& router_;
  std::string prefix_;
};

// The clean form of a URL path: one slash between segments, no "." or ".."
// segments, a trailing slash kept; "" becomes "/".
std::string CleanPath(std::string_view path);
// Percent-encodes a path for a Location header.
std::string EscapePath(std::string_view path);

}  // namespace http
