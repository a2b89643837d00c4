/*
 * Builds the database settings in layers: built-in defaults, then the keys of a configuration
 * file, then environment variables, each layer overwriting the one before. LoadFromEnv leaves out
 * the file layer, and LoadFromConfig falls back to it when the file cannot be read. The log level
 * is handled apart from the other variables because the two paths combine it differently. The
 * loaders do not call Validate, so a caller that wants the limits enforced has to do so.
 */
#include "internal/database/config.h"

#include <cstdlib>

#include <fmt/format.h>

#include "internal/common/text.h"
#include "internal/config/convert.h"
#include "internal/config/loader.h"
#include "internal/database/config_internal.h"

namespace database {
namespace {

using namespace std::chrono_literals;

// The variable's text, or nothing when it is unset or empty.
std::string_view Env(const char* name) {
  // The view points into the process environment and copies nothing, so it should be used before
  // anything changes that variable.
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

// Decimal with an optional sign, like Go's strconv.Atoi; false when out of range.
bool ParseDecimal(std::string_view s, std::int64_t& out) {
  std::string_view digits = s;
  const bool neg = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  // The largest magnitude allowed: 2^63 for a negative number, one more than for a positive one,
  // so that INT64_MIN can be read.
  const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : std::uint64_t{INT64_MAX};
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d against the limit without computing it, since the product could wrap. With
    // v = 922337203685477580 and the positive limit, d = 7 passes, but d = 8 lowers the bound to
    // 922337203685477579 and fails.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // Unsigned subtraction wraps by definition, so a magnitude of 2^63 becomes INT64_MIN without a
  // signed overflow.
  out = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

// With 0 as the fallback, an unset, malformed, zero or negative variable leaves the field alone. A
// variable therefore cannot set a limit to 0.
void SetPositiveInt(const char* name, std::int64_t& field) {
  if (const std::int64_t v = getEnvInt(name, 0); v > 0) field = v;
}

// The same rule for durations: text that does not parse, or is not above zero, keeps the earlier
// value.
void SetPositiveDuration(const char* name, common::Duration& field) {
  if (const common::Duration v = getEnvDuration(name, 0ns); v > 0ns) field = v;
}

// Every variable but the log level, which each caller sets its own way.
void ApplyVariables(Config& cfg) {
  if (std::string_view path = Env("DB_PATH"); !path.empty()) cfg.DatabasePath = path;
  SetPositiveInt("DB_MAX_IDLE_CONNS", cfg.MaxIdleConns);
  SetPositiveInt("DB_MAX_OPEN_CONNS", cfg.MaxOpenConns);
  SetPositiveDuration("DB_CONN_MAX_LIFETIME", cfg.ConnMaxLifetime);
  SetPositiveDuration("DB_CONN_MAX_IDLE_TIME", cfg.ConnMaxIdleTime);
  // The current value is the fallback, so an unset or unreadable flag changes nothing, while an
  // explicit false can switch off what the file turned on.
  cfg.Debug = getEnvBool("DB_DEBUG", cfg.Debug);
  SetPositiveDuration("DB_SLOW_QUERY_LOG", cfg.SlowQueryLog);
  cfg.AutoMigrate = getEnvBool("DB_AUTO_MIGRATE", cfg.AutoMigrate);
  cfg.DropTableFirst = getEnvBool("DB_DROP_TABLE_FIRST", cfg.DropTableFirst);
  SetPositiveInt("DB_CREATE_BATCH_SIZE", cfg.CreateBatchSize);
  cfg.PrepareStmt = getEnvBool("DB_PREPARE_STMT", cfg.PrepareStmt);
  cfg.DisableForeignKeyCheck =
      getEnvBool("DB_DISABLE_FOREIGN_KEY_CHECK", cfg.DisableForeignKeyCheck);
  cfg.IgnoreRelationshipsWhenMigrating =
      getEnvBool("DB_IGNORE_RELATIONSHIPS_WHEN_MIGRATING", cfg.IgnoreRelationshipsWhenMigrating);
  cfg.DryRun = getEnvBool("DB_DRY_RUN", cfg.DryRun);
  cfg.QueryFields = getEnvBool("DB_QUERY_FIELDS", cfg.QueryFields);
  SetPositiveInt("DB_CREATE_IN_BATCHES", cfg.CreateInBatches);
}

// The database keys written in the file, each replacing its default.
void ApplyFile(Config& cfg, const config::Loader& file) {
  using config::LenientBool;
  using config::LenientDuration;
  using config::LenientInt;
  // A null pointer means the file lacks the key, and the field then keeps its default. Unlike the
  // variables, numbers are stored here even when zero or negative, which leaves them to Validate.
  auto has = [&](const char* key) { return file.FileValue(key); };
  if (auto* v = has("database.path")) cfg.DatabasePath = config::LenientText(*v);
  if (auto* v = has("database.connection_pool.max_idle_connections"))
    cfg.MaxIdleConns = LenientInt(*v);
  if (auto* v = has("database.connection_pool.max_open_connections"))
    cfg.MaxOpenConns = LenientInt(*v);
  if (auto* v = has("database.connection_pool.connection_max_lifetime")) {
    cfg.ConnMaxLifetime = LenientDuration(*v);
  }
  if (auto* v = has("database.connection_pool.connection_max_idle_time")) {
    cfg.ConnMaxIdleTime = LenientDuration(*v);
  }
  if (auto* v = has("database.logging.level")) {
    cfg.LogLevel = getLogLevelFromString(config::LenientText(*v));
  }
  if (auto* v = has("database.logging.debug")) cfg.Debug = LenientBool(*v);
  if (auto* v = has("database.logging.slow_query_threshold"))
    cfg.SlowQueryLog = LenientDuration(*v);
  if (auto* v = has("database.migration.auto_migrate")) cfg.AutoMigrate = LenientBool(*v);
  if (auto* v = has("database.migration.drop_tables_first")) cfg.DropTableFirst = LenientBool(*v);
  if (auto* v = has("database.migration.create_batch_size")) cfg.CreateBatchSize = LenientInt(*v);
  if (auto* v = has("database.performance.prepare_statements")) cfg.PrepareStmt = LenientBool(*v);
  if (auto* v = has("database.performance.disable_foreign_key_check")) {
    cfg.DisableForeignKeyCheck = LenientBool(*v);
  }
  if (auto* v = has("database.performance.ignore_relationships_when_migrating")) {
    cfg.IgnoreRelationshipsWhenMigrating = LenientBool(*v);
  }
  if (auto* v = has("database.performance.query_fields")) cfg.QueryFields = LenientBool(*v);
  if (auto* v = has("database.performance.dry_run")) cfg.DryRun = LenientBool(*v);
  if (auto* v = has("database.performance.create_in_batches")) cfg.CreateInBatches = LenientInt(*v);
}

}  // namespace

std::int64_t getEnvInt(const char* name, std::int64_t fallback) {
  std::int64_t v = 0;
  // Empty text fails to parse as well, so unset and malformed variables both end in the fallback.
  return ParseDecimal(Env(name), v) ? v : fallback;
}

common::Duration getEnvDuration(const char* name, common::Duration fallback) {
  const std::string_view text = Env(name);
  if (text.empty()) return fallback;
  auto d = common::ParseDuration(text);
  return d ? *d : fallback;
}

bool getEnvBool(const char* name, bool fallback) {
  const std::string_view text = Env(name);
  if (text.empty()) return fallback;
  // Text that ParseBool cannot read gives the fallback, not false.
  return config::ParseBool(text).value_or(fallback);
}

// The first source that decides wins: DB_DEBUG, then ENV, then DB_LOG_LEVEL. With ENV=test the
// level is Silent even if DB_LOG_LEVEL=error. Names must be in lower case here, unlike in
// getLogLevelFromString.
LogLevel getLogLevel() {
  if (getEnvBool("DB_DEBUG", false)) return LogLevel::Info;
  const std::string_view env = Env("ENV");
  if (env == "development" || env == "dev") return LogLevel::Warn;
  if (env == "test" || env == "testing") return LogLevel::Silent;
  const std::string_view level = Env("DB_LOG_LEVEL");
  if (level == "error") return LogLevel::Error;
  if (level == "warn") return LogLevel::Warn;
  if (level == "info") return LogLevel::Info;
  return LogLevel::Silent;
}

// Ignores letter case. A name it does not know, or an empty one, gives Silent and no error.
LogLevel getLogLevelFromString(std::string_view name) {
  const std::string lower = common::ToLower(name);
  if (lower == "info") return LogLevel::Info;
  if (lower == "warn" || lower == "warning") return LogLevel::Warn;
  if (lower == "error") return LogLevel::Error;
  return LogLevel::Silent;
}

// The base for both loaders. The values have to pass Validate on their own, for example 10 idle
// against 100 open connections, because a run without file or variables uses them as they are.
Config DefaultConfig() {
  Config cfg;
  cfg.DatabasePath = "fuel_stops.db";
  cfg.MaxIdleConns = 10;
  cfg.MaxOpenConns = 100;
  cfg.ConnMaxLifetime = 1h;
  cfg.ConnMaxIdleTime = 30min;
  cfg.LogLevel = LogLevel::Silent;
  cfg.SlowQueryLog = 200ms;
  cfg.AutoMigrate = true;
  cfg.DropTableFirst = false;
  cfg.CreateBatchSize = 1000;
  cfg.PrepareStmt = true;
  cfg.DisableForeignKeyCheck = false;
  cfg.IgnoreRelationshipsWhenMigrating = false;
  cfg.Debug = false;
  cfg.DryRun = false;
  cfg.QueryFields = false;
  cfg.CreateInBatches = 100;
  return cfg;
}

Config LoadFromEnv() {
  Config cfg = DefaultConfig();
  ApplyVariables(cfg);
  cfg.LogLevel = getLogLevel();
  return cfg;
}

Config mergeWithEnvVars(Config cfg) {
  ApplyVariables(cfg);
  // Silent is also what getLogLevel returns when nothing is set, so it cannot count as a choice
  // and the file's level stays. Variables can therefore replace that level but not silence it.
  if (const LogLevel level = getLogLevel(); level != LogLevel::Silent) cfg.LogLevel = level;
  return cfg;
}

Config LoadFromConfig(const std::string& path) {
  Config cfg = DefaultConfig();
  config::Loader file;  // a fresh reader: no defaults, no overrides
  file.SetConfigFile(path);
  // A file that cannot be read is not reported: the result is defaults plus variables.
  if (!file.ReadInConfig()) return LoadFromEnv();
  ApplyFile(cfg, file);
  // Variables come last so that they win: 50 open connections in the file and DB_MAX_OPEN_CONNS=20
  // give 20.
  return mergeWithEnvVars(std::move(cfg));
}

// Stops at the first broken rule, so one call reports one problem.
common::Status Config::Validate() const {
  if (DatabasePath.empty()) return common::Fail("database path cannot be empty");
  if (MaxIdleConns < 0) return common::Fail("max idle connections cannot be negative");
  if (MaxOpenConns < 0) return common::Fail("max open connections cannot be negative");
  // With MaxOpenConns at 0 the comparison is skipped: 10 idle and 0 open pass, while 10 idle and 5
  // open fail.
  if (MaxOpenConns > 0 && MaxIdleConns > MaxOpenConns) {
    return common::Fail(
        fmt::format("max idle connections ({}) cannot be greater than max open connections ({})",
                    MaxIdleConns, MaxOpenConns));
  }
  if (ConnMaxLifetime < 0ns) return common::Fail("connection max lifetime cannot be negative");
  if (ConnMaxIdleTime < 0ns) return common::Fail("connection max idle time cannot be negative");
  if (SlowQueryLog < 0ns) return common::Fail("slow query log threshold cannot be negative");
  // Both batch sizes must be at least 1, whereas the connection limits and durations may be 0.
  if (CreateBatchSize <= 0) return common::Fail("create batch size must be greater than 0");
  if (CreateInBatches <= 0) return common::Fail("create in batches size must be greater than 0");
  return {};
}

}  // namespace database
