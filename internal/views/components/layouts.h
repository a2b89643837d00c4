// Complete HTML documents: BaseLayout (navigation bar, content, footer) for the
// signed-in pages and AuthLayout for sign-in and registration. Both load the
// Tabler core files from the CDN with Subresource Integrity and /static/style.css.
#pragma once

#include <string>
#include <string_view>

#include "internal/models/models.h"
#include "internal/views/components/frame.h"

namespace components {

// The CDN base of @tabler/core@1.0.0-beta17; the files are dist/css/tabler.min.css
// and dist/js/tabler.min.js below it.
inline constexpr std::string_view kTablerBaseURL =
    "https://cdn.jsdelivr.net/npm/@tabler/core@1.0.0-beta17/";
// sha384 of those two files, base64, as the integrity attribute wants them.
extern const std::string_view kTablerCSSIntegrity;
extern const std::string_view kTablerJSIntegrity;

// The whole document; the content goes into the page wrapper. `user` may be
// null (no "Add Stop" button, no user menu). Wrapper.
struct BaseLayout {
  BaseLayout(std::string title, const models::User* user, std::string username)
      : title(std::move(title)), user(user), username(std::move(username)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string title;
  const models::User* user;
  std::string username;
};

struct Navbar {
  Navbar(const models::User* user, std::string username)
      : user(user), username(std::move(username)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  const models::User* user;
  std::string username;
};

// The href is escaped, not checked.
struct NavItem {
  NavItem(std::string href, std::string icon, std::string title, bool active)
      : href(std::move(href)), icon(std::move(icon)), title(std::move(title)), active(active) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string href;
  std::string icon;
  std::string title;
  bool active;
};

// The user menu; the user record supplies only the base currency.
struct UserDropdown {
  UserDropdown(const models::User& user, std::string username)
      : user(&user), username(std::move(username)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  const models::User* user;
  std::string username;
};

struct Footer {
  Footer() = default;
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;
};

// The sign-in document: brand, content, and the global togglePassword function. Wrapper.
struct AuthLayout {
  explicit AuthLayout(std::string title) : title(std::move(title)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string title;
};

// The avatar letter: the first whole UTF-8 character of `username`, or "U".
std::string_view AvatarInitial(std::string_view username);

}  // namespace components
