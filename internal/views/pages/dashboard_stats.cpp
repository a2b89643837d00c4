/*
 * Reduces each fuel stop to one number on arrival and works the dashboard figures out from those
 * numbers on request. Add runs the litres and trip length through countedReading and stores the
 * result, while the distance is kept as a running sum beside the list. The averages, the trend and
 * the best figure read the stored list and skip its zeros. The free functions build a temporary
 * StopFigures and ask it for one figure. Order matters just to the trend, which takes the front of
 * the list as the newer stops.
 */
#include "internal/views/pages/dashboard_stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace pages {
namespace {

constexpr double kReadingLimit = 50;
constexpr double kTrendMargin = 0.5;

// The stop's reading when it counts, else 0 (a counted reading is never 0).
double countedReading(double liters, double tripLength) {
  // The negated test also turns away a NaN trip length, which `tripLength <= 0` would let through.
  if (!(tripLength > 0)) return 0;
  const double reading = liters / tripLength * 100;
  // 40 L over 500 km gives 8 and counts; 40 L over 60 km gives about 66.7 and becomes 0. NaN and
  // infinity fail the comparisons too.
  return reading > 0 && reading < kReadingLimit ? reading : 0;
}

double averageOf(std::span<const double> readings) {
  double sum = 0;
  std::size_t counted = 0;
  for (const double reading : readings) {
    // A 0 marks a stop that does not count, so it stays out of the divisor as well: {8, 0, 6}
    // averages 7.
    if (reading == 0) continue;
    sum += reading;
    ++counted;
  }
  return counted == 0 ? 0 : sum / static_cast<double>(counted);
}

}  // namespace

StopFigures::StopFigures(const std::vector<models::FuelStop>& stops) {
  readings_.reserve(stops.size());
  for (const auto& stop : stops) Add(stop.Liters, stop.TripLength);
}

void StopFigures::Add(double liters, double tripLength) {
  readings_.push_back(countedReading(liters, tripLength));
  // A trip adds to the distance even when its reading was turned away.
  if (tripLength > 0) distance_ += tripLength;
}

double StopFigures::TotalDistance() const {
  // Trip lengths stored before their bound can sum past the largest double.
  return std::isfinite(distance_) ? distance_ : 0;
}

double StopFigures::AverageConsumption() const {
  return averageOf(readings_);
}

std::string_view StopFigures::EfficiencyTrend() const {
  if (readings_.size() < 3) return kTrendInsufficientData;
  const std::span<const double> all(readings_);
  // Rounds down, so of 5 stops the first 2 are the newer half and the other 3 the older.
  const std::size_t recentCount = readings_.size() / 2;
  const double recentAvg = averageOf(all.first(recentCount));
  const double olderAvg = averageOf(all.subspan(recentCount));
  // Counted readings are above 0, so a mean of 0 means that the half had none.
  if (recentAvg == 0 || olderAvg == 0) return kTrendInsufficientData;
  const double diff = recentAvg - olderAvg;
  // Lower consumption is better: 6.0 after 7.0 gives -1.0, an improvement. A difference of exactly
  // 0.5 either way is still stable.
  if (diff < -kTrendMargin) return kTrendImproving;
  if (diff > kTrendMargin) return kTrendWorsening;
  return kTrendStable;
}

double StopFigures::BestEfficiency() const {
  // Lies above kReadingLimit, so no counted reading can equal it.
  constexpr double kNone = 999;
  double best = kNone;
  for (const double reading : readings_) {
    if (reading != 0 && reading < best) best = reading;
  }
  return best == kNone ? 0 : best;
}

double calculateTotalDistance(const std::vector<models::FuelStop>& stops) {
  return StopFigures(stops).TotalDistance();
}

double calculateAverageConsumption(const std::vector<models::FuelStop>& stops) {
  return StopFigures(stops).AverageConsumption();
}

std::string_view calculateEfficiencyTrend(const std::vector<models::FuelStop>& stops) {
  return StopFigures(stops).EfficiencyTrend();
}

double getBestEfficiency(const std::vector<models::FuelStop>& stops) {
  return StopFigures(stops).BestEfficiency();
}

}  // namespace pages
