// Query steps that run on a given session, so several can share one
// transaction. Each returns the error text of its public operation.
#pragma once

#include <optional>
#include <vector>

#include "internal/common/error.h"
#include "internal/database/engine.h"
#include "internal/models/models.h"

namespace database {

common::Result<std::optional<models::Vehicle>> FindVehicle(Session& s, models::Id id,
                                                           models::Id userID);
common::Result<std::optional<models::FuelStop>> FindFuelStop(Session& s, models::Id id,
                                                             models::Id userID);
common::Result<std::vector<models::Vehicle>> ListVehicles(Session& s, models::Id userID);
common::Status InsertVehicle(Session& s, models::Vehicle& vehicle);
common::Status InsertFuelStop(Session& s, models::FuelStop& stop);
common::Status UpdateFuelStopRow(Session& s, models::FuelStop& stop);
common::Result<bool> UserExistsIn(Session& s, models::Id id);
common::Status ValidateIn(Session& s, models::FuelStop& stop);

// A borrowed session, or the borrowing error under `prefix`.
common::Result<Session> BorrowFor(Engine& engine, std::string_view prefix);

}  // namespace database
