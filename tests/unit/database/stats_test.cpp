/*
 * Checks the fuel stop figures of a user: totals, average price, consumption and the last fill-up.
 * A test stores stops through the shared fixture, asks the database for the figures with
 * GetFuelStopStats and compares them with values worked out by hand. The consumption cases also
 * load the stops back and run StatsOfStops over them, so the query and the in-memory calculation
 * are held to the same rule. Further cases store extreme numbers, and the last test reads a
 * database that has no tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

// Filled by position in the case tables, so the field order matters: {2, 20, 1.5, 30, 600, 0} is
// day 2, 20 litres at 1.5 for 30 in total, odometer 600 and no trip length.
struct StopData {
  int day;
  double liters, price, total;
  std::int64_t odometer;
  double trip;
};

class Stats : public Fixture {
 protected:
  // A new user with one vehicle and these stops; the user's id.
  models::Id AddUserWithStops(const char* name, const std::vector<StopData>& stops) {
    // A fresh user per call keeps the cases of one loop apart in the shared database. The case
    // names serve as user names and must differ, because users.username is unique.
    const models::Id user = AddUser(name);
    const models::Id vehicle = AddVehicle(user, "Car");
    for (const StopData& d : stops) {
      models::FuelStop s = Stop(user, vehicle, d.day);
      s.Liters = d.liters;
      s.PricePerL = d.price;
      s.TotalPrice = d.total;
      s.Odometer = d.odometer;
      s.TripLength = d.trip;
      AddStop(s);
    }
    return user;
  }
};

// A user without stops is a success with zero figures and an empty LastFillup, not an error.
TEST_F(Stats, NoStopsGivesZeros) {
  auto s = db->GetFuelStopStats(AddUser("ann"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->TotalStops, 0);
  EXPECT_EQ(s->TotalLiters, 0);
  EXPECT_EQ(s->TotalSpent, 0);
  EXPECT_EQ(s->AveragePrice, 0);
  EXPECT_EQ(s->AverageConsumption, 0);
  EXPECT_FALSE(s->LastFillup);
}

// The expected consumption is in litres per 100 km.
struct StatsCase {
  const char* name;
  std::vector<StopData> stops;
  double consumption;
};

// Consumption is the summed litres over the distance, times 100. The odometer span 600 - 100 = 500
// km with 40 l gives 8; a first reading of 0 makes the span 600 km, so 60 l give 10; trip lengths
// of 200 + 300 km with 50 l give 10. Without a distance the result is 0, not a division by zero.
TEST_F(Stats, ConsumptionRule) {
  const StatsCase cases[] = {
      {"one stop", {{1, 40, 1.5, 60, 100, 0}}, 0},
      // 40 l over 500 km would give 8: consumption needs a second stop
      {"one stop with a trip length", {{1, 40, 1.5, 60, 100, 500}}, 0},
      {"odometer span", {{1, 20, 1.5, 30, 100, 0}, {2, 20, 1.5, 30, 600, 0}}, 8},
      {"missing reading counts as 0", {{1, 30, 1.5, 45, 0, 0}, {2, 30, 1.5, 45, 600, 0}}, 10},
      // the odometer span of 1000 km would give 5
      {"trip lengths win", {{1, 20, 1.5, 30, 100, 200}, {2, 30, 1.5, 45, 1100, 300}}, 10},
      {"no distance", {{1, 20, 1.5, 30, 0, 0}, {2, 20, 1.5, 30, 0, 0}}, 0},
  };
  for (const StatsCase& c : cases) {
    const models::Id user = AddUserWithStops(c.name, c.stops);
    auto stats = db->GetFuelStopStats(user);
    ASSERT_TRUE(stats) << c.name;
    EXPECT_EQ(stats->TotalStops, static_cast<std::int64_t>(c.stops.size())) << c.name;
    EXPECT_DOUBLE_EQ(stats->AverageConsumption, c.consumption) << c.name;
    // The same figures over the loaded stops.
    auto loaded = db->GetFuelStops(user);
    ASSERT_TRUE(loaded) << c.name;
    // StatsOfStops must agree with the query figure by figure, so a change to the rule has to be
    // made in both places.
    const models::FuelStopStats same = StatsOfStops(*loaded);
    EXPECT_EQ(same.TotalStops, stats->TotalStops) << c.name;
    EXPECT_DOUBLE_EQ(same.TotalLiters, stats->TotalLiters) << c.name;
    EXPECT_DOUBLE_EQ(same.TotalSpent, stats->TotalSpent) << c.name;
    EXPECT_DOUBLE_EQ(same.AveragePrice, stats->AveragePrice) << c.name;
    EXPECT_DOUBLE_EQ(same.AverageConsumption, c.consumption) << c.name;
  }
  const models::FuelStopStats none = StatsOfStops({});
  EXPECT_EQ(none.TotalStops, 0);
  EXPECT_EQ(none.AverageConsumption, 0);
  EXPECT_FALSE(none.LastFillup);
}

// Rows stored before the bounds (or written by hand) never make the figures
// fail or come out non-finite: sums are floating, spans cannot overflow, and
// what is not finite counts as not recorded.
TEST_F(Stats, StoredExtremesGiveFiniteFiguresNotFailures) {
  // 9e18 fits a signed 64-bit integer but twice that does not, and 1.7e308 doubled passes the
  // largest double. The span from kMin to kMax is 2^64 - 1, more than a signed subtraction can
  // hold. In the short trip case 80 / 2e-307 is already beyond a double, so the consumption is
  // expected as 0.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* name;
    std::vector<StopData> stops;
    double liters, spent, consumption;
  } cases[] = {
      // Whole totals are stored as integers, whose SUM() overflows.
      {"whole totals past 64 bits",
       {{1, 40, 1.5, 9e18, 0, 0}, {2, 40, 1.5, 9e18, 0, 0}},
       80,
       1.8e19,
       0},
      {"litres past the largest double",
       {{1, 1.7e308, 1.5, 60, 0, 100}, {2, 1.7e308, 1.5, 60, 0, 100}},
       0,
       120,
       0},
      {"odometer span past 64 bits",
       {{1, 20, 1.5, 30, kMin, 0}, {2, 20, 1.5, 30, kMax, 0}},
       40,
       60,
       40 / 18446744073709551615.0 * 100},
      {"trip too short for its litres",
       {{1, 40, 1.5, 60, 0, 1e-307}, {2, 40, 1.5, 60, 0, 1e-307}},
       80,
       120,
       0},
      // A sum that is not finite is not recorded either.
      {"stored infinities", {{2, kInf, 1.5, kInf, 0, 0}, {1, 40, 1.5, 60, 0, 0}}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const models::Id user = AddUserWithStops(c.name, c.stops);
    auto stats = db->GetFuelStopStats(user);
    ASSERT_TRUE(stats) << c.name << ": " << stats.error().Message();
    EXPECT_DOUBLE_EQ(stats->TotalLiters, c.liters) << c.name;
    EXPECT_DOUBLE_EQ(stats->TotalSpent, c.spent) << c.name;
    EXPECT_DOUBLE_EQ(stats->AverageConsumption, c.consumption) << c.name;
    // In the last case the row with the infinities has the later day, so it is the last fill-up
    // itself, and its own fields must come back finite too.
    ASSERT_TRUE(stats->LastFillup) << c.name;
    EXPECT_TRUE(std::isfinite(stats->LastFillup->Liters)) << c.name;
    EXPECT_TRUE(std::isfinite(stats->LastFillup->TotalPrice)) << c.name;
  }
}

TEST_F(Stats, TotalsAndLastFillup) {
  const models::Id user = AddUser("ann");
  const models::Id vehicle = AddVehicle(user, "Car");
  models::FuelStop a = Stop(user, vehicle, 5);
  a.PricePerL = 1.0;
  a.TotalPrice = 10;
  a.Liters = 10;
  models::FuelStop b = Stop(user, vehicle, 9);
  b.PricePerL = 2.0;
  b.TotalPrice = 90;
  b.Liters = 45;
  b.Currency = "USD";  // summed whatever the currency
  // Copied before b is stored, so it becomes a row of its own with the same date.
  models::FuelStop c = b;
  c.StationName = "Later stored";
  // The later date is stored before the earlier one, so insertion order cannot pass for date
  // order.
  const models::Id first = AddStop(b);
  AddStop(a);
  AddStop(c);
  // Day 20 on the same vehicle would become the last fill-up if stops were picked by vehicle
  // instead of by user.
  AddStop(Stop(AddUser("bob"), vehicle, 20));  // another user's stop counts nowhere

  auto stats = db->GetFuelStopStats(user);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->TotalStops, 3);
  EXPECT_DOUBLE_EQ(stats->TotalLiters, 100);
  EXPECT_DOUBLE_EQ(stats->TotalSpent, 190);
  // The plain mean of the prices per litre, (1 + 2 + 2) / 3; weighting by litres would give 190 /
  // 100 = 1.9.
  EXPECT_DOUBLE_EQ(stats->AveragePrice, 5.0 / 3);
  ASSERT_TRUE(stats->LastFillup);
  EXPECT_EQ(stats->LastFillup->ID, first);  // same latest date: the smaller id
  // The vehicle of the last fill-up is not loaded, so its id stays 0.
  EXPECT_EQ(stats->LastFillup->Vehicle.ID, 0u);
}

TEST(StatsBare, ErrorPrefix) {
  TempDir dir;
  Config c = TestConfig(dir.File("bare.db"));
  // Without the migration the file has no tables, which makes the query fail and shows the prefix
  // put before SQLite's message.
  c.AutoMigrate = false;
  auto db = MustOpen(c);
  auto stats = db->GetFuelStopStats(1);
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().Message(), "failed to get fuel stop stats: no such table: fuel_stops");
}

}  // namespace
}  // namespace database::testing
