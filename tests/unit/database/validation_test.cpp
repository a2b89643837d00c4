/*
 * Checks the rules a fuel stop must meet before it is stored, and the order in which they are
 * applied. Each case starts from a valid stop, breaks it and expects the text of the first broken
 * rule, both from validation alone and, with a prefix, from creation. Validation may also change
 * the stop, as the currency test shows. The last test makes the user and vehicle lookups
 * themselves fail.
 */
#include <gtest/gtest.h>

#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

using Validation = Fixture;

TEST_F(Validation, RulesInOrder) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  const models::Id golf = AddVehicle(ann, "Golf");
  const models::Id bobs = AddVehicle(bob, "Polo");
  // Cases that break two rules fix the order: the text expected is that of the earlier rule. For
  // example, user 999 with an empty station name reports the user, so the user lookup runs before
  // the field checks. The vehicle comes last, after prices and trip length.
  struct Case {
    std::function<void(models::FuelStop&)> change;
    const char* text;
  } cases[] = {
      {[](auto& s) {
         s.UserID = 0;
         s.Date = common::Time{};
       },
       "user ID is required"},
      {[](auto& s) {
         s.UserID = 999;
         s.StationName = "";
       },
       "user does not exist"},
      {[](auto& s) {
         s.Date = common::Time{};
         s.Liters = -1;
       },
       "date is required"},
      {[](auto& s) { s.StationName = ""; }, "station name is required"},
      {[](auto& s) { s.Location = ""; }, "location is required"},
      {[](auto& s) { s.FuelType = ""; }, "fuel type is required"},
      {[](auto& s) { s.Liters = 0; }, "liters must be greater than 0"},
      {[](auto& s) { s.PricePerL = -0.5; }, "price per liter must be greater than 0"},
      {[](auto& s) {
         s.TotalPrice = 0;
         s.VehicleID = 0;
       },
       "total price must be greater than 0"},
      {[](auto& s) {
         s.TripLength = -1;
         s.VehicleID = 0;
       },
       "trip length cannot be negative"},
      {[](auto& s) { s.VehicleID = 0; }, "vehicle is required"},
      {[&](auto& s) { s.VehicleID = bobs; }, "vehicle does not exist or access denied"},
      {[](auto& s) { s.VehicleID = 4242; }, "vehicle does not exist or access denied"},
  };
  for (const Case& c : cases) {
    // A fresh stop per case keeps one change from leaking into the next.
    models::FuelStop s = Stop(ann, golf);
    c.change(s);
    auto result = db->ValidateFuelStop(s);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().Message(), c.text);
    auto created = db->CreateFuelStopWithValidation(s);
    ASSERT_FALSE(created) << c.text;
    EXPECT_EQ(created.error().Message(), std::string("validation failed: ") + c.text);
  }
  // None of the refused creations may leave a row behind.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops"), 0);
}

TEST_F(Validation, EmptyCurrencyBecomesEuroAndOdometerIsNotChecked) {
  const models::Id ann = AddUser("ann");
  models::FuelStop s = Stop(ann, AddVehicle(ann, "Golf"));
  s.Currency = "";
  // A negative odometer passes, unlike a negative trip length.
  s.Odometer = -5;
  ASSERT_TRUE(db->ValidateFuelStop(s));
  EXPECT_EQ(s.Currency, "EUR");
  // The first validation wrote "EUR" into s, so the currency is emptied again to show that
  // creation fills it in too.
  s.Currency = "";
  ASSERT_TRUE(db->CreateFuelStopWithValidation(s));
  EXPECT_NE(s.ID, 0u);
  EXPECT_EQ(Cell(path, "SELECT currency FROM fuel_stops"), "EUR");
}

TEST(ValidationBare, LookupFailuresAreWrapped) {
  TempDir dir;
  Config c = TestConfig(dir.File("bare.db"));
  c.AutoMigrate = false;
  auto db = MustOpen(c);
  // Ids 1 and 1 need no rows: the lookup fails on the missing table first.
  models::FuelStop s = Fixture::Stop(1, 1);
  auto result = db->ValidateFuelStop(s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(),
            "failed to validate user: failed to check user existence: no such table: users");
  {
    // A users table with just an id and one row is enough for the user lookup to succeed. The
    // already open db sees it, and validation now gets as far as the vehicle lookup.
    SQLite::Database raw(c.DatabasePath, SQLite::OPEN_READWRITE);
    raw.exec("CREATE TABLE users (id integer primary key)");
    raw.exec("INSERT INTO users VALUES (1)");
  }
  result = db->ValidateFuelStop(s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(),
            "failed to validate vehicle: failed to get vehicle: no such table: vehicles");
}

}  // namespace
}  // namespace database::testing
