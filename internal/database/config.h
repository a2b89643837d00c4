// Settings of the database layer: defaults, "DB_" environment variables and
// the database keys of a configuration file.
#pragma once

#include <cstdint>
#include <string>

#include "internal/common/error.h"
#include "internal/common/time.h"

namespace database {

// Level of the SQL log.
enum class LogLevel : int { Silent = 1, Error = 2, Warn = 3, Info = 4 };

struct Config {
  std::string DatabasePath;
  std::int64_t MaxIdleConns = 0;
  std::int64_t MaxOpenConns = 0;
  common::Duration ConnMaxLifetime{0};
  common::Duration ConnMaxIdleTime{0};
  database::LogLevel LogLevel = database::LogLevel::Silent;
  common::Duration SlowQueryLog{0};
  bool AutoMigrate = false;
  bool DropTableFirst = false;
  std::int64_t CreateBatchSize = 0;
  bool PrepareStmt = false;
  bool DisableForeignKeyCheck = false;
  bool IgnoreRelationshipsWhenMigrating = false;
  bool Debug = false;
  bool DryRun = false;
  bool QueryFields = false;
  std::int64_t CreateInBatches = 0;

  // The first broken rule, or none.
  common::Status Validate() const;
};

Config DefaultConfig();
Config LoadFromEnv();
Config LoadFromConfig(const std::string& path);

}  // namespace database
