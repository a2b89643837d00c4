// Conversions of configuration values to the types of the records that hold
// them. Two families: the lenient readers of the database settings, which
// never fail, and the checked ones of the application configuration, which
// report what cannot be converted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/common/error.h"
#include "internal/common/time.h"
#include "internal/config/node.h"

namespace config {

// Go's strconv.ParseBool: 1 t T TRUE true True, 0 f F FALSE false False.
common::Result<bool> ParseBool(std::string_view text);
// Go's strconv.ParseInt with base 0: an optional sign, then decimal, 0x hex,
// 0o or leading-0 octal, or 0b binary.
common::Result<std::int64_t> ParseInt(std::string_view text);

// Lenient: a number written as text counts as that number, any other text as
// 0; a duration is text with units, while a bare number or a text without a
// unit counts nanoseconds; a boolean is true, false or a text ParseBool
// takes, anything else false.
std::int64_t LenientInt(const Node& value);
common::Duration LenientDuration(const Node& value);
bool LenientBool(const Node& value);
std::string LenientText(const Node& value);

// Checked: texts convert by their spelled forms; a duration given as text
// needs units, a duration given as a number counts nanoseconds.
common::Result<std::int64_t> ToInt(const Node& value);
common::Result<common::Duration> ToDuration(const Node& value);
common::Result<bool> ToBool(const Node& value);
common::Result<std::string> ToText(const Node& value);

}  // namespace config
