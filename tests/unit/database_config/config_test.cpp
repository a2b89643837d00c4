/*
 * Checks how the database settings come together from defaults, a configuration file and
 * environment variables, and which combinations validation refuses. Variables win over the file,
 * and the file wins over the defaults. Loading reports no errors: unusable input falls back or
 * converts to a zero value, so a caller has to run Validate on the result. The tests start from a
 * cleared environment, because variables of the surrounding shell would otherwise change the
 * outcome.
 */
#include <gtest/gtest.h>

#include "internal/database/config.h"
#include "internal/database/config_internal.h"
#include "tests/unit/config/test_env.h"

using namespace std::chrono_literals;

namespace database {
namespace {

// A clean environment: no "DB_" variables and no "ENV".
struct CleanEnv {
  // Tests use this same guard to set their own variables after the constructor has cleared the old
  // ones.
  testenv::EnvGuard guard;
  CleanEnv() {
    testenv::ClearPrefixed(guard, {"DB_"});
    guard.Unset("ENV");
  }
};

// Shared by the tests where nothing usable is configured, so a changed default needs an edit here
// and in the few tests that state it themselves.
void ExpectDefaults(const Config& c) {
  EXPECT_EQ(c.DatabasePath, "fuel_stops.db");
  EXPECT_EQ(c.MaxIdleConns, 10);
  EXPECT_EQ(c.MaxOpenConns, 100);
  EXPECT_EQ(c.ConnMaxLifetime, 1h);
  EXPECT_EQ(c.ConnMaxIdleTime, 30min);
  EXPECT_EQ(c.LogLevel, LogLevel::Silent);
  EXPECT_EQ(c.SlowQueryLog, 200ms);
  EXPECT_TRUE(c.AutoMigrate);
  EXPECT_FALSE(c.DropTableFirst);
  EXPECT_EQ(c.CreateBatchSize, 1000);
  EXPECT_TRUE(c.PrepareStmt);
  EXPECT_FALSE(c.DisableForeignKeyCheck);
  EXPECT_FALSE(c.IgnoreRelationshipsWhenMigrating);
  EXPECT_FALSE(c.Debug);
  EXPECT_FALSE(c.DryRun);
  EXPECT_FALSE(c.QueryFields);
  EXPECT_EQ(c.CreateInBatches, 100);
}

TEST(DatabaseConfig, DefaultsAndEmptyEnvironment) {
  CleanEnv env;
  ExpectDefaults(DefaultConfig());
  ExpectDefaults(LoadFromEnv());
  EXPECT_TRUE(DefaultConfig().Validate());
}

TEST(DatabaseConfig, VariablesApplyWhenTheyParseAndArePositive) {
  CleanEnv env;
  // Rejected values leave the default in place: -5 and 0 parse but are not positive, "abc" is no
  // duration and "yes" is no boolean. So MaxOpenConns stays 100, ConnMaxIdleTime 30 minutes and
  // CreateInBatches 100.
  env.guard.Set("DB_PATH", "/tmp/x.db")
      .Set("DB_MAX_IDLE_CONNS", "5")
      .Set("DB_MAX_OPEN_CONNS", "-5")
      .Set("DB_CONN_MAX_LIFETIME", "2h")
      .Set("DB_CONN_MAX_IDLE_TIME", "0")
      .Set("DB_SLOW_QUERY_LOG", "abc")
      .Set("DB_AUTO_MIGRATE", "false")
      .Set("DB_DROP_TABLE_FIRST", "yes")
      .Set("DB_CREATE_BATCH_SIZE", "50")
      .Set("DB_PREPARE_STMT", "F")
      .Set("DB_DISABLE_FOREIGN_KEY_CHECK", "1")
      .Set("DB_IGNORE_RELATIONSHIPS_WHEN_MIGRATING", "TRUE")
      .Set("DB_DRY_RUN", "t")
      .Set("DB_QUERY_FIELDS", "True")
      .Set("DB_CREATE_IN_BATCHES", "0");
  const Config c = LoadFromEnv();
  EXPECT_EQ(c.DatabasePath, "/tmp/x.db");
  EXPECT_EQ(c.MaxIdleConns, 5);
  EXPECT_EQ(c.MaxOpenConns, 100);
  EXPECT_EQ(c.ConnMaxLifetime, 2h);
  EXPECT_EQ(c.ConnMaxIdleTime, 30min);
  EXPECT_EQ(c.SlowQueryLog, 200ms);
  EXPECT_FALSE(c.AutoMigrate);
  EXPECT_FALSE(c.DropTableFirst);
  EXPECT_EQ(c.CreateBatchSize, 50);
  EXPECT_FALSE(c.PrepareStmt);
  EXPECT_TRUE(c.DisableForeignKeyCheck);
  EXPECT_TRUE(c.IgnoreRelationshipsWhenMigrating);
  EXPECT_TRUE(c.DryRun);
  EXPECT_TRUE(c.QueryFields);
  EXPECT_EQ(c.CreateInBatches, 100);
}

TEST(DatabaseConfig, EnvReaders) {
  CleanEnv env;
  // The fallback 7 appears in no input, so a result of 7 means the text was refused. Numbers are
  // decimal: "010" is 10 and "0x10" is refused, as is a number too large for the type. Negative
  // values pass here; LoadFromEnv is where they are dropped.
  const struct {
    const char* value;  // nullptr: unset
    std::int64_t want;
  } ints[] = {{nullptr, 7}, {"", 7},    {"12", 12}, {"-3", -3},  {"+4", 4},
              {"0x10", 7},  {"1.5", 7}, {"abc", 7}, {"010", 10}, {"99999999999999999999", 7}};
  for (const auto& c : ints) {
    testenv::EnvGuard g;
    // An unset variable and an empty one are separate cases, though both give the fallback.
    c.value ? g.Set("DB_T", c.value) : g.Unset("DB_T");
    EXPECT_EQ(getEnvInt("DB_T", 7), c.want) << (c.value ? c.value : "unset");
  }
  // A duration needs a unit, with a bare "0" as the exception: "30" gives the fallback. Units can
  // be combined and fractions are allowed, so -1.5h is -90 minutes. The bytes C2 B5 are the micro
  // sign in UTF-8.
  const struct {
    const char* value;
    common::Duration want;
  } durations[] = {
      {nullptr, 5s}, {"", 5s},   {"300ms", 300ms}, {"1h30m", 90min}, {"-1.5h", -90min},
      {"0", 0ns},    {"30", 5s}, {"1x", 5s},       {"10us", 10us},   {"10\xC2\xB5s", 10us}};
  for (const auto& c : durations) {
    testenv::EnvGuard g;
    c.value ? g.Set("DB_T", c.value) : g.Unset("DB_T");
    EXPECT_EQ(getEnvDuration("DB_T", 5s), c.want) << (c.value ? c.value : "unset");
  }
  // "yes" is tried with both fallbacks to show that unknown text returns the fallback and not
  // simply false. "TRUE" and "True" are accepted elsewhere in these tests, but the mixed "tRuE" is
  // not.
  const struct {
    const char* value;
    bool fallback, want;
  } bools[] = {{nullptr, true, true}, {"", true, true},       {"0", true, false},
               {"f", true, false},    {"FALSE", true, false}, {"yes", false, false},
               {"yes", true, true},   {"T", false, true},     {"tRuE", false, false}};
  for (const auto& c : bools) {
    testenv::EnvGuard g;
    c.value ? g.Set("DB_T", c.value) : g.Unset("DB_T");
    EXPECT_EQ(getEnvBool("DB_T", c.fallback), c.want) << (c.value ? c.value : "unset");
  }
}

TEST(DatabaseConfig, LogLevelFromEnvironment) {
  // The sources are tried in order. A true DB_DEBUG gives Info whatever ENV says. Next,
  // development names give Warn and "testing" gives Silent, both overriding DB_LOG_LEVEL. Only
  // then does the level variable count, as with "production" and "error". It must be in lower
  // case: "INFO" gives Silent.
  const struct {
    const char *debug, *env, *level;
    LogLevel want;
  } cases[] = {
      {nullptr, nullptr, nullptr, LogLevel::Silent},
      {nullptr, "dev", nullptr, LogLevel::Warn},
      {nullptr, "development", "info", LogLevel::Warn},
      {"1", "test", nullptr, LogLevel::Info},
      {"true", "dev", nullptr, LogLevel::Info},
      {"no", "testing", "info", LogLevel::Silent},
      {nullptr, "production", "error", LogLevel::Error},
      {nullptr, nullptr, "warn", LogLevel::Warn},
      {nullptr, nullptr, "info", LogLevel::Info},
      {nullptr, nullptr, "INFO", LogLevel::Silent},
      {nullptr, nullptr, "silent", LogLevel::Silent},
  };
  for (const auto& c : cases) {
    // A new clean environment for each case, or variables from the previous one would still apply.
    CleanEnv env;
    if (c.debug) env.guard.Set("DB_DEBUG", c.debug);
    if (c.env) env.guard.Set("ENV", c.env);
    if (c.level) env.guard.Set("DB_LOG_LEVEL", c.level);
    EXPECT_EQ(getLogLevel(), c.want) << (c.debug ? c.debug : "-") << " " << (c.env ? c.env : "-")
                                     << " " << (c.level ? c.level : "-");
    EXPECT_EQ(LoadFromEnv().LogLevel, c.want);
  }
}

TEST(DatabaseConfig, LogLevelFromName) {
  const struct {
    const char* name;
    LogLevel want;
  } cases[] = {{"info", LogLevel::Info},     {"INFO", LogLevel::Info},
               {"warn", LogLevel::Warn},     {"WARNING", LogLevel::Warn},
               {"Error", LogLevel::Error},   {"debug", LogLevel::Silent},
               {"silent", LogLevel::Silent}, {"", LogLevel::Silent}};
  for (const auto& c : cases) EXPECT_EQ(getLogLevelFromString(c.name), c.want) << c.name;
}

TEST(DatabaseConfig, MergeKeepsAFileLevelUnlessTheEnvironmentNamesOne) {
  CleanEnv env;
  Config file = DefaultConfig();
  file.LogLevel = LogLevel::Error;
  EXPECT_EQ(mergeWithEnvVars(file).LogLevel, LogLevel::Error);
  // "test" leaves the file's Error in place, while "development" below replaces it with Warn.
  env.guard.Set("ENV", "test");
  EXPECT_EQ(mergeWithEnvVars(file).LogLevel, LogLevel::Error);
  env.guard.Set("ENV", "development");
  EXPECT_EQ(mergeWithEnvVars(file).LogLevel, LogLevel::Warn);
}

// The values mix quoted text, plain numbers and words to exercise conversion, and the server
// section must be ignored. The text is a raw string, so its indentation is part of the YAML.
constexpr const char* kFullYaml = R"(database:
  path: data/app.db
  connection_pool:
    max_idle_connections: "5"
    max_open_connections: 20
    connection_max_lifetime: 30
    connection_max_idle_time: 10m
  logging:
    level: WARNING
    debug: "true"
    slow_query_threshold: "500"
  migration:
    auto_migrate: false
    drop_tables_first: 1
    create_batch_size: abc
  performance:
    prepare_statements: "F"
    disable_foreign_key_check: yes
    ignore_relationships_when_migrating: true
    query_fields: true
    dry_run: true
    create_in_batches: 7
server:
  port: 1
)";

TEST(DatabaseConfig, FileKeysConvertLeniently) {
  CleanEnv env;
  testenv::TempDir dir;
  const Config c = LoadFromConfig(dir.Write("config.yaml", kFullYaml));
  EXPECT_EQ(c.DatabasePath, "data/app.db");
  EXPECT_EQ(c.MaxIdleConns, 5);
  EXPECT_EQ(c.MaxOpenConns, 20);
  // A number without a unit counts as nanoseconds in a file, whether written as 30 or as "500".
  // The environment reader refuses such a value.
  EXPECT_EQ(c.ConnMaxLifetime, 30ns);
  EXPECT_EQ(c.ConnMaxIdleTime, 10min);
  // The debug flag in the file sets Debug but does not raise the level to Info, as DB_DEBUG does.
  EXPECT_EQ(c.LogLevel, LogLevel::Warn);
  EXPECT_TRUE(c.Debug);
  EXPECT_EQ(c.SlowQueryLog, 500ns);
  EXPECT_FALSE(c.AutoMigrate);
  EXPECT_TRUE(c.DropTableFirst);
  // Text that is no number becomes 0 and replaces the default of 1000. Validate then catches it
  // below, the other values being within their rules.
  EXPECT_EQ(c.CreateBatchSize, 0);
  EXPECT_FALSE(c.PrepareStmt);
  EXPECT_FALSE(c.DisableForeignKeyCheck);  // "yes" is no boolean text
  EXPECT_TRUE(c.IgnoreRelationshipsWhenMigrating);
  EXPECT_TRUE(c.QueryFields);
  EXPECT_TRUE(c.DryRun);
  EXPECT_EQ(c.CreateInBatches, 7);
  EXPECT_EQ(c.Validate().error().Message(), "create batch size must be greater than 0");
}

TEST(DatabaseConfig, EveryFormatReadsTheSameKeys) {
  CleanEnv env;
  testenv::TempDir dir;
  // The file extension selects the format. Nesting is written as indentation, objects, tables or
  // dotted names, and the capitals in DATABASE.PATH show that key case does not matter there.
  const std::pair<const char*, const char*> files[] = {
      {"c.yml", "database:\n  path: f.db\n  logging:\n    level: info\n"},
      {"c.json", R"({"database":{"path":"f.db","logging":{"level":"info"}}})"},
      {"c.toml", "[database]\npath = \"f.db\"\n[database.logging]\nlevel = \"info\"\n"},
      {"c.env", "DATABASE.PATH=f.db\ndatabase.logging.level=info\n"},
  };
  for (const auto& [name, text] : files) {
    const Config c = LoadFromConfig(dir.Write(name, text));
    EXPECT_EQ(c.DatabasePath, "f.db") << name;
    EXPECT_EQ(c.LogLevel, LogLevel::Info) << name;
    // A key that is absent keeps its default in every format.
    EXPECT_EQ(c.MaxOpenConns, 100) << name;
    EXPECT_FALSE(c.QueryFields) << name;  // the application's own default never reaches here
  }
}

TEST(DatabaseConfig, AbsentAndNullKeysKeepDefaults) {
  CleanEnv env;
  testenv::TempDir dir;
  // In YAML both ~ and an empty value are null. Null counts as absent, so the path does not become
  // empty text.
  ExpectDefaults(
      LoadFromConfig(dir.Write("c.yaml", "database:\n  path: ~\n  logging:\n    level:\n")));
  ExpectDefaults(LoadFromConfig(dir.Write("d.yaml", "server:\n  port: 1\n")));
  const Config debug =
      LoadFromConfig(dir.Write("e.yaml", "database:\n  logging:\n    level: debug\n"));
  EXPECT_EQ(debug.LogLevel, LogLevel::Silent);
}

TEST(DatabaseConfig, VariablesWinOverTheFile) {
  CleanEnv env;
  testenv::TempDir dir;
  // ENV alone is enough to override the level from the file: development gives Warn in place of
  // error.
  env.guard.Set("DB_PATH", "env.db").Set("ENV", "development");
  const Config c = LoadFromConfig(
      dir.Write("c.yaml", "database:\n  path: file.db\n  logging:\n    level: error\n"));
  EXPECT_EQ(c.DatabasePath, "env.db");
  EXPECT_EQ(c.LogLevel, LogLevel::Warn);
}

TEST(DatabaseConfig, UnreadableFileFallsBackToTheEnvironment) {
  CleanEnv env;
  testenv::TempDir dir;
  // Two settings that differ from the defaults show that the environment is still applied when the
  // file is not.
  env.guard.Set("DB_MAX_IDLE_CONNS", "3").Set("ENV", "dev");
  // The four paths fail in different ways: no such file, an unknown extension, an extension in
  // capitals, and broken YAML. The third has valid content, so a path of "x" would reveal that it
  // was read after all.
  for (const std::string& path :
       {dir.Path("missing.yaml"), dir.Write("c.ini", "database.path=x"),
        dir.Write("c.YAML", "database:\n  path: x\n"), dir.Write("b.yaml", "database: [\n")}) {
    const Config c = LoadFromConfig(path);
    EXPECT_EQ(c.DatabasePath, "fuel_stops.db") << path;
    EXPECT_EQ(c.MaxIdleConns, 3) << path;
    EXPECT_EQ(c.LogLevel, LogLevel::Warn) << path;
  }
}

TEST(DatabaseConfig, ValidateReportsTheFirstBrokenRule) {
  // The first case breaks two rules and expects the path message, which fixes the order.
  // MaxOpenConns = -1 is also below the default idle count of 10, so the check for negative values
  // has to come before the comparison of the two.
  const struct {
    void (*mutate)(Config&);
    const char* message;
  } cases[] = {
      {[](Config& c) {
         c.DatabasePath = "";
         c.MaxIdleConns = -1;
       },
       "database path cannot be empty"},
      {[](Config& c) { c.MaxIdleConns = -1; }, "max idle connections cannot be negative"},
      {[](Config& c) { c.MaxOpenConns = -1; }, "max open connections cannot be negative"},
      {[](Config& c) { c.MaxIdleConns = 200; },
       "max idle connections (200) cannot be greater than max open connections (100)"},
      {[](Config& c) { c.ConnMaxLifetime = -1ns; }, "connection max lifetime cannot be negative"},
      {[](Config& c) { c.ConnMaxIdleTime = -1s; }, "connection max idle time cannot be negative"},
      {[](Config& c) { c.SlowQueryLog = -1ms; }, "slow query log threshold cannot be negative"},
      {[](Config& c) { c.CreateBatchSize = 0; }, "create batch size must be greater than 0"},
      {[](Config& c) { c.CreateInBatches = -2; }, "create in batches size must be greater than 0"},
  };
  for (const auto& c : cases) {
    // Starting from valid defaults, the mutation is the only reason for a failure.
    Config cfg = DefaultConfig();
    c.mutate(cfg);
    auto ok = cfg.Validate();
    ASSERT_FALSE(ok) << c.message;
    EXPECT_EQ(ok.error().Message(), c.message);
  }
  // Zero open connections means no limit, so an idle count of 500 is not compared with it.
  Config unlimited = DefaultConfig();
  unlimited.MaxOpenConns = 0;
  unlimited.MaxIdleConns = 500;
  EXPECT_TRUE(unlimited.Validate());
}

TEST(DatabaseConfig, IdleAboveOpenFromTheEnvironmentFailsValidation) {
  CleanEnv env;
  // 200 is acceptable by itself and is loaded as given. The conflict with the default of 100 open
  // connections shows up only in Validate.
  env.guard.Set("DB_MAX_IDLE_CONNS", "200");
  EXPECT_EQ(LoadFromEnv().Validate().error().Message(),
            "max idle connections (200) cannot be greater than max open connections (100)");
}

}  // namespace
}  // namespace database
