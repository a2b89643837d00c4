// The CSV import: a file in the export's form, uploaded from the settings
// page, stored whole or not at all.
#include <fmt/format.h>

#include <string>

#include "internal/common/log.h"
#include "internal/database/database.h"
#include "internal/handlers/handler.h"
#include "internal/handlers/stop_csv.h"
#include "internal/http/multipart.h"

namespace handlers {
namespace {

constexpr std::string_view kFileField = "csv_file";

void Refuse(Response& w, const Request& r, std::string_view text) {
  RedirectWithText(w, r, "/settings", "error", text);
}

constexpr std::string_view kTooLarge = "The file is larger than 10 MiB and was not imported";

// The uploaded file; none (answered already) when there is none to read.

std::optional<std::string_view> UploadedFile(Response& w, const Request& r,
                                             std::vector<http::FormPart>& parts) {
  if (r.body.size() > http::kMaxMultipartBytes) {
    Refuse(w, r, kTooLarge);
    return std::nullopt;
  }
  auto parsed = http::ParseMultipartForm(r);
  if (!parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    Refuse(w, r, "The upload could not be read; choose a CSV file and try again");
    return std::nullopt;
  }
  parts = std::move(*parsed);
  const std::optional<std::string_view> file = http::FindFormPart(parts, kFileField);
  if (!file) {
    Refuse(w, r, "Choose a CSV file to import");
  } else if (file->size() > http::kMaxFormBytes) {
    Refuse(w, r, kTooLarge);
    return std::nullopt;
  }
  return file;
}

// Every row of the file, each passing the rules of the fuel-stop form as a
// restored file meets them; the first refused row's text otherwise.
common::Result<database::ImportBatch> ReadCheckedStops(StopCsvReader& reader) {
  database::ImportBatch stops;
  for (;;) {
    auto row = reader.Next();
    if (!row) return common::Fail(row.error());
    if (!*row) return stops;
    const models::FuelStopForm& form = (*row)->form;
    if (auto rule = CheckImportedRow(**row); !rule) {
      return common::Fail(RowError(reader.Row(), rule.error().Message()));
    }
    auto stop = form.ToFuelStop(0);
    if (!stop) return common::Fail(RowError(reader.Row(), "Invalid date format"));
    if (stop->Location.empty()) stop->Location = stop->StationName;
    stop->Vehicle.Name = std::move((*row)->vehicleName);
    stop->Vehicle.FuelType = form.FuelType;
    stops.Add(*stop);
  }
}

}  // namespace

void Handler::ImportCSVHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) return Redirect(w, r, "/login", 303);
  if (!loadSignedInUser(w, r, userID)) return;
  std::vector<http::FormPart> parts;
  const std::optional<std::string_view> file = UploadedFile(w, r, parts);
  if (!file) return;

  StopCsvReader reader(*file);
  if (auto header = reader.Start(); !header) return Refuse(w, r, header.error().Message());
  // The whole file is read and checked first: the store then holds the
  // database only for writing.
  auto stops = ReadCheckedStops(reader);
  if (!stops) return Refuse(w, r, stops.error().Message());
  auto imported = db_.ImportFuelStops(userID, *stops);
  if (!imported) {
    // The account went while the file was read: nothing is stored, and it is signed out.
    if (imported.error().Root().Text() == database::kOwnerGone) return endVanishedSession(w, r);
    common::Logf("Error importing fuel stops: {}", imported.error().Message());
    return Refuse(w, r, "Failed to import fuel stops");
  }
  RedirectWithText(w, r, "/settings", "success", fmt::format("Imported {} fuel stops", *imported));
}

}  // namespace handlers
