/*
 * Runs the fuel-stop SQL of this edition over a shared database engine and turns rows into
 * FuelStop records. One table definition, FuelStopsTable, feeds the schema, the SELECT column
 * list, the INSERT and the UPDATE, so argument order and column order both come from it. Opening
 * goes in a fixed order: the settings are validated, an existing file is inspected read-only, and
 * only then is the engine opened. Each fuel-stop method borrows a session, runs its statements
 * with the user id among the arguments, and puts its own prefix before a query's error.
 */
#include "classic/store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

#include <fmt/format.h>

#include "internal/database/engine.h"
#include "internal/database/open.h"
#include "internal/database/records.h"
#include "internal/database/stop_totals.h"

namespace classic {
namespace {

using database::Arg;
using database::Row;

// The shared definition is copied once and loses the column, its foreign key and its index
// together, since a key or index left behind would name a column the table lacks. The call inside
// the lambda must stay qualified with database::, or it would call this very function while its
// static is being initialised.
const database::TableDef& FuelStopsTable() {
  static const database::TableDef table = [] {
    database::TableDef t = database::FuelStopsTable();
    std::erase_if(t.columns, [](const auto& c) { return c.name == "vehicle_id"; });
    std::erase_if(t.foreignKeys, [](const auto& f) { return f.column == "vehicle_id"; });
    std::erase_if(t.indexes, [](const auto& i) { return i.column == "vehicle_id"; });
    return t;
  }();
  return table;
}

// One text serves both cases because UPDATE and DELETE match on id and user at once: zero rows
// does not tell a missing stop from one of another user.
constexpr std::string_view kStopNotFound = "fuel stop not found or access denied";

// The value of one stored column of a stop.
Arg ColumnArg(const FuelStop& s, const std::string& column) {
  if (column == "user_id") return Arg(s.UserID);
  if (column == "date") return Arg(s.Date);
  if (column == "station_name") return Arg(s.StationName);
  if (column == "location") return Arg(s.Location);
  if (column == "fuel_type") return Arg(s.FuelType);
  if (column == "liters") return Arg(s.Liters);
  if (column == "price_per_l") return Arg(s.PricePerL);
  if (column == "total_price") return Arg(s.TotalPrice);
  if (column == "currency") return Arg(s.Currency);
  if (column == "odometer") return Arg(s.Odometer);
  if (column == "trip_length") return Arg(s.TripLength);
  if (column == "notes") return Arg(s.Notes);
  if (column == "created_at") return Arg(s.CreatedAt);
  // Any name not tested above ends here, so a column added to the table needs its own branch, or
  // it would be stored with the update time.
  return Arg(s.UpdatedAt);  // updated_at
}

// Every column but the key, in table order.
std::vector<Arg> ClassicStopArgs(const FuelStop& s) {
  // The key is left out so that SQLite assigns it on insertion. The order must stay that of the
  // table definition, because the values are bound to the statement by position.
  std::vector<Arg> args;
  for (const auto& c : FuelStopsTable().columns) {
    if (!c.primaryKey()) args.push_back(ColumnArg(s, c.name));
  }
  return args;
}

// Fields are read by column name, so the order of the SELECT list does not matter, but every name
// used here must be in it.
FuelStop ReadClassicStop(const Row& r) {
  FuelStop s;
  s.ID = r.Id("id");
  s.UserID = r.Id("user_id");
  s.Date = r.Time("date");
  s.StationName = r.Text("station_name");
  s.Location = r.Text("location");
  s.FuelType = r.Text("fuel_type");
  s.Liters = r.Float("liters");
  s.PricePerL = r.Float("price_per_l");
  s.TotalPrice = r.Float("total_price");
  s.Currency = r.Text("currency");
  s.Odometer = r.Int("odometer");
  s.TripLength = r.Float("trip_length");
  s.Notes = r.Text("notes");
  s.CreatedAt = r.Time("created_at");
  s.UpdatedAt = r.Time("updated_at");
  return s;
}

// Callers append "WHERE ..." with no leading space, so they rely on this text ending in a
// separator.
std::string Select(database::Session& s) {
  return database::SelectFrom(FuelStopsTable(), s.options());
}

// The prefix is added here, which is why callers pass the error on with Fail: wrapping it again
// would repeat the prefix.
common::Result<database::Session> Borrow(database::DB& db, std::string_view prefix) {
  auto s = db.engine().Borrow();
  if (!s) return common::Wrap(prefix, s.error());
  return s;
}

// A column of an existing table that an insertion of this edition leaves
// out but that may not be empty.
common::Status CheckTable(SQLite::Database& db, const database::TableDef& table) {
  SQLite::Statement q(db, fmt::format("PRAGMA table_info(`{}`)", table.name));
  while (q.executeStep()) {
    const std::string name = q.getColumn(1).getString();
    // In table_info, column 3 is the NOT NULL flag, 4 the default and 5 the place in the primary
    // key. A vehicle_id that is NOT NULL without a default gives 1, NULL, 0 and counts as
    // required; a nullable one, or one with a default, does not.
    const bool required =
        q.getColumn(3).getInt() != 0 && q.getColumn(4).isNull() && q.getColumn(5).getInt() == 0;
    if (required && table.column(name) == nullptr) {
      return common::Fail(fmt::format(
          "table {} has the column {}, which this program cannot fill (a database file of "
          "pumpwise?); give each program its own DB_PATH",
          table.name, name));
    }
  }
  return {};
}

// Looks at an existing file before the migration may touch it.
common::Status CheckExistingFile(const std::string& path) {
  // With an error_code the file test does not throw. A path that is not a regular file, such as a
  // database yet to be created, passes unchecked.
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {};
  try {
    // Opened read-only, the check can neither create nor change the file; the timeout lets it wait
    // up to 5000 ms for another connection's lock.
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    for (const auto& table : ClassicTables()) {
      if (!db.tableExists(table.name)) continue;
      if (auto s = CheckTable(db, table); !s) return s;
    }
  } catch (const SQLite::Exception&) {
    return {};  // opening reports what is wrong with the file
  }
  return {};
}

}  // namespace

const std::vector<database::TableDef>& ClassicTables() {
  // The file check and the engine both take this list, so what is checked is what will be opened.
  static const std::vector<database::TableDef> tables{database::UsersTable(), FuelStopsTable()};
  return tables;
}

common::Result<std::unique_ptr<DB>> NewDB(const database::Config& config) {
  if (auto valid = config.Validate(); !valid) {
    return common::Wrap("invalid configuration", valid.error());
  }
  // This has to precede OpenEngine, which may migrate: a refused file must still be as it was.
  if (auto fits = CheckExistingFile(config.DatabasePath); !fits) {
    return common::Wrap(
        config.AutoMigrate ? "failed to migrate database" : "failed to open database",
        fits.error());
  }
  auto engine = database::OpenEngine(config, ClassicTables());
  if (!engine) return common::Fail(engine.error());
  return std::make_unique<DB>(std::make_unique<database::DB>(std::move(*engine)));
}

common::Result<std::unique_ptr<DB>> NewDBFromEnv() {
  // The qualified name stops argument-dependent lookup from also considering a NewDB in namespace
  // database, where the argument's type lives.
  return classic::NewDB(database::LoadFromEnv());
}

common::Status DB::CreateFuelStop(FuelStop& stop) {
  constexpr std::string_view kPrefix = "failed to create fuel stop";
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  // Set before ClassicStopArgs copies the fields into the arguments; a single reading of the clock
  // makes both times equal.
  stop.CreatedAt = stop.UpdatedAt = common::Now();
  auto done = s->Exec(database::InsertInto(FuelStopsTable()), ClassicStopArgs(stop));
  if (!done) return common::Wrap(kPrefix, done.error());
  // Read from the session that did the insertion, since SQLite keeps the last row id per
  // connection.
  stop.ID = static_cast<Id>(s->LastInsertId());
  return {};
}

common::Result<std::vector<FuelStop>> DB::GetFuelStops(Id userID, std::size_t most) {
  constexpr std::string_view kPrefix = "failed to get fuel stops";
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  std::vector<FuelStop> stops;
  // No LIMIT: SQLite's top-N sort costs more than its plain one, and the rows
  // past `most` are only stepped over.
  auto read =
      s->Query(Select(*s) + "WHERE user_id = ? ORDER BY date DESC,id", {userID}, [&](const Row& r) {
        // With `most` at 1025 and 3000 rows, the first 1025 are decoded and the other 1975 cost no
        // FuelStop.
        if (stops.size() < most) stops.push_back(ReadClassicStop(r));
      });
  if (!read) return common::Wrap(kPrefix, read.error());
  return stops;
}

common::Result<std::size_t> DB::CountFuelStops(Id userID) {
  constexpr std::string_view kPrefix = "failed to count fuel stops";
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  std::size_t count = 0;
  auto read = s->Query("SELECT count(*) AS n FROM `fuel_stops` WHERE user_id = ?", {userID},
                       [&](const Row& r) { count = static_cast<std::size_t>(r.Int("n")); });
  if (!read) return common::Wrap(kPrefix, read.error());
  return count;
}

common::Result<std::vector<Id>> DB::GetFuelStopIDs(Id userID) {
  constexpr std::string_view kPrefix = "failed to get fuel stops";
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  std::vector<Id> ids;
  // The ORDER BY must stay the same as in GetFuelStops, or streamed and whole listings would
  // differ in order.
  auto read = s->Query("SELECT id FROM `fuel_stops` WHERE user_id = ? ORDER BY date DESC,id",
                       {userID}, [&](const Row& r) { ids.push_back(r.Id("id")); });
  if (!read) return common::Wrap(kPrefix, read.error());
  return ids;
}

common::Result<std::vector<FuelStop>> DB::GetFuelStopsByIDs(Id userID, std::span<const Id> ids) {
  constexpr std::string_view kPrefix = "failed to get fuel stops";
  std::vector<FuelStop> found;
  // Nothing to look up, so no session is borrowed and no empty id list reaches the SQL.
  if (ids.empty()) return found;
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  std::vector<Arg> args;
  // IdsOfUserWhere also fills `args`, so this must run before the query that binds them.
  const std::string sql =
      Select(*s) + database::IdsOfUserWhere(FuelStopsTable().name, ids, userID, args);
  found.reserve(ids.size());
  auto read = s->Query(sql, args, [&](const Row& r) { found.push_back(ReadClassicStop(r)); });
  if (!read) return common::Wrap(kPrefix, read.error());
  // The query sets no order of its own. For ids 9, 4, 7 with 4 deleted meanwhile, the result is 9,
  // 7.
  return database::InOrderOf(ids, std::move(found));
}

// A stop that is missing or belongs to another user is an empty optional, not an error; errors
// mean that the session or the query failed.
common::Result<std::optional<FuelStop>> DB::GetFuelStopByID(Id id, Id userID) {
  constexpr std::string_view kPrefix = "failed to get fuel stop";
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  std::optional<FuelStop> found;
  auto read = s->Query(
      Select(*s) + "WHERE id = ? AND user_id = ? ORDER BY `fuel_stops`.`id` LIMIT 1", {id, userID},
      [&](const Row& r) { found = ReadClassicStop(r); }, true);
  if (!read) return common::Wrap(kPrefix, read.error());
  return found;
}

// The arguments are taken from all fields but the key, so the caller must pass a complete stop and
// not just the changed fields.
common::Status DB::UpdateFuelStop(FuelStop& stop) {
  constexpr std::string_view kPrefix = "failed to update fuel stop";
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  stop.UpdatedAt = common::Now();
  auto changed = s->Exec(
      database::UpdateOwnRow(FuelStopsTable()),
      database::UpdateOwnRowArgs(FuelStopsTable(), ClassicStopArgs(stop), stop.ID, stop.UserID));
  if (!changed) return common::Wrap(kPrefix, changed.error());
  // SQLite counts matched rows even if their values stay the same, so 0 means that no row had this
  // id and user.
  if (*changed == 0) return common::Fail(std::string(kStopNotFound));
  return {};
}

common::Status DB::DeleteFuelStop(Id id, Id userID) {
  constexpr std::string_view kPrefix = "failed to delete fuel stop";
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  auto deleted = s->Exec("DELETE FROM `fuel_stops` WHERE id = ? AND user_id = ?", {id, userID});
  if (!deleted) return common::Wrap(kPrefix, deleted.error());
  // Deleting the same stop a second time ends here too.
  if (*deleted == 0) return common::Fail(std::string(kStopNotFound));
  return {};
}

common::Result<FuelStopStats> DB::GetFuelStopStats(Id userID) {
  constexpr std::string_view kPrefix = "failed to get fuel stop stats";
  auto s = Borrow(*shared_, kPrefix);
  if (!s) return common::Fail(s.error());
  auto totals = database::QueryStopTotals(*s, userID);
  if (!totals) return common::Wrap(kPrefix, totals.error());
  FuelStopStats st;
  totals->CopyTo(st);
  // The callback does not run for a user without stops, which leaves LastFillup empty.
  auto last = s->Query(
      Select(*s) + database::kLastFillupWhere, {userID},
      [&](const Row& r) { st.LastFillup = ReadClassicStop(r); }, true);
  if (!last) return common::Wrap("failed to get last fillup", last.error());
  return st;
}

}  // namespace classic
