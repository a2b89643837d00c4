// The dashboard: statistic cards, the last fill-up, the filter bar, the table
// of fuel stops (or an empty state) and the dashboard script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/models/models.h"
#include "internal/views/components/frame.h"

namespace pages {

// `user` must be present: its base currency labels every amount. The user,
// the lists and `lastFillUp` (null when there are no stops) are read by
// reference and must outlive the render.
components::ViewComponent DashboardPage(const models::User& user, std::string username,
                                        const std::vector<models::FuelStop>& stops,
                                        const std::vector<models::Vehicle>& vehicles,
                                        std::int64_t totalStops, double totalCost,
                                        double avgConsumption, const models::FuelStop* lastFillUp);

// Defines applyFilters, clearFilters and confirmDelete on the page's window.
components::PageScript DashboardScript();

}  // namespace pages
