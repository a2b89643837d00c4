// The JSON keys of a new fuel stop's body that both programs read, for any
// record that holds them under the names of FuelStop.
#pragma once

#include <string_view>

#include "internal/common/json_fields.h"

namespace models {

// The field of `record` for a folded JSON key; none for other keys.
template <typename Record>
common::JsonField StopJsonField(Record& record, std::string_view key) {
  if (key == "date") return &record.Date;
  if (key == "station_name") return &record.StationName;
  if (key == "location") return &record.Location;
  if (key == "fuel_type") return &record.FuelType;
  if (key == "liters") return &record.Liters;
  if (key == "price_per_l") return &record.PricePerL;
  if (key == "total_price") return &record.TotalPrice;
  if (key == "currency") return &record.Currency;
  if (key == "odometer") return &record.Odometer;
  if (key == "trip_length") return &record.TripLength;
  if (key == "notes") return &record.Notes;
  return {};
}

}  // namespace models
