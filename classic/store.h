// The data layer of pumpwise-classic: the shared database engine opened with
// the edition's two tables (users, and fuel_stops without vehicle_id). User
// queries are the shared ones; fuel-stop queries read and write this
// edition's rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "classic/records.h"
#include "internal/common/error.h"
#include "internal/database/config.h"
#include "internal/database/database.h"
#include "internal/database/schema.h"

namespace classic {

class DB {
 public:
  explicit DB(std::unique_ptr<database::DB> shared) : shared_(std::move(shared)) {}
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // The shared handle: user queries, the engine, the session check.
  database::DB& Shared() { return *shared_; }

  common::Status CreateFuelStop(FuelStop& stop);
  // The user's stops, newest date first (of one date by id); the first `most`.
  common::Result<std::vector<FuelStop>> GetFuelStops(Id userID, std::size_t most = SIZE_MAX);
  common::Result<std::size_t> CountFuelStops(Id userID);
  // The ids of GetFuelStops, in its order.
  common::Result<std::vector<Id>> GetFuelStopIDs(Id userID);
  // The user's stops of `ids`, in the order of `ids`; an id that is not one
  // of the user's stops (any more) is skipped.
  common::Result<std::vector<FuelStop>> GetFuelStopsByIDs(Id userID, std::span<const Id> ids);
  common::Result<std::optional<FuelStop>> GetFuelStopByID(Id id, Id userID);
  common::Status UpdateFuelStop(FuelStop& stop);
  common::Status DeleteFuelStop(Id id, Id userID);
  common::Result<FuelStopStats> GetFuelStopStats(Id userID);

  common::Status CreateUser(User& user) { return shared_->CreateUser(user); }
  common::Result<std::optional<User>> GetUserByUsername(const std::string& username) {
    return shared_->GetUserByUsername(username);
  }
  common::Result<std::optional<User>> GetUserByID(Id id) { return shared_->GetUserByID(id); }

 private:
  std::unique_ptr<database::DB> shared_;
};

// users and fuel_stops without vehicle_id, its index and its foreign key.
const std::vector<database::TableDef>& ClassicTables();

// As the shared NewDB (validation, SQL log, pool, migration), with the two
// tables of this edition. An existing table holding a required column that
// this edition cannot fill (the vehicle_id of pumpwise) is refused, naming
// table and column, before anything in the file changes.
common::Result<std::unique_ptr<DB>> NewDB(const database::Config& config);
// NewDB with the settings of the "DB_" environment variables.
common::Result<std::unique_ptr<DB>> NewDBFromEnv();

}  // namespace classic
