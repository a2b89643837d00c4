// The number readers of HTML forms and the id path variable: they never
// fail, and text that does not read as a number reads as 0 (or none).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace http {

// Text that is empty or does not parse reads as 0. Numbers are not trimmed.
// Finite decimal numbers only ("1.5", "-2", ".5", "1e3"); "NaN", "Inf" and
// values beyond the range of a double read as 0.
double parseFloat(std::string_view text);
// Decimal digits with an optional sign that fit in 64 bits.
std::int64_t parseInt(std::string_view text);
// Decimal digits without a sign that fit in 32 bits.
std::uint64_t parseUint(std::string_view text);

// The "id" path variable of the edit and delete routes; none when it does
// not fit in a signed 64-bit integer.
std::optional<std::uint64_t> parsePathID(std::string_view text);

}  // namespace http
