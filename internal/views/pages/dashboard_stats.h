// Figures the dashboard works out from the user's fuel stops, given newest
// first. A reading is Liters / TripLength * 100 of a stop with a positive trip
// length; only readings strictly between 0 and 50 L/100km count, so one
// mistyped trip cannot skew the cards.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "internal/models/models.h"

namespace pages {

// Trend keys returned by calculateEfficiencyTrend.
inline constexpr std::string_view kTrendImproving = "improving";
inline constexpr std::string_view kTrendWorsening = "worsening";
inline constexpr std::string_view kTrendStable = "stable";
inline constexpr std::string_view kTrendInsufficientData = "insufficient_data";

// The figures of this file over a list met one stop at a time, newest first,
// so a long history need not be held: one reading (8 bytes) is kept a stop.
class StopFigures {
 public:
  StopFigures() = default;
  explicit StopFigures(const std::vector<models::FuelStop>& stops);

  void Add(double liters, double tripLength);
  std::size_t Count() const { return readings_.size(); }

  double TotalDistance() const;
  double AverageConsumption() const;
  std::string_view EfficiencyTrend() const;
  double BestEfficiency() const;

 private:
  std::vector<double> readings_;  // each stop's counted reading, 0 when it does not count
  double distance_ = 0;
};

// Sum of the positive trip lengths, in km; 0 when it is not finite.
double calculateTotalDistance(const std::vector<models::FuelStop>& stops);

// Mean of the counted readings, 0 when none counts.
double calculateAverageConsumption(const std::vector<models::FuelStop>& stops);

// Compares the newer half of the list (count / 2 stops) with the older rest:
// "improving" when the newer mean is more than 0.5 L/100km lower, "worsening"
// when more than 0.5 higher, else "stable"; "insufficient_data" with fewer than
// three stops or a half without a counted reading.
std::string_view calculateEfficiencyTrend(const std::vector<models::FuelStop>& stops);

// The lowest counted reading, 0 when none counts.
double getBestEfficiency(const std::vector<models::FuelStop>& stops);

}  // namespace pages
