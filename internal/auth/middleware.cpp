#include "internal/auth/middleware.h"

#include <charconv>
#include <string_view>

#include "internal/common/log.h"
#include "internal/http/respond.h"

namespace auth {

http::HandlerFunc AuthMiddleware(const SessionManager& sessions, http::HandlerFunc next) {
  return [&sessions, next = std::move(next)](http::Response& w, http::Request& r) {
    auto id = GetSessionCookie(r);
    if (id) {
      if (auto session = sessions.GetSession(*id)) {
        r.headers.Set("X-User-ID", std::to_string(session->UserID));
        r.headers.Set("X-Username", session->Username);
        next(w, r);
        // What only this user may see stays out of every cache.
        w.SetHeader("Cache-Control", "no-store");
        return;
      }
    }
    http::Redirect(w, r, "/login", 303);
  };
}

std::pair<std::uint64_t, std::string> getCurrentUser(const http::Request& r) {
  const std::string idText = r.headers.Get("X-User-ID");
  if (idText.empty()) return {0, ""};
  // A decimal with an optional sign, as the session check writes it.
  std::string_view digits = idText;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  // One sign at most: "+-5" is no number.
  const bool startsWithDigit = !digits.empty() && digits.front() >= '0' && digits.front() <= '9';
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (!startsWithDigit || ec != std::errc() || end != digits.data() + digits.size()) {
    const char* why =
        ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
    common::Logf("Error parsing user ID: strconv.Atoi: parsing \"{}\": {}", idText, why);
    return {0, ""};
  }
  // No session holds a negative id: nobody is signed in.
  if (negative) return {0, ""};
  return {static_cast<std::uint64_t>(id), r.headers.Get("X-Username")};
}

void RootHandler(const SessionManager& sessions, http::Response& w, http::Request& r) {
  auto id = GetSessionCookie(r);
  if (id && sessions.GetSession(*id)) {
    http::Redirect(w, r, "/dashboard", 303);
    return;
  }
  http::Redirect(w, r, "/login", 303);
}

}  // namespace auth
