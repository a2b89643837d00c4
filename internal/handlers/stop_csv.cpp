/*
 * Turns fuel stops into CSV records and reads such records back into fuel-stop forms. Writing
 * fills one cell per column and guards every cell against being run as a formula; reading undoes
 * the guard before it parses. Start has to succeed before Next is called, because it records where
 * each column sits and how wide a row must be. Next only parses: the form's rules are applied
 * separately by CheckImportedRow.
 */
#include "internal/handlers/stop_csv.h"

#include <fmt/format.h>

#include "internal/common/text.h"
#include "internal/handlers/fuel_stop_form.h"
#include "internal/http/form_numbers.h"
#include "internal/models/bounds.h"

namespace handlers {
namespace {

// These values index both the cells of a written row and the names in StopCsvColumns(), so the two
// lists must keep the same order. kColumns comes last and is the count, 12.
enum Column {
  kDate,
  kVehicle,
  kStation,
  kLocation,
  kFuelType,
  kLiters,
  kPrice,
  kTotal,
  kCurrency,
  kOdometer,
  kTrip,
  kNotes,
  kColumns
};

// A spreadsheet runs a cell beginning with one of these as a formula.
bool FormulaStart(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Guarded: a formula start after any quotes. Quoting a text that already
// begins with quotes keeps the import's unquoting exact.
bool NeedsGuard(std::string_view cell) {
  // An empty cell, or one made only of quotes, has no such position and needs no guard. For "'=A1"
  // the position is 1 and the character '=', so the text is guarded although it begins with a
  // quote.
  const std::size_t first = cell.find_first_not_of('\'');
  return first != std::string_view::npos && FormulaStart(cell[first]);
}

std::string Guard(std::string cell) {
  return NeedsGuard(cell) ? "'" + cell : cell;
}

std::string Unguard(std::string_view cell) {
  // Drops one quote, and only where Guard would have added it: "'=A1" becomes "=A1" and "''=A1"
  // becomes "'=A1", but "'t Hof" stays whole because no formula start follows its quote.
  if (cell.starts_with('\'') && NeedsGuard(cell.substr(1))) cell.remove_prefix(1);
  return std::string(cell);
}

std::string Day(const common::Time& t) {
  const common::Civil c = common::ToCivil(t);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::string Trimmed(std::string_view cell) {
  // The guard goes first: in "'\tVan" the tab is no leading blank until the quote is removed.
  return std::string(common::TrimSpace(Unguard(cell)));
}

}  // namespace

const std::vector<std::string>& StopCsvColumns() {
  static const std::vector<std::string> columns = {
      "date",      "vehicle",  "station_name",    "location",
      "fuel_type", "liters",   "price_per_liter", "total_price",
      "currency",  "odometer", "trip_length",     "notes"};
  return columns;
}

void AppendStopCsvHeader(std::string& out) {
  common::AppendCsvRecord(out, StopCsvColumns());
}

void AppendStopCsv(std::string& out, const models::FuelStop& stop, std::string_view vehicleName) {
  std::vector<std::string> cells(kColumns);
  cells[kDate] = Day(stop.Date);
  cells[kVehicle] = vehicleName;
  cells[kStation] = stop.StationName;
  cells[kLocation] = stop.Location;
  cells[kFuelType] = stop.FuelType;
  cells[kLiters] = common::FormatFloatJSON(stop.Liters);
  cells[kPrice] = common::FormatFloatJSON(stop.PricePerL);
  cells[kTotal] = common::FormatFloatJSON(stop.TotalPrice);
  cells[kCurrency] = stop.Currency;
  cells[kOdometer] = std::to_string(stop.Odometer);
  cells[kTrip] = common::FormatFloatJSON(stop.TripLength);
  cells[kNotes] = stop.Notes;
  // Numbers pass through here too, so a negative one such as -1.5 is written as "'-1.5"; Next
  // unguards the cell before parsing it.
  for (std::string& cell : cells) cell = Guard(std::move(cell));
  common::AppendCsvRecord(out, cells);
}

common::Status CheckImportedRow(const StopCsvRow& row) {
  if (auto s = models::CheckTextBounds({{"Vehicle name", row.vehicleName}}); !s) return s;
  return checkFuelStopForm(row.form, StopRules::Restore);
}

std::string RowError(std::size_t row, std::string_view what) {
  return fmt::format("Row {}: {}", row, what);
}

common::Status StopCsvReader::Start() {
  auto read = csv_.Next(fields_);
  if (!read) return common::Fail(RowError(Row(), read.error().Message()));
  if (!*read) return common::Fail("The file is empty");
  const std::vector<std::string>& columns = StopCsvColumns();
  index_.assign(columns.size(), 0);
  width_ = fields_.size();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::size_t found = 0;
    // Names match without regard to case or surrounding blanks, and the columns may stand in any
    // order. Unknown columns are ignored, and of two equal names the first is used.
    while (found < fields_.size() &&
           common::ToLower(common::TrimSpace(fields_[found])) != columns[c]) {
      ++found;
    }
    if (found == fields_.size()) {
      return common::Fail(RowError(1, fmt::format("column {} is missing", columns[c])));
    }
    index_[c] = found;
  }
  return {};
}

common::Result<std::optional<StopCsvRow>> StopCsvReader::Next() {
  auto read = csv_.Next(fields_);
  if (!read) return common::Fail(RowError(Row(), read.error().Message()));
  if (!*read) return std::optional<StopCsvRow>();
  // Equal width also keeps the lookups below in range, since each index_ entry is smaller than the
  // header's width.
  if (fields_.size() != width_) {
    return common::Fail(
        RowError(Row(), fmt::format("{} fields where the header has {}", fields_.size(), width_)));
  }
  const auto cell = [this](Column c) { return std::string_view(fields_[index_[c]]); };
  StopCsvRow row;
  models::FuelStopForm& f = row.form;
  // Read as the form handlers read their fields, the numbers untrimmed; the
  // stop's texts stay as the export wrote them (a stop from the JSON API may
  // keep blanks around its station name and location).
  f.Date = Trimmed(cell(kDate));
  row.vehicleName = Trimmed(cell(kVehicle));
  f.VehicleID = row.vehicleName.empty() ? 0 : 1;
  f.StationName = Unguard(cell(kStation));
  f.Location = Unguard(cell(kLocation));
  f.FuelType = Unguard(cell(kFuelType));
  f.Liters = http::parseFloat(Unguard(cell(kLiters)));
  f.PricePerL = http::parseFloat(Unguard(cell(kPrice)));
  f.TotalPrice = http::parseFloat(Unguard(cell(kTotal)));
  f.Currency = Unguard(cell(kCurrency));
  f.Odometer = http::parseInt(Unguard(cell(kOdometer)));
  f.TripLength = http::parseFloat(Unguard(cell(kTrip)));
  f.Notes = Unguard(cell(kNotes));
  return std::optional<StopCsvRow>(std::move(row));
}

}  // namespace handlers
