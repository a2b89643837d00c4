// The settings area: the settings page, profile and password changes, and
// the deletion of the account.
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/auth/session.h"
#include "internal/common/log.h"
#include "internal/common/password.h"
#include "internal/common/text.h"
#include "internal/currency/currency.h"
#include "internal/database/database.h"
#include "internal/handlers/handler.h"
#include "internal/handlers/render.h"
#include "internal/models/bounds.h"
#include "internal/views/pages/settings.h"

namespace handlers {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// The checks run one after another and the first failure wins, so the user sees one message at a
// time. Lengths are counted in bytes, not characters: in UTF-8 "éa" has size 3 and passes the
// minimum, while "ab" has size 2 and is refused. The caller trims username and email beforehand.
common::Status Handler::validateProfileForm(std::string_view username, std::string_view email,
                                            std::string_view baseCurrency) const {
  if (username.empty()) return common::Fail("Username is required");
  if (username.size() < 3) return common::Fail("Username must be at least 3 characters long");
  if (auto s = models::CheckTextBounds({{"Username", username, models::kMaxUsernameBytes}}); !s) {
    return s;
  }
  if (email.empty()) return common::Fail("Email is required");
  if (!Contains(email, "@") || !Contains(email, ".")) return common::Fail("Invalid email address");
  if (auto s = models::CheckTextBounds({{"Email", email, models::kMaxEmailBytes}}); !s) return s;
  if (baseCurrency.empty()) return common::Fail("Base currency is required");
  if (!currency::GetCurrency(baseCurrency)) return common::Fail("Invalid currency");
  return {};
}

// Compares only the posted texts with each other; whether the current password is the right one
// needs the stored hash and is left to UpdatePasswordHandler. Emptiness is tested before length so
// that a blank field gets its own message instead of the one about 8 characters.
common::Status Handler::validatePasswordForm(std::string_view currentPassword,
                                             std::string_view newPassword,
                                             std::string_view confirmPassword) const {
  if (currentPassword.empty()) return common::Fail("Current password is required");
  if (newPassword.empty()) return common::Fail("New password is required");
  if (newPassword.size() < 8) {
    return common::Fail("New password must be at least 8 characters long");
  }
  if (auto s = models::CheckTextBounds({{"New password", newPassword, models::kMaxPasswordBytes}});
      !s) {
    return s;
  }
  if (confirmPassword.empty()) return common::Fail("Password confirmation is required");
  if (newPassword != confirmPassword) return common::Fail("New passwords do not match");
  // Reached only when the new password and its confirmation agree, so one comparison with the
  // current password covers both.
  if (newPassword == currentPassword) {
    return common::Fail("New password must be different from current password");
  }
  return {};
}

void Handler::SettingsHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  // An empty result means the answer is already written, a 500 or a redirect to the login page, so
  // the handler must return without touching the response again.
  const std::optional<models::User> user = loadSignedInUser(w, r, userID);
  if (!user) return;
  RenderPage(w, r,
             pages::SettingsPage(*user, user->Username, currency::SupportedCurrencies(),
                                 r.QueryValue("success"), r.QueryValue("error")));
}

// Validates the form before it reads the account, so a refused form costs no database call here.
// The update then starts from the stored record and replaces three fields.
void Handler::UpdateProfileHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  if (auto parsed = r.ParseForm(); !parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    Error(w, "Bad request", 400);
    return;
  }
  // Trimmed before validation, so that blanks neither count towards the minimum length nor get
  // stored: "  ab  " becomes "ab" and is refused as too short. The currency is taken exactly as
  // posted.
  const std::string username(common::TrimSpace(r.FormValue("username")));
  const std::string email(common::TrimSpace(r.FormValue("email")));
  const std::string baseCurrency = r.FormValue("base_currency");
  if (auto valid = validateProfileForm(username, email, baseCurrency); !valid) {
    RedirectWithText(w, r, "/settings", "error", valid.error().Message());
    return;
  }
  // The result has two layers: an error means the lookup itself failed, while a success holding no
  // user means that the account no longer exists. The first keeps the session, the second ends it.
  auto user = db_.GetUserByID(userID);
  if (!user) {
    common::Logf("Error getting user: {}", user.error().Message());
    Redirect(w, r, "/settings?error=Failed+to+update+profile", 303);
    return;
  }
  if (!user->has_value()) return endVanishedSession(w, r);
  // Moves the user out of the lookup result; `user` must not be read after this line. Fields not
  // overwritten below keep the values just loaded.
  models::User record = std::move(**user);
  record.Username = username;
  record.Email = email;
  record.BaseCurrency = baseCurrency;
  if (auto updated = db_.UpdateUserProfile(record); !updated) {
    const std::string message = updated.error().Message();
    common::Logf("Error updating user: {}", message);
    // Duplicates are found by the database's own constraint, not by a lookup beforehand, which
    // another request could overtake. SQLite names the column in the error text, so a message
    // containing "username" selects the first answer and any other unique failure is reported as
    // the email. Both branches depend on that wording; a changed text would fall back to the
    // general message.
    if (!Contains(message, "UNIQUE constraint failed")) {
      Redirect(w, r, "/settings?error=Failed+to+update+profile", 303);
    } else if (Contains(message, "username")) {
      Redirect(w, r, "/settings?error=Username+already+taken", 303);
    } else {
      Redirect(w, r, "/settings?error=Email+already+in+use", 303);
    }
    return;
  }
  Redirect(w, r, "/settings?success=Profile+updated+successfully", 303);
}

