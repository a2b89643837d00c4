// Reading one JSON object into typed fields, for the JSON bodies of both
// programs: keys matched without regard to case, unknown keys skipped, only
// the first JSON value of a body read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "internal/common/error.h"

namespace common {

// Deeper nesting, even under a skipped key, is refused: nothing we read
// needs it, and it only costs time and memory.
inline constexpr int kMaxJsonDepth = 64;

// Where the value of one key goes: an id (whole number 0 and up), a signed
// 64-bit integer, a finite float, a text; none for a key that is skipped.
using JsonField =
    std::variant<std::monostate, std::uint64_t*, std::int64_t*, double*, std::string*>;

// The field of a key, given the key folded by FoldJsonKey.
using JsonFieldFor = std::function<JsonField(std::string_view foldedKey)>;

// Lower-cases ASCII letters and folds the long s (U+017F) and the Kelvin sign
// (U+212A) into the letters they match.
std::string FoldJsonKey(std::string_view key);

// Fills the fields of the object that `body` starts with; null leaves every
// field as it is. Refuses a byte-order mark, anything but an object at the
// top, a value of the wrong type for its field, and nesting past the limit.
Status DecodeJsonObject(std::string_view body, const JsonFieldFor& fieldFor);

}  // namespace common
