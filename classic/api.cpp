// The JSON API: bare values, plain-text errors.
#include <string_view>

#include "classic/handler.h"
#include "internal/common/json_fields.h"
#include "internal/common/log.h"
#include "internal/http/respond.h"
#include "internal/models/stop_json.h"

namespace classic {
namespace {

// The value is encoded before any header goes out, but the status is set without looking at the
// result. A failed encoding therefore reaches the client as the given status with an empty body.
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

// The decoder asks the callback which member of f belongs to each key, so the values land directly
// in f. The callback holds f by reference, which is why f is declared before the decoding starts.
common::Result<FuelStopForm> decodeFuelStopForm(std::string_view body) {
  FuelStopForm f;
  auto decoded = common::DecodeJsonObject(
      body, [&](std::string_view key) { return models::StopJsonField(f, key); });
  if (!decoded) return common::Fail(decoded.error());
  return f;
}

void Handler::APIGetFuelStopsHandler(Response& w, Request& r) {
  const auto userID = getCurrentUser(r).first;
  auto listing = ListStops(db_, userID);
  if (!listing) {
    common::Logf("Error getting fuel stops: {}", listing.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  // A streamed listing brings only the ids, and the stops are read later in batches. The 200 is
  // set before any stop is read, so a later read error can no longer become a 500.
  if (listing->streamed) {
    w.SetHeader("Content-Type", "application/json");
    w.WriteHeader(200);
    // The ids move into the closure because listing ends with this call, while the body may be
    // written afterwards. The closure also keeps this, so the handler must outlive every answer
    // still being sent.
    w.stream = [this, userID, ids = std::move(listing->ids)](http::BodySink& out) {
      return streamStopsJSON(out, userID, ids);
    };
    return;
  }
  common::JsonWriter jw;
  jw.BeginArray();
  for (const auto& s : listing->whole) WriteJSON(jw, s);
  jw.EndArray();
  auto text = std::move(jw).Finish();
  w.SetHeader("Content-Type", "application/json");
  w.WriteHeader(200);
  if (text) w.Write(*text + "\n");
}

// The array of the whole answer, one stop at a time: each encoded as in the
// whole answer, joined by commas.
common::Status Handler::streamStopsJSON(http::BodySink& out, Id userID, std::span<const Id> ids) {
  // A refused write ends the stream with success, since there is nobody left to write to. Only a
  // failed read or encoding is returned as an error.
  if (!out.Write("[")) return {};
  // Declared outside the batch loop so that commas also join stops across batches. Three stops a,
  // b and c give [a,b,c], and no ids at all give [].
  bool first = true;
  // Only one batch of stops is held at a time, which keeps memory bounded by kStopsPerBatch
  // however long the history is.
  for (std::size_t from = 0; from < ids.size(); from += kStopsPerBatch) {
    auto stops = ReadStops(db_, userID, ids, from, kStopsPerBatch);
    if (!stops) return common::Fail(stops.error());
    for (const FuelStop& stop : *stops) {
      common::JsonWriter jw;
      WriteJSON(jw, stop);
      auto text = std::move(jw).Finish();
      if (!text) return common::Fail(text.error());
      if (!first && !out.Write(",")) return {};
      if (!out.Write(*text)) return {};
      first = false;
    }
  }
  out.Write("]\n");
  return {};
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
  // On refusal the 400 is already written, so the handler must return without touching w again.
  // This has to stay ahead of the insert, or values out of bounds would be stored.
  if (refuseOutOfBounds(w, *form)) return;
  if (auto s = db_.CreateFuelStop(*stop); !s) {
    common::Logf("Error creating fuel stop: {}", s.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  WriteJSONAnswer(w, 201, *stop);
}

}  // namespace classic
