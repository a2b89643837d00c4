// The vehicle pages: the list of a user's vehicles as cards with statistics,
// and the add and edit forms with their list of car makes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/models/models.h"
#include "internal/views/components/frame.h"
#include "internal/views/components/furniture.h"

namespace pages {

// The whole list page. `user` may be null (its row is gone); `username` is the
// name the layout shows; `outcome` stands above the quick actions. The
// arguments are copied.
components::ViewComponent VehiclesPage(
    const models::User* user, std::string username, std::vector<models::Vehicle> vehicles,
    components::OutcomeAlerts outcome = components::OutcomeAlerts("", ""));

// One vehicle's card with its edit and delete menu.
components::ViewComponent VehicleCard(models::Vehicle vehicle);

std::int64_t countActiveVehicles(const std::vector<models::Vehicle>& vehicles);
// Distinct non-empty makes, compared byte for byte.
std::int64_t countUniqueBrands(const std::vector<models::Vehicle>& vehicles);
// Distinct non-empty fuel types, compared byte for byte.
std::int64_t countUniqueFuelTypes(const std::vector<models::Vehicle>& vehicles);

// The empty form that posts to "/vehicles/add", or the form filled with
// `typed` (the fields of a refused post). `outcome` stands above the form.
components::ViewComponent AddVehiclePage(
    const models::User* user, std::string username,
    components::OutcomeAlerts outcome = components::OutcomeAlerts("", ""),
    std::optional<models::Vehicle> typed = std::nullopt);
// The form filled with `vehicle`, posting to "/vehicles/edit/<id>".
components::ViewComponent EditVehiclePage(
    const models::User* user, std::string username, models::Vehicle vehicle,
    components::OutcomeAlerts outcome = components::OutcomeAlerts("", ""));

// A required select of the car makes; `selectedMake` is matched byte for byte.
components::ViewComponent VehicleBrandSelect(std::string name, std::string selectedMake);

// The makes VehicleBrandSelect offers, in order.
const std::vector<std::string>& VehicleMakes();

}  // namespace pages
