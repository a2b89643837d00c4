// The checked insertion of the JSON API: the rules in their order, then the
// insertion, all in one transaction.
#include "internal/database/database.h"
#include "internal/database/queries.h"

namespace database {

// The first broken rule decides the message, so reordering the checks changes what a client sees
// for a stop with several mistakes. The caller's session is used throughout, which lets the
// insertion share its transaction.
common::Status ValidateIn(Session& s, models::FuelStop& stop) {
  if (stop.UserID == 0) return common::Fail("user ID is required");
  auto exists = UserExistsIn(s, stop.UserID);
  if (!exists) return common::Wrap("failed to validate user", exists.error());
  if (!*exists) return common::Fail(std::string(kOwnerGone));
  if (stop.Date.IsZero()) return common::Fail("date is required");
  if (stop.StationName.empty()) return common::Fail("station name is required");
  if (stop.Location.empty()) return common::Fail("location is required");
  if (stop.FuelType.empty()) return common::Fail("fuel type is required");
  // Written as a negated comparison so that NaN is refused too; `Liters <= 0` would let it pass.
  if (!(stop.Liters > 0)) return common::Fail("liters must be greater than 0");
  if (!(stop.PricePerL > 0)) return common::Fail("price per liter must be greater than 0");
  if (!(stop.TotalPrice > 0)) return common::Fail("total price must be greater than 0");
  // The default is written into the caller's stop, and stays there even when a later rule fails.
  if (stop.Currency.empty()) stop.Currency = "EUR";
  if (stop.TripLength < 0) return common::Fail("trip length cannot be negative");
  if (stop.VehicleID == 0) return common::Fail("vehicle is required");
  // Searching by id and owner together gives a foreign vehicle the same answer as a missing one.
  // The outer result carries a query error, the inner optional the missing row.
  auto vehicle = FindVehicle(s, stop.VehicleID, stop.UserID);
  if (!vehicle) return common::Wrap("failed to validate vehicle", vehicle.error());
  if (!*vehicle) return common::Fail("vehicle does not exist or access denied");
  return {};
}

// Runs the rules without a transaction, so the answer holds only for the moment of the check.
common::Status DB::ValidateFuelStop(models::FuelStop& stop) {
  auto s = BorrowFor(*engine_, "failed to validate user");
  if (!s) return common::Fail(s.error());
  return ValidateIn(*s, stop);
}

common::Status DB::CreateFuelStopWithValidation(models::FuelStop& stop) {
  constexpr std::string_view kPrefix = "failed to create fuel stop";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  // The checks hold until the insertion: both run under the write lock.
  if (auto begun = s->Begin(); !begun) return common::Wrap(kPrefix, begun.error());
  if (auto valid = ValidateIn(*s, stop); !valid) {
    return common::Wrap("validation failed", valid.error());
  }
  // Taken after validation, so it includes the default currency. A failed commit restores it, and
  // the caller does not keep values of a row that was never stored.
  const models::FuelStop before = stop;
  if (auto created = InsertFuelStop(*s, stop); !created) return created;
  if (auto committed = s->Commit(); !committed) {
    stop = before;
    return common::Wrap(kPrefix, committed.error());
  }
  return {};
}

}  // namespace database
