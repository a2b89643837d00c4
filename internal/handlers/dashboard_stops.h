// The stops a dashboard lists, read without holding a long history whole: one
// pass for the ids, the figures and the first rows, then the other rows by
// id, a batch at a time, while the page is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/time.h"
#include "internal/database/database.h"
#include "internal/models/models.h"
#include "internal/views/pages/dashboard.h"

namespace handlers {

// A page of up to this many stops is read in one pass and made whole.
inline constexpr std::size_t kDashboardBatch = 1024;

// The stops that match the filters, in the page's order, summed up.
struct ListedStops {
  std::vector<models::Id> ids;          // 8 bytes a stop
  std::vector<models::FuelStop> first;  // the first batch, without vehicles
  pages::StopFigures figures;           // the cards' readings and distance
  database::StopTotalsTally totals;     // the statistics over the listed stops
  std::int64_t inPeriod = 0;            // the stops of the chosen period
};

// One pass over the user's stops; its error is the one of the query ("failed
// to get fuel stops: ...").
common::Result<ListedStops> listStops(database::DB& db, models::Id userID,
                                      const pages::DashboardFilters& filters,
                                      const common::Time& now);

// The table's rows with their vehicles: the first batch as listed (a page of
// one batch needs no more), the others read by id as the table asks for
// them. A stop deleted in between is left out.
class StopBatches {
 public:
  StopBatches(database::DB& db, models::Id userID, ListedStops& listed,
              const std::vector<models::Vehicle>& vehicles);

  const std::vector<models::FuelStop>& First() const { return first_; }
  bool OneBatch() const { return ids_.size() <= kDashboardBatch; }
  // Hands every batch to `each`, reading all but the first from the database.
  common::Status ForEach(const std::function<common::Status(pages::StopBatch)>& each) const;

 private:
  void attachVehicles(std::vector<models::FuelStop>& stops) const;

  database::DB& db_;
  models::Id userID_;
  std::vector<models::Id> ids_;
  std::map<models::Id, models::Vehicle> vehicles_;
  std::vector<models::FuelStop> first_;
};

}  // namespace handlers
