// The dashboard's filters: read from the query string the dashboard script
// sends, and applied to the user's stops.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/common/time.h"
#include "internal/handlers/web.h"
#include "internal/models/models.h"
#include "internal/views/pages/dashboard.h"

namespace handlers {

// "vehicle_id", "fuel_type", "date_from", "date_to" and "period"; a value that
// cannot be read (not a vehicle id, not one of the offered fuel types, not a
// YYYY-MM-DD date, not a known period) is left out.
pages::DashboardFilters readDashboardFilters(const Request& r);

// The stops that match every filter, in their order. The dates are inclusive
// and compared with a stop's calendar date.
std::vector<models::FuelStop> filterStops(std::vector<models::FuelStop> stops,
                                          const pages::DashboardFilters& filters);

// How many of `stops` fall in the period `key` up to the day of `now`: the
// last N calendar days, today included (a later date counts too); every stop
// for "all time" or an unknown key.
std::int64_t countInPeriod(const std::vector<models::FuelStop>& stops, std::string_view key,
                           const common::Time& now);

}  // namespace handlers
