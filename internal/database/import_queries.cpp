// Storing a whole imported file of fuel stops in one transaction.
#include <map>
#include <string>

#include "internal/database/database.h"
#include "internal/database/queries.h"

namespace database {
namespace {

constexpr std::string_view kPrefix = "failed to import fuel stops";

// The user's vehicles by name; of equal names the first in list order.
common::Result<std::map<std::string, models::Id>> VehiclesByName(Session& s, models::Id userID) {
  auto vehicles = ListVehicles(s, userID);
  if (!vehicles) return common::Fail(vehicles.error());
  std::map<std::string, models::Id> byName;
  for (const models::Vehicle& v : *vehicles) byName.emplace(v.Name, v.ID);
  return byName;
}

// Inside a transaction: its changed pages stay in the connection's cache up
// to the commit. Spilled to the file early, they would take the file's
// exclusive lock there and then, and every reader would wait for the rest
// of the transaction.
class PagesHeldToCommit {
 public:
  explicit PagesHeldToCommit(Session& s) : s_(s) { (void)s_.Exec("PRAGMA cache_spill = OFF", {}); }
  ~PagesHeldToCommit() { (void)s_.Exec("PRAGMA cache_spill = ON", {}); }
  PagesHeldToCommit(const PagesHeldToCommit&) = delete;
  PagesHeldToCommit& operator=(const PagesHeldToCommit&) = delete;

 private:
  Session& s_;
};

// Inserts the stops, and the vehicles they name that the user lacks.
common::Status InsertAll(Session& s, models::Id userID, std::vector<models::FuelStop>& stops) {
  auto byName = VehiclesByName(s, userID);
  if (!byName) return common::Fail(byName.error());
  const PagesHeldToCommit held(s);
  for (models::FuelStop& row : stops) {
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

common::Result<std::size_t> DB::ImportFuelStops(models::Id userID,
                                                std::vector<models::FuelStop>& stops) {
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  if (auto begun = s->Begin(); !begun) return common::Wrap(kPrefix, begun.error());
  // Checked under the write lock: rows of a deleted account would never be seen again.
  auto exists = UserExistsIn(*s, userID);
  if (!exists) return common::Fail(exists.error());
  if (!*exists) return common::Fail(std::string(kOwnerGone));
  if (auto stored = InsertAll(*s, userID, stops); !stored) return common::Fail(stored.error());
  if (auto committed = s->Commit(); !committed) return common::Wrap(kPrefix, committed.error());
  return stops.size();
}

}  // namespace database
