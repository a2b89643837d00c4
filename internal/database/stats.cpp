// Totals over one user's fuel stops, the last fill-up and the consumption.
#include "internal/database/database.h"
#include "internal/database/queries.h"
#include "internal/database/records.h"

namespace database {
namespace {

struct FuelStopStatsRow {
  std::int64_t TotalStops = 0;
  double TotalLiters = 0;
  double TotalSpent = 0;
  double AveragePrice = 0;
  double TotalTripKm = 0;
  std::int64_t MinOdometer = 0;
  std::int64_t MaxOdometer = 0;
};

constexpr const char* kAggregate =
    "SELECT COUNT(*) as total_stops, COALESCE(SUM(liters), 0) as total_liters, "
    "COALESCE(SUM(total_price), 0) as total_spent, COALESCE(AVG(price_per_l), 0) as "
    "average_price, COALESCE(SUM(trip_length), 0) as total_trip_km, COALESCE(MIN(odometer), 0) "
    "as min_odometer, COALESCE(MAX(odometer), 0) as max_odometer FROM `fuel_stops` WHERE "
    "user_id = ?";

FuelStopStatsRow ReadStatsRow(const Row& r) {
  return FuelStopStatsRow{r.Int("total_stops"),     r.Float("total_liters"),
                          r.Float("total_spent"),   r.Float("average_price"),
                          r.Float("total_trip_km"), r.Int("min_odometer"),
                          r.Int("max_odometer")};
}

// Litres per 100 km over the trip lengths, else the odometer span; 0 without
// a distance or with fewer than two stops.
double Consumption(const FuelStopStatsRow& row) {
  if (row.TotalStops <= 1) return 0;
  double distance = 0;
  if (row.TotalTripKm > 0) {
    distance = row.TotalTripKm;
  } else if (row.MaxOdometer > row.MinOdometer) {
    distance = static_cast<double>(row.MaxOdometer - row.MinOdometer);
  }
  return distance > 0 ? row.TotalLiters / distance * 100 : 0;
}

}  // namespace

common::Result<models::FuelStopStats> DB::GetFuelStopStats(models::Id userID) {
  constexpr std::string_view kPrefix = "failed to get fuel stop stats";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  FuelStopStatsRow row;
  auto read = s->Query(kAggregate, {userID}, [&](const Row& r) { row = ReadStatsRow(r); });
  if (!read) return common::Wrap(kPrefix, read.error());

  models::FuelStopStats stats;
  stats.TotalStops = row.TotalStops;
  stats.TotalLiters = row.TotalLiters;
  stats.TotalSpent = row.TotalSpent;
  stats.AveragePrice = row.AveragePrice;

  auto last = s->Query(
      SelectFrom(FuelStopsTable(), s->options()) + kLastFillupWhere,
      {userID}, [&](const Row& r) { stats.LastFillup = ReadFuelStop(r); }, true);
  if (!last) return common::Wrap("failed to get last fillup", last.error());

  stats.AverageConsumption = Consumption(row);
  return stats;
}

}  // namespace database
