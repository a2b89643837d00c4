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
  auto read = db.ForEachStopSummary(userID, [&](const database::StopSummary& stop) {
    if (narrowed && !matchesFilters(stop, filters)) return;
    listed.ids.push_back(stop.ID);
    listed.figures.Add(stop.Liters, stop.TripLength);
    listed.totals.Add(stop);
    if (!firstDay || common::DayNumber(stop.Date) >= *firstDay) ++listed.inPeriod;
  });
  if (!read) return common::Fail(read.error());
  return listed;
}

StopBatches::StopBatches(database::DB& db, models::Id userID, std::vector<models::Id> ids,
                         const std::vector<models::Vehicle>& vehicles)
    : db_(db), userID_(userID), ids_(std::move(ids)) {
  for (const models::Vehicle& v : vehicles) vehicles_.emplace(v.ID, v);
}

common::Status StopBatches::Start() {
  auto first = read(0);
  if (!first) return common::Fail(first.error());
  first_ = std::move(*first);
  return {};
}

common::Status StopBatches::ForEach(
    const std::function<common::Status(pages::StopBatch)>& each) const {
  if (auto s = each(first_); !s) return s;
  for (std::size_t from = kDashboardBatch; from < ids_.size(); from += kDashboardBatch) {
    auto batch = read(from);
    if (!batch) return common::Fail(batch.error());
    if (auto s = each(*batch); !s) return s;
  }
  return {};
}

common::Result<std::vector<models::FuelStop>> StopBatches::read(std::size_t from) const {
  if (from >= ids_.size()) return std::vector<models::FuelStop>();
  const std::size_t count = std::min(kDashboardBatch, ids_.size() - from);
  auto stops = db_.GetFuelStopsByIDs(userID_, std::span(ids_).subspan(from, count));
  if (!stops) return stops;
  for (models::FuelStop& stop : *stops) {
    if (auto it = vehicles_.find(stop.VehicleID); it != vehicles_.end()) stop.Vehicle = it->second;
  }
  return stops;
}

}  // namespace handlers
