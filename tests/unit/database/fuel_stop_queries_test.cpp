/*
 * Checks how fuel stops are created, read, listed, sliced, updated and deleted, and that each of
 * these keeps to the owner's rows. The fixture adds users, vehicles and stops; the call under test
 * then goes through db, and the outcome is read back through db or by plain SQL on path, which
 * bypasses the queries being tested. The checked stores also look up the vehicle first, and their
 * error kind tells a refused vehicle, a failed lookup and a failed store apart. Two tests open a
 * database with their own settings instead of using the fixture's.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

using FuelStops = Fixture;

// Every stored field of `got` against `want`.
void ExpectStoredAs(const models::FuelStop& got, const models::FuelStop& want) {
  // EXPECT rather than ASSERT, so one run reports each field that differs. The loaded Vehicle is
  // left out: a stop's row holds just the vehicle's id.
  EXPECT_EQ(got.ID, want.ID);
  EXPECT_EQ(got.UserID, want.UserID);
  EXPECT_EQ(got.VehicleID, want.VehicleID);
  EXPECT_EQ(got.Date, want.Date);
  EXPECT_EQ(got.StationName, want.StationName);
  EXPECT_EQ(got.Location, want.Location);
  EXPECT_EQ(got.FuelType, want.FuelType);
  // Exact comparison is right here, as SQLite keeps a REAL as the same 8-byte double, even for a
  // value like 1.899 that has no exact binary form.
  EXPECT_EQ(got.Liters, want.Liters);
  EXPECT_EQ(got.PricePerL, want.PricePerL);
  EXPECT_EQ(got.TotalPrice, want.TotalPrice);
  EXPECT_EQ(got.Currency, want.Currency);
  EXPECT_EQ(got.Odometer, want.Odometer);
  EXPECT_EQ(got.TripLength, want.TripLength);
  EXPECT_EQ(got.Notes, want.Notes);
  EXPECT_EQ(got.CreatedAt, want.CreatedAt);
  // Compared by itself, so a creation time that comes back in another offset is reported as such.
  EXPECT_EQ(got.CreatedAt.offset, want.CreatedAt.offset);
  EXPECT_EQ(got.UpdatedAt, want.UpdatedAt);
}

TEST_F(FuelStops, CreateStoresEveryFieldAndSetsIdAndTimes) {
  const models::Id user = AddUser("ann");
  const models::Id vehicle = AddVehicle(user, "Golf");
  models::FuelStop s = Stop(user, vehicle);
  // A time given by the caller must be replaced. The check against 2020 further down would fail if
  // this one survived.
  s.CreatedAt = common::FromCivil(2000, 1, 1);
  s.Currency = "usd";
  s.Odometer = 12345;
  s.TripLength = 512.5;
  s.Notes = "full tank";
  // Create writes the new id and both times into s, which is why s can serve as the wanted value
  // below.
  ASSERT_TRUE(db->CreateFuelStop(s));
  EXPECT_EQ(s.ID, 1u);
  EXPECT_EQ(s.CreatedAt, s.UpdatedAt);
  EXPECT_GT(s.CreatedAt, common::FromCivil(2020, 1, 1));

  auto read = db->GetFuelStopByID(s.ID, user);
  // Two layers: the outer result says that the query worked, the inner optional that a row was
  // found. Both must hold before the double dereference.
  ASSERT_TRUE(read && *read);
  ExpectStoredAs(**read, s);
  EXPECT_EQ((*read)->Vehicle.ID, 0u);  // loaded without its vehicle
}

TEST_F(FuelStops, ZeroAndEmptyValuesAreStoredAsSuch) {
  const models::Id user = AddUser("ann");
  models::FuelStop s = Stop(user, AddVehicle(user, "Golf"));
  s.Currency = "";
  // Non-zero values go in first. An update that skipped zero or empty fields would leave 500 and x
  // behind.
  s.Odometer = 500;
  s.Notes = "x";
  ASSERT_TRUE(db->CreateFuelStop(s));
  // quote() gives '' for an empty text and NULL for a null, which a plain read could confuse.
  EXPECT_EQ(Cell(path, "SELECT quote(currency) FROM fuel_stops"), "''");
  s.Odometer = 0;
  s.TripLength = 0;
  s.Notes = "";
  ASSERT_TRUE(db->UpdateFuelStop(s));
  // In SQL, joining anything with NULL gives NULL, so a single null column would spoil the whole
  // cell.
  EXPECT_EQ(
      Cell(path, "SELECT odometer || '|' || trip_length || '|' || quote(notes) FROM fuel_stops"),
      "0|0|''");
}

TEST_F(FuelStops, ListIsNewestFirstWithOwnVehicles) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  const models::Id golf = AddVehicle(ann, "Golf");
  const models::Id polo = AddVehicle(ann, "Polo");
  const models::Id bobs = AddVehicle(bob, "Bob's");
  AddStop(Stop(ann, golf, 1));
  AddStop(Stop(ann, polo, 9));
  AddStop(Stop(ann, 999, 5));   // its vehicle row does not exist
  AddStop(Stop(ann, bobs, 3));  // a vehicle of another owner stays unloaded
  AddStop(Stop(bob, bobs, 2));
  // The wanted order is day 9, 5, 3, 1. A stop whose vehicle is missing or belongs to someone else
  // keeps its place and its VehicleID, with an empty Vehicle, so the lookup of vehicles must not
  // drop rows.
  auto stops = db->GetFuelStops(ann);
  ASSERT_TRUE(stops);
  ASSERT_EQ(stops->size(), 4u);
  EXPECT_EQ((*stops)[0].Vehicle.Name, "Polo");
  EXPECT_EQ((*stops)[0].Vehicle.ID, polo);
  EXPECT_EQ((*stops)[1].VehicleID, 999u);
  EXPECT_EQ((*stops)[1].Vehicle.ID, 0u);
  EXPECT_EQ((*stops)[2].VehicleID, bobs);
  EXPECT_EQ((*stops)[2].Vehicle.ID, 0u);
  EXPECT_EQ((*stops)[3].Vehicle.Name, "Golf");

  auto none = db->GetFuelStops(AddUser("cid"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Each page is the slice of the whole list at its position: stops of one
// date (most of them here) come in the same order in both.
TEST_F(FuelStops, PageIsTheSliceOfTheWholeList) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  const models::Id golf = AddVehicle(ann, "Golf");
  const models::Id polo = AddVehicle(ann, "Polo");
  for (int i = 0; i < 23; ++i) {
    // The days cycle through 1, 4, 3, 2, so 23 stops share four dates and the order within a date
    // matters. Every third stop takes the other vehicle, which makes a wrongly paired name
    // visible.
    AddStop(Stop(ann, i % 3 == 0 ? polo : golf, 1 + (i * 7) % 4));
    // Runs for i = 0, 5, 10, 15 and 20. These five stops of bob must not be counted in ann's total
    // of 23.
    if (i % 5 == 0) AddStop(Stop(bob, AddVehicle(bob, "Bob's"), 2));
  }
  auto all = db->GetFuelStops(ann);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 23u);

  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Pairs of limit and offset: full, partial and single pages, offsets at and past the end,
  // extremes where limit plus offset overflows 64 bits, and a zero limit and negative offset,
  // which give no stops.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {50, 0}, {5, 0},   {5, 5},    {5, 20},   {1, 22}, {1000, 0}, {7, 22},
      {5, 23}, {5, 100}, {1, kMax}, {kMax, 3}, {0, 0},  {5, -1},
  };
  for (const auto& [limit, offset] : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << limit << ", offset " << offset);
    auto page = db->GetFuelStopsSlice(ann, limit, offset);
    ASSERT_TRUE(page) << page.error().Message();
    // The total is that of the whole list, even when the page itself is empty.
    EXPECT_EQ(page->Total, 23);
    std::vector<models::FuelStop> want;
    // Builds the wanted slice by hand: limit 5 at offset 20 gives positions 20, 21 and 22. The
    // test subtracts i - offset because offset + limit would overflow for the largest limit.
    for (std::int64_t i = offset; limit > 0 && offset >= 0 && i < 23 && i - offset < limit; ++i) {
      want.push_back((*all)[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(page->Stops.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(page->Stops[i].ID, want[i].ID) << i;
      EXPECT_EQ(page->Stops[i].Date, want[i].Date) << i;
      EXPECT_EQ(page->Stops[i].Vehicle.Name, want[i].Vehicle.Name) << i;
    }
  }

  auto none = db->GetFuelStopsSlice(AddUser("cid"), 50, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Total, 0);
  EXPECT_TRUE(none->Stops.empty());
}

TEST_F(FuelStops, AnotherUsersStopIsInvisibleAndUntouchable) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  models::FuelStop s = Stop(ann, AddVehicle(ann, "Golf"));
  ASSERT_TRUE(db->CreateFuelStop(s));

  auto seen = db->GetFuelStopByID(s.ID, bob);
  // A foreign stop reads as a success without a row, not as an error.
  ASSERT_TRUE(seen);
  EXPECT_FALSE(*seen);

  // Carries the id of ann's stop under bob's user id, so only a match on both columns keeps the
  // row untouched.
  models::FuelStop forged = s;
  forged.UserID = bob;
  forged.StationName = "Hijacked";
  auto updated = db->UpdateFuelStop(forged);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().Message(), "fuel stop not found or access denied");
  EXPECT_EQ(Cell(path, "SELECT station_name FROM fuel_stops"), "Shell");

  auto deleted = db->DeleteFuelStop(s.ID, bob);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Message(), "fuel stop not found or access denied");
  // An id that does not exist gives the same message as a foreign one, so a caller cannot learn
  // from it which ids are in use.
  auto missing = db->DeleteFuelStop(12345, ann);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "fuel stop not found or access denied");

  // The owner's own delete goes through, which shows that the refusals above came from the user
  // id.
  ASSERT_TRUE(db->DeleteFuelStop(s.ID, ann));
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops"), 0);
}

// Every column gets a new value, each unlike the others, so no two can trade
// places unseen; the creation time given is not the stored one and is not written.
TEST_F(FuelStops, UpdateWritesEveryColumnButTheCreationTime) {
  const models::Id user = AddUser("ann");
  models::FuelStop s = Stop(user, AddVehicle(user, "Golf"));
  ASSERT_TRUE(db->CreateFuelStop(s));
  models::FuelStop changed = s;
  changed.VehicleID = AddVehicle(user, "Polo");
  changed.Date = common::FromCivil(2024, 4, 7);
  changed.StationName = "Aral";
  changed.Location = "Hamburg";
  changed.FuelType = "LPG";
  changed.Liters = 12.25;
  changed.PricePerL = 1.899;
  changed.TotalPrice = 23.26;
  changed.Currency = "CHF";
  changed.Odometer = 54321;
  changed.TripLength = 321.5;
  changed.Notes = "edited";
  changed.CreatedAt = common::FromCivil(2023, 1, 2, 3, 4, 5);
  // Cleared so that the check after the update proves a new time was written into the struct.
  changed.UpdatedAt = common::Time{};
  ASSERT_TRUE(db->UpdateFuelStop(changed));
  EXPECT_FALSE(changed.UpdatedAt.IsZero());
  auto read = db->GetFuelStopByID(s.ID, user);
  ASSERT_TRUE(read && *read);
  // Copied after the update, so it holds the new update time; only the creation time is taken from
  // the stop as first stored.
  models::FuelStop want = changed;
  want.CreatedAt = s.CreatedAt;
  ExpectStoredAs(**read, want);

  changed.CreatedAt = common::Time{};
  // A note unlike the first update's, so the row read back must come from the checked variant.
  changed.Notes = "checked";
  ASSERT_TRUE(db->UpdateFuelStopChecked(changed));
  want = changed;
  want.CreatedAt = s.CreatedAt;
  read = db->GetFuelStopByID(s.ID, user);
  ASSERT_TRUE(read && *read);
  ExpectStoredAs(**read, want);
}

TEST_F(FuelStops, CheckedStoreRefusesAnotherUsersVehicle) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  const models::Id golf = AddVehicle(ann, "Golf");
  const models::Id bobs = AddVehicle(bob, "Bob's");

  // Ann's own stop, but on bob's vehicle: the owner is right and the vehicle alone is grounds for
  // refusal.
  models::FuelStop s = Stop(ann, bobs);
  auto refused = db->CreateFuelStopChecked(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CheckedStoreError::Kind::VehicleRefused);
  EXPECT_EQ(refused.error().error.Message(), "vehicle does not exist or access denied");
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops"), 0);

  // The same struct with a vehicle of ann's is accepted, so nothing else in it caused the refusal.
  s.VehicleID = golf;
  ASSERT_TRUE(db->CreateFuelStopChecked(s));
  EXPECT_NE(s.ID, 0u);

  s.VehicleID = bobs;
  auto update = db->UpdateFuelStopChecked(s);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().kind, CheckedStoreError::Kind::VehicleRefused);
  EXPECT_EQ(Cell(path, "SELECT vehicle_id FROM fuel_stops"), std::to_string(golf));

  s.VehicleID = golf;
  s.Notes = "edited";
  ASSERT_TRUE(db->UpdateFuelStopChecked(s));
  EXPECT_EQ(Cell(path, "SELECT notes FROM fuel_stops"), "edited");

  models::FuelStop other = s;
  // The vehicle is ann's, so the lookup passes and the failure comes from the update finding no
  // such stop. That is why the kind is Store.
  other.ID = 999;
  auto gone = db->UpdateFuelStopChecked(other);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CheckedStoreError::Kind::Store);
  EXPECT_EQ(gone.error().error.Message(), "fuel stop not found or access denied");
}

TEST(FuelStopsBare, CheckedStoreReportsLookupFailure) {
  TempDir dir;
  Config c = TestConfig(dir.File("bare.db"));
  // Without migration the new database has no tables. The checked store fails at its first step,
  // on vehicles, while the plain one skips the lookup and fails on fuel_stops.
  c.AutoMigrate = false;
  auto db = MustOpen(c);
  models::FuelStop s = Fixture::Stop(1, 1);
  auto failed = db->CreateFuelStopChecked(s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CheckedStoreError::Kind::VehicleLookup);
  EXPECT_EQ(failed.error().error.Message(), "failed to get vehicle: no such table: vehicles");
  auto plain = db->CreateFuelStop(s);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Message(), "failed to create fuel stop: no such table: fuel_stops");
}

// No connection for the check is a failure of the vehicle lookup, not of the store.
TEST_F(FuelStops, CheckedStoreWithoutAConnectionReportsLookupFailure) {
  const models::Id user = AddUser("ann");
  models::FuelStop s = Stop(user, AddVehicle(user, "Golf"));
  ASSERT_TRUE(db->Close());
  // Both members have the same signature, so one list of member pointers can run the same checks
  // on each.
  for (auto store : {&DB::CreateFuelStopChecked, &DB::UpdateFuelStopChecked}) {
    auto failed = ((*db).*store)(s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CheckedStoreError::Kind::VehicleLookup);
    EXPECT_EQ(failed.error().error.Message(), "failed to get vehicle: sql: database is closed");
  }
}

TEST_F(FuelStops, ColumnListsWithQueryFields) {
  const models::Id user = AddUser("ann");
  const models::Id vehicle = AddVehicle(user, "Golf");
  AddStop(Stop(user, vehicle));
  // A second DB on the fixture's file, with its own settings: it sees the stop added above and
  // logs its statements to stdout, where the test reads them.
  Config c = TestConfig(path);
  c.QueryFields = true;
  c.LogLevel = LogLevel::Info;
  auto listed = MustOpen(c);
  ::testing::internal::CaptureStdout();
  auto stops = listed->GetFuelStops(user);
  // Ends the capture before any ASSERT can leave the test; otherwise it would still be running
  // when the next test starts.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(stops);
  ASSERT_EQ(stops->size(), 1u);
  EXPECT_EQ((*stops)[0].Vehicle.Name, "Golf");
  EXPECT_NE(out.find("SELECT `fuel_stops`.`id`,`fuel_stops`.`user_id`"), std::string::npos) << out;
  // The log shows the statement with its values filled in, hence the 1 of the first user instead
  // of a placeholder.
  EXPECT_NE(out.find("WHERE user_id = 1 ORDER BY date DESC"), std::string::npos) << out;
}

}  // namespace
}  // namespace database::testing
