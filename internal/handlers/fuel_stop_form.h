// Reading and checking the posted fuel-stop form of the HTML pages.
#pragma once

#include "internal/common/error.h"
#include "internal/handlers/web.h"
#include "internal/http/form_numbers.h"
#include "internal/models/models.h"

namespace handlers {

using http::parseFloat;
using http::parseInt;
using http::parsePathID;
using http::parseUint;

// Fills the form record from the parsed request form, field by field.
// (The rules of the form are Handler::validateFuelStopForm.)
models::FuelStopForm readFuelStopForm(Request& r);

// Which rules judge a stop. The pages' form takes only listed currencies,
// trips up to 2000 km and a believable consumption; a restored file takes
// back every stop that any way in can store (the JSON API checks none of
// those three), its currency any text within its bound.
enum class StopRules { Form, Restore };

// The first broken rule's text, in the form's words; none when all hold.
common::Status checkFuelStopForm(const models::FuelStopForm& form, StopRules rules);

}  // namespace handlers
