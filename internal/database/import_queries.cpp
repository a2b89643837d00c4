// Storing a whole imported file of fuel stops in one transaction.
#include <map>
#include <string>

#include "internal/database/database.h"
#include "internal/database/queries.h"

namespace database {
namespace {

// Added here only to Begin and Commit errors; BorrowFor adds it itself, and the other steps'
// errors pass through as they come.
constexpr std::string_view kPrefix = "failed to import fuel stops";

tl::unexpected<ImportError> Failed(ImportError::Kind kind, common::Error error) {
  return tl::unexpected<ImportError>(ImportError{kind, std::move(error)});
}

// The user's vehicles by name; of equal names the first in list order.
common::Result<std::map<std::string, models::Id>> VehiclesByName(Session& s, models::Id userID) {
  auto vehicles = ListVehicles(s, userID);
  if (!vehicles) return common::Fail(vehicles.error());
  std::map<std::string, models::Id> byName;
  // emplace leaves an existing key alone, which is what keeps the first of equal names. Names
  // match exactly, so Golf and golf are two vehicles.
  for (const models::Vehicle& v : *vehicles) byName.emplace(v.Name, v.ID);
  return byName;
}

}  // namespace

// Every early return below leaves the transaction open for the session's destructor to roll back,
// new vehicles included. The source runs while the write mutex is held, so it must not write
// through another session: it would wait for this import to end.
tl::expected<std::size_t, ImportError> DB::ImportFuelStops(models::Id userID,
                                                           const StopSource& next) {
  using Kind = ImportError::Kind;
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return Failed(Kind::Store, s.error());
  if (auto begun = s->Begin(); !begun) {
    return Failed(Kind::Store, common::Error::Wrap(kPrefix, begun.error()));
  }
  // Checked under the write lock: rows of a deleted account would never be seen again.
  auto exists = UserExistsIn(*s, userID);
  if (!exists) return Failed(Kind::Store, exists.error());
  if (!*exists) return Failed(Kind::Store, common::Error(std::string(kOwnerGone)));
  auto byName = VehiclesByName(*s, userID);
  if (!byName) return Failed(Kind::Store, byName.error());

  std::size_t stored = 0;
  while (true) {
    auto stop = next();
    if (!stop) return Failed(Kind::Refused, stop.error());
    if (!*stop) break;
    models::FuelStop& row = **stop;
    auto known = byName->find(row.Vehicle.Name);
    if (known == byName->end()) {
      models::Vehicle vehicle;
      vehicle.UserID = userID;
      vehicle.Name = row.Vehicle.Name;
      vehicle.FuelType = row.Vehicle.FuelType;
      vehicle.IsActive = true;
      if (auto made = InsertVehicle(*s, vehicle); !made) return Failed(Kind::Store, made.error());
      // Remembered for later rows: with only Golf known, rows for Golf, Polo and Polo insert one
      // vehicle and store three stops.
      known = byName->emplace(vehicle.Name, vehicle.ID).first;
    }
    // Replaces any owner or vehicle id the source supplied.
    row.UserID = userID;
    row.VehicleID = known->second;
    if (auto put = InsertFuelStop(*s, row); !put) return Failed(Kind::Store, put.error());
    ++stored;
  }
  if (auto committed = s->Commit(); !committed) {
    return Failed(Kind::Store, common::Error::Wrap(kPrefix, committed.error()));
  }
  return stored;
}

}  // namespace database
