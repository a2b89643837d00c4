// The dashboard's filters: read from the query string the dashboard script
// sends, and applied to the user's stops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// Whether `stop` (a record with VehicleID, FuelType and Date) matches every
// filter. The dates are inclusive and compared with the stop's calendar date.
template <typename Stop>
bool matchesFilters(const Stop& stop, const pages::DashboardFilters& f) {
  if (f.vehicleID != 0 && stop.VehicleID != f.vehicleID) return false;
  if (!f.fuelType.empty() && stop.FuelType != f.fuelType) return false;
  if (f.dateFrom.empty() && f.dateTo.empty()) return true;
  const std::string day = common::FormatDate(stop.Date);
  if (!f.dateFrom.empty() && day < f.dateFrom) return false;
  return f.dateTo.empty() || day <= f.dateTo;
}

// The stops that match every filter, in their order. The dates are inclusive
// and compared with a stop's calendar date.
std::vector<models::FuelStop> filterStops(std::vector<models::FuelStop> stops,
                                          const pages::DashboardFilters& filters);

// How many of `stops` fall in the period `key` up to the day of `now`: the
// last N calendar days, today included (a later date counts too); every stop
// for "all time" or an unknown key.
std::int64_t countInPeriod(const std::vector<models::FuelStop>& stops, std::string_view key,
                           const common::Time& now);

// The day number (common::DayNumber) from which a stop counts for the period
// `key` up to the day of `now`; none for "all time" or an unknown key.
std::optional<std::int64_t> periodFirstDay(std::string_view key, const common::Time& now);

}  // namespace handlers
