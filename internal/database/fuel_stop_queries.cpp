// Storing, loading, changing and deleting fuel stops, always by owner.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "internal/database/database.h"
#include "internal/database/queries.h"
#include "internal/database/records.h"

namespace database {
namespace {

// One text covers both a missing stop and a stop of another user, so the answer doesn't reveal
// that a foreign id exists.
constexpr std::string_view kStopNotFound = "fuel stop not found or access denied";
// SQLite limits the bound parameters of a statement. A query here binds at most 501, the ids and
// the user id.
constexpr size_t kIdsPerQuery = 500;

// The vehicles of `ids` that belong to `userID`, by id.
common::Status LoadVehicles(Session& s, const std::vector<models::Id>& ids, models::Id userID,
                            std::map<models::Id, models::Vehicle>& out) {
  // 1200 ids are read in three queries of 500, 500 and 200. With no ids the loop doesn't run, so
  // an empty IN list is never sent.
  for (size_t from = 0; from < ids.size(); from += kIdsPerQuery) {
    const size_t to = std::min(ids.size(), from + kIdsPerQuery);
    std::vector<Arg> args;
    std::string marks;
    for (size_t i = from; i < to; ++i) {
      marks += i == from ? "?" : ",?";
      args.emplace_back(ids[i]);
    }
    // Bound last, because its mark follows the id list in the SQL.
    args.emplace_back(userID);
    const std::string sql = SelectFrom(VehiclesTable(), s.options()) +
                            fmt::format("WHERE id IN ({}) AND user_id = ?", marks);
    auto read = s.Query(sql, args, [&](const Row& r) {
      models::Vehicle v = ReadVehicle(r);
      out[v.ID] = std::move(v);
    });
    if (!read) return common::Fail(read.error());
  }
  return {};
}

// Each stop's vehicle, of those that belong to `userID`; other stops keep a
// vehicle of zero values.
common::Status AttachVehicles(Session& s, models::Id userID, std::vector<models::FuelStop>& stops) {
  if (stops.empty()) return {};
  std::vector<models::Id> ids;
  for (const models::FuelStop& stop : stops) ids.push_back(stop.VehicleID);
  // Many stops share a vehicle, so each id is asked for once. The sort must come first, as unique
  // drops only equal neighbours: 7,3,7 becomes 3,7,7 and then 3,7.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::map<models::Id, models::Vehicle> vehicles;
  // Passed on without a prefix; the calling operation adds its own.
  if (auto loaded = LoadVehicles(s, ids, userID, vehicles); !loaded) return loaded;
  for (models::FuelStop& stop : stops) {
    // Copied rather than moved, since later stops may need the same vehicle.
    if (auto it = vehicles.find(stop.VehicleID); it != vehicles.end()) stop.Vehicle = it->second;
  }
  return {};
}

// A slice of a user's stops (bound: user id, limit, offset) in the list's
// order: SQLite hands stops of one date over in id order, which the id as
// second key keeps. Only dates and ids are sorted; the page's rows are then
// read by their keys.
constexpr const char* kSliceWhere =
    "WHERE `fuel_stops`.`id` IN (SELECT id FROM `fuel_stops` WHERE user_id = ? "
    "ORDER BY date DESC,id LIMIT ? OFFSET ?) ORDER BY date DESC,id";

}  // namespace

// The error already carries the prefix, so callers pass it on with Fail; a second Wrap would
// repeat the text.
common::Result<Session> BorrowFor(Engine& engine, std::string_view prefix) {
  auto s = engine.Borrow();
  if (!s) return common::Wrap(prefix, s.error());
  return s;
}

// Writes the times and the new id back into the caller's stop. The times are set before the insert
// and stay set if it fails; the id changes only on success.
common::Status InsertFuelStop(Session& s, models::FuelStop& stop) {
  stop.CreatedAt = stop.UpdatedAt = common::Now();
  static const std::string sql = InsertInto(FuelStopsTable());  // an import runs it per row
  auto done = s.Exec(sql, FuelStopArgs(stop));
  if (!done) return common::Wrap("failed to create fuel stop", done.error());
  // Must be read before anything else is inserted through this session, or it would be the id of
  // that later row.
  stop.ID = static_cast<models::Id>(s.LastInsertId());
  return {};
}

// The row is chosen by the stop's own ID and UserID, so both must be filled in. UpdatedAt changes
// in the caller's stop even when the update fails.
common::Status UpdateFuelStopRow(Session& s, models::FuelStop& stop) {
  stop.UpdatedAt = common::Now();
  auto changed =
      s.Exec(UpdateOwnRow(FuelStopsTable()),
             UpdateOwnRowArgs(FuelStopsTable(), FuelStopArgs(stop), stop.ID, stop.UserID));
  if (!changed) return common::Wrap("failed to update fuel stop", changed.error());
  // SQLite counts matched rows, even if their values stay the same, so zero means that no row has
  // this id and owner.
  if (*changed == 0) return common::Fail(std::string(kStopNotFound));
  return {};
}

// No match is a success with an empty optional; an error means that the read itself failed. The
// stop's Vehicle isn't loaded, just its VehicleID.
common::Result<std::optional<models::FuelStop>> FindFuelStop(Session& s, models::Id id,
                                                             models::Id userID) {
  std::optional<models::FuelStop> found;
  auto read = s.Query(
      SelectFrom(FuelStopsTable(), s.options()) +
          "WHERE id = ? AND user_id = ? ORDER BY `fuel_stops`.`id` LIMIT 1",
      {id, userID}, [&](const Row& r) { found = ReadFuelStop(r); }, true);
  if (!read) return common::Wrap("failed to get fuel stop", read.error());
  return found;
}

common::Status DB::CreateFuelStop(models::FuelStop& stop) {
  auto s = BorrowFor(*engine_, "failed to create fuel stop");
  if (!s) return common::Fail(s.error());
  return InsertFuelStop(*s, stop);
}

// Reads the stops first and their vehicles afterwards in batches, instead of one query per stop.
// If the vehicles can't be read, the whole call fails.
common::Result<std::vector<models::FuelStop>> DB::GetFuelStops(models::Id userID) {
  constexpr std::string_view kPrefix = "failed to get fuel stops";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  std::vector<models::FuelStop> stops;
  auto read =
      s->Query(SelectFrom(FuelStopsTable(), s->options()) + "WHERE user_id = ? ORDER BY date DESC",
               {userID}, [&](const Row& r) { stops.push_back(ReadFuelStop(r)); });
  if (!read) return common::Wrap(kPrefix, read.error());
  if (auto attached = AttachVehicles(*s, userID, stops); !attached) {
    return common::Wrap(kPrefix, attached.error());
  }
  return stops;
}

// Returns the stops without their vehicles. Without `after` it starts at the newest date.
common::Result<FuelStopPage> DB::GetFuelStopsPage(models::Id userID,
                                                  const std::optional<StopCursor>& after,
                                                  std::size_t limit) {
  constexpr std::string_view kPrefix = "failed to get fuel stops";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  std::string sql = SelectFrom(FuelStopsTable(), s->options()) + "WHERE user_id = ? ";
  std::vector<Arg> args{userID};
  // The condition mirrors the sort order: dates fall while ids rise. After stop 7 of a given date
  // come the stops of that date with ids above 7, then those of earlier dates.
  if (after) {
    // Keyset paging: a stop changed between two pages is neither lost nor repeated.
    sql += "AND (date < ? OR (date = ? AND `fuel_stops`.`id` > ?)) ";
    // The date is bound twice, once for each date mark, and the id last.
    args.insert(args.end(), {after->date, after->date, after->id});
  }
  sql += "ORDER BY date DESC, `fuel_stops`.`id` LIMIT ?";
  args.emplace_back(static_cast<std::int64_t>(limit));
  FuelStopPage page;
  StopCursor last;
  auto read = s->Query(sql, args, [&](const Row& r) {
    page.stops.push_back(ReadFuelStop(r));
    // Overwritten for each row, so it ends up at the last stop of the page. The date is taken as
    // text from the row, not from the parsed stop.
    last = StopCursor{r.Text("date"), page.stops.back().ID};
  });
  if (!read) return common::Wrap(kPrefix, read.error());
  // A full page may have a successor, a shorter one has none. With 20 stops and a limit of 10, the
  // second page still gets a cursor and the third comes back empty without one. The check for a
  // limit above 0 keeps an empty page from yielding a cursor that no row has filled.
  if (page.stops.size() == limit && limit > 0) page.next = std::move(last);
  return page;
}

// Counts first, then reads the slice, so Total is filled in even when no stops are returned.
common::Result<FuelStopSlice> DB::GetFuelStopsSlice(models::Id userID, std::int64_t limit,
                                                    std::int64_t offset) {
  constexpr std::string_view kPrefix = "failed to get fuel stops";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  FuelStopSlice page;
  auto counted = s->Query("SELECT COUNT(*) AS total FROM `fuel_stops` WHERE user_id = ?", {userID},
                          [&](const Row& r) { page.Total = r.Int("total"); });
  if (!counted) return common::Wrap(kPrefix, counted.error());
  // With 25 stops and a limit of 10, offset 20 gives five stops, while offset 25 gives none and a
  // Total of 25. Negative limits must stop here, because SQLite takes them as no limit.
  if (limit < 1 || offset < 0 || offset >= page.Total) return page;
  auto read =
      s->Query(SelectFrom(FuelStopsTable(), s->options()) + kSliceWhere, {userID, limit, offset},
               [&](const Row& r) { page.Stops.push_back(ReadFuelStop(r)); });
  if (!read) return common::Wrap(kPrefix, read.error());
  if (auto attached = AttachVehicles(*s, userID, page.Stops); !attached) {
    return common::Wrap(kPrefix, attached.error());
  }
  return page;
}

// An unknown id and a stop of another user both give an empty optional, not an error.
common::Result<std::optional<models::FuelStop>> DB::GetFuelStopByID(models::Id id,
                                                                    models::Id userID) {
  auto s = BorrowFor(*engine_, "failed to get fuel stop");
  if (!s) return common::Fail(s.error());
  return FindFuelStop(*s, id, userID);
}

common::Status DB::UpdateFuelStop(models::FuelStop& stop) {
  auto s = BorrowFor(*engine_, "failed to update fuel stop");
  if (!s) return common::Fail(s.error());
  return UpdateFuelStopRow(*s, stop);
}

common::Status DB::DeleteFuelStop(models::Id id, models::Id userID) {
  constexpr std::string_view kPrefix = "failed to delete fuel stop";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  // The owner is part of the condition, so no separate look-up is needed before deleting.
  auto deleted = s->Exec("DELETE FROM `fuel_stops` WHERE id = ? AND user_id = ?", {id, userID});
  if (!deleted) return common::Wrap(kPrefix, deleted.error());
  if (*deleted == 0) return common::Fail(std::string(kStopNotFound));
  return {};
}

}  // namespace database
