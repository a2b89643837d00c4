// The database handle of the process: opening the SQLite file with its
// settings, migrating the schema, and every query of the program. Failures
// come back as errors with a lower-case context prefix; a lookup that finds
// no row gives no record and no error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/database/config.h"
#include "internal/database/import_batch.h"
#include "internal/database/stop_totals.h"
#include "internal/models/models.h"

namespace database {

class Engine;

// Why a fuel-stop store that checks the vehicle's owner failed.
struct CheckedStoreError {
  enum class Kind {
    VehicleRefused,  // the vehicle is not one of the owner's
    OwnerGone,       // the owner's row is gone (kOwnerGone)
    VehicleLookup,   // the owner's or the vehicle's lookup itself failed
    Store,           // the insertion, update or transaction failed
  };
  Kind kind = Kind::Store;
  common::Error error;
};
using CheckedStatus = tl::expected<void, CheckedStoreError>;

inline constexpr std::string_view kOwnerGone = "user does not exist";

// Where a page of a user's stops, newest first, continues: after this stop
// (its date as stored, so the order is the one of the query).
struct StopCursor {
  std::string date;
  models::Id id = 0;
};

struct FuelStopPage {
  std::vector<models::FuelStop> stops;
  std::optional<StopCursor> next;  // none after the last page
};

// The columns of a stop that figures over a whole history read.
struct StopSummary {
  models::Id ID = 0;
  models::Id VehicleID = 0;
  common::Time Date;
  std::string FuelType;
  double Liters = 0;
  double PricePerL = 0;
  double TotalPrice = 0;
  double TripLength = 0;
  std::int64_t Odometer = 0;
};

// A slice of a user's fuel stops and the number of all of them.
struct FuelStopSlice {
  std::vector<models::FuelStop> Stops;
  std::int64_t Total = 0;
};

class DB {
 public:
  explicit DB(std::unique_ptr<Engine> engine);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Closes every connection of the pool; later calls fail.
  common::Status Close();

  // Fuel stops, always confined to their owner.
  common::Status CreateFuelStop(models::FuelStop& stop);
  common::Result<std::vector<models::FuelStop>> GetFuelStops(models::Id userID);
  // The stops of GetFuelStops from position `offset`, at most `limit` of
  // them, each with its vehicle: the same list, read only as far as needed.
  // A limit below 1 or a negative offset gives an empty slice.
  common::Result<FuelStopSlice> GetFuelStopsSlice(models::Id userID, std::int64_t limit,
                                                  std::int64_t offset);
  common::Result<std::optional<models::FuelStop>> GetFuelStopByID(models::Id id, models::Id userID);
  // Updates write every column of the record but the owner, which their
  // condition matches, and the creation time, which stays as stored.
  common::Status UpdateFuelStop(models::FuelStop& stop);
  common::Status DeleteFuelStop(models::Id id, models::Id userID);
  // Insert or update in one transaction with the check that the stop's
  // owner exists and its vehicle belongs to the owner.
  CheckedStatus CreateFuelStopChecked(models::FuelStop& stop);
  CheckedStatus UpdateFuelStopChecked(models::FuelStop& stop);
  // Up to `limit` of the user's stops, newest first and of one date by id,
  // after `after` (none: from the newest), each without its vehicle.
  common::Result<FuelStopPage> GetFuelStopsPage(models::Id userID,
                                                const std::optional<StopCursor>& after,
                                                std::size_t limit);
  // Calls `each` with every stop of the user, in the order of GetFuelStops
  // (newest date first, of one date by id); the row passed is reused. The
  // whole records (without vehicles) of the first `keep` stops for which
  // `each` returns true are appended to `records`.
  common::Status ForEachStopSummary(models::Id userID,
                                    const std::function<bool(const StopSummary&)>& each,
                                    std::vector<models::FuelStop>& records, std::size_t keep);
  // The user's stops of `ids`, in the order of `ids`, each without its
  // vehicle; an id that is not one of the user's stops (any more) is skipped.
  common::Result<std::vector<models::FuelStop>> GetFuelStopsByIDs(models::Id userID,
                                                                  std::span<const models::Id> ids);
  // Stores every one of `stops` for `userID` in one transaction, or none
  // (fails with kOwnerGone when the owner's row is gone). A stop names its
  // vehicle by `Vehicle.Name`: the user's own of that name, or a new active
  // one with that name and `Vehicle.FuelType`. The stops come checked
  // already, so the transaction holds the file only for storing them. The
  // result is the number of stops stored.
  common::Result<std::size_t> ImportFuelStops(models::Id userID, const ImportBatch& stops);

