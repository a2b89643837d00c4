// Sign-in, registration and sign-out: the routes open without a session.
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
#include "internal/views/pages/auth_pages.h"

namespace handlers {
namespace {

constexpr std::size_t kMinUsernameBytes = 3;
constexpr std::size_t kMinPasswordBytes = 8;

// Sign-in and sign-out both build their cookie here, because a browser replaces a stored cookie
// only when name and path match. HttpOnly keeps the value from page scripts, and Strict keeps the
// browser from sending it with requests that come from other sites.
http::Cookie sessionCookie(std::string value, const common::Time& expires) {
  http::Cookie c;
  c.name = std::string(auth::kSessionCookieName);
  c.value = std::move(value);
  c.path = "/";
  c.expires = expires;
  c.http_only = true;
  c.same_site = http::SameSite::Strict;
  return c;
}

std::string trimmed(std::string_view text) {
  return std::string(common::TrimSpace(text));
}

}  // namespace

void Handler::LoginHandler(Response& w, Request& r) {
  if (r.method == "POST") {
    handleLogin(w, r);
    return;
  }
  // Registration lands here with its success text.
  RenderPage(w, r, pages::LoginPage("", r.QueryValue("success")));
}

// Checks the form, looks up the user, compares the password and only then creates a session. Each
// failure shows the login page again with a message and sets no cookie.
void Handler::handleLogin(Response& w, Request& r) {
  if (auto parsed = r.ParseForm(); !parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    renderLoginWithError(w, "Invalid form data");
    return;
  }
  const std::string username = trimmed(r.FormValue("username"));
  // Taken as typed, unlike the username: spaces may be part of a password, and registration does
  // not trim it either.
  const std::string password = r.FormValue("password");
  if (username.empty() || password.empty()) {
    renderLoginWithError(w, "Username and password are required");
    return;
  }
  // Nobody waits for the answer of a client that has gone: spare the hash.
  if (r.Cancelled()) return;
  // Taken before the hash is read: a password change or deletion that lands
  // while bcrypt runs refuses the session below.
  const auth::RevocationMark mark = sessionManager_->TakeRevocationMark();
  auto user = db_.GetUserByUsername(username);
  // Two levels of result: an error means that the lookup failed, an empty optional that no such
  // user exists. Both show the same text as a wrong password, and the cause of a failed lookup
  // goes to the log only.
  if (!user) {
    common::Logf("Error getting user: {}", user.error().Message());
    renderLoginWithError(w, "Invalid username or password");
    return;
  }
  if (!user->has_value()) {
    // Spends a password check although there is no user to compare with. Without it an unknown
    // name would be answered sooner than a known one, and the time would tell which names exist.
    common::SpendPasswordCheck(password);
    renderLoginWithError(w, "Invalid username or password");
    return;
  }
  const models::User& found = **user;
  // A null session stands for two cases, a wrong password and a session refused because of `mark`;
  // the user sees one message for both.
  const auto session = models::CheckPassword(&found, password)
                           ? sessionManager_->CreateSession(found.ID, found.Username, mark)
                           : nullptr;
  if (!session) {
    renderLoginWithError(w, "Invalid username or password");
    return;
  }
  SetCookie(w, sessionCookie(session->ID, session->ExpiresAt));
  // Status 303 makes the browser fetch the dashboard with GET, so reloading that page does not
  // send the password again.
  Redirect(w, r, "/dashboard", 303);
}

void Handler::renderLoginWithError(Response& w, std::string_view message) {
  RenderPage(w, pages::LoginPage(std::string(message)));
}

void Handler::RegisterHandler(Response& w, Request& r) {
  if (r.method == "POST") {
    handleRegister(w, r);
    return;
  }
  RenderPage(w, r, pages::RegisterPage(""));
}

void Handler::handleRegister(Response& w, Request& r) {
  if (auto parsed = r.ParseForm(); !parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    renderRegisterWithError(w, "Invalid form data");
    return;
  }
  models::UserRegistrationForm form;
  form.Username = trimmed(r.FormValue("username"));
  form.Email = trimmed(r.FormValue("email"));
  form.Password = r.FormValue("password");
  form.ConfirmPassword = r.FormValue("confirm_password");
  form.BaseCurrency = r.FormValue("base_currency");
  if (auto valid = validateRegistrationForm(form); !valid) {
    renderRegisterWithError(w, valid.error().Message());
    return;
  }
  // Can fail even after validation, for instance on a password that is too long to be hashed.
  auto user = form.ToUser();
  if (!user) {
    common::Logf("Error creating user: {}", user.error().Message());
    renderRegisterWithError(w, "Failed to create account");
    return;
  }
  // Whether the name or email is taken is left to the database's own constraint. A lookup
  // beforehand would leave a gap in which two registrations at the same time both find the name
  // free.
  if (auto created = db_.CreateUser(*user); !created) {
    const std::string text = created.error().Message();
    common::Logf("Error creating user: {}", text);
    // This is SQLite's wording, so CreateUser's error has to keep that text; if it is lost, a
    // duplicate gets the general message instead.
    if (text.find("UNIQUE constraint failed") != std::string::npos) {
      renderRegisterWithError(w, "Username or email already exists");
    } else {
      renderRegisterWithError(w, "Failed to create account");
    }
    return;
  }
  // The plus signs stand for spaces in a query string; LoginHandler reads the text back as
  // "success".
  Redirect(w, r, "/login?success=Account+created+successfully", 303);
}

// Returns at the first broken rule, so the order of the checks decides which message a form with
// several mistakes gets.
common::Status Handler::validateRegistrationForm(const models::UserRegistrationForm& form) const {
  if (form.Username.empty()) return common::Fail("Username is required");
  if (form.Username.size() < kMinUsernameBytes) {
    return common::Fail("Username must be at least 3 characters long");
  }
  if (auto s = models::CheckTextBounds({{"Username", form.Username, models::kMaxUsernameBytes}});
      !s) {
    return s;
  }
  if (form.Email.empty()) return common::Fail("Email is required");
  // Asks for no more than an '@' somewhere in the text.
  if (form.Email.find('@') == std::string::npos) return common::Fail("Invalid email address");
  if (auto s = models::CheckTextBounds({{"Email", form.Email, models::kMaxEmailBytes}}); !s) {
    return s;
  }
  if (form.Password.empty()) return common::Fail("Password is required");
  if (form.Password.size() < kMinPasswordBytes) {
    return common::Fail("Password must be at least 8 characters long");
  }
  // Longer ones than bcrypt reads (72 bytes) still fail when hashed.
  if (auto s = models::CheckTextBounds({{"Password", form.Password, models::kMaxPasswordBytes}});
      !s) {
    return s;
  }
  if (form.Password != form.ConfirmPassword) return common::Fail("Passwords do not match");
  if (form.BaseCurrency.empty()) return common::Fail("Base currency is required");
  // Upper case is used for the lookup only, so "eur" is accepted like "EUR" and the form keeps
  // what was typed.
  if (!currency::GetCurrency(common::ToUpper(form.BaseCurrency))) {
    return common::Fail("Invalid currency");
  }
  return {};
}

void Handler::renderRegisterWithError(Response& w, std::string_view message) {
  RenderPage(w, pages::RegisterPage(std::string(message)));
}

void Handler::LogoutHandler(Response& w, Request& r) {
  // Ends the session on the server as well; clearing only the cookie would leave the ID usable by
  // whoever still holds it. A request without the cookie skips this and is redirected all the
  // same.
  if (auto id = auth::GetSessionCookie(r)) sessionManager_->DeleteSession(*id);
  // An expiry date in the past tells the browser to delete the cookie.
  SetCookie(w, sessionCookie("", common::FromCivil(1970, 1, 1)));
  Redirect(w, r, "/login", 303);
}

}  // namespace handlers
