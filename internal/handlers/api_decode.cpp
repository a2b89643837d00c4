// Decoding the body of a new fuel stop.
#include <string_view>

#include "internal/common/json_fields.h"
#include "internal/handlers/api.h"
#include "internal/models/stop_json.h"

namespace handlers {
namespace {

// Gives the decoder a reference into `req` to fill for a key, so `req` must outlive the decoding.
common::JsonField FieldFor(APIFuelStopRequest& req, std::string_view key) {
  if (key == "vehicle_id") return &req.VehicleID;
  return models::StopJsonField(req, key);
}

}  // namespace

// The record is filled in place while the body is read; after a failure the half-filled record is
// dropped and only the error returned.
common::Result<APIFuelStopRequest> DecodeAPIFuelStopRequest(std::string_view body) {
  APIFuelStopRequest req;
  auto decoded =
      common::DecodeJsonObject(body, [&](std::string_view key) { return FieldFor(req, key); });
  if (!decoded) return common::Fail(decoded.error());
  return req;
}

}  // namespace handlers
