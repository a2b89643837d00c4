/*
 * Checks how Router picks a handler and what it answers by itself when none fits. Requests go
 * straight into ServeHTTP without a network, and the handlers write their name and path variables
 * into the body, so the body shows which route ran. The tests cover path cleaning, route order,
 * method checks, cross-origin refusal, groups and the character classes in patterns. Routes are
 * tried in the order they were added, so the order of the Handle calls is part of what is tested.
 */
#include "internal/http/router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace http {
namespace {

// A router with the shape of the real route table; each handler writes its name.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.HandlePrefix("/static/", Named("static"));
    router_.Handle("/", {"GET"}, Named("root"));
    router_.Handle("/login", {"GET", "POST"}, Named("login"));
    router_.Handle("/logout", {"POST"}, Named("logout"));
    router_.Handle("/dashboard", {"GET"}, Named("dashboard"));
    router_.Handle("/edit/{id:[0-9]+}", {"GET", "POST"}, Named("edit"));
    router_.Handle("/vehicles/edit/{id:[0-9]+}", {"GET", "POST"}, Named("vehicle-edit"));
    // One path may be registered several times with different methods; a method mismatch on the
    // first entry must not stop the search before the second.
    router_.Handle("/api/fuel-stops", {"GET"}, Named("api-list"));
    router_.Handle("/api/fuel-stops", {"POST"}, Named("api-create"));
    // Both entries accept GET /first, and the table expects the earlier one to win.
    router_.Handle("/first", {"GET"}, Named("first"));
    router_.Handle("/first", {"GET"}, Named("second"));
    // An empty method list accepts any method, which the PATCH case relies on.
    router_.Handle("/any/{name}", {}, Named("any"));
  }

  HandlerFunc Named(std::string name) {
    // The name is captured by value because the handler runs long after Named has returned. For
    // /edit/12 the body becomes "edit id=12".
    return [name](Response& w, Request& r) {
      w.body = name;
      for (const auto& [k, v] : r.vars) w.body += " " + k + "=" + v;
    };
  }

  // The path is used as given, already unescaped and without a query, so a case can pass text such
  // as "//dashboard" unchanged.
  Response Serve(std::string method, std::string path, std::string query = "") {
    Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.raw_query = std::move(query);
    Response w;
    router_.ServeHTTP(w, r);
    return w;
  }

  Router router_;
};

struct Case {
  const char* method;
  const char* path;
  const char* query;
  int status;
  const char* body;
  const char* location;
};

