// Request paths: percent-decoding, cleaning, re-escaping for Location, and
// matching against a route table shaped like the program's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/http/http.h"
#include "internal/http/router.h"
#include "internal/http/server.h"

namespace {

const http::Router& Routes() {
  static http::Router* router = [] {
    auto* r = new http::Router();
    auto ok = [](http::Response& w, http::Request& req) {
      w.Write(req.Var("id"));
      w.Write(req.Var("missing"));
    };
    r->HandlePrefix("/static/", ok);
    r->Handle("/", {"GET"}, ok);
    r->Handle("/login", {"GET", "POST"}, ok);
    r->Handle("/edit/{id:[0-9]+}", {"GET", "POST"}, ok);
    r->Handle("/delete/{id:[0-9]+}", {"POST"}, ok);
    r->Handle("/vehicles/{name}/x", {}, ok);
    auto api = r->Group("/api");
    api.Handle("/fuel-stops", {"GET", "POST"}, ok);
    api.Handle("/vehicles/{id:[0-9]+}", {"GET"}, ok);
    return r;
  }();
  return *router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A first byte picks the method; the rest is the path as sent.
  static const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "get"};
  std::string method = size ? kMethods[data[0] % 6] : "GET";
  std::string_view raw = size ? text.substr(1) : text;

  std::string clean = http::CleanPath(raw);
  // The clean form is a fixed point.
  if (http::CleanPath(clean) != clean) std::abort();
  (void)http::EscapePath(raw);

  auto decoded = http::PathUnescape(raw);
  http::Request r;
  r.method = method;
  r.path = decoded ? *decoded : std::string(raw);
  http::Response w;
  Routes().ServeHTTP(w, r);
  (void)http::EscapePath(r.path);
  return 0;
}
