// Totals over one user's fuel stops, the last fill-up and the consumption.
#include <algorithm>
#include <cmath>

#include "internal/database/database.h"
#include "internal/database/queries.h"
#include "internal/database/records.h"
#include "internal/database/stop_totals.h"

namespace database {
namespace {

// TOTAL() sums in floating point: SUM() fails once whole numbers overflow.
constexpr const char* kAggregate =
    "SELECT COUNT(*) as total_stops, TOTAL(liters) as total_liters, "
    "TOTAL(total_price) as total_spent, COALESCE(AVG(price_per_l), 0) as "
    "average_price, TOTAL(trip_length) as total_trip_km, COALESCE(MIN(odometer), 0) "
    "as min_odometer, COALESCE(MAX(odometer), 0) as max_odometer FROM `fuel_stops` WHERE "
    "user_id = ?";

// max - min for max > min, without the overflow of signed subtraction.
double OdometerSpan(std::int64_t min, std::int64_t max) {
  // Unsigned arithmetic wraps to the true distance even across zero: for min -3 and max 5 the
  // result is 8.
  return static_cast<double>(static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min));
}

}  // namespace

double StopTotals::Consumption() const {
  if (TotalStops <= 1) return 0;
  double distance = 0;
  // Recorded trip lengths take precedence over the odometer. With three stops, 90 litres and 1200
  // km of trips the result is 7.5; without trips, readings from 10000 to 11500 give 1500 km and
  // 6.0.
  if (TotalTripKm > 0) {
    distance = TotalTripKm;
  } else if (MaxOdometer > MinOdometer) {
    distance = OdometerSpan(MinOdometer, MaxOdometer);
  }
  if (!(distance > 0)) return 0;
  const double consumption = TotalLiters / distance * 100;
  return std::isfinite(consumption) ? consumption : 0;
}

common::Result<StopTotals> QueryStopTotals(Session& s, models::Id userID) {
  StopTotals t;
  // An aggregate without GROUP BY yields one row even for a user without stops. TOTAL gives 0
  // there and COALESCE replaces the NULL of AVG, MIN and MAX, so the callback reads plain zeros.
  auto read = s.Query(kAggregate, {userID}, [&](const Row& r) {
    t = StopTotals{r.Int("total_stops"),     r.Float("total_liters"),  r.Float("total_spent"),
                   r.Float("average_price"), r.Float("total_trip_km"), r.Int("min_odometer"),
                   r.Int("max_odometer")};
  });
  if (!read) return common::Fail(read.error());
  return t;
}

void StopTotalsTally::Add(double liters, double totalPrice, double pricePerL, double tripLength,
                          std::int64_t odometer) {
  StopTotals& t = totals_;
  if (t.TotalStops == 0) t.MinOdometer = t.MaxOdometer = odometer;
  ++t.TotalStops;
  t.TotalLiters += liters;
  t.TotalSpent += totalPrice;
  prices_ += pricePerL;
  t.TotalTripKm += tripLength;
  t.MinOdometer = std::min(t.MinOdometer, odometer);
  t.MaxOdometer = std::max(t.MaxOdometer, odometer);
}

models::FuelStopStats StopTotalsTally::Stats() const {
  StopTotals t = totals_;
  if (t.TotalStops > 0) t.AveragePrice = prices_ / static_cast<double>(t.TotalStops);
  // A sum past the largest double reads as 0, as the aggregate's does.
  for (double* sum : {&t.TotalLiters, &t.TotalSpent, &t.AveragePrice, &t.TotalTripKm}) {
    if (!std::isfinite(*sum)) *sum = 0;
  }
  models::FuelStopStats stats;
  t.CopyTo(stats);
  return stats;
}

models::FuelStopStats StatsOfStops(const std::vector<models::FuelStop>& stops) {
  StopTotalsTally tally;
  for (const models::FuelStop& stop : stops) tally.Add(stop);
  models::FuelStopStats stats = tally.Stats();
  if (!stops.empty()) stats.LastFillup = stops.front();
  return stats;
}

common::Result<models::FuelStopStats> DB::GetFuelStopStats(models::Id userID) {
  constexpr std::string_view kPrefix = "failed to get fuel stop stats";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  auto totals = QueryStopTotals(*s, userID);
  if (!totals) return common::Wrap(kPrefix, totals.error());

  models::FuelStopStats stats;
  totals->CopyTo(stats);
  auto last = s->Query(
      SelectFrom(FuelStopsTable(), s->options()) + kLastFillupWhere, {userID},
      [&](const Row& r) { stats.LastFillup = ReadFuelStop(r); }, true);
  if (!last) return common::Wrap("failed to get last fillup", last.error());
  return stats;
}

}  // namespace database
