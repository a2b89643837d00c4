#include "internal/handlers/dashboard_stops.h"

#include <algorithm>
#include <span>
#include <utility>

#include "internal/handlers/dashboard_filters.h"

namespace handlers {

common::Result<ListedStops> listStops(database::DB& db, models::Id userID,
                                      const pages::DashboardFilters& filters,
                                      const common::Time& now) {
  ListedStops listed;
  const std::optional<std::int64_t> firstDay = periodFirstDay(filters.period, now);
  const bool narrowed = filters.NarrowsStops();
  const auto each = [&](const database::StopSummary& stop) {
    if (narrowed && !matchesFilters(stop, filters)) return false;
    listed.ids.push_back(stop.ID);
    listed.figures.Add(stop.Liters, stop.TripLength);
    listed.totals.Add(stop);
    if (!firstDay || common::DayNumber(stop.Date) >= *firstDay) ++listed.inPeriod;
    return true;
  };
  if (auto read = db.ForEachStopSummary(userID, each, listed.first, kDashboardBatch); !read) {
    return common::Fail(read.error());
  }
  return listed;
}

StopBatches::StopBatches(database::DB& db, models::Id userID, ListedStops& listed,
                         const std::vector<models::Vehicle>& vehicles)
    : db_(db), userID_(userID), ids_(std::move(listed.ids)), first_(std::move(listed.first)) {
  for (const models::Vehicle& v : vehicles) vehicles_.emplace(v.ID, v);
  attachVehicles(first_);
}

common::Status StopBatches::ForEach(
    const std::function<common::Status(pages::StopBatch)>& each) const {
  if (auto s = each(first_); !s) return s;
  for (std::size_t from = kDashboardBatch; from < ids_.size(); from += kDashboardBatch) {
    const std::size_t count = std::min(kDashboardBatch, ids_.size() - from);
    auto batch = db_.GetFuelStopsByIDs(userID_, std::span(ids_).subspan(from, count));
    if (!batch) return common::Fail(batch.error());
    attachVehicles(*batch);
    if (auto s = each(*batch); !s) return s;
  }
  return {};
}

void StopBatches::attachVehicles(std::vector<models::FuelStop>& stops) const {
  for (models::FuelStop& stop : stops) {
    if (auto it = vehicles_.find(stop.VehicleID); it != vehicles_.end()) stop.Vehicle = it->second;
  }
}

}  // namespace handlers
