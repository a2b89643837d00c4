// The add and edit pages of a fuel stop, with the station-search modal and
// the form's browser script.
#pragma once

#include <vector>

#include "internal/currency/currency.h"
#include "internal/models/models.h"
#include "internal/views/components/frame.h"
#include "internal/views/components/furniture.h"

namespace pages {

// The empty form; the user's base currency is chosen. The records and lists
// are read by reference and must outlive the render. `outcome` stands above
// the form; `typed` (a refused post's fields, may be null) fills the form
// instead.
components::ViewComponent AddFuelStopPage(
    const models::User& user, std::string username, const std::vector<models::Vehicle>& vehicles,
    const std::vector<currency::Currency>& currencies,
    components::OutcomeAlerts outcome = components::OutcomeAlerts("", ""),
    const models::FuelStopForm* typed = nullptr);

// The form filled with the stored stop, or with `typed` when given.
components::ViewComponent EditFuelStopPage(
    const models::User& user, std::string username, const models::FuelStop& stop,
    const std::vector<models::Vehicle>& vehicles, const std::vector<currency::Currency>& currencies,
    components::OutcomeAlerts outcome = components::OutcomeAlerts("", ""),
    const models::FuelStopForm* typed = nullptr);

// Wires the currency labels, the fuel type of the chosen vehicle and the live
// totals, and offers the nearby-station search.
components::PageScript FuelStopScript(const std::vector<models::Vehicle>& vehicles);

}  // namespace pages
