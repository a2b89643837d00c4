/*
 * Checks the fuel figures of the dashboard on small hand-made lists of stops: total distance,
 * average consumption, best reading and trend. Two helpers build the stops, and the tests compare
 * what the functions in pages return. A reading is liters per 100 km and counts only strictly
 * between 0 and 50; with nothing to count a figure is 0 and the trend reports insufficient data.
 */
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "internal/views/pages/dashboard_stats.h"

namespace {

using models::FuelStop;

// Sets liters and kilometers only; the other fields keep the model's defaults, so the results rest
// on these two.
FuelStop stop(double liters, double trip) {
  FuelStop s;
  s.Liters = liters;
  s.TripLength = trip;
  return s;
}

// A stop whose reading is exactly `reading` L/100km over 100 km.
FuelStop reading(double r) {
  return stop(r, 100);
}

TEST(TotalDistance, SumsOnlyPositiveTripLengths) {
  EXPECT_DOUBLE_EQ(
      pages::calculateTotalDistance({stop(1, 100), stop(1, 0), stop(1, -5), stop(1, 250.5)}),
      350.5);
  EXPECT_EQ(pages::calculateTotalDistance({}), 0);
}

// Trips stored before their bound may sum past the largest double: not recorded.
TEST(TotalDistance, NotFiniteIsZero) {
  // Twice 1.7e308 passes the largest double, about 1.8e308, so the sum is infinite and 0 is
  // expected.
  EXPECT_EQ(pages::calculateTotalDistance({stop(1, 1.7e308), stop(1, 1.7e308)}), 0);
  // The second stop uses 1e308 L per km, and the factor 100 takes that out of range too.
  EXPECT_EQ(pages::calculateAverageConsumption({stop(1e308, 1e-300), stop(1, 1e-308)}), 0);
  EXPECT_EQ(pages::getBestEfficiency({stop(1e308, 1e-300)}), 0);
}

TEST(AverageConsumption, CountsReadingsStrictlyBetweenZeroAndFifty) {
  // A trip of 0 gives no reading and 60 is above the limit, so 8 stands alone; counting 60 would
  // give 34.
  EXPECT_DOUBLE_EQ(pages::calculateAverageConsumption({reading(8), reading(60), stop(40, 0)}), 8);
  // 25 L over 50 km is exactly 50: not counted; 0 L is a reading of 0: not counted.
  EXPECT_EQ(pages::calculateAverageConsumption({stop(25, 50), stop(0, 100)}), 0);
  EXPECT_EQ(pages::calculateAverageConsumption({}), 0);
}

struct TrendCase {
  const char* name;
  std::vector<FuelStop> stops;
  std::string_view want;
};

TEST(EfficiencyTrend, Table) {
  // Stops run newest first. In the improving case the recent half averages 6.1 against 7.0 for the
  // older one, a change of -0.9; a change of exactly 0.5 either way is still stable.
  const std::vector<TrendCase> cases = {
      {"empty", {}, pages::kTrendInsufficientData},
      {"two valid stops", {reading(6), reading(7)}, pages::kTrendInsufficientData},
      {"three, newest without trip",
       {stop(40, 0), reading(6), reading(7)},
       pages::kTrendInsufficientData},
      {"three, newest alone is the recent half",
       {reading(5), reading(7), reading(7)},
       pages::kTrendImproving},
      {"improving",
       {reading(6.0), reading(6.2), reading(7.0), reading(7.0)},
       pages::kTrendImproving},
      {"worsening",
       {reading(7.0), reading(7.0), reading(6.0), reading(6.2)},
       pages::kTrendWorsening},
      {"diff exactly +0.5",
       {reading(6.5), reading(6.5), reading(6.0), reading(6.0)},
       pages::kTrendStable},
      {"diff exactly -0.5",
       {reading(6.0), reading(6.0), reading(6.5), reading(6.5)},
       pages::kTrendStable},
      {"older half only out of bounds",
       {reading(6), reading(55), stop(25, 50)},
       pages::kTrendInsufficientData},
      {"odd count: older half holds one more",
       {reading(6), reading(6), reading(7), reading(7), reading(7)},
       pages::kTrendImproving},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pages::calculateEfficiencyTrend(c.stops), c.want) << c.name;
  }
}

TEST(BestEfficiency, LowestCountedReading) {
  EXPECT_DOUBLE_EQ(pages::getBestEfficiency({reading(7.2), reading(6.4), reading(55)}), 6.4);
  EXPECT_EQ(pages::getBestEfficiency({stop(40, 0), stop(30, 0)}), 0);
  // The upper bound itself is excluded, so no reading is left.
  EXPECT_EQ(pages::getBestEfficiency({reading(50), reading(70)}), 0);
  EXPECT_EQ(pages::getBestEfficiency({}), 0);
}

}  // namespace
