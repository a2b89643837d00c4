/*
 * Races six threads that each add a stop against one that deletes their vehicle. Twelve rounds run
 * on one database, each with a new vehicle. After the threads are joined, the test checks the
 * refusals and looks for orphaned stops.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

using Concurrency = Fixture;

// Stops added while their vehicle is being deleted never end up pointing at
// a vehicle that is gone.
TEST_F(Concurrency, AddingStopsAndDeletingTheVehicleAtOnce) {
  const models::Id user = AddUser("ann");
  int deletions = 0;
  for (int round = 0; round < 12; ++round) {
    const models::Id vehicle = AddVehicle(user, "Car");
    std::atomic<bool> go{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        models::FuelStop s = Stop(user, vehicle, 1 + t);
        if (t % 2 == 0) {
          auto r = db->CreateFuelStopWithValidation(s);
          // Losing to the deletion is a normal outcome; another error counts as unexpected.
          if (!r &&
              r.error().Message() != "validation failed: vehicle does not exist or access denied") {
            ++unexpected;
          }
        } else {
          auto r = db->CreateFuelStopChecked(s);
          if (!r && r.error().kind != CheckedStoreError::Kind::VehicleRefused) ++unexpected;
        }
      });
    }
    bool deleted = false;
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      // A plain bool is enough: one thread writes it, and it is read only after the join.
      deleted = static_cast<bool>(db->DeleteVehicle(vehicle, user));
    });
    // Releases the waiting threads together, so that the calls overlap.
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    deletions += deleted;
    EXPECT_EQ(Count(path,
                    "SELECT count(*) FROM fuel_stops WHERE vehicle_id NOT IN (SELECT id FROM "
                    "vehicles)"),
              0);
  }
  // Recorded but not asserted, since the outcome depends on timing.
  RecordProperty("deletions", deletions);
}

}  // namespace
}  // namespace database::testing
