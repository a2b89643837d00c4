// Fuel-stop insertion and update that check, in the same transaction, that
// the stop's owner exists and its vehicle belongs to the owner.
#include "internal/database/database.h"
#include "internal/database/queries.h"

namespace database {
namespace {

constexpr std::string_view kVehicleRefused = "vehicle does not exist or access denied";

tl::unexpected<CheckedStoreError> Failed(CheckedStoreError::Kind kind, common::Error error) {
  return tl::unexpected<CheckedStoreError>(CheckedStoreError{kind, std::move(error)});
}

template <typename Store>
CheckedStatus Checked(Engine& engine, models::FuelStop& stop, std::string_view prefix,
                      Store store) {
  using Kind = CheckedStoreError::Kind;
  // Until the vehicle is found, every failure is one of its lookup.
  constexpr std::string_view kLookup = "failed to get vehicle";
  auto s = BorrowFor(engine, kLookup);
  if (!s) return Failed(Kind::VehicleLookup, s.error());
  if (auto begun = s->Begin(); !begun) {
    return Failed(Kind::VehicleLookup, common::Error::Wrap(kLookup, begun.error()));
  }
  auto vehicle = FindVehicle(*s, stop.VehicleID, stop.UserID);
  if (!vehicle) return Failed(Kind::VehicleLookup, vehicle.error());
  if (!*vehicle) return Failed(Kind::VehicleRefused, common::Error(std::string(kVehicleRefused)));
  // A vehicle whose owner's row is gone takes no stop.
  auto owner = UserExistsIn(*s, stop.UserID);
  if (!owner) return Failed(Kind::VehicleLookup, owner.error());
  if (!*owner) return Failed(Kind::OwnerGone, common::Error(std::string(kOwnerGone)));
  const models::FuelStop before = stop;
  if (auto stored = store(*s, stop); !stored) return Failed(Kind::Store, stored.error());
  if (auto committed = s->Commit(); !committed) {
    stop = before;
    return Failed(Kind::Store, common::Error::Wrap(prefix, committed.error()));
  }
  return {};
}

}  // namespace

CheckedStatus DB::CreateFuelStopChecked(models::FuelStop& stop) {
  return Checked(*engine_, stop, "failed to create fuel stop", InsertFuelStop);
}

CheckedStatus DB::UpdateFuelStopChecked(models::FuelStop& stop) {
  return Checked(*engine_, stop, "failed to update fuel stop", UpdateFuelStopRow);
}

}  // namespace database
