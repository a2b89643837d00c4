// Pages of a user's stops, clearing a user's data, and the whole-file import.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/database/engine.h"
#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

using DataQueries = Fixture;

ImportBatch Batch(const std::vector<models::FuelStop>& stops) {
  ImportBatch batch;
  for (const models::FuelStop& s : stops) batch.Add(s);
  return batch;
}

// A stop as an import brings it: owner and vehicle ids are 0, and the vehicle is known only by its
// name and fuel type.
models::FuelStop Named(const std::string& vehicle, int day) {
  models::FuelStop s = Fixture::Stop(0, 0, day);
  s.Vehicle.Name = vehicle;
  s.Vehicle.FuelType = "Petrol";
  return s;
}

TEST_F(DataQueries, PagesWalkEveryStopNewestFirstAndOfOneDateById) {
  const models::Id ann = AddUser("ann");
  const models::Id golf = AddVehicle(ann, "Golf");
  for (int day : {3, 1, 3, 2, 3}) AddStop(Stop(ann, golf, day));
  // The 2 is the id bob gets as second user. Day 9 is the newest of all, so if this stop leaked
  // into ann's pages it would come first.
  AddStop(Stop(AddUser("bob"), AddVehicle(2, "Polo"), 9));  // another owner's
  // Days 3 (ids 1, 3, 5), 2 (id 4), 1 (id 2).
  std::vector<models::Id> got;
  // An empty cursor asks for the first page; later rounds pass on the one that the page before
  // returned.
  std::optional<StopCursor> after;
  // The count also bounds the loop, so a cursor that never runs out fails the test instead of
  // hanging it.
  int pages = 0;
  do {
    // With two stops a page the ids come as {1, 3}, {5, 4}, {2}. The first page ends inside day 3,
    // so a cursor holding just the date would skip or repeat stops there.
    auto page = db->GetFuelStopsPage(ann, after, 2);
    ASSERT_TRUE(page) << page.error().Message();
    for (const models::FuelStop& s : page->stops) got.push_back(s.ID);
    after = page->next;
    ++pages;
  } while (after && pages < 10);
  EXPECT_EQ(got, (std::vector<models::Id>{1, 3, 5, 4, 2}));
  EXPECT_EQ(pages, 3);
  auto empty = db->GetFuelStopsPage(AddUser("cy"), std::nullopt, 2);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->stops.empty());
  EXPECT_FALSE(empty->next);
}

TEST_F(DataQueries, ClearingRemovesOnlyTheUsersStopsAndVehicles) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  AddStop(Stop(ann, AddVehicle(ann, "Golf")));
  AddStop(Stop(bob, AddVehicle(bob, "Polo")));
  ASSERT_TRUE(db->ClearUserData(ann));
  // The SQL names the users by number: ann was added first and is 1, bob is 2. The account row
  // itself must outlive the clearing.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops WHERE user_id = 1"), 0);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles WHERE user_id = 1"), 0);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM users WHERE id = 1"), 1);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops WHERE user_id = 2"), 1);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles WHERE user_id = 2"), 1);
}

