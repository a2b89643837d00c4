#include "internal/database/open.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdlib>

#include "internal/database/engine.h"
#include "internal/database/migrate.h"
#include "internal/database/wait_budget.h"

namespace database {
namespace {

// SQLite's memory statistics take one process-wide mutex on every
// allocation, which busy workers queue on; nothing here reads them. This
// must come before SQLite starts, so the first open does it.
void SkipMemoryStatistics() {
  static const int done = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)done;
}

common::Result<std::unique_ptr<SQLite::Database>> OpenFile(const std::string& path) {
  SkipMemoryStatistics();
  try {
    // A connection serves one lease of the pool at a time, so SQLite's own
    // lock around every call on it would only cost.
    auto db = std::make_unique<SQLite::Database>(
        path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    db->setBusyTimeout(static_cast<int>(kWaitBudget.count()));
    return db;
  } catch (const SQLite::Exception& e) {
    return common::Fail(e.what(), e.getExtendedErrorCode());
  }
}

// Reads the file once, so a file that is no database fails at opening.
common::Status Check(SQLite::Database& db) {
  try {
    db.exec("SELECT count(*) FROM sqlite_master");
    return {};
  } catch (const SQLite::Exception& e) {
    return common::Fail(e.what(), e.getExtendedErrorCode());
  }
}

PoolLimits Limits(const Config& config) {
  return PoolLimits{config.MaxIdleConns, config.MaxOpenConns, config.ConnMaxLifetime,
                    config.ConnMaxIdleTime};
}

}  // namespace

common::Result<std::unique_ptr<Engine>> OpenEngine(const Config& config,
                                                   const std::vector<TableDef>& tables) {
  if (auto valid = config.Validate(); !valid) {
    return common::Wrap("invalid configuration", valid.error());
  }
  const char* env = std::getenv("ENV");
  auto log = std::make_unique<SqlLog>(ChooseSqlLog(config, env ? env : ""));
  const std::string path = config.DatabasePath;
  auto pool = std::make_unique<Pool>([path] { return OpenFile(path); }, Limits(config));
  const EngineOptions options{config.PrepareStmt, config.DryRun, config.QueryFields};
  auto engine = std::make_unique<Engine>(std::move(pool), std::move(log), options);

  auto lease = engine->pool().Acquire();
  if (!lease) return common::Wrap("failed to open database", lease.error());
  if (auto ok = Check(*(*lease)->db); !ok)
    return common::Wrap("failed to open database", ok.error());
  // A dry run executes nothing, the schema included.
  if (config.AutoMigrate && !config.DryRun) {
    const bool withForeignKeys =
        !config.DisableForeignKeyCheck && !config.IgnoreRelationshipsWhenMigrating;
    Session session(*engine, std::move(*lease));
    if (auto migrated = Migrate(session, tables, withForeignKeys); !migrated) {
      return common::Wrap("failed to migrate database", migrated.error());
    }
  }
  return engine;
}

DB::DB(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
DB::~DB() = default;

common::Status DB::Close() {
  return engine_->pool().Close();
}

common::Result<std::unique_ptr<DB>> NewDB(const Config& config) {
  auto engine = OpenEngine(config, MainTables());
  if (!engine) return common::Fail(engine.error());
  return std::make_unique<DB>(std::move(*engine));
}

common::Result<std::unique_ptr<DB>> NewDBFromEnv() {
  return NewDB(LoadFromEnv());
}

common::Result<std::unique_ptr<DB>> NewDBFromConfig(const std::string& path) {
  return NewDB(LoadFromConfig(path));
}

}  // namespace database
