// The JSON API: bare values, plain-text errors.
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "classic/handler.h"
#include "internal/common/log.h"
#include "internal/common/text.h"
#include "internal/http/respond.h"

namespace classic {
namespace {

using Json = nlohmann::ordered_json;

common::Status Expect(bool ok, const std::string& key, const char* want) {
  if (ok) return {};
  return common::Fail(
      fmt::format("json: cannot unmarshal into field FuelStopForm.{} of type {}", key, want));
}

common::Status ReadString(const Json& v, const std::string& key, std::string& out) {
  if (v.is_null()) return {};
  if (auto s = Expect(v.is_string(), key, "string"); !s) return s;
  out = v.get<std::string>();
  return {};
}

// Only finite numbers: a JSON number too large for a double is refused.
common::Status ReadFloat(const Json& v, const std::string& key, double& out) {
  if (v.is_null()) return {};
  if (auto s = Expect(v.is_number(), key, "float64"); !s) return s;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return Expect(false, key, "float64");
  out = d;
  return {};
}

common::Status ReadInt(const Json& v, const std::string& key, std::int64_t& out) {
  if (v.is_null()) return {};
  if (auto s = Expect(v.is_number_integer(), key, "int64"); !s) return s;
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return Expect(false, key, "int64");
  }
  out = v.get<std::int64_t>();
  return {};
}

template <typename T>
void WriteJSONAnswer(Response& w, int status, const T& value) {
  common::JsonWriter jw;
  WriteJSON(jw, value);
  auto text = std::move(jw).Finish();
  w.SetHeader("Content-Type", "application/json");
  w.WriteHeader(status);
  // A value that cannot be encoded ends the answer early, as a failed write would.
  if (text) w.Write(*text + "\n");
}

}  // namespace

common::Result<FuelStopForm> decodeFuelStopForm(std::string_view body) {
  Json doc;
  try {
    std::istringstream in{std::string(body)};
    in >> doc;  // the first JSON value of the body; what follows is not read
  } catch (const Json::exception& e) {
    return common::Fail(std::string(e.what()));
  }
  if (doc.is_null()) return FuelStopForm{};
  if (!doc.is_object())
    return common::Fail("json: cannot unmarshal into Go value of type FuelStopForm");
  FuelStopForm f;
  for (const auto& [raw_key, v] : doc.items()) {
    const std::string key = common::ToLower(raw_key);
    common::Status s;
    if (key == "date")
      s = ReadString(v, key, f.Date);
    else if (key == "station_name")
      s = ReadString(v, key, f.StationName);
    else if (key == "location")
      s = ReadString(v, key, f.Location);
    else if (key == "fuel_type")
      s = ReadString(v, key, f.FuelType);
    else if (key == "currency")
      s = ReadString(v, key, f.Currency);
    else if (key == "notes")
      s = ReadString(v, key, f.Notes);
    else if (key == "liters")
      s = ReadFloat(v, key, f.Liters);
    else if (key == "price_per_l")
      s = ReadFloat(v, key, f.PricePerL);
    else if (key == "total_price")
      s = ReadFloat(v, key, f.TotalPrice);
    else if (key == "trip_length")
      s = ReadFloat(v, key, f.TripLength);
    else if (key == "odometer")
      s = ReadInt(v, key, f.Odometer);
    if (!s) return common::Fail(s.error());
  }
  return f;
}

void Handler::APIGetFuelStopsHandler(Response& w, Request& r) {
  const auto userID = getCurrentUser(r).first;
  auto stops = db_.GetFuelStops(userID);
  if (!stops) {
    common::Logf("Error getting fuel stops: {}", stops.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  common::JsonWriter jw;
  jw.BeginArray();
  for (const auto& s : *stops) WriteJSON(jw, s);
  jw.EndArray();
  auto text = std::move(jw).Finish();
  w.SetHeader("Content-Type", "application/json");
  w.WriteHeader(200);
  if (text) w.Write(*text + "\n");
}

void Handler::APIGetFuelStopStatsHandler(Response& w, Request& r) {
  const auto userID = getCurrentUser(r).first;
  auto stats = db_.GetFuelStopStats(userID);
  if (!stats) {
    common::Logf("Error getting fuel stop stats: {}", stats.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  WriteJSONAnswer(w, 200, *stats);
}

void Handler::APICreateFuelStopHandler(Response& w, Request& r) {
  const auto userID = getCurrentUser(r).first;
  auto form = decodeFuelStopForm(r.body);
  if (!form) {
    common::Logf("Error decoding JSON: {}", form.error().Message());
    http::Error(w, "Bad request", 400);
    return;
  }
  auto stop = form->ToFuelStop(userID);
  if (!stop) {
    common::Logf("Error converting form to fuel stop: {}", stop.error().Message());
    http::Error(w, "Invalid data", 400);
    return;
  }
  if (auto s = db_.CreateFuelStop(*stop); !s) {
    common::Logf("Error creating fuel stop: {}", s.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  WriteJSONAnswer(w, 201, *stop);
}

}  // namespace classic
