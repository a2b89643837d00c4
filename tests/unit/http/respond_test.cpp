/*
 * Checks the helpers that fill a Response: plain text errors, page headers, redirects, cookies and
 * HTTP dates. Most tests start from an empty Response, call one helper and read back status,
 * headers and body; Req supplies the method and path that redirects depend on. CheckHeaderFields
 * is tested apart from a Response, on a bare Headers list. The cookie and date tests compare exact
 * text, since browsers parse these strings.
 */
#include "internal/http/respond.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace http {
namespace {

Request Req(std::string method, std::string path = "/login") {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  return r;
}

TEST(ErrorTest, PlainTextWithNewline) {
  Response w;
  // A handler may fail after it has begun its page, so Error has to replace the body and the
  // content type already set, not add to them.
  w.body = "partial page";
  w.SetHeader("Content-Type", "text/html");
  Error(w, "Internal server error", 500);
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "Internal server error\n");
  EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.Header("X-Content-Type-Options"), "nosniff");
}

TEST(PageHeadersTest, OnlyHTMLAnswersGetThem) {
  // The media type is compared without regard to case or to parameters such as charset. A response
  // with no type at all gets no page headers.
  for (auto [type, page] :
       std::vector<std::pair<std::string, bool>>{{"text/html; charset=utf-8", true},
                                                 {"Text/HTML", true},
                                                 {"text/plain; charset=utf-8", false},
                                                 {"application/json", false},
                                                 {"", false}}) {
    Response w;
    if (!type.empty()) w.SetHeader("Content-Type", type);
    AddPageHeaders(w);
    EXPECT_EQ(w.Header("X-Content-Type-Options"), page ? "nosniff" : "") << type;
    EXPECT_EQ(w.Header("X-Frame-Options"), page ? "DENY" : "") << type;
    EXPECT_EQ(w.Header("Referrer-Policy"), page ? "same-origin" : "") << type;
  }
}

TEST(CheckHeaderFieldsTest, NothingThatCouldEndAFieldGoesOut) {
  struct Case {
    std::string name;
    std::string value;
    bool ok;
  };
  // Tab and bytes above 0x7f are allowed in a value; other control characters are not, because a
  // line break would start a new header field. Names are stricter: a space or an empty name
  // already fails. The zero byte needs an explicit length, since a plain literal would end there
  // and give an empty value.
  const std::vector<Case> cases = {
      {"Location", "/static/docs/", true},
      {"Set-Cookie", "session_id=abc; Path=/; HttpOnly", true},
      {"X-Tab", "a\tb", true},
      {"X-Wide", "caf\xc3\xa9", true},
      {"Location", std::string("\0", 1), false},
      {"Location", "/\r\nSet-Cookie: session_id=evil", false},
      {"Location", "a\nb", false},
      {"Location", "a\rb", false},
      {"Location", "a\x1b[31m", false},
      {"Location", "a\x7f", false},
      {"X-Bad Name", "v", false},
      {"X-Bad\r\nName", "v", false},
      {"", "v", false},
  };
  for (const Case& c : cases) {
    Headers h;
    // This valid field comes first, so a false result has to come from looking at the second field
    // as well.
    h.Add("Content-Type", "text/plain");
    h.Add(c.name, c.value);
    EXPECT_EQ(CheckHeaderFields(h).has_value(), c.ok) << c.name << ": " << c.value;
  }
}

TEST(RedirectTest, GetHasShortBodyPostHasNone) {
  Response get;
  // The method decides what goes along with Location: GET gets type and body, HEAD the type
  // without the body, POST neither.
  Redirect(get, Req("GET"), "/login", 303);
  EXPECT_EQ(get.status, 303);
  EXPECT_EQ(get.Header("Location"), "/login");
  EXPECT_EQ(get.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get.body, "<a href=\"/login\">See Other</a>.\n\n");

  Response post;
  Redirect(post, Req("POST"), "/dashboard", 303);
  EXPECT_EQ(post.Header("Location"), "/dashboard");
  EXPECT_FALSE(post.headers.Has("Content-Type"));
  EXPECT_EQ(post.body, "");

  Response head;
  Redirect(head, Req("HEAD"), "/x", 303);
  EXPECT_EQ(head.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(head.body, "");
}

TEST(RedirectTest, TargetsAreCleanedAndResolved) {
  // A relative target is resolved against the directory of the request path: "../add" from
  // /vehicles/edit/3 starts in /vehicles/edit/, goes up to /vehicles/ and ends as /vehicles/add.
  // The query string is carried over, and non-ASCII bytes are percent-encoded.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"/vehicles/edit/3", "../add", "/vehicles/add"},
      {"/a/b", "c?x=1", "/a/c?x=1"},
      {"/", "/settings/?a=b", "/settings/?a=b"},
      {"/", "//evil.example/x", "//evil.example/x"},
      {"/", "/caf\xC3\xA9", "/caf%C3%A9"},
  };
  for (const auto& [from, to, want] : cases) {
    Response w;
    Redirect(w, Req("POST", from), to, 303);
    EXPECT_EQ(w.Header("Location"), want) << from << " -> " << to;
  }
}

