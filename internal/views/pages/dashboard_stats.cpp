/*
 * Turns the fuel-stop list into the dashboard's distance, consumption, trend and best figures. The
 * three consumption functions share one filter, countedReading, which returns 0 for a stop to be
 * skipped, so averages, trend and best value agree on which stops count. Nothing is kept between
 * calls.
 */
#include "internal/views/pages/dashboard_stats.h"

#include <cmath>
#include <cstddef>
#include <span>

namespace pages {
namespace {

constexpr double kReadingLimit = 50;
constexpr double kTrendMargin = 0.5;

// The stop's reading when it counts, else 0 (a counted reading is never 0).
double countedReading(const models::FuelStop& stop) {
  // The negated test also turns away a NaN trip length, which `<= 0` would let through.
  if (!(stop.TripLength > 0)) return 0;
  const double reading = stop.Liters / stop.TripLength * 100;
  return reading > 0 && reading < kReadingLimit ? reading : 0;
}

double averageOf(std::span<const models::FuelStop> stops) {
  double sum = 0;
  std::size_t counted = 0;
  for (const auto& stop : stops) {
    const double reading = countedReading(stop);
    if (reading == 0) continue;
    sum += reading;
    ++counted;
  }
  // Each stop weighs the same: 40 L over 500 km (8) and 10 L over 100 km (10) average to 9, not
  // the 8.33 of total litres over total distance.
  return counted == 0 ? 0 : sum / static_cast<double>(counted);
}

}  // namespace

double calculateTotalDistance(const std::vector<models::FuelStop>& stops) {
  double total = 0;
  for (const auto& stop : stops) {
    if (stop.TripLength > 0) total += stop.TripLength;
  }
  // Trip lengths stored before their bound can sum past the largest double.
  return std::isfinite(total) ? total : 0;
}

double calculateAverageConsumption(const std::vector<models::FuelStop>& stops) {
  return averageOf(stops);
}

std::string_view calculateEfficiencyTrend(const std::vector<models::FuelStop>& stops) {
  if (stops.size() < 3) return kTrendInsufficientData;
  const std::span<const models::FuelStop> all(stops);
  // Rounds down, so five stops split into two newer and three older.
  const std::size_t recentCount = stops.size() / 2;
  const double recentAvg = averageOf(all.first(recentCount));
  const double olderAvg = averageOf(all.subspan(recentCount));
  if (recentAvg == 0 || olderAvg == 0) return kTrendInsufficientData;
  const double diff = recentAvg - olderAvg;
  if (diff < -kTrendMargin) return kTrendImproving;
  if (diff > kTrendMargin) return kTrendWorsening;
  return kTrendStable;
}

double getBestEfficiency(const std::vector<models::FuelStop>& stops) {
  // Has to stay above kReadingLimit, or a counted reading could be taken for "none".
  constexpr double kNone = 999;
  double best = kNone;
  for (const auto& stop : stops) {
    const double reading = countedReading(stop);
    if (reading != 0 && reading < best) best = reading;
  }
  return best == kNone ? 0 : best;
}

}  // namespace pages
