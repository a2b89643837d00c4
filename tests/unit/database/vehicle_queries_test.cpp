/*
 * Covers storing, listing, changing and deleting vehicles, with the owner's id as part of the
 * access rule. Reads and changes by another user are answered as if the vehicle were not there,
 * and the tests then look at the table directly to see that nothing moved. Deletion has a second
 * condition, that no fuel stop refers to the vehicle, and it is checked before ownership. The last
 * test runs without tables to pin the error prefixes.
 */
#include <gtest/gtest.h>

#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

using Vehicles = Fixture;

TEST_F(Vehicles, CreateAndReadBackEveryField) {
  const models::Id user = AddUser("ann");
  models::Vehicle v;
  v.UserID = user;
  v.Name = "Golf";
  v.Make = "VW";
  v.Model = "Golf VII";
  v.Year = 2017;
  v.LicensePlate = "B-AB 123";
  v.FuelType = "Petrol";
  v.Notes = "blue";
  v.IsActive = false;
  ASSERT_TRUE(db->CreateVehicle(v));
  EXPECT_NE(v.ID, 0u);
  // The lookup takes the owner as well as the vehicle id, and a vehicle of someone else is
  // reported as not found.
  auto read = db->GetVehicleByID(v.ID, user);
  ASSERT_TRUE(read && *read);
  const models::Vehicle& r = **read;
  EXPECT_EQ(r.Make, "VW");
  EXPECT_EQ(r.Model, "Golf VII");
  EXPECT_EQ(r.Year, 2017);
  EXPECT_EQ(r.LicensePlate, "B-AB 123");
  EXPECT_EQ(r.Notes, "blue");
  EXPECT_FALSE(r.IsActive);  // false is stored, not the column default
  EXPECT_EQ(Cell(path, "SELECT is_active FROM vehicles"), "0");
}

// Binary order compares bytes, so capitals come before small letters: "Zafira" precedes "audi",
// where an order that ignores case would put it last of the three. The inactive ones follow as a
// group of their own, sorted the same way.
TEST_F(Vehicles, ListIsActiveFirstThenByNameInBinaryOrder) {
  const models::Id user = AddUser("ann");
  AddVehicle(user, "audi", true);
  AddVehicle(user, "Zafira", true);
  AddVehicle(user, "Beetle", false);
  AddVehicle(user, "Astra", true);
  AddVehicle(user, "alpha", false);
  // Belongs to bob and must be absent from ann's list.
  AddVehicle(AddUser("bob"), "Other", true);
  auto list = db->GetVehicles(user);
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& v : *list) names.push_back(v.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Astra", "Zafira", "audi", "Beetle", "alpha"}));
}

TEST_F(Vehicles, UpdateIsConfinedToTheOwner) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  models::Vehicle v;
  v.UserID = ann;
  v.Name = "Golf";
  v.IsActive = true;
  v.Year = 2010;
  ASSERT_TRUE(db->CreateVehicle(v));

  // False and 0 must be written like any other value, not skipped as unset; the concatenated "00"
  // shows both columns at once.
  v.IsActive = false;
  v.Year = 0;
  ASSERT_TRUE(db->UpdateVehicle(v));
  EXPECT_EQ(Cell(path, "SELECT is_active || year FROM vehicles"), "00");

  // The same vehicle id under another owner. The update has to match id and owner together;
  // matching the id alone would rename ann's car.
  models::Vehicle forged = v;
  forged.UserID = bob;
  forged.Name = "Mine";
  auto refused = db->UpdateVehicle(forged);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "vehicle not found or access denied");
  EXPECT_EQ(Cell(path, "SELECT name FROM vehicles"), "Golf");

  // The read succeeds but is empty, so bob does not learn that the id exists.
  auto hidden = db->GetVehicleByID(v.ID, bob);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(*hidden);
}

TEST_F(Vehicles, UpdateWritesEveryColumnButTheCreationTime) {
  const models::Id user = AddUser("ann");
  auto created = db->GetVehicleByID(AddVehicle(user, "Golf"), user);
  ASSERT_TRUE(created && *created);
  // Taken as raw text from the table, so the later comparison does not depend on how times are
  // parsed.
  const std::string createdAt = Cell(path, "SELECT created_at FROM vehicles");
  models::Vehicle v = **created;
  v.Name = "Polo";
  v.Make = "VW";
  v.Model = "Polo VI";
  v.Year = 2021;
  v.LicensePlate = "HH-X 1";
  v.FuelType = "LPG";
  v.Notes = "edited";
  v.IsActive = false;
  // A deliberately different creation time, which the update must ignore.
  v.CreatedAt = common::FromCivil(2001, 2, 3);
  ASSERT_TRUE(db->UpdateVehicle(v));
  EXPECT_EQ(Cell(path,
                 "SELECT name || '|' || make || '|' || model || '|' || year || '|' || "
                 "license_plate || '|' || fuel_type || '|' || notes || '|' || is_active || '|' || "
                 "user_id FROM vehicles"),
            "Polo|VW|Polo VI|2021|HH-X 1|LPG|edited|0|" + std::to_string(user));
  EXPECT_EQ(Cell(path, "SELECT created_at FROM vehicles"), createdAt);
  auto read = db->GetVehicleByID(v.ID, user);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->CreatedAt, (*created)->CreatedAt);
  // The update sets the time in the caller's object, and the same value must come back from the
  // table.
  EXPECT_EQ((*read)->UpdatedAt, v.UpdatedAt);
}

TEST_F(Vehicles, DeleteChecksStopsOfAnyOwnerFirst) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  // The two vehicles separate the two refusals: "Used" has a stop, "Unused" fails just on
  // ownership.
  const models::Id used = AddVehicle(ann, "Used");
  const models::Id unused = AddVehicle(ann, "Unused");
  AddStop(Stop(bob, used));  // another user's stop still counts

  auto refused = db->DeleteVehicle(used, ann);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "cannot delete vehicle with existing fuel stops");
  // Neither condition holds for bob here, and the message about the stops shows which one is
  // checked first.
  auto foreign = db->DeleteVehicle(used, bob);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().Message(), "cannot delete vehicle with existing fuel stops");
  auto notOwner = db->DeleteVehicle(unused, bob);
  ASSERT_FALSE(notOwner);
  EXPECT_EQ(notOwner.error().Message(), "vehicle not found or access denied");
  // Three refused deletions, and both vehicles are still there.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles"), 2);

  ASSERT_TRUE(db->DeleteVehicle(unused, ann));
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles"), 1);
  // The write lock of the deletion was released.
  EXPECT_NE(AddVehicle(ann, "After"), 0u);
}

TEST(VehiclesBare, ErrorsCarryTheirPrefixes) {
  TempDir dir;
  Config c = TestConfig(dir.File("bare.db"));
  c.AutoMigrate = false;
  auto db = MustOpen(c);
  // The vehicles table is missing as well; the error names fuel_stops because the stops are looked
  // up first.
  auto del = db->DeleteVehicle(1, 1);
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Message(), "failed to check fuel stops: no such table: fuel_stops");
  auto list = db->GetVehicles(1);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), "failed to get vehicles: no such table: vehicles");
  models::Vehicle v;
  auto upd = db->UpdateVehicle(v);
  ASSERT_FALSE(upd);
  EXPECT_EQ(upd.error().Message(), "failed to update vehicle: no such table: vehicles");
}

}  // namespace
}  // namespace database::testing
