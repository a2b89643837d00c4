// Storing, loading, changing and deleting vehicles, always by owner.
#include "internal/database/database.h"
#include "internal/database/queries.h"
#include "internal/database/records.h"

namespace database {
namespace {

// Shared by update and deletion, where an affected row count of zero cannot tell a missing vehicle
// from one of another owner.
constexpr std::string_view kVehicleNotFound = "vehicle not found or access denied";

}  // namespace

// Works in the caller's session and leaves the transaction to it, so CreateVehicle can run it
// alone and CreateVehicleChecked after its owner check. The error is already prefixed, and both
// return it as it is.
common::Status InsertVehicle(Session& s, models::Vehicle& vehicle) {
  vehicle.CreatedAt = vehicle.UpdatedAt = common::Now();
  auto done = s.Exec(InsertInto(VehiclesTable()), VehicleArgs(vehicle));
  if (!done) return common::Wrap("failed to create vehicle", done.error());
  // Has to follow the insertion on the same session, before another insertion replaces the last
  // row id. The vehicle gets its id only after a successful insertion.
  vehicle.ID = static_cast<models::Id>(s.LastInsertId());
  return {};
}

// Both id and owner have to match; otherwise the optional is empty and the result still a success.
// ValidateIn relies on this to check a stop's vehicle in its own transaction.
common::Result<std::optional<models::Vehicle>> FindVehicle(Session& s, models::Id id,
                                                           models::Id userID) {
  std::optional<models::Vehicle> found;
  auto read = s.Query(
      SelectFrom(VehiclesTable(), s.options()) +
          "WHERE id = ? AND user_id = ? ORDER BY `vehicles`.`id` LIMIT 1",
      {id, userID}, [&](const Row& r) { found = ReadVehicle(r); }, true);
  if (!read) return common::Wrap("failed to get vehicle", read.error());
  return found;
}

// Does not look up the owner first; CreateVehicleChecked is the variant that does.
common::Status DB::CreateVehicle(models::Vehicle& vehicle) {
  constexpr std::string_view kPrefix = "failed to create vehicle";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  return InsertVehicle(*s, vehicle);
}

common::Status DB::CreateVehicleChecked(models::Vehicle& vehicle) {
  constexpr std::string_view kPrefix = "failed to create vehicle";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  // Under the write lock of the insertion: a vehicle never outlives an
  // account deleted at the same moment.
  if (auto begun = s->Begin(); !begun) return common::Wrap(kPrefix, begun.error());
  // Two outcomes are kept apart: a failed query is wrapped with the prefix, while a missing owner
  // gets the fixed message. Both return before Commit, so nothing is stored.
  auto owner = UserExistsIn(*s, vehicle.UserID);
  if (!owner) return common::Wrap(kPrefix, owner.error());
  if (!*owner) return common::Fail(std::string(kOwnerGone));
  if (auto done = InsertVehicle(*s, vehicle); !done) return done;
  if (auto committed = s->Commit(); !committed) return common::Wrap(kPrefix, committed.error());
  return {};
}

// Active vehicles come first, each group ordered by name. A user without vehicles gets an empty
// list, not an error.
common::Result<std::vector<models::Vehicle>> ListVehicles(Session& s, models::Id userID) {
  std::vector<models::Vehicle> vehicles;
  auto read = s.Query(SelectFrom(VehiclesTable(), s.options()) +
                          "WHERE user_id = ? ORDER BY is_active DESC, name ASC",
                      {userID}, [&](const Row& r) { vehicles.push_back(ReadVehicle(r)); });
  if (!read) return common::Wrap("failed to get vehicles", read.error());
  return vehicles;
}

common::Result<std::vector<models::Vehicle>> DB::GetVehicles(models::Id userID) {
  auto s = BorrowFor(*engine_, "failed to get vehicles");
  if (!s) return common::Fail(s.error());
  return ListVehicles(*s, userID);
}

common::Result<std::optional<models::Vehicle>> DB::GetVehicleByID(models::Id id,
                                                                  models::Id userID) {
  auto s = BorrowFor(*engine_, "failed to get vehicle");
  if (!s) return common::Fail(s.error());
  return FindVehicle(*s, id, userID);
}

common::Status DB::UpdateVehicle(models::Vehicle& vehicle) {
  constexpr std::string_view kPrefix = "failed to update vehicle";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  vehicle.UpdatedAt = common::Now();
  auto changed =
      s->Exec(UpdateOwnRow(VehiclesTable()),
              UpdateOwnRowArgs(VehiclesTable(), VehicleArgs(vehicle), vehicle.ID, vehicle.UserID));
  if (!changed) return common::Wrap(kPrefix, changed.error());
  if (*changed == 0) return common::Fail(std::string(kVehicleNotFound));
  return {};
}

// The error prefix follows the progress: up to the count, failures speak of checking fuel stops,
// afterwards of deleting the vehicle.
common::Status DB::DeleteVehicle(models::Id id, models::Id userID) {
  auto s = BorrowFor(*engine_, "failed to check fuel stops");
  if (!s) return common::Fail(s.error());
  // The count and the deletion share the write lock, so no stop can be added
  // in between and left pointing at a deleted vehicle.
  if (auto begun = s->Begin(); !begun)
    return common::Wrap("failed to check fuel stops", begun.error());
  std::int64_t stops = 0;
  auto counted = s->Query("SELECT count(*) FROM `fuel_stops` WHERE vehicle_id = ?", {id},
                          [&](const Row& r) { stops = r.Int("count(*)"); });
  if (!counted) return common::Wrap("failed to check fuel stops", counted.error());
  // A single stop is enough to refuse, and the vehicle stays. Deleting the stops along with it
  // happens only for a whole account, in DeleteOwnedRows.
  if (stops > 0) return common::Fail("cannot delete vehicle with existing fuel stops");
  auto deleted = s->Exec("DELETE FROM `vehicles` WHERE id = ? AND user_id = ?", {id, userID});
  if (!deleted) return common::Wrap("failed to delete vehicle", deleted.error());
  // A vehicle that does not exist has no stops and passes the count, so it is noticed only here,
  // by zero deleted rows.
  if (*deleted == 0) return common::Fail(std::string(kVehicleNotFound));
  // The deletion counts only once this succeeds; the returns above leave the transaction
  // uncommitted.
  if (auto committed = s->Commit(); !committed) {
    return common::Wrap("failed to delete vehicle", committed.error());
  }
  return {};
}

}  // namespace database
