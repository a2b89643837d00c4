// Sign-in, registration and sign-out.
#include <charconv>

#include "classic/handler.h"
#include "internal/auth/classic_cookie.h"
#include "internal/common/log.h"
#include "internal/common/password.h"
#include "internal/common/text.h"
#include "internal/currency/currency.h"
#include "internal/http/respond.h"
#include "internal/models/bounds.h"

namespace classic {

using tmpl::Value;

// The database is kept by reference and must outlive the handler, while the session manager is
// owned by it.
Handler::Handler(DB& db, std::unique_ptr<auth::SessionManager> sessions)
    : db_(db), sessionManager_(std::move(sessions)) {}

// Gives {0, ""} unless the header is a whole decimal number, and callers take ID 0 as nobody
// signed in. "42" gives 42. "42x" leaves end before the last character, "-1" is no unsigned
// number, and a number too large for 64 bits sets ec, so all three give 0.
std::pair<std::uint64_t, std::string> Handler::getCurrentUser(const Request& r) const {
  const std::string text = r.headers.Get("X-User-ID");
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return {0, ""};
  return {id, r.headers.Get("X-Username")};
}

void Handler::LoginHandler(Response& w, Request& r) {
  if (r.method == "POST") {
    handleLogin(w, r);
    return;
  }
  renderTemplate(w, "login.html", Value());
}

void Handler::handleLogin(Response& w, Request& r) {
  if (auto s = r.ParseForm(); !s) {
    common::Logf("Error parsing form: {}", s.error().Message());
    http::Error(w, "Bad request", 400);
    return;
  }
  // The name is trimmed as it is at registration, so stray spaces around it do not matter. The
  // password is taken exactly as typed in both places, because spaces may be part of it.
  const std::string username(common::TrimSpace(r.FormValue("username")));
  const std::string password = r.FormValue("password");
  if (username.empty() || password.empty()) {
    renderLoginWithError(w, "Username and password are required");
    return;
  }
  // Taken before the user is read and handed to CreateSession, so that a revocation during the
  // slow password check can still be noticed. Taking it after the check would leave that gap open.
  const auth::RevocationMark mark = sessionManager_->TakeRevocationMark();
  auto user = db_.GetUserByUsername(username);
  if (!user) common::Logf("Error getting user: {}", user.error().Message());
  // Runs only when the lookup worked but found nobody. It spends the work of a password check, so
  // an unknown name does not answer noticeably faster than a wrong password.
  if (user && !*user) common::SpendPasswordCheck(password);
  // The outer test is for a failed lookup and the inner one for a user who was not found. Their
  // order matters, as each later operand dereferences what the earlier one tested.
  const auto session = user && *user && models::CheckPassword(&**user, password)
                           ? sessionManager_->CreateSession((*user)->ID, (*user)->Username, mark)
                           : nullptr;
  // A database error, an unknown name, a wrong password and a session that was not granted all end
  // here with one message, so the page does not tell which it was. Only the database error is
  // logged.
  if (!session) {
    renderLoginWithError(w, "Invalid username or password");
    return;
  }
  auth::SetSessionCookie(w, session->ID);
  http::Redirect(w, r, "/dashboard", 303);
}

void Handler::renderLoginWithError(Response& w, std::string_view message) {
  renderTemplate(w, "login.html",
                 Value::Record("LoginPageData", {{"Error", Value(std::string(message))}}));
}

void Handler::RegisterHandler(Response& w, Request& r) {
  if (r.method == "POST") {
    handleRegister(w, r);
    return;
  }
  // The empty message makes this the plain form, so the first visit and a refused attempt share
  // one rendering path.
  renderRegisterWithError(w, "");
}

// Returns at the first broken rule, so the order of the checks decides which message the user
// sees. Lengths are counted in bytes, not letters: in UTF-8 "é" counts as two.
common::Status Handler::validateRegistrationForm(const UserRegistrationForm& f) const {
  if (f.Username.empty()) return common::Fail("username is required");
  if (f.Username.size() < 3) return common::Fail("username must be at least 3 characters long");
  if (auto s = models::CheckTextBounds({{"username", f.Username, models::kMaxUsernameBytes}}); !s) {
    return s;
  }
  if (f.Email.empty()) return common::Fail("email is required");
  if (f.Email.find('@') == std::string::npos) return common::Fail("invalid email format");
  if (auto s = models::CheckTextBounds({{"email", f.Email, models::kMaxEmailBytes}}); !s) return s;
  if (f.Password.empty()) return common::Fail("password is required");
  if (f.Password.size() < 6) return common::Fail("password must be at least 6 characters long");
  if (auto s = models::CheckTextBounds({{"password", f.Password, models::kMaxPasswordBytes}}); !s) {
    return s;
  }
  if (f.Password != f.ConfirmPassword) return common::Fail("passwords do not match");
  // An empty currency passes, so leaving the field out is allowed; only a filled one has to be
  // known.
  if (!f.BaseCurrency.empty() && !currency::IsValidCurrency(f.BaseCurrency)) {
    return common::Fail("invalid currency selected");
  }
  return {};
}

void Handler::handleRegister(Response& w, Request& r) {
  if (auto s = r.ParseForm(); !s) {
    common::Logf("Error parsing form: {}", s.error().Message());
    http::Error(w, "Bad request", 400);
    return;
  }
  UserRegistrationForm form;
  form.Username = std::string(common::TrimSpace(r.FormValue("username")));
  form.Email = std::string(common::TrimSpace(r.FormValue("email")));
  form.Password = r.FormValue("password");
  form.ConfirmPassword = r.FormValue("confirm_password");
  form.BaseCurrency = r.FormValue("base_currency");
  // The message goes to the page as it is, so the texts in validateRegistrationForm are written
  // for users. Later failures are logged in detail and shown in general terms.
  if (auto s = validateRegistrationForm(form); !s) {
    renderRegisterWithError(w, s.error().Message());
    return;
  }
  auto user = form.ToUser();
  if (!user) {
    common::Logf("Error creating user: {}", user.error().Message());
    renderRegisterWithError(w, "Failed to create user");
    return;
  }
  if (auto s = db_.CreateUser(*user); !s) {
    common::Logf("Error creating user: {}", s.error().Message());
    // There is no lookup for a taken name beforehand. The database's unique constraint decides, so
    // two registrations at once cannot both win. The case is recognised by SQLite's wording, and
    // an error that reads differently shows the general message.
    const bool taken = s.error().Message().find("UNIQUE constraint failed") != std::string::npos;
    renderRegisterWithError(w,
                            taken ? "Username or email already exists" : "Failed to create user");
    return;
  }
  // Must follow CreateUser, as the session is made from the ID the user object holds after the
  // insert.
  auto session = sessionManager_->CreateSession(user->ID, user->Username);
  auth::SetSessionCookie(w, session->ID);
  http::Redirect(w, r, "/dashboard", 303);
}

// Currencies must be passed on every rendering to fill the choice in the form. What the user had
// typed is not passed back.
void Handler::renderRegisterWithError(Response& w, std::string_view message) {
  renderTemplate(w, "register.html",
                 Value::Record("RegisterPageData", {{"Error", Value(std::string(message))},
                                                    {"Currencies", CurrenciesValue()}}));
}

void Handler::LogoutHandler(Response& w, Request& r) {
  // Without a cookie there is no session to delete, but the cookie is cleared and the redirect
  // sent all the same, so signing out twice is harmless.
  if (auto id = auth::GetSessionCookie(r)) sessionManager_->DeleteSession(*id);
  auth::ClearSessionCookie(w);
  http::Redirect(w, r, "/login", 303);
}

}  // namespace classic
