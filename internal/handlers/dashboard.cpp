// The dashboard: the signed-in user's figures and fuel stops.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/common/log.h"
#include "internal/common/time.h"
#include "internal/database/database.h"
#include "internal/handlers/dashboard_filters.h"
#include "internal/handlers/handler.h"
#include "internal/handlers/render.h"
#include "internal/views/pages/dashboard.h"
#include "internal/views/pages/dashboard_stats.h"

namespace handlers {

// Loads the user, stops, statistics and vehicles in turn and renders only when all four are there;
// a failed query ends the request with a 500, so no half-filled page is sent.
void Handler::HomeHandler(Response& w, Request& r) {
  const auto [userID, username] = getCurrentUser(r);
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  const std::optional<models::User> user = loadSignedInUser(w, r, userID);
  // No answer is written here, because loadSignedInUser has already given one when it returns
  // nothing.
  if (!user) return;
  auto stops = db_.GetFuelStops(userID);
  if (!stops) {
    common::Logf("Error getting fuel stops: {}", stops.error().Message());
    Error(w, "Internal server error", 500);
    return;
  }
  auto stats = db_.GetFuelStopStats(userID);
  if (!stats) {
    common::Logf("Error getting fuel stop stats: {}", stats.error().Message());
    Error(w, "Internal server error", 500);
    return;
  }
  auto vehicles = db_.GetVehicles(userID);
  if (!vehicles) {
    common::Logf("Error getting vehicles: {}", vehicles.error().Message());
    Error(w, "Internal server error", 500);
    return;
  }
  const pages::DashboardFilters filters = readDashboardFilters(r);
  // Stops and statistics are replaced together; otherwise the totals would still count stops that
  // the list no longer shows.
  if (filters.NarrowsStops()) {
    *stops = filterStops(std::move(*stops), filters);
    *stats = database::StatsOfStops(*stops);
  }
  double avgConsumption = calculateConsumptionStats(*stops);
  // An average of 0 means that no stop had a usable reading. The fallback then comes from the
  // statistics, which were recomputed above if a filter narrowed the stops.
  if (avgConsumption == 0) avgConsumption = stats->AverageConsumption;
  // Points into `stops`, so the vector must not change before the page is rendered. Taking the
  // front relies on the newest stop coming first, an order that filterStops keeps.
  const models::FuelStop* lastFillUp = stops->empty() ? nullptr : &stops->front();
  // The period narrows this count only; the list and the total spent passed to the page ignore it.
  const std::int64_t totalStops = countInPeriod(*stops, filters.period, common::Now());
  RenderPage(w, r,
             pages::DashboardPage(*user, username, *stops, *vehicles, totalStops, stats->TotalSpent,
                                  avgConsumption, lastFillUp, OutcomeOf(r), filters));
}

// Only readings strictly between 0 and 50 L/100km count, as on the page's own
// cards.
double Handler::calculateConsumptionStats(const std::vector<models::FuelStop>& stops) const {
  return pages::calculateAverageConsumption(stops);
}

}  // namespace handlers
