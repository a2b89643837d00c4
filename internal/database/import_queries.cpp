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

// Inserts the stops, and the vehicles they name that the user lacks.
common::Status InsertAll(Session& s, models::Id userID, const ImportBatch& stops) {
  auto byName = VehiclesByName(s, userID);
  if (!byName) return common::Fail(byName.error());
  for (std::size_t i = 0; i < stops.Size(); ++i) {
    models::FuelStop row = stops.At(i);
    auto known = byName->find(row.Vehicle.Name);
    if (known == byName->end()) {
      models::Vehicle vehicle;
      vehicle.UserID = userID;
      vehicle.Name = row.Vehicle.Name;
      vehicle.FuelType = row.Vehicle.FuelType;
      vehicle.IsActive = true;
      if (auto made = InsertVehicle(s, vehicle); !made) return made;
      known = byName->emplace(vehicle.Name, vehicle.ID).first;
    }
    row.UserID = userID;
    row.VehicleID = known->second;
    if (auto put = InsertFuelStop(s, row); !put) return put;
  }
  return {};
}

}  // namespace

common::Result<std::size_t> DB::ImportFuelStops(models::Id userID, const ImportBatch& stops) {
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  if (auto begun = s->Begin(Session::Pages::HeldToCommit); !begun)
    return common::Wrap(kPrefix, begun.error());
  // Checked under the write lock: rows of a deleted account would never be seen again.
  auto exists = UserExistsIn(*s, userID);
  if (!exists) return common::Fail(exists.error());
  if (!*exists) return common::Fail(std::string(kOwnerGone));
  if (auto stored = InsertAll(*s, userID, stops); !stored) return common::Fail(stored.error());
  if (auto committed = s->Commit(); !committed) return common::Wrap(kPrefix, committed.error());
  return stops.Size();
}

}  // namespace database
