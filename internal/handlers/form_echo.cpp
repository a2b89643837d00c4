/*
 * Turns a refused post into a redirect that carries the error text and the posted fields, and
 * tells a form page whether such fields came back with its address. Both functions parse the form
 * before looking keys up in it.
 */
#include "internal/handlers/form_echo.h"

#include <algorithm>
#include <optional>
#include <string>

#include "internal/common/text.h"
#include "internal/http/respond.h"

namespace handlers {
namespace {

// The first value under `key`; none when the form lacks the key.
std::optional<std::string_view> Lookup(const http::Values& values, std::string_view key) {
  const auto at = std::find_if(values.begin(), values.end(),
                               [key](const auto& pair) { return pair.first == key; });
  if (at == values.end()) return std::nullopt;
  return at->second;
}

}  // namespace

void RefuseWithForm(Response& w, Request& r, std::string_view path, std::string_view errorText,
                    std::span<const std::string_view> keys) {
  // The error text goes in first and is not measured against the limit, so long fields cannot
  // crowd it out.
  std::string target = std::string(path) + "?error=" + common::QueryEscape(errorText);
  (void)r.ParseForm();
  for (std::string_view key : keys) {
    const std::optional<std::string_view> value = Lookup(*r.form, key);
    if (!value) continue;
    std::string field = "&" + std::string(key) + "=" + common::QueryEscape(*value);
    // A field that would pass the limit of 8192 is dropped whole and the loop goes on: at 8000
    // bytes, a 300-byte field is skipped, but a 20-byte one after it still fits.
    if (target.size() + field.size() <= kMaxEchoTarget) target += field;
  }
  Redirect(w, r, target, 303);
}

bool CarriesForm(Request& r, std::span<const std::string_view> keys) {
  (void)r.ParseForm();
  return std::any_of(keys.begin(), keys.end(),
                     [&r](std::string_view key) { return Lookup(*r.form, key).has_value(); });
}

}  // namespace handlers
