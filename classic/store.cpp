#include "classic/store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <fmt/format.h>

#include "internal/common/password.h"

namespace classic {
namespace {

struct Column {
  const char* name;
  const char* definition;  // type and constraints as created
};

const Column kUserColumns[] = {
    {"id", "integer PRIMARY KEY AUTOINCREMENT"}, {"username", "text NOT NULL"},
    {"email", "text NOT NULL"},                  {"password_hash", "text NOT NULL"},
    {"base_currency", "text NOT NULL DEFAULT \"EUR\""},
    {"created_at", "datetime"},                  {"updated_at", "datetime"},
};

const Column kFuelStopColumns[] = {
    {"id", "integer PRIMARY KEY AUTOINCREMENT"},
    {"user_id", "integer NOT NULL"},
    {"date", "date NOT NULL"},
    {"station_name", "text NOT NULL"},
    {"location", "text NOT NULL"},
    {"fuel_type", "text NOT NULL"},
    {"liters", "decimal(10,3) NOT NULL"},
    {"price_per_l", "decimal(10,4) NOT NULL"},
    {"total_price", "decimal(10,2) NOT NULL"},
    {"currency", "text NOT NULL DEFAULT \"EUR\""},
    {"odometer", "integer DEFAULT 0"},
    {"trip_length", "decimal(8,2) DEFAULT 0"},
    {"notes", "text"},
    {"created_at", "datetime"},
    {"updated_at", "datetime"},
};

constexpr const char* kFuelStopSelect =
    "SELECT `id`,`user_id`,`date`,`station_name`,`location`,`fuel_type`,`liters`,`price_per_l`,"
    "`total_price`,`currency`,`odometer`,`trip_length`,`notes`,`created_at`,`updated_at` "
    "FROM `fuel_stops` ";
constexpr const char* kUserSelect =
    "SELECT `id`,`username`,`email`,`password_hash`,`base_currency`,`created_at`,`updated_at` "
    "FROM `users` ";

common::Error SqlError(const SQLite::Exception& e) {
  return common::Error(e.what(), e.getExtendedErrorCode());
}

template <size_t N>
std::string CreateTable(const char* table, const Column (&columns)[N], const char* constraints) {
  std::string sql = fmt::format("CREATE TABLE `{}` (", table);
  for (size_t i = 0; i < N; ++i) {
    if (i) sql += ',';
    sql += fmt::format("`{}` {}", columns[i].name, columns[i].definition);
  }
  return sql + constraints + ")";
}

// Refuses a table that this edition cannot use as it stands.
template <size_t N>
common::Status CheckTable(SQLite::Database& db, const char* table, const Column (&columns)[N]) {
  SQLite::Statement q(db, fmt::format("PRAGMA table_info(`{}`)", table));
  std::vector<std::string> present;
  while (q.executeStep()) {
    const std::string name = q.getColumn(1).getString();
    const bool not_null = q.getColumn(3).getInt() != 0;
    const bool has_default = !q.getColumn(4).isNull();
    const bool primary = q.getColumn(5).getInt() != 0;
    present.push_back(name);
    bool known = false;
    for (const auto& c : columns) known = known || name == c.name;
    if (!known && not_null && !has_default && !primary) {
      return common::Fail(fmt::format(
          "table {} has the column {}, which this program does not fill (a database of another "
          "edition?); give each program its own DB_PATH",
          table, name));
    }
  }
  for (const auto& c : columns) {
    bool found = false;
    for (const auto& p : present) found = found || p == c.name;
    if (!found) {
      return common::Fail(fmt::format(
          "table {} lacks the column {} (a database of another edition?); give each program its "
          "own DB_PATH",
          table, c.name));
    }
  }
  return {};
}

bool TableExists(SQLite::Database& db, const char* table) {
  SQLite::Statement q(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?");
  q.bind(1, table);
  return q.executeStep() && q.getColumn(0).getInt() > 0;
}

common::Status Migrate(SQLite::Database& db) {
  try {
    if (!TableExists(db, "users")) {
      db.exec(CreateTable("users", kUserColumns, ""));
    } else if (auto s = CheckTable(db, "users", kUserColumns); !s) {
      return s;
    }
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS `idx_users_username` ON `users`(`username`)");
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS `idx_users_email` ON `users`(`email`)");
    if (!TableExists(db, "fuel_stops")) {
      db.exec(CreateTable("fuel_stops", kFuelStopColumns,
                          ",CONSTRAINT `fk_users_fuel_stops` FOREIGN KEY (`user_id`) REFERENCES "
                          "`users`(`id`) ON DELETE CASCADE"));
    } else if (auto s = CheckTable(db, "fuel_stops", kFuelStopColumns); !s) {
      return s;
    }
    db.exec("CREATE INDEX IF NOT EXISTS `idx_fuel_stops_user_id` ON `fuel_stops`(`user_id`)");
  } catch (const SQLite::Exception& e) {
    return common::Fail(SqlError(e));
  }
  return {};
}

FuelStop ReadFuelStop(SQLite::Statement& q) {
  FuelStop s;
  s.ID = static_cast<Id>(q.getColumn(0).getInt64());
  s.UserID = static_cast<Id>(q.getColumn(1).getInt64());
  s.Date = ParseDbTime(q.getColumn(2).getString());
  s.StationName = q.getColumn(3).getString();
  s.Location = q.getColumn(4).getString();
  s.FuelType = q.getColumn(5).getString();
  s.Liters = q.getColumn(6).getDouble();
  s.PricePerL = q.getColumn(7).getDouble();
  s.TotalPrice = q.getColumn(8).getDouble();
  s.Currency = q.getColumn(9).getString();
  s.Odometer = q.getColumn(10).getInt64();
  s.TripLength = q.getColumn(11).getDouble();
  s.Notes = q.getColumn(12).getString();
  s.CreatedAt = ParseDbTime(q.getColumn(13).getString());
  s.UpdatedAt = ParseDbTime(q.getColumn(14).getString());
  return s;
}

User ReadUser(SQLite::Statement& q) {
  User u;
  u.ID = static_cast<Id>(q.getColumn(0).getInt64());
  u.Username = q.getColumn(1).getString();
  u.Email = q.getColumn(2).getString();
  u.PasswordHash = q.getColumn(3).getString();
  u.BaseCurrency = q.getColumn(4).getString();
  u.CreatedAt = ParseDbTime(q.getColumn(5).getString());
  u.UpdatedAt = ParseDbTime(q.getColumn(6).getString());
  return u;
}

// Binds the stored columns of a stop, id excepted, from parameter 1 on.
void BindFuelStop(SQLite::Statement& q, const FuelStop& s) {
  q.bind(1, static_cast<std::int64_t>(s.UserID));
  q.bind(2, FormatDbTime(s.Date));
  q.bind(3, s.StationName);
  q.bind(4, s.Location);
  q.bind(5, s.FuelType);
  q.bind(6, s.Liters);
  q.bind(7, s.PricePerL);
  q.bind(8, s.TotalPrice);
  q.bind(9, s.Currency);
  q.bind(10, s.Odometer);
  q.bind(11, s.TripLength);
  q.bind(12, s.Notes);
  q.bind(13, FormatDbTime(s.CreatedAt));
  q.bind(14, FormatDbTime(s.UpdatedAt));
}

}  // namespace

DB::~DB() = default;

common::Result<std::unique_ptr<DB>> NewDB(const database::Config& config) {
  if (auto s = config.Validate(); !s) return common::Wrap("invalid configuration", s.error());
  std::unique_ptr<DB> db(new DB());
  try {
    db->db_ = std::make_unique<SQLite::Database>(config.DatabasePath,
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->db_->setBusyTimeout(5000);
    db->db_->exec("SELECT 1");
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to open database", SqlError(e));
  }
  if (config.AutoMigrate) {
    if (auto s = Migrate(*db->db_); !s) return common::Wrap("failed to migrate database", s.error());
  }
  return db;
}

common::Result<std::unique_ptr<DB>> NewDBFromEnv() { return NewDB(database::LoadFromEnv()); }

common::Status DB::CreateFuelStop(FuelStop& stop) {
  std::lock_guard lock(mutex_);
  try {
    stop.CreatedAt = stop.UpdatedAt = common::Now();
    SQLite::Statement q(*db_,
                        "INSERT INTO `fuel_stops` (`user_id`,`date`,`station_name`,`location`,"
                        "`fuel_type`,`liters`,`price_per_l`,`total_price`,`currency`,`odometer`,"
                        "`trip_length`,`notes`,`created_at`,`updated_at`) "
                        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    BindFuelStop(q, stop);
    q.exec();
    stop.ID = static_cast<Id>(db_->getLastInsertRowid());
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to create fuel stop", SqlError(e));
  }
  return {};
}

common::Result<std::vector<FuelStop>> DB::GetFuelStops(Id userID) {
  std::lock_guard lock(mutex_);
  std::vector<FuelStop> stops;
  try {
    SQLite::Statement q(*db_, std::string(kFuelStopSelect) + "WHERE user_id = ? ORDER BY date DESC");
    q.bind(1, static_cast<std::int64_t>(userID));
    while (q.executeStep()) stops.push_back(ReadFuelStop(q));
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to get fuel stops", SqlError(e));
  }
  return stops;
}

common::Result<std::optional<FuelStop>> DB::GetFuelStopByID(Id id, Id userID) {
  std::lock_guard lock(mutex_);
  try {
    SQLite::Statement q(*db_, std::string(kFuelStopSelect) +
                                  "WHERE id = ? AND user_id = ? ORDER BY `fuel_stops`.`id` LIMIT 1");
    q.bind(1, static_cast<std::int64_t>(id));
    q.bind(2, static_cast<std::int64_t>(userID));
    if (q.executeStep()) return std::optional<FuelStop>(ReadFuelStop(q));
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to get fuel stop", SqlError(e));
  }
  return std::optional<FuelStop>();
}

common::Status DB::UpdateFuelStop(FuelStop& stop) {
  std::lock_guard lock(mutex_);
  try {
    stop.UpdatedAt = common::Now();
    SQLite::Statement q(*db_,
                        "UPDATE `fuel_stops` SET `user_id`=?,`date`=?,`station_name`=?,`location`=?,"
                        "`fuel_type`=?,`liters`=?,`price_per_l`=?,`total_price`=?,`currency`=?,"
                        "`odometer`=?,`trip_length`=?,`notes`=?,`created_at`=?,`updated_at`=? "
                        "WHERE id = ? AND user_id = ?");
    BindFuelStop(q, stop);
    q.bind(15, static_cast<std::int64_t>(stop.ID));
    q.bind(16, static_cast<std::int64_t>(stop.UserID));
    if (q.exec() == 0) return common::Fail("fuel stop not found or access denied");
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to update fuel stop", SqlError(e));
  }
  return {};
}

common::Status DB::DeleteFuelStop(Id id, Id userID) {
  std::lock_guard lock(mutex_);
  try {
    SQLite::Statement q(*db_, "DELETE FROM `fuel_stops` WHERE id = ? AND user_id = ?");
    q.bind(1, static_cast<std::int64_t>(id));
    q.bind(2, static_cast<std::int64_t>(userID));
    if (q.exec() == 0) return common::Fail("fuel stop not found or access denied");
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to delete fuel stop", SqlError(e));
  }
  return {};
}

common::Result<FuelStopStats> DB::GetFuelStopStats(Id userID) {
  std::lock_guard lock(mutex_);
  FuelStopStats st;
  double trip_km = 0;
  std::int64_t min_odo = 0, max_odo = 0;
  try {
    SQLite::Statement q(*db_,
                        "SELECT COUNT(*) as total_stops, COALESCE(SUM(liters), 0) as total_liters, "
                        "COALESCE(SUM(total_price), 0) as total_spent, COALESCE(AVG(price_per_l), 0) "
                        "as average_price, COALESCE(SUM(trip_length), 0) as total_trip_km, "
                        "COALESCE(MIN(odometer), 0) as min_odometer, COALESCE(MAX(odometer), 0) as "
                        "max_odometer FROM `fuel_stops` WHERE user_id = ?");
    q.bind(1, static_cast<std::int64_t>(userID));
    q.executeStep();
    st.TotalStops = q.getColumn(0).getInt64();
    st.TotalLiters = q.getColumn(1).getDouble();
    st.TotalSpent = q.getColumn(2).getDouble();
    st.AveragePrice = q.getColumn(3).getDouble();
    trip_km = q.getColumn(4).getDouble();
    min_odo = q.getColumn(5).getInt64();
    max_odo = q.getColumn(6).getInt64();
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to get fuel stop stats", SqlError(e));
  }
  try {
    SQLite::Statement q(*db_, std::string(kFuelStopSelect) +
                                  "WHERE user_id = ? ORDER BY date DESC,`fuel_stops`.`id` LIMIT 1");
    q.bind(1, static_cast<std::int64_t>(userID));
    if (q.executeStep()) st.LastFillup = ReadFuelStop(q);
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to get last fillup", SqlError(e));
  }
  if (st.TotalStops > 1) {
    double distance = 0;
    if (trip_km > 0) {
      distance = trip_km;
    } else if (max_odo > min_odo) {
      distance = static_cast<double>(max_odo - min_odo);
    }
    if (distance > 0) st.AverageConsumption = st.TotalLiters / distance * 100;
  }
  return st;
}

common::Status DB::CreateUser(User& user) {
  auto hash = common::HashPassword(user.Password);
  if (!hash) return common::Wrap("failed to hash password", hash.error());
  user.PasswordHash = *hash;
  user.Password.clear();
  std::lock_guard lock(mutex_);
  try {
    user.CreatedAt = user.UpdatedAt = common::Now();
    SQLite::Statement q(*db_,
                        "INSERT INTO `users` (`username`,`email`,`password_hash`,`base_currency`,"
                        "`created_at`,`updated_at`) VALUES (?,?,?,?,?,?)");
    q.bind(1, user.Username);
    q.bind(2, user.Email);
    q.bind(3, user.PasswordHash);
    q.bind(4, user.BaseCurrency);
    q.bind(5, FormatDbTime(user.CreatedAt));
    q.bind(6, FormatDbTime(user.UpdatedAt));
    q.exec();
    user.ID = static_cast<Id>(db_->getLastInsertRowid());
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to create user", SqlError(e));
  }
  return {};
}

common::Result<std::optional<User>> DB::GetUserByUsername(const std::string& username) {
  std::lock_guard lock(mutex_);
  try {
    SQLite::Statement q(*db_, std::string(kUserSelect) + "WHERE username = ? ORDER BY `users`.`id` LIMIT 1");
    q.bind(1, username);
    if (q.executeStep()) return std::optional<User>(ReadUser(q));
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to get user by username", SqlError(e));
  }
  return std::optional<User>();
}

common::Result<std::optional<User>> DB::GetUserByID(Id id) {
  std::lock_guard lock(mutex_);
  try {
    SQLite::Statement q(*db_, std::string(kUserSelect) + "WHERE `users`.`id` = ? LIMIT 1");
    q.bind(1, static_cast<std::int64_t>(id));
    if (q.executeStep()) return std::optional<User>(ReadUser(q));
  } catch (const SQLite::Exception& e) {
    return common::Wrap("failed to get user by ID", SqlError(e));
  }
  return std::optional<User>();
}

}  // namespace classic
