/*
 * Turns the dashboard's query string into filters and applies them to stops. Choices are checked
 * against the same lists the page offers, and a value that fails becomes empty, which
 * matchesFilters treats as no filter. The period does not take part in that matching: it only sets
 * the first day from which countInPeriod counts.
 */
#include "internal/handlers/dashboard_filters.h"

#include <algorithm>
#include <string>

#include "internal/handlers/fuel_stop_form.h"
#include "internal/views/components/selects.h"

namespace handlers {
namespace {

bool OfferedFuelType(std::string_view value) {
  const auto& types = components::FuelTypes();
  return std::any_of(types.begin(), types.end(),
                     [value](const components::FuelTypeChoice& t) { return t.value == value; });
}

bool KnownPeriod(std::string_view key) {
  const auto& periods = pages::DashboardPeriods();
  return std::any_of(periods.begin(), periods.end(),
                     [key](const pages::DashboardPeriod& p) { return p.key == key; });
}

// `text` when it is a calendar date written YYYY-MM-DD, else "".
std::string DateOrNothing(std::string text) {
  // Returns the text, not the parsed date, because matchesFilters compares dates as strings. That
  // works only while both sides are written YYYY-MM-DD, where text order is date order.
  return common::ParseDate(text) ? text : std::string();
}

}  // namespace

pages::DashboardFilters readDashboardFilters(const Request& r) {
  pages::DashboardFilters f;
  // Zero means no vehicle filter.
  f.vehicleID = parseUint(r.QueryValue("vehicle_id"));
  if (std::string type = r.QueryValue("fuel_type"); OfferedFuelType(type)) f.fuelType = type;
  f.dateFrom = DateOrNothing(r.QueryValue("date_from"));
  f.dateTo = DateOrNothing(r.QueryValue("date_to"));
  if (std::string period = r.QueryValue("period"); KnownPeriod(period)) f.period = period;
  return f;
}

std::vector<models::FuelStop> filterStops(std::vector<models::FuelStop> stops,
                                          const pages::DashboardFilters& filters) {
  // `stops` is the function's own copy, so erasing from it leaves the caller's list alone.
  std::erase_if(stops,
                [&filters](const models::FuelStop& s) { return !matchesFilters(s, filters); });
  return stops;
}

std::int64_t countInPeriod(const std::vector<models::FuelStop>& stops, std::string_view key,
                           const common::Time& now) {
  const std::optional<std::int64_t> first = periodFirstDay(key, now);
  // No first day means no limit, so every stop counts.
  if (!first) return static_cast<std::int64_t>(stops.size());
  return std::count_if(stops.begin(), stops.end(), [first](const models::FuelStop& s) {
    return common::DayNumber(s.Date) >= *first;
  });
}

std::optional<std::int64_t> periodFirstDay(std::string_view key, const common::Time& now) {
  const auto& periods = pages::DashboardPeriods();
  const auto at = std::find_if(periods.begin(), periods.end(),
                               [key](const pages::DashboardPeriod& p) { return p.key == key; });
  // A period of 0 days stands for all time and is treated like an unknown key.
  if (at == periods.end() || at->days == 0) return std::nullopt;
  // One less than the length, as today is itself one of the days: 30 days up to day 1000 start at
  // day 971.
  return common::DayNumber(now) - (at->days - 1);
}

}  // namespace handlers
