// The JSON API under "/api": its request and answer records, the body decoder,
// the checks, the paging and statistics arithmetic, and the two writers that
// produce every JSON answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/json_writer.h"
#include "internal/handlers/web.h"
#include "internal/models/models.h"

namespace handlers {

// The body of a new fuel stop.
struct APIFuelStopRequest {
  std::uint64_t VehicleID = 0;
  std::string Date;  // "YYYY-MM-DD"
  std::string StationName;
  std::string Location;
  std::string FuelType;
  double Liters = 0;
  double PricePerL = 0;
  double TotalPrice = 0;
  std::string Currency;
  std::int64_t Odometer = 0;
  double TripLength = 0;
  std::string Notes;
};

struct PaginationInfo {
  std::int64_t CurrentPage = 0;
  std::int64_t TotalPages = 0;
  std::int64_t PerPage = 0;
};

struct FuelStopListResponse {
  std::vector<models::FuelStop> Data;
  std::int64_t Total = 0;
  std::int64_t Limit = 0;
  std::int64_t Offset = 0;
  bool HasMore = false;
  PaginationInfo Pagination;
};

// Declared for future grouping; nothing fills them yet, so they are never written.
struct DailyStats {
  std::string Date;
  std::int64_t TotalStops = 0;
  double TotalCost = 0;
  double TotalLiters = 0;
};
struct MonthlyStats {
  std::string Month;
  std::int64_t Year = 0;
  std::int64_t TotalStops = 0;
  double TotalCost = 0;
  double TotalLiters = 0;
  double AvgPrice = 0;
};
struct VehicleStats {
  std::uint64_t VehicleID = 0;
  std::string VehicleName;
  std::int64_t TotalStops = 0;
  double TotalCost = 0;
  double TotalLiters = 0;
  double AvgPrice = 0;
  common::Time LastFillup;
};

struct StatsSummary {
  double CostPerKm = 0;
  double FuelEfficiency = 0;
  double MonthlyAverage = 0;
  double WeeklyAverage = 0;
  std::string MostUsedStation;
  std::string PreferredFuel;
};

struct StatsResponse {
  models::FuelStopStats Basic;
  std::vector<DailyStats> Daily;
  std::vector<MonthlyStats> Monthly;
  std::vector<VehicleStats> ByVehicle;
  StatsSummary Summary;
};

// The answer of a created fuel stop: "data" and "message".
struct CreatedFuelStopResponse {
  models::FuelStop Data;
  std::string Message;
};

struct ErrorResponse {
  std::string Error;  // the status's reason phrase
  std::string Message;
  std::int64_t Code = 0;
};

// Reads the first JSON value of `body` as a new fuel stop: keys without regard
// to case, unknown keys skipped, null or a missing key leaves the zero value,
// strict number types, non-finite numbers refused, nothing after the first
// value read. The error says what was wrong; the API answers every such
// failure with "Invalid JSON format".
common::Result<APIFuelStopRequest> DecodeAPIFuelStopRequest(std::string_view body);

// The first broken rule of a new fuel stop, or none.
common::Status validateAPIFuelStopRequest(const APIFuelStopRequest& req);

// The figures of one page of `total` items.
struct PageWindow {
  std::size_t begin = 0;  // first index on the page
  std::size_t end = 0;    // one past the last
  bool hasMore = false;
  std::int64_t currentPage = 0;
  std::int64_t totalPages = 0;
};
// "limit" and "offset" of the list as used: 50 and 0 unless valid.
std::int64_t ParseLimit(std::string_view text);
std::int64_t ParseOffset(std::string_view text);
// Saturating: a huge offset gives an empty page and never overflows.
PageWindow ComputePage(std::size_t total, std::int64_t limit, std::int64_t offset);

StatsSummary calculateStatsSummary(const models::FuelStopStats& stats);

// JSON forms of the answer records, keys in field order.
void WriteJSON(common::JsonWriter& w, const PaginationInfo& info);
void WriteJSON(common::JsonWriter& w, const FuelStopListResponse& list);
void WriteJSON(common::JsonWriter& w, const DailyStats& day);
void WriteJSON(common::JsonWriter& w, const MonthlyStats& month);
void WriteJSON(common::JsonWriter& w, const VehicleStats& vehicle);
void WriteJSON(common::JsonWriter& w, const StatsSummary& summary);
void WriteJSON(common::JsonWriter& w, const StatsResponse& stats);
void WriteJSON(common::JsonWriter& w, const CreatedFuelStopResponse& created);
void WriteJSON(common::JsonWriter& w, const ErrorResponse& error);

// Sends `encoded` (a finished JsonWriter) as the answer with `status`. The
// whole text is ready before anything is set, so an encoding failure becomes
// a plain 500 "Internal server error" instead of a broken JSON body.
void writeEncodedJSON(Response& w, common::Result<std::string> encoded, int status);

// Writes `value` as compact JSON plus a line feed, Content-Type
// "application/json", with `status`.
template <typename T>
void writeJSONResponse(Response& w, const T& value, int status) {
  common::JsonWriter json;
  WriteJSON(json, value);
  writeEncodedJSON(w, std::move(json).Finish(), status);
}

// {"error": reason phrase, "message": message, "code": status}.
void writeJSONError(Response& w, std::string_view message, int status);

}  // namespace handlers
