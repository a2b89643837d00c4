/*
 * Checks how the configuration is put together: finding the file, registering defaults, reading
 * the file, applying environment variables, converting values and validating the result. A value
 * from a non-empty environment variable beats one from the file, which beats the default. The
 * tests write small files into a temporary directory and load them through LoadOk or LoadError.
 * CleanEnv comes first in tests that depend on the environment, so variables of the machine
 * running them do not leak in. Error texts are mostly compared in full, including the prefix that
 * names the failing stage.
 */
#include <gtest/gtest.h>

#include "internal/config/config.h"
#include "internal/config/config_internal.h"
#include "tests/unit/config/test_env.h"

using namespace std::chrono_literals;

namespace config {
namespace {

// Create this before setting variables for a test, because its constructor clears those with the
// application's prefix. ENV is removed by name, as it has no prefix but still helps choose the
// file.
struct CleanEnv {
  testenv::EnvGuard guard;
  CleanEnv() {
    testenv::ClearPrefixed(guard, {"PUMPWISE_"});
    guard.Unset("ENV");
  }
};

// Uses a non-fatal check because the fatal ones cannot be used in a function that returns a value.
// After a failed load the test goes on with an empty Config, so its later checks will probably
// fail too; the first message is the one to read.
Config LoadOk(const std::string& path) {
  auto cfg = Load(path);
  EXPECT_TRUE(cfg) << cfg.error().Message();
  return cfg ? *cfg : Config{};
}

// Returns a fixed word on success, so a load that should have failed shows up as a plain text
// mismatch.
std::string LoadError(const std::string& path) {
  auto cfg = Load(path);
  return cfg ? "loaded" : cfg.error().Message();
}

TEST(GetConfigFromEnv, PathFromVariables) {
  // A null pointer leaves the variable unset, while an empty string sets it to nothing; both count
  // as absent. An explicit path wins and is used as it stands, spaces and capitals included.
  // Otherwise PUMPWISE_ENV comes before ENV, and development is the last resort.
  const struct {
    const char *path, *pumpwise_env, *env, *want;
  } cases[] = {
      {nullptr, nullptr, nullptr, "config.development.yaml"},
      {nullptr, nullptr, "production", "config.production.yaml"},
      {nullptr, "test", "production", "config.test.yaml"},
      {nullptr, "", "production", "config.production.yaml"},
      {nullptr, "", "", "config.development.yaml"},
      {"/etc/pw/My Config.TOML", "test", "x", "/etc/pw/My Config.TOML"},
      {"", "test", nullptr, "config.test.yaml"},
  };
  for (const auto& c : cases) {
    // Created anew for each row, so a variable set by one row cannot affect the next.
    CleanEnv env;
    if (c.path) env.guard.Set("PUMPWISE_CONFIG_PATH", c.path);
    if (c.pumpwise_env) env.guard.Set("PUMPWISE_ENV", c.pumpwise_env);
    if (c.env) env.guard.Set("ENV", c.env);
    EXPECT_EQ(GetConfigFromEnv(), c.want);
  }
}

TEST(SetDefaults, RegistersAllKeysInRecordOrder) {
  Loader loader;
  setDefaults(loader);
  const auto& d = loader.defaults();
  // The positions follow from the group sizes: 6 server keys fill 0 to 5, 17 database keys fill 6
  // to 22, and the app group starts at 23. A key added in the middle shifts the later positions
  // and the total.
  ASSERT_EQ(d.size(), 57u);
  EXPECT_EQ(d.front().first, "server.host");
  EXPECT_EQ(d[6].first, "database.path");
  EXPECT_EQ(d[23].first, "app.name");
  EXPECT_EQ(d[44].first, "external_services.overpass_api.url");
  EXPECT_EQ(d.back().first, "defaults.volume_unit");
  EXPECT_EQ(d[2].second.kind(), Node::Kind::String);  // durations as texts
  EXPECT_EQ(d[2].second.text(), "30s");
  EXPECT_EQ(d[1].second.int_value(), 8081);
}

// The file holds a server group with a single key. Groups are merged key by key, so the other
// server settings keep their defaults and are not wiped by the partial group. The checks below go
// through the same 57 settings that setDefaults registers, so a new default belongs here too.
TEST(Load, FileWithOnePortKeepsEveryOtherDefault) {
  CleanEnv env;
  testenv::TempDir dir;
  const Config c = LoadOk(dir.Write("config.yaml", "server:\n  port: 9090\n"));
  EXPECT_EQ(c.Server.Host, "localhost");
  EXPECT_EQ(c.Server.Port, 9090);
  EXPECT_EQ(c.Server.ReadTimeout, 30s);
  EXPECT_EQ(c.Server.WriteTimeout, 30s);
  EXPECT_EQ(c.Server.IdleTimeout, 120s);
  EXPECT_EQ(c.Server.ShutdownTimeout, 10s);
  EXPECT_EQ(c.Database.Path, "fuel_stops.db");
  EXPECT_EQ(c.Database.ConnectionPool.MaxIdleConnections, 10);
  EXPECT_EQ(c.Database.ConnectionPool.MaxOpenConnections, 100);
  EXPECT_EQ(c.Database.ConnectionPool.ConnectionMaxLifetime, 1h);
  EXPECT_EQ(c.Database.ConnectionPool.ConnectionMaxIdleTime, 30min);
  EXPECT_EQ(c.Database.Logging.Level, "warn");
  EXPECT_EQ(c.Database.Logging.SlowQueryThreshold, 200ms);
  EXPECT_FALSE(c.Database.Logging.Debug);
  EXPECT_TRUE(c.Database.Migration.AutoMigrate);
  EXPECT_FALSE(c.Database.Migration.DropTablesFirst);
  EXPECT_EQ(c.Database.Migration.CreateBatchSize, 1000);
  EXPECT_TRUE(c.Database.Performance.PrepareStatements);
  EXPECT_FALSE(c.Database.Performance.DisableForeignKeyCheck);
  EXPECT_FALSE(c.Database.Performance.IgnoreRelationshipsWhenMigrating);
  EXPECT_TRUE(c.Database.Performance.QueryFields);
  EXPECT_FALSE(c.Database.Performance.DryRun);
  EXPECT_EQ(c.Database.Performance.CreateInBatches, 100);
  EXPECT_EQ(c.App.Name, "PumpWise");
  EXPECT_EQ(c.App.Version, "1.0.0");
  EXPECT_EQ(c.App.Environment, "development");
  EXPECT_TRUE(c.App.Debug);
  EXPECT_EQ(c.Security.Session.Timeout, 24h);
  EXPECT_EQ(c.Security.Session.CookieName, "pumpwise_session");
  EXPECT_FALSE(c.Security.Session.SecureCookies);
  EXPECT_TRUE(c.Security.Session.HttpOnly);
  EXPECT_EQ(c.Security.Password.MinLength, 8);
  EXPECT_TRUE(c.Security.Password.RequireUppercase);
  EXPECT_TRUE(c.Security.Password.RequireLowercase);
  EXPECT_TRUE(c.Security.Password.RequireNumbers);
  EXPECT_FALSE(c.Security.Password.RequireSpecialChars);
  EXPECT_EQ(c.Logging.Level, "info");
  EXPECT_EQ(c.Logging.Format, "text");
  EXPECT_EQ(c.Logging.Output, "stdout");
  EXPECT_EQ(c.Logging.FilePath, "logs/pumpwise.log");
  EXPECT_FALSE(c.Logging.Rotation.Enabled);
  EXPECT_EQ(c.Logging.Rotation.MaxSize, "100MB");
  EXPECT_EQ(c.Logging.Rotation.MaxAge, "30d");
  EXPECT_EQ(c.Logging.Rotation.MaxBackups, 5);
  EXPECT_EQ(c.External.OverpassAPI.URL, "https://overpass-api.de/api/interpreter");
  EXPECT_EQ(c.External.OverpassAPI.Timeout, 30s);
  EXPECT_EQ(c.External.OverpassAPI.MaxRetries, 3);
  EXPECT_EQ(c.External.OverpassAPI.SearchRadius, 5000);
  EXPECT_TRUE(c.Features.FuelStationSearch);
  EXPECT_TRUE(c.Features.VehicleManagement);
  EXPECT_TRUE(c.Features.StatisticsDashboard);
  EXPECT_TRUE(c.Features.DataExport);
  EXPECT_TRUE(c.Features.APIEndpoints);
  EXPECT_EQ(c.Defaults.Currency, "EUR");
  EXPECT_EQ(c.Defaults.FuelType, "Super E5");
  EXPECT_EQ(c.Defaults.DistanceUnit, "km");
  EXPECT_EQ(c.Defaults.VolumeUnit, "liters");
}

// A variable's name is the prefix plus the key in capitals, with dots turned into underscores. For
// example, database.connection_pool.connection_max_lifetime is set by the long name below.
TEST(Load, EnvironmentOverridesWinWhenNotEmpty) {
  CleanEnv env;
  testenv::TempDir dir;
  const std::string path =
      dir.Write("config.yaml", "server:\n  port: 9090\n  host: 127.0.0.1\napp:\n  debug: true\n");
  // An empty variable does not blank the setting, so the host from the file survives. Values
  // arrive as text and are converted: 2h30m becomes 150 minutes, and 0x10 is read as hexadecimal
  // 16.
  env.guard.Set("PUMPWISE_SERVER_PORT", "9091")
      .Set("PUMPWISE_SERVER_HOST", "")
      .Set("PUMPWISE_APP_DEBUG", "false")
      .Set("PUMPWISE_DATABASE_CONNECTION_POOL_CONNECTION_MAX_LIFETIME", "2h30m")
      .Set("PUMPWISE_LOGGING_ROTATION_MAX_BACKUPS", "0x10")
      .Set("pumpwise_app_name", "lower-case names are other variables");
  const Config c = LoadOk(path);
  EXPECT_EQ(c.Server.Port, 9091);
  EXPECT_EQ(c.Server.Host, "127.0.0.1");
  EXPECT_FALSE(c.App.Debug);
  EXPECT_EQ(c.Database.ConnectionPool.ConnectionMaxLifetime, 150min);
  EXPECT_EQ(c.Logging.Rotation.MaxBackups, 16);
  EXPECT_EQ(c.App.Name, "PumpWise");
}

// This holds for keys alone. Values keep their case, which is why Production is refused as an
// environment further down.
TEST(Load, KeysMatchWithoutRegardToCase) {
  CleanEnv env;
  testenv::TempDir dir;
  const Config c =
      LoadOk(dir.Write("c.yaml", "Server:\n  PORT: 9092\nAPP:\n  Environment: test\n"));
  EXPECT_EQ(c.Server.Port, 9092);
  EXPECT_EQ(c.App.Environment, "test");
}

TEST(Load, EveryFormat) {
  CleanEnv env;
  testenv::TempDir dir;
  // Each file states the same three settings, chosen to differ from the defaults so that an
  // ignored file would be noticed. The env formats have no nesting and use dotted keys. In the
  // last file both kinds of quotes are stripped, and 0 stands for false.
  const std::pair<const char*, const char*> files[] = {
      {"c.yaml", "server:\n  port: 9093\n  read_timeout: 5s\napp:\n  debug: false\n"},
      {"c.yml", "server: {port: 9093, read_timeout: 5s}\napp: {debug: false}\n"},
      {"c.json", R"({"server":{"port":9093,"read_timeout":"5s"},"app":{"debug":false}})"},
      {"c.toml", "[server]\nport = 9093\nread_timeout = \"5s\"\n[app]\ndebug = false\n"},
      {"c.env", "server.port=9093\nSERVER.READ_TIMEOUT=5s\napp.debug=false\n"},
      {"c.dotenv", "server.port=\"9093\"\nserver.read_timeout='5s'\napp.debug=0\n"},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    const Config c = LoadOk(dir.Write(name, text));
    EXPECT_EQ(c.Server.Port, 9093);
    EXPECT_EQ(c.Server.ReadTimeout, 5s);
    EXPECT_FALSE(c.App.Debug);
    // Not set in any of the files, so the default must remain whatever the format.
    EXPECT_EQ(c.Server.WriteTimeout, 30s);
  }
}

TEST(Load, ConversionRules) {
  CleanEnv env;
  testenv::TempDir dir;
  const Config c =
      LoadOk(dir.Write("c.yaml",
                       "server:\n  port: \"9094\"\n  read_timeout: 30\n  write_timeout: 1h30m\n"
                       "app:\n  debug: \"F\"\n  version: 2\nfeatures:\n  data_export: 0\n"
                       "database:\n  connection_pool:\n    max_idle_connections: 3.0\n"));
  EXPECT_EQ(c.Server.Port, 9094);
  // A bare number is taken as a count of nanoseconds, so 30 is not 30 seconds. Settings meant in
  // seconds need a unit.
  EXPECT_EQ(c.Server.ReadTimeout, 30ns);
  EXPECT_EQ(c.Server.WriteTimeout, 90min);
  EXPECT_FALSE(c.App.Debug);
  EXPECT_EQ(c.App.Version, "2");
  EXPECT_FALSE(c.Features.DataExport);
  EXPECT_EQ(c.Database.ConnectionPool.MaxIdleConnections, 3);
}

TEST(Load, UnconvertibleValuesFail) {
  const struct {
    const char* file;
    const char* var;  // "NAME=value" or nullptr
    const char* message;
  } cases[] = {
      {"server:\n  port: 8081\n", "PUMPWISE_SERVER_READ_TIMEOUT=30",
       "error unmarshaling config: cannot parse 'server.read_timeout' as duration: "
       "time: missing unit in duration \"30\""},
      {"server:\n  read_timeout: \"30\"\n", nullptr,
       "error unmarshaling config: cannot parse 'server.read_timeout' as duration: "
       "time: missing unit in duration \"30\""},
      {"server:\n  port: abc\n", nullptr,
       "error unmarshaling config: cannot parse 'server.port' as int: "
       "strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {"app:\n  debug: yes\n", nullptr,
       "error unmarshaling config: cannot parse 'app.debug' as bool: "
       "strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {"app:\n  name: [a, b]\n", nullptr,
       "error unmarshaling config: cannot parse 'app.name' as string: expected a text, got list"},
      {"server: 8080\n", nullptr, "error unmarshaling config: 'server' expected a map, got 'int'"},
  };
  for (const auto& c : cases) {
    CleanEnv env;
    testenv::TempDir dir;
    if (c.var) {
      const std::string kv = c.var;
      // Splits at the first equals sign, so the value itself could contain more of them.
      env.guard.Set(kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
    }
    EXPECT_EQ(LoadError(dir.Write("c.yaml", c.file)), c.message) << c.file;
  }
}

TEST(Load, FilesThatCannotBeRead) {
  CleanEnv env;
  testenv::TempDir dir;
  // Path gives a name without writing a file, so opening it fails.
  EXPECT_EQ(LoadError(dir.Path("config.development.yaml")),
            "error reading config file: open " + dir.Path("config.development.yaml") +
                ": no such file or directory");
  EXPECT_EQ(LoadError(dir.Write("c.ini", "[server]\nport=1\n")),
            "error reading config file: unsupported config type \"ini\"");
  // The extension picks the parser and is matched with its case, unlike the keys inside the file.
  EXPECT_EQ(LoadError(dir.Write("c.YAML", "server:\n  port: 1\n")),
            "error reading config file: unsupported config type \"YAML\"");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the message is the parser's own wording and is left open.
  EXPECT_EQ(LoadError(dir.Write("c.json", "{"))
                .rfind("error reading config file: while parsing config: ", 0),
            0u);
}

TEST(Load, ValidationFailures) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"server:\n  port: 0\n", "invalid configuration: invalid server port: 0"},
      {"server:\n  port: 70000\n", "invalid configuration: invalid server port: 70000"},
      {"database:\n  path: \"\"\n", "invalid configuration: database path cannot be empty"},
      {"database:\n  connection_pool:\n    max_idle_connections: -1\n",
       "invalid configuration: max idle connections cannot be negative"},
      {"database:\n  connection_pool:\n    max_open_connections: -1\n",
       "invalid configuration: max open connections cannot be negative"},
      {"app:\n  name: \"\"\n", "invalid configuration: app name cannot be empty"},
      {"app:\n  environment: staging\n",
       "invalid configuration: invalid environment: staging (must be one of: "
       "[development production test])"},
      {"app:\n  environment: Production\n",
       "invalid configuration: invalid environment: Production (must be one of: "
       "[development production test])"},
      {"security:\n  password:\n    min_length: 3\n",
       "invalid configuration: minimum password length cannot be less than 4"},
      {"logging:\n  level: warning\n",
       "invalid configuration: invalid log level: warning (must be one of: "
       "[debug info warn error])"},
      {"logging:\n  format: xml\n",
       "invalid configuration: invalid log format: xml (must be one of: [json text])"},
  };
  for (const auto& c : cases) {
    CleanEnv env;
    testenv::TempDir dir;
    EXPECT_EQ(LoadError(dir.Write("c.yaml", c.file)), c.message) << c.file;
  }
  CleanEnv env;
  testenv::TempDir dir;
  // The lower limit itself is allowed: 4 loads, while 3 was refused above.
  EXPECT_EQ(LoadError(dir.Write("ok.yaml", "security:\n  password:\n    min_length: 4\n")),
            "loaded");
}

TEST(Config, SummaryAndAddress) {
  CleanEnv env;
  testenv::TempDir dir;
  // One feature is switched off so that the summary shows the flags are really read. The object is
  // not const because the address parts are changed further down.
  Config c = LoadOk(dir.Write("c.yaml", "features:\n  data_export: false\n"));
  EXPECT_EQ(c.GetServerAddress(), "localhost:8081");
  EXPECT_EQ(c.String(),
            "PumpWise Configuration:\n"
            "  Server: localhost:8081\n"
            "  Database: fuel_stops.db\n"
            "  Environment: development\n"
            "  Debug: true\n"
            "  Features: {FuelStationSearch:true VehicleManagement:true StatisticsDashboard:true "
            "DataExport:false APIEndpoints:true}");
  // The address is worked out from the current fields at each call, so changes after loading take
  // effect. An empty host leaves the colon in front of the port.
  c.Server.Host = "";
  c.Server.Port = 9000;
  EXPECT_EQ(c.GetServerAddress(), ":9000");
}

}  // namespace
}  // namespace config
