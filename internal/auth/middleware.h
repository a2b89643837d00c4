// What both programs put in front of their pages: the session check, the
// current user it leaves on the request, and the root redirect.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "internal/auth/session.h"
#include "internal/http/http.h"

namespace auth {

// `next` behind the session check: a live session sets "X-User-ID" and
// "X-Username" (replacing what the client sent) and marks the answer
// "Cache-Control: no-store"; anything else is answered 303 to "/login". `sessions` must outlive the
// returned handler.
http::HandlerFunc AuthMiddleware(const SessionManager& sessions, http::HandlerFunc next);

// The current user as the session check left it: (0, "") for none. A value
// of "X-User-ID" that is no decimal is logged and counts as nobody.
std::pair<std::uint64_t, std::string> getCurrentUser(const http::Request& r);

// "/dashboard" with a live session, else "/login"; both 303.
void RootHandler(const SessionManager& sessions, http::Response& w, http::Request& r);

}  // namespace auth
