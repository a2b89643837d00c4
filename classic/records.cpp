/*
 * Turns a submitted fuel-stop form into a record, and writes records and statistics as JSON. A
 * form goes through ToFuelStop, which checks only its date; on the way out, the statistics writer
 * calls the stop writer for the last fill-up. Clients read the key strings, so renaming one
 * changes the API.
 */
#include "classic/records.h"

namespace classic {

// Only the date can fail; the other values are taken as given. ID stays 0 until the insertion sets
// it.
common::Result<FuelStop> FuelStopForm::ToFuelStop(Id user_id) const {
  auto date = common::ParseDate(Date);
  if (!date) return common::Fail(date.error());
  FuelStop s;
  s.UserID = user_id;
  s.Date = *date;
  s.StationName = StationName;
  s.Location = Location;
  s.FuelType = FuelType;
  s.Liters = Liters;
  s.PricePerL = PricePerL;
  s.TotalPrice = TotalPrice;
  s.Currency = Currency.empty() ? "EUR" : Currency;
  s.Odometer = Odometer;
  s.TripLength = TripLength;
  s.Notes = Notes;
  s.CreatedAt = common::Now();
  s.UpdatedAt = common::Now();
  return s;
}

void WriteJSON(common::JsonWriter& w, const FuelStop& s) {
  w.BeginObject();
  w.Key("id").Uint(s.ID);
  w.Key("user_id").Uint(s.UserID);
  w.Key("date").Time(s.Date);
  w.Key("station_name").String(s.StationName);
  w.Key("location").String(s.Location);
  w.Key("fuel_type").String(s.FuelType);
  w.Key("liters").Float(s.Liters);
  w.Key("price_per_l").Float(s.PricePerL);
  w.Key("total_price").Float(s.TotalPrice);
  w.Key("currency").String(s.Currency);
  w.Key("odometer").Int(s.Odometer);
  w.Key("trip_length").Float(s.TripLength);
  w.Key("notes").String(s.Notes);
  w.Key("created_at").Time(s.CreatedAt);
  w.Key("updated_at").Time(s.UpdatedAt);
  w.EndObject();
}

void WriteJSON(common::JsonWriter& w, const FuelStopStats& st) {
  w.BeginObject();
  w.Key("total_stops").Int(st.TotalStops);
  w.Key("total_liters").Float(st.TotalLiters);
  w.Key("total_spent").Float(st.TotalSpent);
  w.Key("average_price").Float(st.AveragePrice);
  w.Key("average_consumption").Float(st.AverageConsumption);
  // The key is written in either case, with null when there is no stop, so the object keeps one
  // shape.
  w.Key("last_fillup");
  if (st.LastFillup) {
    WriteJSON(w, *st.LastFillup);
  } else {
    w.Null();
  }
  w.EndObject();
}

}  // namespace classic