TEST_F(RouterTest, Table) {
  // Cleaning comes before matching: /a//b/ has no route and still gets a 301, and
  // /static/../secret is redirected before the static handler could see it. The redirect keeps the
  // query and encodes the path. A path that matches with the wrong method gives 405, one that
  // matches nowhere gives 404. HEAD is not covered by a GET route, and a trailing slash makes a
  // different path.
  const std::vector<Case> cases = {
      {"GET", "/", "", 200, "root", ""},
      {"GET", "/login", "", 200, "login", ""},
      {"POST", "/login", "", 200, "login", ""},
      {"GET", "/logout", "", 405, "", ""},
      {"HEAD", "/dashboard", "", 405, "", ""},
      {"PUT", "/edit/3", "", 405, "", ""},
      {"GET", "/edit/12", "", 200, "edit id=12", ""},
      {"GET", "/vehicles/edit/007", "", 200, "vehicle-edit id=007", ""},
      {"GET", "/edit/abc", "", 404, "404 page not found\n", ""},
      {"GET", "/edit/1a", "", 404, "404 page not found\n", ""},
      {"GET", "/edit/", "", 404, "404 page not found\n", ""},
      {"GET", "/dashboard/", "", 404, "404 page not found\n", ""},
      {"GET", "/nowhere", "", 404, "404 page not found\n", ""},
      {"GET", "//dashboard", "", 301, "", "/dashboard"},
      {"GET", "/a/./b/../dashboard", "x=1&y=2", 301, "", "/a/dashboard?x=1&y=2"},
      {"GET", "/dashboard/.", "", 301, "", "/dashboard"},
      {"GET", "/a//b/", "", 301, "", "/a/b/"},
      {"GET", "/static/../secret", "", 301, "", "/secret"},
      {"GET", "//caf\xC3\xA9 x", "", 301, "", "/caf%C3%A9%20x"},
      {"GET", "", "", 301, "", "/"},
      {"GET", "/api/fuel-stops", "", 200, "api-list", ""},
      {"POST", "/api/fuel-stops", "", 200, "api-create", ""},
      {"DELETE", "/api/fuel-stops", "", 405, "", ""},
      {"GET", "/static/style.css", "", 200, "static", ""},
      {"POST", "/static/", "", 200, "static", ""},
      {"GET", "/static", "", 404, "404 page not found\n", ""},
      {"GET", "/first", "", 200, "first", ""},
      {"PATCH", "/any/x", "", 200, "any name=x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + "?" + c.query);
    Response w = Serve(c.method, c.path, c.query);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
    // Header gives "" for a missing field, so an empty location in the table means that no
    // redirect was sent.
    EXPECT_EQ(w.Header("Location"), c.location);
  }
}

TEST_F(RouterTest, CrossOriginWritesAreForbiddenOnEveryRoute) {
  // A local router with routes of its own shows that the check sits in the router and not in
  // particular handlers.
  Router router;
  bool ran = false;
  router.Handle("/later/added/{id:[0-9]+}", {"POST", "DELETE", "GET"},
                [&ran](Response&, Request&) { ran = true; });
  router.HandlePrefix("/files/", [&ran](Response&, Request&) { ran = true; });
  for (const char* method : {"POST", "DELETE"}) {
    for (const char* path : {"/later/added/1", "/files/x"}) {
      Request r;
      r.method = method;
      r.path = path;
      r.headers.Add("Host", "127.0.0.1:8081");
      // Host and Origin share the address but differ in port, 8081 against 9999, which is enough
      // to make them different origins.
      r.headers.Add("Origin", "http://127.0.0.1:9999");
      Response w;
      router.ServeHTTP(w, r);
      EXPECT_EQ(w.status, 403) << method << " " << path;
      EXPECT_EQ(w.body, "Forbidden\n");
      EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
  // The flag is checked after the loop, so one handler that ran for any of the four requests fails
  // the test.
  EXPECT_FALSE(ran);
  Request get;
  get.method = "GET";
  get.path = "/later/added/1";
  // The request is marked as cross-site, but GET is let through, so links from other sites keep
  // working.
  get.headers.Add("Sec-Fetch-Site", "cross-site");
  Response w;
  router.ServeHTTP(w, get);
  EXPECT_TRUE(ran) << "a safe method passes";
}

TEST_F(RouterTest, NotFoundIsPlainText) {
  Response w = Serve("GET", "/missing");
  EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.Header("X-Content-Type-Options"), "nosniff");
}

TEST_F(RouterTest, MethodNotAllowedHasNoContentType) {
  // The path exists for POST only, so this takes the 405 branch, whose answer has no body to
  // describe.
  Response w = Serve("GET", "/logout");
  EXPECT_FALSE(w.headers.Has("Content-Type"));
}

TEST(RouteGroupTest, PrefixesPatternsAndKeepsOrder) {
  Router router;
  auto named = [](std::string name) {
    return [name](Response& w, Request& r) { w.body = name + r.Var("id"); };
  };
  RouteGroup api = router.Group("/api");
  api.Handle("/stats", {"GET"}, named("stats"));
  // Prefixes add up: /api, then /v, then the pattern, giving /api/v/{id:[0-9]+}.
  api.Group("/v").Handle("/{id:[0-9]+}", {"GET"}, named("vehicle"));
  // Added on the router itself after the group's route for the same full path. The group registers
  // in the same ordered list, so "stats" has to win over "later".
  router.Handle("/api/stats", {"GET"}, named("later"));
  for (auto [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/stats", "stats"}, {"/api/v/9", "vehicle9"}, {"/stats", "404 page not found\n"}}) {
    Request r;
    r.method = "GET";
    r.path = path;
    Response w;
    router.ServeHTTP(w, r);
    EXPECT_EQ(w.body, body) << path;
  }
}

TEST(RouterPatternTest, ClassesMatchWholeSegments) {
  // A class has to cover the whole segment: "a1" fails [a-zA-Z_-]* because of the digit. With "*"
  // the segment may be empty, so /e/ matches, while "+" needs at least one character.
  Router router;
  router.Handle("/n/{id:[0-9]+}", {"GET"}, [](Response& w, Request& r) { w.body = r.Var("id"); });
  router.Handle("/w/{word:[a-zA-Z_-]*}/x", {"GET"},
                [](Response& w, Request& r) { w.body = "w:" + r.Var("word"); });
  router.Handle("/e/{word:[a-z]*}", {"GET"},
                [](Response& w, Request& r) { w.body = "e:" + r.Var("word"); });
  router.Handle("/not/{v:[^.]+}", {"GET"}, [](Response& w, Request& r) { w.body = r.Var("v"); });
  // The segment of 200000 digits makes sure that matching copes with long input; a matcher that
  // recursed for each character could run out of stack.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/n/0", "0"},
      {"/n/" + std::string(200000, '7'), std::string(200000, '7')},
      {"/n/-1", "404 page not found\n"},
      {"/w/Some_word-x/x", "w:Some_word-x"},
      {"/e/", "e:"},
      {"/e/ab", "e:ab"},
      {"/w/a1/x", "404 page not found\n"},
      {"/not/abc", "abc"},
      {"/not/a.b", "404 page not found\n"},
  };
  for (const auto& [path, body] : cases) {
    Request r;
    r.method = "GET";
    r.path = path;
    Response w;
    router.ServeHTTP(w, r);
    // The path is cut to 40 characters to keep a failure message readable for the long case.
    EXPECT_EQ(w.body, body) << path.substr(0, 40);
  }
}

TEST(CleanPathTest, Cases) {
  // Going up from the root stays at the root, and a missing leading slash is added. A trailing
  // slash survives, so /a/b/../ gives /a/. Only a segment that is exactly ".." goes up; "..b" is
  // an ordinary name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"},          {"/", "/"},          {"//", "/"},     {"/a/b", "/a/b"},
      {"/a/b/", "/a/b/"}, {"/a/../..", "/"},   {"/../a", "/a"}, {"a/b", "/a/b"},
      {"/a/./", "/a/"},   {"/a/b/../", "/a/"}, {"/..", "/"},    {"/a/..b", "/a/..b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

}  // namespace
}  // namespace http