  // Vehicles.
  common::Status CreateVehicle(models::Vehicle& vehicle);
  // The insertion in one transaction with the check that the owner's row
  // exists; fails with kOwnerGone when it does not.
  common::Status CreateVehicleChecked(models::Vehicle& vehicle);
  common::Result<std::vector<models::Vehicle>> GetVehicles(models::Id userID);
  common::Result<std::optional<models::Vehicle>> GetVehicleByID(models::Id id, models::Id userID);
  common::Status UpdateVehicle(models::Vehicle& vehicle);  // as UpdateFuelStop
  // Refuses a vehicle that fuel stops still reference; count and deletion
  // share one transaction.
  common::Status DeleteVehicle(models::Id id, models::Id userID);

  // Users.
  common::Status CreateUser(models::User& user);  // hashes and clears Password
  common::Result<std::optional<models::User>> GetUserByUsername(const std::string& username);
  common::Result<std::optional<models::User>> GetUserByID(models::Id id);
  // Each account write stores only its own columns, so overlapping writes
  // never bring back what the other replaced. The profile: user name, e-mail
  // address, base currency (and the update time).
  common::Status UpdateUserProfile(models::User& user);
  // The password: `user.PasswordHash` is stored only while the stored hash is
  // still `verifiedHash`, the one the current password was checked against.
  // False, with nothing changed, when another change came first.
  common::Result<bool> UpdateUserPassword(models::User& user, const std::string& verifiedHash);
  common::Status DeleteUser(models::Id id);  // stops, vehicles and user in one transaction
  // The user's stops and vehicles in one transaction; the account stays.
  common::Status ClearUserData(models::Id id);
  common::Result<bool> UserExists(models::Id id);

  // Statistics and the checked insertion of the JSON API.
  common::Result<models::FuelStopStats> GetFuelStopStats(models::Id userID);
  common::Status ValidateFuelStop(models::FuelStop& stop);
  common::Status CreateFuelStopWithValidation(models::FuelStop& stop);

  // The pool and statement runner underneath (engine.h), for tests and for
  // a program that opens its own table set.
  Engine& engine() { return *engine_; }

 private:
  std::unique_ptr<Engine> engine_;
};

// The figures of GetFuelStopStats over stops already loaded (newest first),
// for a view narrowed to some of a user's stops.
models::FuelStopStats StatsOfStops(const std::vector<models::FuelStop>& stops);

// The totals of StatsOfStops summed over stops met one at a time, newest first.
class StopTotalsTally {
 public:
  template <typename Stop>
  void Add(const Stop& stop) {
    Add(stop.Liters, stop.TotalPrice, stop.PricePerL, stop.TripLength, stop.Odometer);
  }
  void Add(double liters, double totalPrice, double pricePerL, double tripLength,
           std::int64_t odometer);
  // The statistics so far; LastFillup stays absent.
  models::FuelStopStats Stats() const;

 private:
  StopTotals totals_;
  double prices_ = 0;  // the sum of the prices per litre
};

// Validates the settings, opens the file (its directory must exist) and,
// with AutoMigrate, creates or migrates the tables users, vehicles, fuel_stops.
common::Result<std::unique_ptr<DB>> NewDB(const Config& config);
common::Result<std::unique_ptr<DB>> NewDBFromEnv();
common::Result<std::unique_ptr<DB>> NewDBFromConfig(const std::string& path);

}  // namespace database
