/*
 * Checks what opening a database does to the file behind it: the schema it creates, how it
 * upgrades older tables, and which errors it reports. Many of the tests prepare a file through a
 * raw SQLite connection, open it through the database layer so that the migration runs, and then
 * read the file again through separate connections. The results are compared with one expected
 * schema, character for character. The later tests cover opening itself: bad paths and settings,
 * foreign keys, closing and dry runs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "internal/database/engine.h"
#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

// Maps each table and index to the CREATE text SQLite stores for it. Indexes that SQLite makes by
// itself have a NULL sql, and its own tables such as sqlite_sequence start with sqlite_, so both
// are left out. A map sorts by name and loses the order of creation, which is why TableOrder
// exists.
std::map<std::string, std::string> Schema(const std::string& path) {
  std::map<std::string, std::string> out;
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  SQLite::Statement q(raw,
                      "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT "
                      "LIKE 'sqlite_%'");
  while (q.executeStep()) out[q.getColumn(0).getString()] = q.getColumn(1).getString();
  return out;
}

// Rows of sqlite_master get rising rowids as objects are created, so sorting by rowid gives the
// order in which the tables were made. A table that is dropped and made again would move to a
// later place.
std::string TableOrder(const std::string& path) {
  return Cell(path,
              "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = "
              "'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid)");
}

// SQLite keeps the text of a CREATE statement much as it was written, so quoting, spacing and
// column order all count in the comparisons. A change to the migrated schema has to be repeated
// here exactly.
const std::map<std::string, std::string> kSchema = {
    {"users",
     "CREATE TABLE `users` (`id` integer PRIMARY KEY AUTOINCREMENT,`username` text NOT "
     "NULL,`email` text NOT NULL,`password_hash` text NOT NULL,`base_currency` text NOT NULL "
     "DEFAULT \"EUR\",`created_at` datetime,`updated_at` datetime)"},
    {"idx_users_username", "CREATE UNIQUE INDEX `idx_users_username` ON `users`(`username`)"},
    {"idx_users_email", "CREATE UNIQUE INDEX `idx_users_email` ON `users`(`email`)"},
    {"vehicles",
     "CREATE TABLE `vehicles` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
     "NULL,`name` text NOT NULL,`make` text,`model` text,`year` integer DEFAULT "
     "0,`license_plate` text,`fuel_type` text,`notes` text,`is_active` numeric DEFAULT "
     "true,`created_at` datetime,`updated_at` datetime,CONSTRAINT `fk_users_vehicles` FOREIGN "
     "KEY (`user_id`) REFERENCES `users`(`id`) ON DELETE CASCADE)"},
    {"idx_vehicles_user_id", "CREATE INDEX `idx_vehicles_user_id` ON `vehicles`(`user_id`)"},
    {"fuel_stops",
     "CREATE TABLE `fuel_stops` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
     "NULL,`vehicle_id` integer NOT NULL,`date` date NOT NULL,`station_name` text NOT "
     "NULL,`location` text NOT NULL,`fuel_type` text NOT NULL,`liters` decimal(10,3) NOT "
     "NULL,`price_per_l` decimal(10,4) NOT NULL,`total_price` decimal(10,2) NOT "
     "NULL,`currency` text NOT NULL DEFAULT \"EUR\",`odometer` integer DEFAULT "
     "0,`trip_length` decimal(8,2) DEFAULT 0,`notes` text,`created_at` datetime,`updated_at` "
     "datetime,CONSTRAINT `fk_users_fuel_stops` FOREIGN KEY (`user_id`) REFERENCES "
     "`users`(`id`) ON DELETE CASCADE,CONSTRAINT `fk_vehicles_fuel_stops` FOREIGN KEY "
     "(`vehicle_id`) REFERENCES `vehicles`(`id`) ON DELETE CASCADE)"},
    {"idx_fuel_stops_user_id", "CREATE INDEX `idx_fuel_stops_user_id` ON `fuel_stops`(`user_id`)"},
    {"idx_fuel_stops_vehicle_id",
     "CREATE INDEX `idx_fuel_stops_vehicle_id` ON `fuel_stops`(`vehicle_id`)"},
};

TEST(Schema, FreshFileGetsExactlyTheSchemaInOrder) {
  TempDir dir;
  const std::string path = dir.File("fresh.db");
  // The handle is dropped at once; the checks below read the file itself through new connections.
  ASSERT_TRUE(MustOpen(TestConfig(path)));
  EXPECT_EQ(Schema(path), kSchema);
  EXPECT_EQ(TableOrder(path), "users,vehicles,fuel_stops");
  // The journal is SQLite's default.
  EXPECT_EQ(Cell(path, "PRAGMA journal_mode"), "delete");
}

TEST(Schema, ForeignKeysLeftOutOnRequest) {
  // Either setting alone must leave the constraints out. Each round has a directory of its own, so
  // the second does not open the file of the first.
  for (int variant = 0; variant < 2; ++variant) {
    TempDir dir;
    const std::string path = dir.File("nofk.db");
    Config c = TestConfig(path);
    (variant == 0 ? c.DisableForeignKeyCheck : c.IgnoreRelationshipsWhenMigrating) = true;
    ASSERT_TRUE(MustOpen(c));
    // at() throws when the table is missing, so an absent table cannot pass for one without
    // constraints.
    EXPECT_EQ(Schema(path).at("vehicles").find("CONSTRAINT"), std::string::npos);
    EXPECT_EQ(Schema(path).at("fuel_stops").find("CONSTRAINT"), std::string::npos);
    EXPECT_EQ(Schema(path).at("idx_fuel_stops_vehicle_id"),
              kSchema.at("idx_fuel_stops_vehicle_id"));
  }
}

TEST(Schema, ReopeningKeepsRowsAndSchema) {
  TempDir dir;
  const std::string path = dir.File("keep.db");
  {
    // The inner block ends the first database before the second open, so the row has to come from
    // the file and not from a live connection.
    auto db = MustOpen(TestConfig(path));
    models::Vehicle v;
    v.UserID = 1;
    v.Name = "Golf";
    ASSERT_TRUE(db->CreateVehicle(v));
  }
  auto db = MustOpen(TestConfig(path));
  auto vehicles = db->GetVehicles(1);
  ASSERT_TRUE(vehicles);
  ASSERT_EQ(vehicles->size(), 1u);
  EXPECT_EQ((*vehicles)[0].Name, "Golf");
  EXPECT_EQ(Schema(path), kSchema);
  EXPECT_EQ(TableOrder(path), "users,vehicles,fuel_stops");  // nothing was rebuilt
}

TEST(Schema, ChangedColumnIsRebuiltWithRowsKept) {
  TempDir dir;
  const std::string path = dir.File("old.db");
  {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // An older users table: base_currency without its constraint, no email
    // index, an extra column and an extra index of its own.
    raw.exec(
        "CREATE TABLE `users` (`id` integer PRIMARY KEY AUTOINCREMENT,`username` text NOT NULL,"
        "`email` text NOT NULL,`password_hash` text NOT NULL,`base_currency` text,"
        "`created_at` datetime,`updated_at` datetime,`nickname` text)");
    // The migrated schema knows neither this index nor its column; both have to survive the
    // rebuild.
    raw.exec("CREATE INDEX `idx_users_nickname` ON `users`(`nickname`)");
    raw.exec(
        "INSERT INTO users (id, username, email, password_hash, base_currency, nickname) VALUES "
        "(1, 'ann', 'a@x', 'h', 'USD', 'annie'), (7, 'bob', 'b@x', 'h', 'EUR', NULL)");
    // Deleting the highest id leaves the AUTOINCREMENT counter in sqlite_sequence at 7 while the
    // largest id still present is 1. A rebuild that merely copied the rows would set the counter
    // back to 1, and the next user would get id 2 instead of 8.
    raw.exec("DELETE FROM users WHERE id = 7");
  }
  ASSERT_TRUE(MustOpen(TestConfig(path)));
  // The expected users text below is the standard one with its closing parenthesis cut off and the
  // extra column appended, so unknown columns come last after a rebuild.
  const auto schema = Schema(path);
  // The unknown column stays, with the type as SQLite reports it.
  EXPECT_EQ(schema.at("users"),
            kSchema.at("users").substr(0, kSchema.at("users").size() - 1) + ",`nickname` TEXT)");
  EXPECT_EQ(schema.at("idx_users_email"), kSchema.at("idx_users_email"));
  EXPECT_EQ(schema.at("idx_users_nickname"),
            "CREATE INDEX `idx_users_nickname` ON `users`(`nickname`)");
  // Joining with || gives NULL as soon as one part is NULL, so this single string proves that all
  // three values were carried over. Only ann is left, as bob was deleted above.
  EXPECT_EQ(Cell(path, "SELECT username || ' ' || base_currency || ' ' || nickname FROM users"),
            "ann USD annie");
  // Ids are never handed out twice.
  EXPECT_EQ(Cell(path, "SELECT seq FROM sqlite_sequence WHERE name = 'users'"), "7");
  // The rebuild must not leave a table under this name behind.
  EXPECT_EQ(schema.count("users__rebuild"), 0u);
}

TEST(Schema, MissingColumnsAndIndexesAreAdded) {
  TempDir dir;
  const std::string path = dir.File("add.db");
  {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Holds just the required columns and the constraint, so what is missing can be added without
    // a value for the existing row: those columns either allow NULL or have a default.
    raw.exec(
        "CREATE TABLE `vehicles` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
        "NULL,`name` text NOT NULL,CONSTRAINT `fk_users_vehicles` FOREIGN KEY (`user_id`) "
        "REFERENCES `users`(`id`) ON DELETE CASCADE)");
    // There is no users table yet; the row is accepted because this connection does not enforce
    // foreign keys.
    raw.exec("INSERT INTO vehicles (user_id, name) VALUES (3, 'Van')");
  }
  auto db = MustOpen(TestConfig(path));
  ASSERT_TRUE(db);
  EXPECT_EQ(Schema(path).at("idx_vehicles_user_id"), kSchema.at("idx_vehicles_user_id"));
  auto v = db->GetVehicles(3);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 1u);
  EXPECT_EQ((*v)[0].Name, "Van");
  EXPECT_TRUE((*v)[0].IsActive);  // the added column's default
  EXPECT_EQ((*v)[0].Year, 0);
}

TEST(Schema, RebuildThatCannotKeepRowsFailsAndChangesNothing) {
  // Each case makes an old table, fills it and names the full error expected. `count` is the
  // number of rows that must still be there after the refusal, not the number of offending rows:
  // the second case has 2 rows, of which 1 holds the NULL.
  const struct {
    const char* name;
    std::string table, oldTable, rows, message;
    std::int64_t count;
  } cases[] = {
      {"a new required column without a default", "fuel_stops",
       "CREATE TABLE `fuel_stops` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
       "NULL,`date` date NOT NULL,`station_name` text NOT NULL,`location` text NOT "
       "NULL,`fuel_type` text NOT NULL,`liters` decimal(10,3) NOT NULL,`price_per_l` "
       "decimal(10,4) NOT NULL,`total_price` decimal(10,2) NOT NULL,`currency` text NOT NULL "
       "DEFAULT \"EUR\",`odometer` integer DEFAULT 0,`trip_length` decimal(8,2) DEFAULT "
       "0,`notes` text,`created_at` datetime,`updated_at` datetime)",
       "INSERT INTO fuel_stops (user_id, date, station_name, location, fuel_type, liters, "
       "price_per_l, total_price) VALUES (1, '2024-03-01 00:00:00+00:00', 'S', 'L', 'D', 1, 1, "
       "1)",
       "failed to migrate database: cannot rebuild table fuel_stops: new column vehicle_id "
       "is NOT NULL without a default and the table holds 1 rows",
       1},
      // A single NULL is as much in the way as many.
      {"one NULL in a column that becomes required", "users",
       "CREATE TABLE `users` (`id` integer PRIMARY KEY AUTOINCREMENT,`username` text NOT NULL,"
       "`email` text NOT NULL,`password_hash` text NOT NULL,`base_currency` text,"
       "`created_at` datetime,`updated_at` datetime)",
       "INSERT INTO users (username, email, password_hash, base_currency) VALUES "
       "('ann', 'a@x', 'h', 'USD'), ('bob', 'b@x', 'h', NULL)",
       "failed to migrate database: cannot rebuild table users: column base_currency becomes "
       "NOT NULL and 1 rows hold NULL in it",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("refuse.db");
    {
      SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      raw.exec(c.oldTable);
      raw.exec(c.rows);
    }
    // NewDB hands back the error, which is what this test is about.
    auto db = NewDB(TestConfig(path));
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().Message(), c.message);
    // The old CREATE text must still be there to the letter, so a rebuild that began has to be
    // undone completely.
    EXPECT_EQ(Schema(path).at(c.table), c.oldTable);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM " + c.table), c.count);
  }
}

TEST(Schema, EmptyTableMissingARequiredColumnIsRebuilt) {
  TempDir dir;
  const std::string path = dir.File("empty.db");
  {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Lacks required columns that have no default, such as email, just like the refused case
    // above. With no rows there is nothing to fill in, so the rebuild goes ahead, and username
    // gains its NOT NULL as well.
    raw.exec("CREATE TABLE `users` (`id` integer PRIMARY KEY AUTOINCREMENT,`username` text)");
  }
  ASSERT_TRUE(MustOpen(TestConfig(path)));
  EXPECT_EQ(Schema(path), kSchema);
}

TEST(Open, Errors) {
  TempDir dir;
  Config missing = TestConfig(dir.File("no/such/dir/x.db"));
  auto db = NewDB(missing);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().Message(), "failed to open database: unable to open database file");

  Config invalid = TestConfig(dir.File("x.db"));
  // Above the open limit of 100 that the test configuration carries, as the message shows. The
  // settings are rejected before any file is opened, hence the different prefix.
  invalid.MaxIdleConns = 200;
  db = NewDB(invalid);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().Message(),
            "invalid configuration: max idle connections (200) cannot be greater than max open "
            "connections (100)");

  // The content matters: SQLite takes an empty file for a new database, whereas this text fails
  // the check of the file header.
  const std::string junk = dir.File("junk.db");
  { std::ofstream(junk) << "this is no database file, just some text of enough length....."; }
  db = NewDB(TestConfig(junk));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().Message(), "failed to open database: file is not a database");
}

TEST(Open, WithoutMigrationQueriesFailUnderTheirPrefix) {
  TempDir dir;
  Config c = TestConfig(dir.File("bare.db"));
  // The file opens but has no tables, so the first failure comes from the queries. Each puts its
  // own prefix before SQLite's message.
  c.AutoMigrate = false;
  auto db = MustOpen(c);
  auto stops = db->GetFuelStops(1);
  ASSERT_FALSE(stops);
  EXPECT_EQ(stops.error().Message(), "failed to get fuel stops: no such table: fuel_stops");
  auto user = db->GetUserByID(1);
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().Message(), "failed to get user by ID: no such table: users");
}

TEST(Open, ForeignKeysAreNotEnforced) {
  TempDir dir;
  const std::string path = dir.File("fk.db");
  auto db = MustOpen(TestConfig(path));
  models::Vehicle v;
  v.UserID = 42;  // no such user: accepted
  v.Name = "Ghost";
  ASSERT_TRUE(db->CreateVehicle(v));
  {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    // Adds the missing user and removes it again. An enforced ON DELETE CASCADE would take the
    // vehicle along; with enforcement off it stays, and the count below remains 1.
    raw.exec("INSERT INTO users (id, username, email, password_hash) VALUES (42, 'u', 'e', 'h')");
    raw.exec("DELETE FROM users WHERE id = 42");
  }
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles"), 1);
}

TEST(Open, ConnectionsWaitForLocksAndLeaveForeignKeysOff) {
  TempDir dir;
  auto db = MustOpen(TestConfig(dir.File("pragma.db")));
  auto lease = db->engine().pool().Acquire();
  ASSERT_TRUE(lease);
  EXPECT_EQ((*lease)->db->execAndGet("PRAGMA busy_timeout").getInt(), 5000);
  EXPECT_EQ((*lease)->db->execAndGet("PRAGMA foreign_keys").getInt(), 0);
}

TEST(Open, CloseEndsThePool) {
  TempDir dir;
  auto db = MustOpen(TestConfig(dir.File("c.db")));
  // Closing leaves the object usable: later calls return an error through the normal result.
  ASSERT_TRUE(db->Close());
  auto v = db->GetVehicles(1);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "failed to get vehicles: sql: database is closed");
}

TEST(Open, DryRunBuildsButStoresNothing) {
  TempDir dir;
  const std::string path = dir.File("dry.db");
  ASSERT_TRUE(MustOpen(TestConfig(path)));  // the schema, made for real
  Config c = TestConfig(path);
  c.DryRun = true;
  auto db = MustOpen(c);
  models::Vehicle v;
  v.UserID = 1;
  v.Name = "Dry";
  EXPECT_TRUE(db->CreateVehicle(v));
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles"), 0);
  // In a fresh table the first vehicle would have had id 1. The outer result says the lookup went
  // well, the inner one that there is no such vehicle; a missing row is not an error.
  auto found = db->GetVehicleByID(1, 1);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
}

}  // namespace
}  // namespace database::testing
