// The totals over one user's fuel stops that both programs' statistics are
// made of, and the consumption over them.
#pragma once

#include <cstdint>

#include "internal/common/error.h"
#include "internal/models/models.h"

namespace database {

class Session;

struct StopTotals {
  std::int64_t TotalStops = 0;
  double TotalLiters = 0;
  double TotalSpent = 0;
  double AveragePrice = 0;
  double TotalTripKm = 0;
  std::int64_t MinOdometer = 0;
  std::int64_t MaxOdometer = 0;

  // Litres per 100 km over the trip lengths, else the odometer span; 0
  // without a distance, with fewer than two stops, or when it would not be
  // finite (a distance too small for its litres).
  double Consumption() const;

  // Copies the totals and the consumption into either program's statistics.
  template <typename Stats>
  void CopyTo(Stats& stats) const {
    stats.TotalStops = TotalStops;
    stats.TotalLiters = TotalLiters;
    stats.TotalSpent = TotalSpent;
    stats.AveragePrice = AveragePrice;
    stats.AverageConsumption = Consumption();
  }
};

// The one aggregate query; its error comes back unwrapped. Floating sums,
// so no number of stops makes it fail.
common::Result<StopTotals> QueryStopTotals(Session& s, models::Id userID);

}  // namespace database
