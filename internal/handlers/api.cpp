// The handlers of the JSON API: the paged list of a user's fuel stops, the
// creation of one, the statistics and one vehicle.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "internal/common/log.h"
#include "internal/common/time.h"
#include "internal/database/database.h"
#include "internal/handlers/api.h"
#include "internal/handlers/handler.h"

namespace handlers {
namespace {

// The session check lets nobody through without a user; this is the guard
// for a handler reached some other way.
bool RequireUser(Response& w, std::uint64_t userID) {
  // An id of 0 stands for nobody signed in. On false the 401 is already written, so the caller
  // must return without touching the response again.
  if (userID != 0) return true;
  writeJSONError(w, "Unauthorized", 401);
  return false;
}

// An unsigned decimal of at most 32 bits.
bool ParseVehicleID(std::string_view text, std::uint64_t& out) {
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars stops at the first character it cannot use, so "12a" yields 12 with no error and
  // only the end check refuses it. "-1" and "+1" fail because an unsigned parse takes no sign, and
  // 4294967296 fails as out of range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  out = id;
  return true;
}

// The owner comes from the session and the date from the caller's parsed value, so neither is
// copied from the request body as sent.
models::FuelStop FuelStopFromRequest(const APIFuelStopRequest& req, std::uint64_t userID,
                                     const common::Time& date) {
  models::FuelStop stop;
  stop.UserID = userID;
  stop.VehicleID = req.VehicleID;
  stop.Date = date;
  stop.StationName = req.StationName;
  // The fallback goes one way: a request with only a station name gets it as location too, while
  // one with only a location keeps an empty StationName.
  stop.Location = req.Location.empty() ? req.StationName : req.Location;
  stop.FuelType = req.FuelType;
  stop.Liters = req.Liters;
  stop.PricePerL = req.PricePerL;
  stop.TotalPrice = req.TotalPrice;
  stop.Currency = req.Currency;
  stop.Odometer = req.Odometer;
  stop.TripLength = req.TripLength;
  stop.Notes = req.Notes;
  return stop;
}

}  // namespace

// A bad "limit" or "offset" is no error: the parsers replace it with the default before the query
// runs, and the answer reports the values really used.
void Handler::APIGetFuelStopsHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (!RequireUser(w, userID)) return;
  // "vehicle_id", "fuel_type", "date_from" and "date_to" are accepted and filter nothing.
  const std::int64_t limit = ParseLimit(r.QueryValue("limit"));
  const std::int64_t offset = ParseOffset(r.QueryValue("offset"));

  auto stops = db_.GetFuelStopsSlice(userID, limit, offset);
  if (!stops) {
    common::Logf("Error getting fuel stops: {}", stops.error().Message());
    writeJSONError(w, "Failed to retrieve fuel stops", 500);
    return;
  }
  // The database has already cut the slice, so only hasMore and the page numbers are taken from
  // here; begin and end go unused.
  const PageWindow page = ComputePage(static_cast<std::size_t>(stops->Total), limit, offset);

  FuelStopListResponse list;
  list.Data = std::move(stops->Stops);
  list.Total = stops->Total;
  list.Limit = limit;
  list.Offset = offset;
  list.HasMore = page.hasMore;
  list.Pagination = {page.currentPage, page.totalPages, limit};
  writeJSONResponse(w, list, 200);
}

// The checks run from cheap to costly: decoding, field rules and the date all pass before the
// database is asked for anything. Each failed step writes its own answer and returns, so nothing
// is stored for a refused request.
void Handler::APICreateFuelStopHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (!RequireUser(w, userID)) return;

  auto req = DecodeAPIFuelStopRequest(r.body);
  if (!req) {
    writeJSONError(w, "Invalid JSON format", 400);
    return;
  }
  if (auto valid = validateAPIFuelStopRequest(*req); !valid) {
    writeJSONError(w, valid.error().Message(), 400);
    return;
  }
  // The validation above only makes sure that a date is present; its form is checked here.
  auto date = common::ParseDate(req->Date);
  if (!date) {
    writeJSONError(w, "Invalid date format. Use YYYY-MM-DD", 400);
    return;
  }
  // A missing currency is not an error but falls back to the user's base currency. The account is
  // read only in that case, so a request that names a currency skips this check for a vanished
  // account and relies on the one after the insert.
  if (req->Currency.empty()) {
    auto user = db_.GetUserByID(userID);
    if (!user) {
      common::Logf("Error getting user: {}", user.error().Message());
      writeJSONError(w, "Failed to retrieve user information", 500);
      return;
    }
    // A vanished account stores nothing and is signed out, as on the pages.
    if (!user->has_value()) return endVanishedSession(w, r);
    req->Currency = (*user)->BaseCurrency;
  }

  CreatedFuelStopResponse created;
  created.Data = FuelStopFromRequest(*req, userID, *date);
  if (auto stored = db_.CreateFuelStopWithValidation(created.Data); !stored) {
    // The root error is compared, not the full message, so context added on the way up does not
    // hide that the account is gone. Other failures are logged in full, and the client sees only
    // the general text.
    if (stored.error().Root().Text() == database::kOwnerGone) return endVanishedSession(w, r);
    common::Logf("Error creating fuel stop: {}", stored.error().Message());
    writeJSONError(w, "Failed to create fuel stop", 500);
    return;
  }
  created.Message = "Fuel stop created successfully";
  writeJSONResponse(w, created, 201);
}

void Handler::APIGetFuelStopStatsHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (!RequireUser(w, userID)) return;
  // "date_from", "date_to" and "group_by" are accepted and change nothing.
  auto stats = db_.GetFuelStopStats(userID);
  if (!stats) {
    common::Logf("Error getting fuel stop stats: {}", stats.error().Message());
    writeJSONError(w, "Failed to retrieve statistics", 500);
    return;
  }
  StatsResponse answer;
  // The summary must be computed before the next line moves the statistics out of the result.
  answer.Summary = calculateStatsSummary(*stats);
  answer.Basic = std::move(*stats);
  writeJSONResponse(w, answer, 200);
}

void Handler::APIGetVehicleHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (!RequireUser(w, userID)) return;
  std::uint64_t id = 0;
  // Text that is not a number of at most 32 bits is answered with 400 before any lookup; a
  // well-formed id without a vehicle gets 404 further down.
  if (!ParseVehicleID(r.Var("id"), id)) {
    writeJSONError(w, "Invalid vehicle ID", 400);
    return;
  }
  auto vehicle = db_.GetVehicleByID(id, userID);
  if (!vehicle) {
    common::Logf("Error getting vehicle: {}", vehicle.error().Message());
    writeJSONError(w, "Failed to retrieve vehicle", 500);
    return;
  }
  // The result wraps an optional: a failed query was handled above, while an empty optional means
  // that the query worked and found nothing for this id and user.
  if (!vehicle->has_value()) {
    writeJSONError(w, "Vehicle not found", 404);
    return;
  }
  writeJSONResponse(w, **vehicle, 200);
}

}  // namespace handlers
