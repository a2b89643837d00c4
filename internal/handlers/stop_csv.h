// The CSV form of a user's fuel stops, written by the export and read back by
// the import: one header row, then one row per stop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/csv.h"
#include "internal/common/error.h"
#include "internal/models/models.h"

namespace handlers {

// date, vehicle, station_name, location, fuel_type, liters, price_per_liter,
// total_price, currency, odometer, trip_length, notes.
const std::vector<std::string>& StopCsvColumns();

// One row; a cell that a spreadsheet would run as a formula gets a leading '.
void AppendStopCsv(std::string& out, const models::FuelStop& stop, std::string_view vehicleName);
void AppendStopCsvHeader(std::string& out);

// A data row as the fuel-stop form would have posted it; the vehicle goes by
// name, and a named vehicle stands as a non-zero VehicleID for the form rules.
struct StopCsvRow {
  models::FuelStopForm form;
  std::string vehicleName;
};

class StopCsvReader {
 public:
  explicit StopCsvReader(std::string_view text) : csv_(text) {}
  // Reads the header row; an error is a text for the user.
  common::Status Start();
  // The next data row, none at the end. An error is a text for the user
  // naming the row ("Row 3: ..."), rows counted as a spreadsheet shows them.
  common::Result<std::optional<StopCsvRow>> Next();
  std::size_t Row() const { return csv_.Record(); }

 private:
  common::CsvReader csv_;
  std::vector<std::size_t> index_;  // the file's field of each column
  std::size_t width_ = 0;
  std::vector<std::string> fields_;
};

// The rules a row must pass to be stored: those of the fuel-stop form as a
// restored file meets them (StopRules::Restore), and the vehicle name's bound.
common::Status CheckImportedRow(const StopCsvRow& row);

// "Row 3: Amount must be greater than 0".
std::string RowError(std::size_t row, std::string_view what);

}  // namespace handlers