TEST(RedirectTest, TextIsFormEncoded) {
  Response w;
  // The "&" has to become %26, or the message would be cut there and the rest read as another
  // parameter.
  RedirectWithText(w, Req("POST"), "/add", "error", "Date is required & must be <valid>!");
  EXPECT_EQ(w.Header("Location"), "/add?error=Date+is+required+%26+must+be+%3Cvalid%3E%21");
  Response w2;
  RedirectWithText(w2, Req("POST"), "/dashboard", "success", "Fuel stop added successfully");
  EXPECT_EQ(w2.Header("Location"), "/dashboard?success=Fuel+stop+added+successfully");
}

Cookie SessionCookie(std::string value, common::Time expires) {
  Cookie c;
  c.name = "session_id";
  c.value = std::move(value);
  c.path = "/";
  c.expires = expires;
  c.http_only = true;
  c.same_site = SameSite::Strict;
  return c;
}

TEST(CookieFormatTest, SignInSignOutAndDeletion) {
  const Cookie in = SessionCookie(std::string(64, 'a'), common::FromCivil(2024, 5, 2, 14, 3, 22));
  EXPECT_EQ(FormatCookie(in), "session_id=" + std::string(64, 'a') +
                                  "; Path=/; Expires=Thu, 02 May 2024 14:03:22 GMT; HttpOnly; "
                                  "SameSite=Strict");
  // Signing out sends an empty value with a date in the past, which makes the browser drop the
  // cookie. Time zero is a real date here and is still printed; only a reset expires leaves the
  // attribute out.
  const Cookie out = SessionCookie("", common::FromCivil(1970, 1, 1));
  EXPECT_EQ(
      FormatCookie(out),
      "session_id=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Strict");
  Cookie gone = SessionCookie("", {});
  gone.expires.reset();
  // A negative max_age is written as Max-Age=0, which means delete now. SameSite::Default writes
  // no attribute.
  gone.max_age = -1;
  gone.same_site = SameSite::Default;
  EXPECT_EQ(FormatCookie(gone), "session_id=; Path=/; Max-Age=0; HttpOnly");
  Cookie bad;
  bad.name = "bad name";
  EXPECT_EQ(FormatCookie(bad), "");
  Cookie odd;
  odd.name = "v";
  // The semicolon and the double quote are dropped because they would break the cookie syntax. The
  // space is kept, and it causes the value to be wrapped in quotes.
  odd.value = "a b;\"c";
  EXPECT_EQ(FormatCookie(odd), "v=\"a bc\"");

  Response w;
  // SetCookie adds a field each time; replacing would lose the first cookie.
  SetCookie(w, in);
  SetCookie(w, out);
  EXPECT_EQ(w.headers.Values("Set-Cookie").size(), 2u);
}

TEST(HTTPDateTest, FormatsAndParsesTheThreeForms) {
  const common::Time t = common::FromCivil(2006, 1, 2, 15, 4, 5);
  EXPECT_EQ(FormatHTTPDate(t), "Mon, 02 Jan 2006 15:04:05 GMT");
  // The second form has a two-digit year, where 06 must be read as 2006. The third pads the day
  // with a space and names no zone, yet gives the same UTC time.
  for (const char* text : {"Mon, 02 Jan 2006 15:04:05 GMT", "Monday, 02-Jan-06 15:04:05 GMT",
                           "Mon Jan  2 15:04:05 2006"}) {
    auto parsed = ParseHTTPDate(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, t) << text;
  }
  // The whole text must match: a day out of range, a zone other than GMT or trailing text makes
  // parsing fail.
  for (const char* bad : {"", "yesterday", "Mon, 32 Jan 2006 15:04:05 GMT",
                          "Mon, 02 Jan 2006 15:04:05 CET", "Mon, 02 Jan 2006 15:04:05 GMT junk"}) {
    EXPECT_FALSE(ParseHTTPDate(bad)) << bad;
  }
}

}  // namespace
}  // namespace http
