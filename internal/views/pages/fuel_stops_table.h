// The dashboard's table of fuel stops, one row per stop with edit and delete
// actions. Prices and totals carry `currency`, not the stops' own codes.
#pragma once

#include <string>
#include <vector>

#include "internal/models/models.h"
#include "internal/views/components/frame.h"

namespace pages {

// `stops` is read by reference and must outlive the render.
components::ViewComponent FuelStopsTable(const std::vector<models::FuelStop>& stops,
                                         std::string currency);

}  // namespace pages
