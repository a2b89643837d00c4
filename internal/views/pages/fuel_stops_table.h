// The dashboard's table of fuel stops, one row per stop with edit and delete
// actions. Prices and totals carry `currency`, not the stops' own codes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "internal/common/error.h"

#include "internal/models/models.h"
#include "internal/views/components/frame.h"

namespace pages {

// The table's stops handed over in order, a batch at a time: calls `each`
// with every batch from the first stop on and returns the first failure, of
// `each` or of reading the stops.
using StopBatch = std::span<const models::FuelStop>;
using StopRows =
    std::function<common::Status(const std::function<common::Status(StopBatch)>& each)>;

// `stops` is read by reference and must outlive the render.
components::ViewComponent FuelStopsTable(const std::vector<models::FuelStop>& stops,
                                         std::string currency);
// The same table with its rows read while it is written.
components::ViewComponent FuelStopsTable(StopRows rows, std::string currency);

// `stops` as table rows, in one batch; the list must outlive the rows.
StopRows RowsOf(const std::vector<models::FuelStop>& stops);

}  // namespace pages
