/*
 * Writes users, vehicles, fuel stops and statistics as JSON objects into a writer the caller
 * supplies. Each overload writes one complete object, so a nested record is written by setting its
 * key and then calling the overload for its type. Lists of records go through one helper that
 * leaves out empty ones, and the statistics write an explicit null when there is no last stop.
 */
#include "internal/models/models.h"

namespace models {
namespace {

// The key is written only after the emptiness test, so an empty list leaves no trace in the
// object, not even "[]". The overload for T is chosen when the template is used, which lets one
// helper serve both stops and vehicles.
template <typename T>
void WriteListUnlessEmpty(common::JsonWriter& w, std::string_view key,
                          const std::vector<T>& items) {
  if (items.empty()) return;
  w.Key(key).BeginArray();
  for (const T& item : items) WriteJSON(w, item);
  w.EndArray();
}

}  // namespace

void WriteJSON(common::JsonWriter& w, const User& user) {
  w.BeginObject();
  w.Key("id").Uint(user.ID);
  w.Key("username").String(user.Username);
  w.Key("email").String(user.Email);
  w.Key("base_currency").String(user.BaseCurrency);
  WriteListUnlessEmpty(w, "fuel_stops", user.FuelStops);
  WriteListUnlessEmpty(w, "vehicles", user.Vehicles);
  w.Key("created_at").Time(user.CreatedAt);
  w.Key("updated_at").Time(user.UpdatedAt);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const Vehicle& vehicle) {
  w.BeginObject();
  w.Key("id").Uint(vehicle.ID);
  w.Key("user_id").Uint(vehicle.UserID);
  w.Key("name").String(vehicle.Name);
  w.Key("make").String(vehicle.Make);
  w.Key("model").String(vehicle.Model);
  w.Key("year").Int(vehicle.Year);
  w.Key("license_plate").String(vehicle.LicensePlate);
  w.Key("fuel_type").String(vehicle.FuelType);
  w.Key("notes").String(vehicle.Notes);
  w.Key("is_active").Bool(vehicle.IsActive);
  WriteListUnlessEmpty(w, "fuel_stops", vehicle.FuelStops);
  w.Key("created_at").Time(vehicle.CreatedAt);
  w.Key("updated_at").Time(vehicle.UpdatedAt);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const FuelStop& stop) {
  w.BeginObject();
  w.Key("id").Uint(stop.ID);
  w.Key("user_id").Uint(stop.UserID);
  w.Key("vehicle_id").Uint(stop.VehicleID);
  // A stop writes its vehicle, and that vehicle writes its own stops if it has some. The records
  // are held by value, so this nesting cannot form a cycle and ends with the data.
  w.Key("vehicle");
  WriteJSON(w, stop.Vehicle);  // zero values when not loaded, never null
  w.Key("date").Time(stop.Date);
  w.Key("station_name").String(stop.StationName);
  w.Key("location").String(stop.Location);
  w.Key("fuel_type").String(stop.FuelType);
  w.Key("liters").Float(stop.Liters);
  w.Key("price_per_l").Float(stop.PricePerL);
  w.Key("total_price").Float(stop.TotalPrice);
  w.Key("currency").String(stop.Currency);
  w.Key("odometer").Int(stop.Odometer);
  w.Key("trip_length").Float(stop.TripLength);
  w.Key("notes").String(stop.Notes);
  w.Key("created_at").Time(stop.CreatedAt);
  w.Key("updated_at").Time(stop.UpdatedAt);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const FuelStopStats& stats) {
  w.BeginObject();
  w.Key("total_stops").Int(stats.TotalStops);
  w.Key("total_liters").Float(stats.TotalLiters);
  w.Key("total_spent").Float(stats.TotalSpent);
  w.Key("average_price").Float(stats.AveragePrice);
  w.Key("average_consumption").Float(stats.AverageConsumption);
  w.Key("last_fillup");
  // The key is already out, so both branches must write exactly one value.
  if (stats.LastFillup) {
    WriteJSON(w, *stats.LastFillup);
  } else {
    w.Null();
  }
  w.EndObject();
}

}  // namespace models
