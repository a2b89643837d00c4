// A refused form post goes back to its form by redirect; the posted fields
// travel in the target's query string so that the form page can show them
// again.
#pragma once

#include <span>
#include <string_view>

#include "internal/handlers/web.h"

namespace handlers {

// The longest redirect target written; fields that do not fit are left out.
inline constexpr std::size_t kMaxEchoTarget = 8 * 1024;

// 303 to path + "?error=" + the form-encoded text, followed by each of `keys`
// that the request's form holds, as posted, in the order of `keys`.
void RefuseWithForm(Response& w, Request& r, std::string_view path, std::string_view errorText,
                    std::span<const std::string_view> keys);

// Whether the request's form (for a GET: its query) holds any of `keys`.
bool CarriesForm(Request& r, std::span<const std::string_view> keys);

}  // namespace handlers
