// The dashboard: statistic cards, the last fill-up, the filter bar, the table
// of fuel stops (or an empty state) and the dashboard script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/models.h"
#include "internal/views/components/frame.h"
#include "internal/views/components/furniture.h"
#include "internal/views/pages/dashboard_stats.h"
#include "internal/views/pages/fuel_stops_table.h"

namespace pages {

// The choices of the "Total Stops" card's period menu.
struct DashboardPeriod {
  std::string_view key;    // the "period" query value
  std::string_view label;  // "Last 30 days"
  int days;                // 0: all time
};
const std::vector<DashboardPeriod>& DashboardPeriods();

// The dashboard's filters in force; an empty or zero field is not chosen.
struct DashboardFilters {
  std::uint64_t vehicleID = 0;
  std::string fuelType;
  std::string dateFrom;  // "YYYY-MM-DD"
  std::string dateTo;
  std::string period;  // a DashboardPeriod key, or "" for none

  // Whether any filter narrows the stops (the period counts only for card 1).
  bool NarrowsStops() const;
};

// `user` must be present: its base currency labels every amount. The user,
// the lists and `lastFillUp` (null when there are no stops) are read by
// reference and must outlive the render. `outcome` stands above the cards;
// `filters` fill the filter controls and the period menu's links.
components::ViewComponent DashboardPage(
    const models::User& user, std::string username, const std::vector<models::FuelStop>& stops,
    const std::vector<models::Vehicle>& vehicles, std::int64_t totalStops, double totalCost,
    double avgConsumption, const models::FuelStop* lastFillUp,
    components::OutcomeAlerts outcome = components::OutcomeAlerts("", ""),
    DashboardFilters filters = {});

// The same page over a list met stop by stop: `figures` sum up every stop
// listed and `rows` hand the same stops to the table while it is written.
components::ViewComponent DashboardPage(const models::User& user, std::string username,
                                        StopFigures figures, StopRows rows,
                                        const std::vector<models::Vehicle>& vehicles,
                                        std::int64_t totalStops, double totalCost,
                                        double avgConsumption, const models::FuelStop* lastFillUp,
                                        components::OutcomeAlerts outcome,
                                        DashboardFilters filters);

// Defines applyFilters, clearFilters and confirmDelete on the page's window.
components::PageScript DashboardScript();

}  // namespace pages