TEST(ImportBatch, GivesEveryStopBackAsItWasAdded) {
  std::vector<models::FuelStop> stops;
  // Empty, plain, multi-byte and quoted multi-line texts, since a batch must keep the bounds of
  // each string whatever its bytes are.
  for (const char* text : {"", "Aral", "Zürich, Bahnhofstraße 1", "\"quoted\"\r\nlines"}) {
    models::FuelStop s = Named(text, 1 + static_cast<int>(stops.size()));
    s.StationName = s.Location = s.Notes = text;
    // Sets the location apart from the station name and notes, so a mix-up with either shows.
    s.Location += "!";
    s.FuelType = "Diesel";
    s.Currency = "EUR";
    // Liters and odometer grow with each stop (40.25, 41.25 and so on), so values taken from a
    // neighbouring stop would not match.
    s.Liters = 40.25 + static_cast<double>(stops.size());
    s.PricePerL = 1.659;
    s.TotalPrice = 66.77;
    s.TripLength = 612.5;
    s.Odometer = 100000 + static_cast<std::int64_t>(stops.size());
    stops.push_back(s);
  }
  // One note far longer than the other texts, placed last, after shorter ones have been added.
  stops.back().Notes = std::string(5000, 'n');
  const ImportBatch batch = Batch(stops);
  ASSERT_EQ(batch.Size(), stops.size());
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const models::FuelStop got = batch.At(i);
    const models::FuelStop& want = stops[i];
    EXPECT_EQ(got.Date, want.Date);
    EXPECT_EQ(std::tie(got.StationName, got.Location, got.FuelType, got.Currency, got.Notes),
              std::tie(want.StationName, want.Location, want.FuelType, want.Currency, want.Notes));
    EXPECT_EQ(std::tie(got.Vehicle.Name, got.Vehicle.FuelType),
              std::tie(want.Vehicle.Name, want.Vehicle.FuelType));
    EXPECT_EQ(
        std::tie(got.Liters, got.PricePerL, got.TotalPrice, got.TripLength, got.Odometer),
        std::tie(want.Liters, want.PricePerL, want.TotalPrice, want.TripLength, want.Odometer));
  }
}

TEST_F(DataQueries, ImportMatchesOwnVehiclesByNameAndCreatesTheRest) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  const models::Id golf = AddVehicle(ann, "Golf");
  AddVehicle(bob, "Polo");  // another user's name does not match
  // Golf exists already, while Polo comes twice and must be created once, which leaves ann with
  // two vehicles and three stops.
  auto stored =
      db->ImportFuelStops(ann, Batch({Named("Golf", 1), Named("Polo", 2), Named("Polo", 3)}));
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(*stored, 3u);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops WHERE user_id = 1 AND vehicle_id = " +
                            std::to_string(golf)),
            1);
  // The new vehicle takes its fuel type from the imported stop and starts out active.
  EXPECT_EQ(Cell(path,
                 "SELECT name || '|' || fuel_type || '|' || is_active FROM vehicles "
                 "WHERE user_id = 1 AND name = 'Polo'"),
            "Polo|Petrol|1");
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles WHERE user_id = 1"), 2);
  // The join counts a stop only if its vehicle is ann's too, so a Polo stop tied to bob's vehicle
  // would bring the number below 3.
  EXPECT_EQ(Count(path,
                  "SELECT count(*) FROM fuel_stops f JOIN vehicles v ON v.id = f.vehicle_id "
                  "WHERE f.user_id = 1 AND v.user_id = 1"),
            3);
}

TEST_F(DataQueries, ImportFailingMidwayOrOwnerlessStoresNothing) {
  const models::Id ann = AddUser("ann");
  {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open. The two
    // stops and the vehicles stored before it vanish only if the import itself rolls back.
    raw.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON fuel_stops WHEN NEW.station_name = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused row'); END");
  }
  models::FuelStop refused = Named("A", 3);
  refused.StationName = "refused";
  auto failed = db->ImportFuelStops(ann, Batch({Named("Golf", 1), Named("Polo", 2), refused}));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find("refused row"), std::string::npos)
      << failed.error().Message();
  // No user has the id 99. Root() is compared, so text wrapped around the cause does not matter.
  auto ownerless = db->ImportFuelStops(99, Batch({Named("Golf", 1)}));
  ASSERT_FALSE(ownerless);
  EXPECT_EQ(ownerless.error().Root().Text(), kOwnerGone);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops"), 0);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles"), 0);
  // The connection spills its cache again after an import.
  auto lease = db->engine().pool().Acquire();
  ASSERT_TRUE(lease);
  // This setting belongs to a connection and reads 0 when spilling is off. Left at 0, it would
  // stay with the pooled connection for whoever acquires it next.
  EXPECT_NE((*lease)->db->execAndGet("PRAGMA cache_spill").getInt(), 0);
}

}  // namespace
}  // namespace database::testing
