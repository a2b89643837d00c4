// bcrypt password hashes through libxcrypt, shared by the password check of the
// records and the user store.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace common {

// A new bcrypt hash of `password` at cost 10 with a fresh random salt. The
// hash starts with "$2b$" (libxcrypt's current bcrypt form; "$2a$" and "$2y$"
// hashes verify the same way). Refuses a password longer than 72 bytes and
// one holding a NUL byte, which bcrypt would silently cut short.
Result<std::string> HashPassword(std::string_view password);

// True exactly when `password` matches a "$2a$", "$2b$" or "$2y$" hash; a
// malformed hash, another scheme or a password holding a NUL byte is no match.
bool ComparePassword(std::string_view hash, std::string_view password);

// One comparison against a fixed hash, for an unknown user name: it costs the
// same bcrypt work as a wrong password, so answer times reveal no names.
void SpendPasswordCheck(std::string_view password);

}  // namespace common
