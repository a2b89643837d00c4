// Standard answers: plain-text errors, redirects and cookies, written the
// way browsers and the rest of the program expect them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/common/time.h"
#include "internal/http/http.h"

namespace http {

// "Not Found", "See Other", ...; "" for an unknown code.
std::string_view StatusText(int code);

// Replaces the answer by "message\n" as plain text with status `code`.
void Error(Response& w, std::string_view message, int code);
// The plain-text 500 "Internal server error".
void InternalError(Response& w);
// 404 "404 page not found".
void NotFound(Response& w);

// Redirect with status `code` to `url`. A relative url is resolved against
// the request path; a GET receives a short HTML body naming the target.
void Redirect(Response& w, const Request& r, std::string_view url, int code);
// 303 to path + "?" + key + "=" + the form-encoded text, e.g.
// RedirectWithText(w, r, "/settings", "error", "Invalid currency").
void RedirectWithText(Response& w, const Request& r, std::string_view path, std::string_view key,
                      std::string_view text);

enum class SameSite { Default, Lax, Strict, None };

struct Cookie {
  std::string name;
  std::string value;
  std::string path;
  std::string domain;
  std::optional<common::Time> expires;
  int max_age = 0;  // 0: not sent; below 0: "Max-Age=0"
  bool http_only = false;
  bool secure = false;
  SameSite same_site = SameSite::Default;
};

// "name=value; Path=/; Expires=...; HttpOnly; SameSite=Strict"; "" for an invalid name.
std::string FormatCookie(const Cookie& c);
// Adds a Set-Cookie header; several cookies may be set on one answer.
void SetCookie(Response& w, const Cookie& c);

// Adds to an HTML answer the headers every page carries: nosniff, no framing,
// no referrer beyond our own origin. Other answers are left as they are.
void AddPageHeaders(Response& w);
// Whether the fields may go on the wire: names are tokens and no value holds
// a control character but HTAB, so nothing can end a field or start another.
common::Status CheckHeaderFields(const Headers& headers);

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHTTPDate(const common::Time& t);
// Reads the three date forms HTTP allows; none for anything else.
std::optional<common::Time> ParseHTTPDate(std::string_view text);

}  // namespace http
