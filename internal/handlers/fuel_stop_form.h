// Reading and checking the posted fuel-stop form of the HTML pages.
#pragma once

#include "internal/common/error.h"
#include "internal/http/form_numbers.h"
#include "internal/handlers/web.h"
#include "internal/models/models.h"

namespace handlers {

using http::parseFloat;
using http::parseInt;
using http::parsePathID;
using http::parseUint;

// Fills the form record from the parsed request form, field by field.
// (The rules of the form are Handler::validateFuelStopForm.)
models::FuelStopForm readFuelStopForm(Request& r);

}  // namespace handlers
