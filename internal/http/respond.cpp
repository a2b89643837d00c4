/*
 * Fills a Response with errors, redirects and cookies, and converts HTTP dates to and from text.
 * These functions only change the Response in memory; the server's Send runs CheckHeaderFields on
 * the result before a field is written. Values are cleaned or escaped where they are put together,
 * while a cookie with an unusable name is dropped without an error.
 */
#include "internal/http/respond.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <fmt/format.h>

#include "internal/common/html.h"
#include "internal/common/text.h"
#include "internal/http/router.h"

namespace http {
namespace {

// Indexed by Civil::weekday, so the order matters, with Sunday at 0.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// Works on bytes, not characters: "é" in UTF-8 becomes "%C3%A9". An existing '%' passes through,
// so a target that is already escaped is not escaped twice.
std::string HexEscapeNonASCII(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += char(c);
    }
  }
  return out;
}

// Taking an unsigned char puts bytes from 0x80 up above the range, where they are refused, instead
// of making them negative.
bool IsTokenChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(char(c)) == std::string_view::npos;
}

// Unfit bytes are dropped, not reported: a;b becomes ab. A space or comma is kept, but the whole
// value is then quoted. Quotes and backslashes are dropped, so nothing inside can end that
// quoting.
std::string SanitizeCookieValue(std::string_view v) {
  std::string out;
  bool quote = false;
  for (unsigned char c : v) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == ';' || c == '\\') continue;
    if (c == ' ' || c == ',') quote = true;
    out += char(c);
  }
  return quote ? "\"" + out + "\"" : out;
}

// A ';' would end the path and start another attribute.
std::string SanitizeCookiePath(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    if (c >= 0x20 && c < 0x7f && c != ';') out += char(c);
  }
  return out;
}

int MonthNumber(std::string_view name) {
  for (int m = 1; m <= 12; ++m) {
    if (common::MonthAbbrev(m) == name) return m;
  }
  return 0;
}

// The day is checked against its month and year, so 30 Feb gives none. So does a seconds value of
// 60.
std::optional<common::Time> MakeTime(int year, std::string_view month, int day, int h, int mi,
                                     int s) {
  const int m = MonthNumber(month);
  if (m == 0 || !common::IsValidDate(year, m, day) || h > 23 || mi > 59 || s > 59) {
    return std::nullopt;
  }
  return common::FromCivil(year, m, day, h, mi, s);
}

}  // namespace

std::string_view StatusText(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 416:
      return "Requested Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      // The server's StatusLine puts "Status" in place of this empty text.
      return "";
  }
}

void Error(Response& w, std::string_view message, int code) {
  // Send takes a Content-Length found here as the length to announce, so one left from an earlier
  // body would not fit the new text.
  w.headers.Del("Content-Length");
  w.SetHeader("Content-Type", "text/plain; charset=utf-8");
  w.SetHeader("X-Content-Type-Options", "nosniff");
  w.status = code;
  w.body.assign(message);
  w.body += '\n';
}

void InternalError(Response& w) {
  Error(w, "Internal server error", 500);
}

void NotFound(Response& w) {
  Error(w, "404 page not found", 404);
}

void Redirect(Response& w, const Request& r, std::string_view url, int code) {
  std::string target(url);
  // A url with a scheme or a leading "//" names its own host and is passed on without path
  // cleaning.
  if (target.find("://") == std::string::npos && !target.starts_with("//")) {
    if (target.empty() || target.front() != '/') {
      // Relative to the directory of the request path.
      const std::string& old = r.path.empty() ? std::string("/") : r.path;
      // Keeps the request path up to its last slash: "c" asked from "/a/b" gives "/a/c", and from
      // "/a/b/" gives "/a/b/c".
      target = old.substr(0, old.rfind('/') + 1) + target;
    }
    // The query is set aside so that CleanPath touches the path alone: "/a/../b?x=../y" becomes
    // "/b?x=../y".
    std::string query;
    if (auto q = target.find('?'); q != std::string::npos) {
      query = target.substr(q);
      target.resize(q);
    }
    target = CleanPath(target) + query;
  }
  // Must be read before the type is set below, or the HTML body would never be written. A handler
  // that chose its own type keeps its own body.
  const bool hadType = w.headers.Has("Content-Type");
  w.SetHeader("Location", HexEscapeNonASCII(target));
  if (!hadType && (r.method == "GET" || r.method == "HEAD")) {
    w.SetHeader("Content-Type", "text/html; charset=utf-8");
  }
  w.status = code;
  if (!hadType && r.method == "GET") {
    w.body =
        fmt::format("<a href=\"{}\">{}</a>.\n\n", common::EscapeHTML(target), StatusText(code));
  }
}

void RedirectWithText(Response& w, const Request& r, std::string_view path, std::string_view key,
                      std::string_view text) {
  // A path that already has a query is extended with '&'. Only the text is encoded, so path and
  // key must arrive ready for use in a URL.
  const char sep = path.find('?') == std::string_view::npos ? '?' : '&';
  Redirect(w, r, fmt::format("{}{}{}={}", path, sep, key, common::QueryEscape(text)), 303);
}

