/*
 * Checks how a Request turns its raw parts into form values, query values and cookies, and how
 * Headers stores repeated fields. ParseForm merges body and query, with the body first, and its
 * result is kept for later calls. FormValue reads the merged pairs, while QueryValue looks at the
 * query alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/auth/session.h"
#include "internal/http/http.h"

namespace http {
namespace {

// The defaults give a plain form post; an empty type leaves the Content-Type header out
// altogether.
Request FormPost(std::string body, std::string query = "",
                 std::string type = "application/x-www-form-urlencoded") {
  Request r;
  r.method = "POST";
  r.path = "/login";
  r.body = std::move(body);
  r.raw_query = std::move(query);
  if (!type.empty()) r.headers.Add("Content-Type", type);
  return r;
}

TEST(FormTest, BodyBeforeQueryAndFirstValueWins) {
  Request r = FormPost("a=1&a=2&b=x+y%21", "a=3&c=4");
  ASSERT_TRUE(r.ParseForm());
  // Three values for "a" compete: 1 and 2 from the body, 3 from the query. The body comes first
  // and its first value wins, yet QueryValue still finds 3.
  EXPECT_EQ(r.FormValue("a"), "1");
  EXPECT_EQ(r.FormValue("b"), "x y!");
  EXPECT_EQ(r.FormValue("c"), "4");
  EXPECT_EQ(r.FormValue("missing"), "");
  EXPECT_EQ(r.QueryValue("a"), "3");
}

TEST(FormTest, ValuesAsBrowsersAndToolsSendThem) {
  // A name without "=" counts as an empty value, only the first "=" separates, and empty pairs
  // between "&" are skipped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v=a!b~c*d", "a!b~c*d"}, {"v=", ""},       {"v", ""},
      {"v=%C3%A9", "\xC3\xA9"}, {"v=a=b", "a=b"}, {"&&v=1&", "1"},
  };
  for (const auto& [body, want] : cases) {
    Request r = FormPost(body);
    EXPECT_TRUE(r.ParseForm()) << body;
    EXPECT_EQ(r.FormValue("v"), want) << body;
  }
}

TEST(FormTest, ParseErrors) {
  struct Case {
    std::string body, query, message;
  };
  const std::vector<Case> cases = {
      {"a=%zz", "", "invalid URL escape \"%zz\""},
      {"a=%4", "", "invalid URL escape \"%4\""},
      {"", "q=%g1", "invalid URL escape \"%g1\""},
      {"a=1;b=2", "", "invalid semicolon separator in query"},
      {std::string((10 << 20) + 1, 'a'), "", "http: POST too large"},
  };
  for (const Case& c : cases) {
    Request r = FormPost(c.body, c.query);
    auto s = r.ParseForm();
    ASSERT_FALSE(s) << c.message;
    EXPECT_EQ(s.error().Message(), c.message);
    EXPECT_FALSE(r.ParseForm()) << "the result is kept";
  }
}

TEST(FormTest, PairsBeforeABrokenOneStillCount) {
  // The error for "b" doesn't stop the parsing: the pair after it is read too.
  Request r = FormPost("a=1&b=%zz&c=3");
  EXPECT_FALSE(r.ParseForm());
  EXPECT_EQ(r.FormValue("a"), "1");
  EXPECT_EQ(r.FormValue("c"), "3");
}

TEST(FormTest, ExactlyTenMiBIsAccepted) {
  // The two bytes of "a=" count towards the limit, so the value is 2 bytes short of 10 MiB.
  std::string body = "a=" + std::string((10 << 20) - 2, 'x');
  Request r = FormPost(body);
  EXPECT_TRUE(r.ParseForm());
}

TEST(FormTest, BodyReadOnlyForFormPosts) {
  // A body that isn't read is no error: ParseForm succeeds and the value is just empty.
  Request get = FormPost("a=1");
  get.method = "GET";
  EXPECT_TRUE(get.ParseForm());
  EXPECT_EQ(get.FormValue("a"), "");

  Request json = FormPost("a=1", "", "application/json");
  EXPECT_TRUE(json.ParseForm());
  EXPECT_EQ(json.FormValue("a"), "");

  // The media type is compared without regard to case or parameters. FormValue is called with no
  // ParseForm before it and still finds the value.
  Request charset = FormPost("a=1", "", "Application/X-WWW-Form-Urlencoded; charset=UTF-8");
  EXPECT_EQ(charset.FormValue("a"), "1");

  Request put = FormPost("a=1");
  put.method = "PUT";
  EXPECT_EQ(put.FormValue("a"), "1");
}

TEST(CookieTest, FirstWellFormedCookieWins) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> want;
  };
  // A value that is not well formed is passed over and the search goes on, so "good" is found
  // after the one with a backslash. Blanks around the name and at the end are dropped, but one
  // after "=" stays. A cookie present with an empty value gives "", not nullopt, and cookie names,
  // unlike header names, keep their case.
  const std::vector<Case> cases = {
      {{"session_id=abc"}, "abc"},
      {{"a=1; session_id=first; session_id=second"}, "first"},
      {{"x=1", "session_id=one", "session_id=two"}, "one"},
      {{"session_id=\"quoted\""}, "quoted"},
      {{"session_id=bad\\value; session_id=good"}, "good"},
      {{"  session_id = spaced  "}, " spaced"},
      {{"Session_ID=abc"}, std::nullopt},
      {{"other=1"}, std::nullopt},
      {{}, std::nullopt},
      {{"session_id="}, ""},
  };
  for (const Case& c : cases) {
    Request r;
    for (const auto& line : c.lines) r.headers.Add(c.lines.size() % 2 ? "Cookie" : "cookie", line);
    EXPECT_EQ(r.Cookie("session_id"), c.want) << (c.lines.empty() ? "" : c.lines[0]);
  }
}

TEST(CookieTest, SessionCookieHelper) {
  Request none;
  auto missing = auth::GetSessionCookie(none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "http: named cookie not present");

  Request two;
  two.headers.Add("Cookie", "session_id=aaa");
  two.headers.Add("Cookie", "session_id=bbb");
  EXPECT_EQ(auth::GetSessionCookie(two).value(), "aaa");
}

TEST(HeadersTest, NamesIgnoreCaseAndSetReplacesAll) {
  Headers h;
  h.Add("X-User-ID", "1");
  h.Add("x-user-id", "2");
  h.Add("Other", "o");
  EXPECT_EQ(h.Get("X-USER-ID"), "1");
  EXPECT_EQ(h.Values("x-user-id").size(), 2u);
  h.Set("X-User-Id", "7");
  EXPECT_EQ(h.Values("X-User-ID"), std::vector<std::string>{"7"});
  ASSERT_FALSE(h.Fields().empty());
  // Set replaced both earlier values and did not move the field behind "Other", which is still
  // last.
  EXPECT_EQ(h.Fields().back().name, "Other");
  h.Del("other");
  EXPECT_FALSE(h.Has("Other"));
}

}  // namespace
}  // namespace http
