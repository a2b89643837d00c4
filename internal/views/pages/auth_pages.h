// The sign-in and registration pages. Both show an optional error message (the
// sign-in page a success message above it) and always start with empty fields: nothing the visitor
// typed is written back.
#pragma once

#include <string>

#include "internal/views/components/frame.h"

namespace pages {

// The sign-in form posting "username" and "password" to "/login".
components::ViewComponent LoginPage(std::string errorMessage, std::string successMessage = "");

// The registration form posting "username", "email", "password",
// "confirm_password" and "base_currency" to "/register".
components::ViewComponent RegisterPage(std::string errorMessage);

}  // namespace pages
