// The stored text form of times, and how every stored form of a time reads back.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/time.h"

namespace database {

// "2024-03-01 00:00:00+00:00", "2024-05-01 14:03:22.123456789+02:00": up to
// nine fraction digits, trailing zeros and a bare point left out.
std::string FormatStoredTime(const common::Time& t);

// The stored form, with T for the blank, either without the offset (UTC),
// minutes only, or the bare date; one trailing Z is ignored. Anything else is
// the zero time.
common::Time ParseStoredTime(std::string_view text);

}  // namespace database
