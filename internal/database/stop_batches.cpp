// Reading a user's long list of stops in short queries: one pass for the
// figures (whole records only of the first stops), then whole rows by id a
// batch at a time, so no statement stays open while a page is being sent.
#include <fmt/format.h>

#include "internal/database/database.h"
#include "internal/database/queries.h"
#include "internal/database/records.h"

namespace database {
namespace {

// The order of GetFuelStops: SQLite hands stops of one date over in id order,
// which the id as second key keeps.
constexpr const char* kInListOrder = "WHERE user_id = ? ORDER BY date DESC,id";

void ReadSummary(const Row& r, StopSummary& row) {
  row.ID = r.Id("id");
  row.VehicleID = r.Id("vehicle_id");
  row.Date = r.Time("date");
  row.FuelType = r.Text("fuel_type");
  row.Liters = r.Float("liters");
  row.PricePerL = r.Float("price_per_l");
  row.TotalPrice = r.Float("total_price");
  row.TripLength = r.Float("trip_length");
  row.Odometer = r.Int("odometer");
}

void SummaryOf(const models::FuelStop& stop, StopSummary& row) {
  row.ID = stop.ID;
  row.VehicleID = stop.VehicleID;
  row.Date = stop.Date;
  row.FuelType = stop.FuelType;
  row.Liters = stop.Liters;
  row.PricePerL = stop.PricePerL;
  row.TotalPrice = stop.TotalPrice;
  row.TripLength = stop.TripLength;
  row.Odometer = stop.Odometer;
}

}  // namespace

common::Status DB::ForEachStopSummary(models::Id userID,
                                      const std::function<bool(const StopSummary&)>& each,
                                      std::vector<models::FuelStop>& records, std::size_t keep) {
  constexpr std::string_view kPrefix = "failed to get fuel stops";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  const std::size_t full = records.size() + keep;
  StopSummary row;
  auto read = s->Query(SelectFrom(FuelStopsTable(), s->options()) + kInListOrder, {userID},
                       [&](const Row& r) {
                         // A row that may be kept is read once, as a whole.
                         if (records.size() < full) {
                           models::FuelStop stop = ReadFuelStop(r);
                           SummaryOf(stop, row);
                           if (each(row)) records.push_back(std::move(stop));
                           return;
                         }
                         ReadSummary(r, row);
                         each(row);
                       });
  if (!read) return common::Wrap(kPrefix, read.error());
  return {};
}

std::string IdsOfUserWhere(std::string_view table, std::span<const models::Id> ids,
                           models::Id userID, std::vector<Arg>& args) {
  std::size_t marks = 1;
  while (marks < ids.size()) marks *= 2;
  std::string list;
  list.reserve(2 * marks);
  for (std::size_t i = 0; i < marks; ++i) {
    list += i == 0 ? "?" : ",?";
    args.emplace_back(i < ids.size() ? ids[i] : models::Id{0});
  }
  args.emplace_back(userID);
  return fmt::format("WHERE `{}`.`id` IN ({}) AND user_id = ? ", table, list);
}

common::Result<std::vector<models::FuelStop>> DB::GetFuelStopsByIDs(
    models::Id userID, std::span<const models::Id> ids) {
  constexpr std::string_view kPrefix = "failed to get fuel stops";
  std::vector<models::FuelStop> found;
  if (ids.empty()) return found;
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  std::vector<Arg> args;
  const std::string sql = SelectFrom(FuelStopsTable(), s->options()) +
                          IdsOfUserWhere(FuelStopsTable().name, ids, userID, args);
  found.reserve(ids.size());
  auto read = s->Query(sql, args, [&](const Row& r) { found.push_back(ReadFuelStop(r)); });
  if (!read) return common::Wrap(kPrefix, read.error());
  return InOrderOf(ids, std::move(found));
}

}  // namespace database
