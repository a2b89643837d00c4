// The data layer of pumpwise-classic: one SQLite file with the tables users
// and fuel_stops (no vehicles), and the queries the edition uses.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "classic/records.h"
#include "internal/common/error.h"
#include "internal/database/config.h"

namespace SQLite {
class Database;
}

namespace classic {

class DB {
 public:
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  common::Status CreateFuelStop(FuelStop& stop);
  common::Result<std::vector<FuelStop>> GetFuelStops(Id userID);
  common::Result<std::optional<FuelStop>> GetFuelStopByID(Id id, Id userID);
  common::Status UpdateFuelStop(FuelStop& stop);
  common::Status DeleteFuelStop(Id id, Id userID);
  common::Result<FuelStopStats> GetFuelStopStats(Id userID);

  common::Status CreateUser(User& user);
  common::Result<std::optional<User>> GetUserByUsername(const std::string& username);
  common::Result<std::optional<User>> GetUserByID(Id id);

 private:
  friend common::Result<std::unique_ptr<DB>> NewDB(const database::Config& config);
  DB() = default;

  std::mutex mutex_;  // one connection, one statement at a time
  std::unique_ptr<SQLite::Database> db_;
};

// Validates the settings, opens (or creates) the file and, with AutoMigrate,
// creates the two tables. An existing table that does not fit this edition
// (a missing column, or a required column it cannot fill, such as the
// vehicle_id of pumpwise) is refused, naming table and column; nothing in the
// file is changed then.
common::Result<std::unique_ptr<DB>> NewDB(const database::Config& config);
// NewDB with the settings of the "DB_" environment variables.
common::Result<std::unique_ptr<DB>> NewDBFromEnv();

// Times as stored: "2024-03-01 00:00:00+00:00", fraction only when not zero.
std::string FormatDbTime(const common::Time& t);
// Reads every stored time form; anything else is the zero time.
common::Time ParseDbTime(std::string_view text);

}  // namespace classic