void Handler::UpdatePasswordHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  if (auto parsed = r.ParseForm(); !parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    Error(w, "Bad request", 400);
    return;
  }
  // Passwords are not trimmed, since a leading or trailing blank is part of what the user chose.
  const std::string currentPassword = r.FormValue("current_password");
  const std::string newPassword = r.FormValue("new_password");
  const std::string confirmPassword = r.FormValue("confirm_password");
  if (auto valid = validatePasswordForm(currentPassword, newPassword, confirmPassword); !valid) {
    RedirectWithText(w, r, "/settings", "error", valid.error().Message());
    return;
  }
  auto user = db_.GetUserByID(userID);
  if (!user) {
    common::Logf("Error getting user: {}", user.error().Message());
    Redirect(w, r, "/settings?error=Failed+to+change+password", 303);
    return;
  }
  if (!user->has_value()) return endVanishedSession(w, r);
  // Points into `user`, which therefore has to stay alive and unmoved until the last use of
  // `record` below.
  const models::User* record = &**user;
  if (!models::CheckPassword(record, currentPassword)) {
    Redirect(w, r, "/settings?error=Current+password+is+incorrect", 303);
    return;
  }
  // Hashing comes after the current password has been accepted, so a wrong guess does not pay for
  // a new hash.
  auto hash = common::HashPassword(newPassword);
  if (!hash) {
    common::Logf("Error hashing password: {}", hash.error().Message());
    Redirect(w, r, "/settings?error=Failed+to+change+password", 303);
    return;
  }
  // A copy, so that `changed` carries the new hash while `record` still holds the old one that the
  // update needs for its comparison.
  models::User changed = *record;
  changed.PasswordHash = std::move(*hash);
  // The hash that was checked goes along as the expected one. If two requests both verify the same
  // old password and one stores its new hash first, the other gets false here and does not
  // overwrite it.
  auto stored = db_.UpdateUserPassword(changed, record->PasswordHash);
  if (!stored) {
    common::Logf("Error updating user password: {}", stored.error().Message());
    Redirect(w, r, "/settings?error=Failed+to+change+password", 303);
    return;
  }
  if (!*stored) {
    // Another change came first: the password checked is no longer the account's.
    Redirect(w, r, "/settings?error=Current+password+is+incorrect", 303);
    return;
  }
  // Whoever signed in with the old password is signed out; this browser stays in.
  const auto current = auth::GetSessionCookie(r);
  // Runs only once the new hash is stored; ending sessions earlier would sign devices out even
  // when the change fails. The view refers to the text inside `current`, which lives until the
  // handler returns.
  sessionManager_->DeleteUserSessions(userID, current ? std::string_view(*current) : "");
  Redirect(w, r, "/settings?success=Password+changed+successfully", 303);
}

// The account is deleted first and the sessions afterwards. In the opposite order a failed
// deletion would leave the user signed out of an account that still exists.
void Handler::DeleteAccountHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  if (auto deleted = db_.DeleteUser(userID); !deleted) {
    // Nothing is gone: the user stays signed in and is told.
    common::Logf("Error deleting user: {}", deleted.error().Message());
    Redirect(w, r, "/settings?error=Failed+to+delete+account", 303);
    return;
  }
  if (auto current = auth::GetSessionCookie(r)) sessionManager_->DeleteSession(*current);
  sessionManager_->DeleteUserSessions(userID);
  http::Cookie expired;
  expired.name = std::string(auth::kSessionCookieName);
  // A browser identifies a cookie by name, domain and path, so name and path have to match those
  // of the session cookie for this one to replace it.
  expired.path = "/";
  expired.max_age = -1;  // "Max-Age=0": the browser drops it at once
  expired.http_only = true;
  SetCookie(w, expired);
  Redirect(w, r, "/login?success=Account+deleted+successfully", 303);
}

void Handler::UpdatePreferencesHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) return Redirect(w, r, "/login", 303);
  // Called only for its check: a session whose account is gone is ended and sent to the login page
  // instead of getting the message below.
  if (!loadSignedInUser(w, r, userID)) return;
  // Nothing stores or applies preferences yet; say so rather than pretend.
  Redirect(w, r, "/settings?error=Preferences+cannot+be+changed+yet", 303);
}

void Handler::ClearDataHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) return Redirect(w, r, "/login", 303);
  // The user record itself is not needed. The call makes sure that the account still exists before
  // anything is cleared, and has answered the request when it does not.
  if (!loadSignedInUser(w, r, userID)) return;
  if (auto cleared = db_.ClearUserData(userID); !cleared) {
    common::Logf("Error clearing data: {}", cleared.error().Message());
    return Redirect(w, r, "/settings?error=Failed+to+clear+data", 303);
  }
  Redirect(w, r, "/settings?success=All+data+cleared", 303);
}

}  // namespace handlers
