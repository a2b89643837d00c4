// Decoding the body of a new fuel stop.
#include <string_view>

#include "internal/common/json_fields.h"
#include "internal/handlers/api.h"

namespace handlers {
namespace {

common::JsonField FieldFor(APIFuelStopRequest& req, std::string_view key) {
  if (key == "vehicle_id") return &req.VehicleID;
  if (key == "date") return &req.Date;
  if (key == "station_name") return &req.StationName;
  if (key == "location") return &req.Location;
  if (key == "fuel_type") return &req.FuelType;
  if (key == "liters") return &req.Liters;
  if (key == "price_per_l") return &req.PricePerL;
  if (key == "total_price") return &req.TotalPrice;
  if (key == "currency") return &req.Currency;
  if (key == "odometer") return &req.Odometer;
  if (key == "trip_length") return &req.TripLength;
  if (key == "notes") return &req.Notes;
  return {};
}

}  // namespace

common::Result<APIFuelStopRequest> DecodeAPIFuelStopRequest(std::string_view body) {
  APIFuelStopRequest req;
  auto decoded =
      common::DecodeJsonObject(body, [&](std::string_view key) { return FieldFor(req, key); });
  if (!decoded) return common::Fail(decoded.error());
  return req;
}

}  // namespace handlers
