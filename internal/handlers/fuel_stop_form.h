// Reading and checking the posted fuel-stop form of the HTML pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/common/error.h"
#include "internal/handlers/http.h"
#include "internal/models/models.h"

namespace handlers {

// The number readers of the HTML forms never fail: text that is empty or
// does not parse reads as 0. Numbers are not trimmed.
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

// Fills the form record from the parsed request form, field by field.
// (The rules of the form are Handler::validateFuelStopForm.)
models::FuelStopForm readFuelStopForm(Request& r);

}  // namespace handlers
