// JSON forms of the API's answers and the two writers every answer goes through.
#include <string>
#include <utility>

#include "internal/common/log.h"
#include "internal/handlers/api.h"
#include "internal/http/respond.h"

namespace handlers {
namespace {

// Lists marked "left out when empty" are written only when they hold items.
template <typename T>
void WriteListIfAny(common::JsonWriter& w, std::string_view key, const std::vector<T>& items) {
  // This check has to come before the key is written, since a key without a value would break the
  // enclosing object.
  if (items.empty()) return;
  w.Key(key).BeginArray();
  for (const T& item : items) WriteJSON(w, item);
  w.EndArray();
}

}  // namespace

// None of these overloads reports a failure itself; it shows only in the result of Finish, which
// writeJSONResponse hands to writeEncodedJSON. Each one writes exactly one complete object, so it
// can stand as the value after a key or as an array item.
void WriteJSON(common::JsonWriter& w, const PaginationInfo& info) {
  w.BeginObject();
  w.Key("current_page").Int(info.CurrentPage);
  w.Key("total_pages").Int(info.TotalPages);
  w.Key("per_page").Int(info.PerPage);
  w.EndObject();
}

// Unlike the optional lists of the statistics, "data" is written even when there are no stops, so
// a client finds an empty array and not a missing key.
void WriteJSON(common::JsonWriter& w, const FuelStopListResponse& list) {
  w.BeginObject();
  w.Key("data").BeginArray();
  for (const models::FuelStop& stop : list.Data) models::WriteJSON(w, stop);
  w.EndArray();
  w.Key("total").Int(list.Total);
  w.Key("limit").Int(list.Limit);
  w.Key("offset").Int(list.Offset);
  w.Key("has_more").Bool(list.HasMore);
  // The key is written here and its value by the nested call, so nothing may be written between
  // the two lines.
  w.Key("pagination");
  WriteJSON(w, list.Pagination);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const DailyStats& day) {
  w.BeginObject();
  w.Key("date").String(day.Date);
  w.Key("total_stops").Int(day.TotalStops);
  w.Key("total_cost").Float(day.TotalCost);
  w.Key("total_liters").Float(day.TotalLiters);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const MonthlyStats& month) {
  w.BeginObject();
  w.Key("month").String(month.Month);
  w.Key("year").Int(month.Year);
  w.Key("total_stops").Int(month.TotalStops);
  w.Key("total_cost").Float(month.TotalCost);
  w.Key("total_liters").Float(month.TotalLiters);
  w.Key("avg_price").Float(month.AvgPrice);
  w.EndObject();
}

// The vehicle id is unsigned and goes through Uint, while the counts are signed and go through
// Int.
void WriteJSON(common::JsonWriter& w, const VehicleStats& vehicle) {
  w.BeginObject();
  w.Key("vehicle_id").Uint(vehicle.VehicleID);
  w.Key("vehicle_name").String(vehicle.VehicleName);
  w.Key("total_stops").Int(vehicle.TotalStops);
  w.Key("total_cost").Float(vehicle.TotalCost);
  w.Key("total_liters").Float(vehicle.TotalLiters);
  w.Key("avg_price").Float(vehicle.AvgPrice);
  w.Key("last_fillup").Time(vehicle.LastFillup);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const StatsSummary& summary) {
  w.BeginObject();
  w.Key("cost_per_km").Float(summary.CostPerKm);
  w.Key("fuel_efficiency").Float(summary.FuelEfficiency);
  w.Key("monthly_average").Float(summary.MonthlyAverage);
  w.Key("weekly_average").Float(summary.WeeklyAverage);
  w.Key("most_used_station").String(summary.MostUsedStation);
  w.Key("preferred_fuel").String(summary.PreferredFuel);
  w.EndObject();
}

// "basic" and "summary" are present in every answer. The three lists between them appear only when
// filled, so a response with empty lists has just those two keys.
void WriteJSON(common::JsonWriter& w, const StatsResponse& stats) {
  w.BeginObject();
  w.Key("basic");
  models::WriteJSON(w, stats.Basic);
  WriteListIfAny(w, "daily", stats.Daily);
  WriteListIfAny(w, "monthly", stats.Monthly);
  WriteListIfAny(w, "by_vehicle", stats.ByVehicle);
  w.Key("summary");
  WriteJSON(w, stats.Summary);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const CreatedFuelStopResponse& created) {
  w.BeginObject();
  w.Key("data");
  models::WriteJSON(w, created.Data);
  w.Key("message").String(created.Message);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const ErrorResponse& error) {
  w.BeginObject();
  w.Key("error").String(error.Error);
  w.Key("message").String(error.Message);
  w.Key("code").Int(error.Code);
  w.EndObject();
}

// Takes the encoded text by value so that it can be moved into the body. On a failed encoding it
// returns before the JSON header, status or body is set, and the cause goes to the log only.
void writeEncodedJSON(Response& w, common::Result<std::string> encoded, int status) {
  if (!encoded) {
    common::Logf("Error encoding JSON response: {}", encoded.error().Message());
    Error(w, "Internal server error", 500);
    return;
  }
  w.SetHeader("Content-Type", "application/json");
  w.status = status;
  w.body = std::move(*encoded);
  // The line feed is added after encoding, so it is part of the body but not of the JSON value.
  w.body += '\n';
}

// A 404 with "Vehicle not found" becomes {"error":"Not Found","message":"Vehicle not
// found","code":404}. The HTTP status and the "code" field come from the same argument and so
// agree. Should encoding this record fail too, writeEncodedJSON answers in plain text and does not
// call back here, so there is no loop.
void writeJSONError(Response& w, std::string_view message, int status) {
  ErrorResponse error;
  error.Error = std::string(http::StatusText(status));
  error.Message = std::string(message);
  error.Code = status;
  writeJSONResponse(w, error, status);
}

}  // namespace handlers
