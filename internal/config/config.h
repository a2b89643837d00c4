// The application configuration of pumpwise: built-in defaults, one
// configuration file (YAML, JSON, TOML or dotenv by its extension) and
// "PUMPWISE_" environment overrides, validated. Start-up reads the listen
// address, the server timeouts, app.environment and app.debug from it.
#pragma once

#include <cstdint>
#include <string>

#include "internal/common/error.h"
#include "internal/common/time.h"

namespace config {

struct ServerConfig {
  std::string Host;
  std::int64_t Port = 0;
  common::Duration ReadTimeout{0};
  common::Duration WriteTimeout{0};
  common::Duration IdleTimeout{0};
  common::Duration ShutdownTimeout{0};
};

struct DatabaseConnectionConfig {
  std::int64_t MaxIdleConnections = 0;
  std::int64_t MaxOpenConnections = 0;
  common::Duration ConnectionMaxLifetime{0};
  common::Duration ConnectionMaxIdleTime{0};
};

struct DatabaseLoggingConfig {
  std::string Level;
  common::Duration SlowQueryThreshold{0};
  bool Debug = false;
};

struct DatabaseMigrationConfig {
  bool AutoMigrate = false;
  bool DropTablesFirst = false;
  std::int64_t CreateBatchSize = 0;
};

struct DatabasePerformanceConfig {
  bool PrepareStatements = false;
  bool DisableForeignKeyCheck = false;
  bool IgnoreRelationshipsWhenMigrating = false;
  bool QueryFields = false;
  bool DryRun = false;
  std::int64_t CreateInBatches = 0;
};

// Read and validated only: the database layer reads these keys from the file itself.
struct DatabaseConfig {
  std::string Path;
  DatabaseConnectionConfig ConnectionPool;
  DatabaseLoggingConfig Logging;
  DatabaseMigrationConfig Migration;
  DatabasePerformanceConfig Performance;
};

struct AppConfig {
  std::string Name;
  std::string Version;
  std::string Environment;
  bool Debug = false;
};

struct SessionConfig {
  common::Duration Timeout{0};
  std::string CookieName;
  bool SecureCookies = false;
  bool HttpOnly = false;
};

struct PasswordConfig {
  std::int64_t MinLength = 0;
  bool RequireUppercase = false;
  bool RequireLowercase = false;
  bool RequireNumbers = false;
  bool RequireSpecialChars = false;
};

struct SecurityConfig {
  SessionConfig Session;
  PasswordConfig Password;
};

struct LogRotationConfig {
  bool Enabled = false;
  std::string MaxSize;
  std::string MaxAge;
  std::int64_t MaxBackups = 0;
};

struct LoggingConfig {
  std::string Level;
  std::string Format;
  std::string Output;
  std::string FilePath;
  LogRotationConfig Rotation;
};

struct OverpassAPIConfig {
  std::string URL;
  common::Duration Timeout{0};
  std::int64_t MaxRetries = 0;
  std::int64_t SearchRadius = 0;
};

struct ExternalConfig {
  OverpassAPIConfig OverpassAPI;
};

struct FeatureConfig {
  bool FuelStationSearch = false;
  bool VehicleManagement = false;
  bool StatisticsDashboard = false;
  bool DataExport = false;
  bool APIEndpoints = false;
};

// The defaults section of the file (not the database layer's DefaultConfig).
struct DefaultConfig {
  std::string Currency;
  std::string FuelType;
  std::string DistanceUnit;
  std::string VolumeUnit;
};

struct Config {
  ServerConfig Server;
  DatabaseConfig Database;
  AppConfig App;
  SecurityConfig Security;
  LoggingConfig Logging;
  ExternalConfig External;
  FeatureConfig Features;
  config::DefaultConfig Defaults;

  // The first broken rule, or none.
  common::Status Validate() const;
  // The multi-line summary that start-up logs.
  std::string String() const;
  // "host:port"; an empty host gives ":port" (all interfaces).
  std::string GetServerAddress() const;
};

// The configuration file path: "PUMPWISE_CONFIG_PATH" when set and not empty,
// else "config.<env>.yaml" with <env> from "PUMPWISE_ENV", else "ENV", else
// "development". Never empty.
std::string GetConfigFromEnv();

// Defaults, then the file at `path`, then "PUMPWISE_<KEY>" variables that are
// set and not empty; then validated. Errors start with "error reading config
// file: ", "error unmarshaling config: " or "invalid configuration: ".
common::Result<Config> Load(const std::string& path);

}  // namespace config
