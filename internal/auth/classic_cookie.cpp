/*
 * Builds the Set-Cookie values for signing in and signing out. Both go through one formatter, so
 * name and path agree and the cleared cookie replaces the stored one in the browser instead of
 * sitting beside it.
 */
#include "internal/auth/classic_cookie.h"

#include <fmt/format.h>

#include "internal/auth/session.h"

namespace auth {
namespace {

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string HttpDate(const common::Time& t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Converted to UTC first, since the text below ends in GMT whatever zone came in; weekday 0 is
  // Sunday.
  const common::Civil c = common::ToCivil(t.UTC());
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[c.weekday], c.day,
                     common::MonthAbbrev(c.month), c.year, c.hour, c.minute, c.second);
}

std::string Cookie(std::string_view value, const common::Time& expires) {
  return fmt::format("{}={}; Path=/; Expires={}; HttpOnly; SameSite=Lax", kSessionCookieName, value,
                     HttpDate(expires));
}

}  // namespace

std::string ClassicSessionCookie(std::string_view sessionID, const common::Time& now) {
  return Cookie(sessionID, now.Add(kSessionLifetime));
}

std::string ClassicClearedCookie() {
  return Cookie("", common::Time{0, 0, 0});
}

}  // namespace auth
