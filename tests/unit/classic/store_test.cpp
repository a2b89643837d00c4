/*
 * Checks that updating a fuel stop rewrites its editable columns, keeps its owner and creation
 * time, and is refused for a user who does not own it. The store under test works on a temporary
 * database file, and the results are read both through the store and with plain SQL on the same
 * file, so a value lost on writing cannot be hidden by the way the store reads.
 */
#include <gtest/gtest.h>

#include "classic/store.h"
#include "tests/unit/database/db_test_support.h"

namespace {

using database::testing::Cell;

struct ClassicStore : ::testing::Test {
  // The order of the members matters: path needs dir, and db needs path. Destruction runs
  // backwards, so db goes before dir.
  database::testing::TempDir dir;
  std::string path = dir.File("classic.db");
  std::unique_ptr<classic::DB> db = [this] {
    auto opened = classic::NewDB(database::testing::TestConfig(path));
    // ASSERT_* cannot be used in a function that returns a value, so a failed open is recorded
    // this way and db stays null.
    if (!opened) ADD_FAILURE() << opened.error().Message();
    return opened ? std::move(*opened) : nullptr;
  }();

  classic::Id AddUser(const std::string& name) {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    raw.exec("INSERT INTO users (username, email, password_hash) VALUES ('" + name + "', '" + name +
             "@example.com', 'x')");
    // The row ID is the one last inserted on this connection, so it must be read from raw.
    return static_cast<classic::Id>(raw.getLastInsertRowid());
  }
};

TEST_F(ClassicStore, UpdateWritesEveryColumnButOwnerAndCreationTime) {
  const classic::Id ann = AddUser("ann");
  const classic::Id bob = AddUser("bob");
  classic::FuelStop s;
  s.UserID = ann;
  s.Date = common::FromCivil(2024, 3, 1);
  s.StationName = "Shell";
  s.Currency = "EUR";
  ASSERT_TRUE(db->CreateFuelStop(s));
  const std::string createdAt = Cell(path, "SELECT created_at FROM fuel_stops");

  classic::FuelStop changed = s;
  changed.Date = common::FromCivil(2024, 4, 2);
  changed.StationName = "Aral";
  changed.Location = "Hamburg";
  changed.FuelType = "LPG";
  changed.Liters = 12.5;
  changed.PricePerL = 1.25;
  // 12.5 * 1.25 is exactly 15.625 in binary floating point, so the text comparison below meets no
  // rounding.
  changed.TotalPrice = 15.625;
  changed.Currency = "CHF";
  changed.Odometer = 4321;
  changed.TripLength = 210.5;
  changed.Notes = "edited";
  // A creation time unlike the stored one, to show that the update ignores it.
  changed.CreatedAt = common::FromCivil(2001, 2, 3);
  ASSERT_TRUE(db->UpdateFuelStop(changed));
  EXPECT_EQ(Cell(path,
                 "SELECT station_name || '|' || location || '|' || fuel_type || '|' || liters || "
                 "'|' || price_per_l || '|' || total_price || '|' || currency || '|' || odometer "
                 "|| '|' || trip_length || '|' || notes || '|' || user_id FROM fuel_stops"),
            "Aral|Hamburg|LPG|12.5|1.25|15.625|CHF|4321|210.5|edited|" + std::to_string(ann));
  EXPECT_EQ(Cell(path, "SELECT created_at FROM fuel_stops"), createdAt);
  auto read = db->GetFuelStopByID(s.ID, ann);
  // The first test is for a failed query, the second for a stop that was not found.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->Date, changed.Date);
  EXPECT_EQ((*read)->CreatedAt, s.CreatedAt);

  classic::FuelStop forged = changed;
  // The ID is still that of ann's stop; only the user differs, so the update has to match on both.
  forged.UserID = bob;
  forged.StationName = "Hijacked";
  auto refused = db->UpdateFuelStop(forged);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "fuel stop not found or access denied");
  EXPECT_EQ(Cell(path, "SELECT station_name FROM fuel_stops"), "Aral");
}

}  // namespace
