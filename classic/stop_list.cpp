// A user's stops for the dashboard and the API, read a batch at a time by id
// while the answer is sent, so a long history is never held whole.
#include <algorithm>

#include "classic/handler.h"

namespace classic {
namespace {

class StopListSource final : public tmpl::ListSource {
 public:
  StopListSource(DB& db, Id userID, std::vector<Id> ids, std::shared_ptr<const ClientGone> gone)
      : db_(db), userID_(userID), ids_(std::move(ids)), gone_(std::move(gone)) {}

  std::size_t Size() const override { return ids_.size(); }

  common::Result<std::vector<tmpl::Value>> Fetch(std::size_t from,
                                                 std::size_t count) const override {
    if (gone_ && gone_->load()) return common::Fail("the client stopped reading");
    auto stops = ReadStops(db_, userID_, ids_, from, count);
    if (!stops) return common::Fail(stops.error());
    std::vector<tmpl::Value> items;
    items.reserve(stops->size());
    for (const FuelStop& stop : *stops) items.push_back(ToValue(stop));
    return items;
  }

 private:
  DB& db_;
  Id userID_;
  std::vector<Id> ids_;
  std::shared_ptr<const ClientGone> gone_;
};

}  // namespace

common::Result<StopListing> ListStops(DB& db, Id userID) {
  // The count reads the index alone; a short history is then read whole at
  // once, kept short should stops have come meanwhile.
  auto count = db.CountFuelStops(userID);
  if (!count) return common::Fail(count.error());
  StopListing listing;
  if (*count <= kStopsPerBatch) {
    auto stops = db.GetFuelStops(userID, kStopsPerBatch + 1);
    if (!stops) return common::Fail(stops.error());
    if (stops->size() <= kStopsPerBatch) {
      listing.whole = std::move(*stops);
      return listing;
    }
  }
  auto ids = db.GetFuelStopIDs(userID);
  if (!ids) return common::Fail(ids.error());
  listing.streamed = true;
  listing.ids = std::move(*ids);
  return listing;
}

common::Result<std::vector<FuelStop>> ReadStops(DB& db, Id userID, std::span<const Id> ids,
                                                std::size_t from, std::size_t count) {
  from = std::min(from, ids.size());
  return db.GetFuelStopsByIDs(userID, ids.subspan(from, std::min(count, ids.size() - from)));
}

tmpl::Value StopsValue(DB& db, Id userID, std::vector<Id> ids,
                       std::shared_ptr<const ClientGone> gone) {
  return tmpl::Value::LazyList(
      std::make_shared<StopListSource>(db, userID, std::move(ids), std::move(gone)));
}

tmpl::Value StopsValue(const std::vector<FuelStop>& stops) {
  std::vector<tmpl::Value> items;
  items.reserve(stops.size());
  for (const FuelStop& stop : stops) items.push_back(ToValue(stop));
  return tmpl::Value::List(std::move(items));
}

}  // namespace classic
