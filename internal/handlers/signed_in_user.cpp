#include "internal/common/log.h"
#include "internal/database/database.h"
#include "internal/handlers/handler.h"

namespace handlers {

std::optional<models::User> Handler::loadSignedInUser(Response& w, Request& r,
                                                      std::uint64_t userID) {
  auto user = db_.GetUserByID(userID);
  if (!user) {
    common::Logf("Error getting user: {}", user.error().Message());
    InternalError(w);
    return std::nullopt;
  }
  if (!user->has_value()) endVanishedSession(w, r);
  return std::move(*user);
}

void Handler::endVanishedSession(Response& w, Request& r) {
  // The account is gone while its session lives on: end the session so the
  // visitor can sign in again instead of meeting a page without its owner.
  if (auto id = auth::GetSessionCookie(r)) sessionManager_->DeleteSession(*id);
  Redirect(w, r, "/login", 303);
}

}  // namespace handlers
