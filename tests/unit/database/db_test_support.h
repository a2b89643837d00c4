// Shared pieces of the database tests: a temporary directory, settings made
// by hand, a freshly opened database, raw access to the file.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "internal/common/time.h"
#include "internal/database/config.h"
#include "internal/database/database.h"

namespace database::testing {

// Owns a directory that exists as long as the object does, and deletes it with all its content.
class TempDir {
 public:
  TempDir() {
    // Two random numbers in the name keep test processes that run at the same time apart.
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("pumpwise-db-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error_code, remove_all reports failure through it instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Only builds the path; the file is created by whoever opens it.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Every value is set here, so a test does not depend on the environment. AutoMigrate is on because
// the tests expect the tables to exist right after opening.
inline Config TestConfig(const std::string& path) {
  Config c;
  c.DatabasePath = path;
  c.MaxIdleConns = 10;
  c.MaxOpenConns = 100;
  c.ConnMaxLifetime = std::chrono::hours(1);
  c.ConnMaxIdleTime = std::chrono::minutes(30);
  c.LogLevel = LogLevel::Silent;
  c.SlowQueryLog = std::chrono::milliseconds(200);
  c.AutoMigrate = true;
  c.CreateBatchSize = 1000;
  c.PrepareStmt = true;
  c.CreateInBatches = 100;
  return c;
}

// ADD_FAILURE marks the test as failed but does not stop it, so the caller then receives nullptr.
inline std::unique_ptr<DB> MustOpen(const Config& config) {
  auto db = NewDB(config);
  if (!db) ADD_FAILURE() << db.error().Message();
  return db ? std::move(*db) : nullptr;
}

// One text cell of a raw query on the file.
inline std::string Cell(const std::string& path, const std::string& sql) {
  // A connection of its own sees only what has been committed to the file, not what the tested
  // object may hold in memory.
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  SQLite::Statement q(raw, sql);
  // The markers keep a missing row and a NULL apart from an empty text.
  if (!q.executeStep()) return "<no row>";
  return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
}

// The query must yield a row with a number in its first column, as count(*) does even on an empty
// table.
inline std::int64_t Count(const std::string& path, const std::string& sql) {
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  SQLite::Statement q(raw, sql);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

// A database with the schema, a user and one vehicle of theirs.
struct Fixture : ::testing::Test {
  // The order of these three members matters: path needs dir and db needs path. Destruction runs
  // backwards, so the database is closed before its directory is removed.
  TempDir dir;
  std::string path = dir.File("test.db");
  std::unique_ptr<DB> db = MustOpen(TestConfig(path));

  models::Id AddUser(const std::string& name) {
    models::User u;
    u.Username = name;
    u.Email = name + "@example.com";
    u.PasswordHash = "$2b$10$notarealhashnotarealhashnotarealhashnotarealhash00";
    u.BaseCurrency = "EUR";
    u.CreatedAt = u.UpdatedAt = common::Now();
    // Direct insertion keeps the tests free of bcrypt's cost.
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    SQLite::Statement q(raw,
                        "INSERT INTO users (username, email, password_hash, base_currency) "
                        "VALUES (?, ?, ?, 'EUR')");
    q.bind(1, u.Username);
    q.bind(2, u.Email);
    q.bind(3, u.PasswordHash);
    q.exec();
    return static_cast<models::Id>(raw.getLastInsertRowid());
  }

  // CreateVehicle writes the new id into v, which is where the return value comes from.
  models::Id AddVehicle(models::Id user, const std::string& name, bool active = true) {
    models::Vehicle v;
    v.UserID = user;
    v.Name = name;
    v.FuelType = "Diesel";
    v.IsActive = active;
    auto s = db->CreateVehicle(v);
    EXPECT_TRUE(s) << s.error().Message();
    return v.ID;
  }

  // Makes a stop without storing it. The numbers agree, 40 litres at 1.5 being 60, and the day in
  // March 2024 lets a test control the order by date.
  static models::FuelStop Stop(models::Id user, models::Id vehicle, int day = 1) {
    models::FuelStop s;
    s.UserID = user;
    s.VehicleID = vehicle;
    s.Date = common::FromCivil(2024, 3, day);
    s.StationName = "Shell";
    s.Location = "Berlin";
    s.FuelType = "Diesel";
    s.Liters = 40;
    s.PricePerL = 1.5;
    s.TotalPrice = 60;
    s.Currency = "EUR";
    return s;
  }

  // Takes a copy, so the new id reaches the caller only through the return value.
  models::Id AddStop(models::FuelStop s) {
    auto st = db->CreateFuelStop(s);
    EXPECT_TRUE(st) << st.error().Message();
    return s.ID;
  }
};

}  // namespace database::testing
