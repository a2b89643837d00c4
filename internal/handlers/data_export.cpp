// Downloads of all of a user's data: the fuel stops as CSV, vehicles and
// stops as JSON in the API's record forms. Both are streamed a page of stops
// at a time, so a long history is never held whole.
#include <fmt/format.h>

#include <map>
#include <string>

#include "internal/common/json_writer.h"
#include "internal/common/log.h"
#include "internal/database/database.h"
#include "internal/handlers/handler.h"
#include "internal/handlers/stop_csv.h"

namespace handlers {
namespace {

constexpr std::size_t kStopsPerPage = 2000;

using VehicleMap = std::map<models::Id, models::Vehicle>;

// The body's writer; once the client is gone nothing more is read or written.
class Out {
 public:
  explicit Out(BodySink& sink) : sink_(sink) {}
  void Put(std::string_view text) {
    if (!gone_ && !sink_.Write(text)) gone_ = true;
  }
  bool Gone() const { return gone_; }

 private:
  BodySink& sink_;
  bool gone_ = false;
};

// Calls `each` for every stop of the user, newest first, a page at a time.
template <typename Each>
common::Status ForEachStop(database::DB& db, models::Id userID, const Out& out, Each each) {
  std::optional<database::StopCursor> after;
  do {
    auto page = db.GetFuelStopsPage(userID, after, kStopsPerPage);
    if (!page) return common::Fail(page.error());
    for (models::FuelStop& stop : page->stops) {
      if (out.Gone()) return {};
      if (auto st = each(stop); !st) return st;
    }
    after = std::move(page->next);
  } while (after);
  return {};
}

// "attachment; filename=pumpwise-2026-03-01.csv", today's date.
std::string Attachment(std::string_view extension) {
  const common::Civil today = common::ToCivil(common::Now());
  return fmt::format("attachment; filename=\"pumpwise-{:04}-{:02}-{:02}.{}\"", today.year,
                     today.month, today.day, extension);
}

// The user's vehicles by id; none (answered already) when the lookup failed
// or the account is gone.
std::optional<VehicleMap> LoadVehicles(Response& w, database::DB& db, models::Id userID) {
  auto vehicles = db.GetVehicles(userID);
  if (!vehicles) {
    common::Logf("Error getting vehicles: {}", vehicles.error().Message());
    InternalError(w);
    return std::nullopt;
  }
  VehicleMap byID;
  for (models::Vehicle& v : *vehicles) byID.emplace(v.ID, std::move(v));
  return byID;
}

std::string VehicleName(const VehicleMap& vehicles, models::Id id) {
  auto it = vehicles.find(id);
  return it == vehicles.end() ? std::string() : it->second.Name;
}

template <typename T>
common::Result<std::string> EncodeJSON(const T& record) {
  common::JsonWriter json;
  models::WriteJSON(json, record);
  return std::move(json).Finish();
}

common::Status StreamCSV(BodySink& sink, database::DB& db, models::Id userID,
                         const VehicleMap& vehicles) {
  Out out(sink);
  std::string row;
  AppendStopCsvHeader(row);
  out.Put(row);
  return ForEachStop(db, userID, out, [&](const models::FuelStop& stop) {
    row.clear();
    AppendStopCsv(row, stop, VehicleName(vehicles, stop.VehicleID));
    out.Put(row);
    return common::Status{};
  });
}

common::Status StreamJSON(BodySink& sink, database::DB& db, models::Id userID,
                          const VehicleMap& vehicles) {
  Out out(sink);
  // Each record as the API writes it, joined by commas.
  const auto put = [&out](const auto& record, bool first) -> common::Status {
    auto encoded = EncodeJSON(record);
    if (!encoded) return common::Fail(encoded.error());
    if (!first) out.Put(",");
    out.Put(*encoded);
    return {};
  };
  out.Put("{\"vehicles\":[");
  bool first = true;
  for (const auto& [id, vehicle] : vehicles) {
    if (auto st = put(vehicle, first); !st) return st;
    first = false;
  }
  out.Put("],\"fuel_stops\":[");
  first = true;
  auto streamed = ForEachStop(db, userID, out, [&](models::FuelStop& stop) {
    if (auto it = vehicles.find(stop.VehicleID); it != vehicles.end()) stop.Vehicle = it->second;
    auto st = put(stop, first);
    first = false;
    return st;
  });
  if (!streamed) return streamed;
  out.Put("]}\n");
  return {};
}

}  // namespace

void Handler::ExportCSVHandler(Response& w, Request& r) {
  exportData(w, r, "csv", "text/csv; charset=utf-8", StreamCSV);
}

void Handler::ExportJSONHandler(Response& w, Request& r) {
  exportData(w, r, "json", "application/json", StreamJSON);
}

void Handler::exportData(Response& w, Request& r, std::string_view extension,
                         std::string_view contentType, ExportWriter writer) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) return Redirect(w, r, "/login", 303);
  if (!loadSignedInUser(w, r, userID)) return;
  std::optional<VehicleMap> vehicles = LoadVehicles(w, db_, userID);
  if (!vehicles) return;
  w.SetHeader("Content-Type", std::string(contentType));
  w.SetHeader("Content-Disposition", Attachment(extension));
  w.stream_is_long = true;
  w.stream = [this, userID, writer, vehicles = std::move(*vehicles)](BodySink& out) {
    return writer(out, db_, userID, vehicles);
  };
}

}  // namespace handlers
