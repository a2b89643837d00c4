// The session cookie of pumpwise-classic: SameSite Lax, and its expiry read
// from the clock when the cookie is written.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/time.h"

namespace auth {

// "session_id=ID; Path=/; Expires=<now + 24 h>; HttpOnly; SameSite=Lax".
std::string ClassicSessionCookie(std::string_view sessionID, const common::Time& now);
// "session_id=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Lax".
std::string ClassicClearedCookie();

// Adds the Set-Cookie header to any response offering AddHeader(name, value).
template <typename Response>
void SetSessionCookie(Response& w, std::string_view sessionID) {
  w.AddHeader("Set-Cookie", ClassicSessionCookie(sessionID, common::Now()));
}
template <typename Response>
void ClearSessionCookie(Response& w) {
  w.AddHeader("Set-Cookie", ClassicClearedCookie());
}

}  // namespace auth