std::string FormatCookie(const Cookie& c) {
  if (c.name.empty() ||
      !std::all_of(c.name.begin(), c.name.end(), [](char ch) { return IsTokenChar(ch); })) {
    return "";
  }
  std::string out = c.name + "=" + SanitizeCookieValue(c.value);
  if (!c.path.empty()) out += "; Path=" + SanitizeCookiePath(c.path);
  if (!c.domain.empty()) {
    out += "; Domain=" + (c.domain.front() == '.' ? c.domain.substr(1) : c.domain);
  }
  // An earlier year leaves Expires out; without a Max-Age the cookie then lasts for the browser
  // session.
  if (c.expires && common::ToCivil(c.expires->UTC()).year >= 1601) {
    out += "; Expires=" + FormatHTTPDate(*c.expires);
  }
  if (c.max_age > 0) out += fmt::format("; Max-Age={}", c.max_age);
  if (c.max_age < 0) out += "; Max-Age=0";
  if (c.http_only) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  switch (c.same_site) {
    case SameSite::Default:
      break;
    case SameSite::Lax:
      out += "; SameSite=Lax";
      break;
    case SameSite::Strict:
      out += "; SameSite=Strict";
      break;
    case SameSite::None:
      out += "; SameSite=None";
      break;
  }
  return out;
}

void SetCookie(Response& w, const Cookie& c) {
  // Adding, not setting, keeps the cookies already on the answer.
  if (std::string v = FormatCookie(c); !v.empty()) w.AddHeader("Set-Cookie", std::move(v));
}

void AddPageHeaders(Response& w) {
  // Needs the final Content-Type, which is why Send calls this after detecting one. The prefix
  // match also accepts "text/html; charset=utf-8".
  const std::string type = common::ToLower(w.Header("Content-Type"));
  if (!type.starts_with("text/html")) return;
  w.SetHeader("X-Content-Type-Options", "nosniff");
  w.SetHeader("X-Frame-Options", "DENY");
  w.SetHeader("Referrer-Policy", "same-origin");
}

common::Status CheckHeaderFields(const Headers& headers) {
  for (const auto& f : headers) {
    if (f.name.empty() ||
        !std::all_of(f.name.begin(), f.name.end(), [](char c) { return IsTokenChar(c); })) {
      return common::Fail("invalid header field name");
    }
    if (std::any_of(f.value.begin(), f.value.end(), [](char c) {
          return c != '\t' && common::IsControl(static_cast<unsigned char>(c));
        })) {
      // The message repeats the name, which has passed the token check by now, and leaves out the
      // offending value.
      return common::Fail(fmt::format("header field {} holds a control character", f.name));
    }
  }
  return {};
}

std::string FormatHTTPDate(const common::Time& t) {
  // Converted to UTC first, because the text ends in a fixed "GMT".
  const common::Civil c = common::ToCivil(t.UTC());
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[c.weekday], c.day,
                     common::MonthAbbrev(c.month), c.year, c.hour, c.minute, c.second);
}

std::optional<common::Time> ParseHTTPDate(std::string_view text) {
  const std::string s(text);
  // Each buffer is at least one byte longer than the width sscanf may write, leaving room for the
  // terminator. Widen both together.
  char wday[16] = {}, month[4] = {}, zone[4] = {};
  // %n stores the characters consumed in `used` but does not count as a conversion. Comparing it
  // with the text's size refuses trailing characters.
  int day = 0, year = 0, h = 0, mi = 0, sec = 0, used = 0;
  auto known = [](std::string_view d, const auto& names) {
    return std::find(names.begin(), names.end(), d) != names.end();
  };
  // "Mon, 02 Jan 2006 15:04:05 GMT"
  if (std::sscanf(s.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s%n", wday, &day, month, &year, &h,
                  &mi, &sec, zone, &used) == 8 &&
      used == int(s.size()) && s.size() == 29 && std::string_view(zone) == "GMT" &&
      known(std::string_view(wday, 3), kDays) && s[3] == ',') {
    // The length of 29 requires the padded form, so "Mon, 2 Jan 2006 15:04:05 GMT" is refused. The
    // weekday must be a known name but is not compared with the date.
    return MakeTime(year, month, day, h, mi, sec);
  }
  // "Monday, 02-Jan-06 15:04:05 GMT"
  if (std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d %3s%n", wday, &day, month, &year,
                  &h, &mi, &sec, zone, &used) == 8 &&
      used == int(s.size()) && known(std::string_view(wday), kLongDays)) {
    // Two-digit years pivot at 69: 68 becomes 2068, 69 becomes 1969.
    return MakeTime(year < 69 ? 2000 + year : 1900 + year, month, day, h, mi, sec);
  }
  // "Mon Jan  2 15:04:05 2006"
  if (std::sscanf(s.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", wday, month, &day, &h, &mi, &sec,
                  &year, &used) == 7 &&
      used == int(s.size()) && known(std::string_view(wday), kDays)) {
    // This form has no zone field, hence seven conversions. sscanf skips the blank that pads a
    // one-digit day.
    return MakeTime(year, month, day, h, mi, sec);
  }
  return std::nullopt;
}

}  // namespace http
