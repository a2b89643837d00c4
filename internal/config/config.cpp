/*
 * One table of bindings drives both the registered defaults and the filling of the record, so the
 * two cannot disagree about a key. Load sets the order: defaults, path and environment prefix go
 * into a Loader, the file is read, Fill resolves and converts the value of each binding, and
 * Validate checks the finished record. A failing step ends the load, and its message carries the
 * name of that step. The setting texts reach the record as copies, so nothing in a Config depends
 * on the Loader afterwards.
 */
#include "internal/config/config.h"

#include <cstdlib>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "internal/common/text.h"
#include "internal/config/config_internal.h"
#include "internal/config/convert.h"

namespace config {
namespace {

// One key of the record: its default and how its value lands in the field.
struct Binding {
  // A view, not a copy: the table lives until the program ends, so the key has to be a literal or
  // live as long.
  std::string_view key;
  Node fallback;
  // Used only in the error text, as in "cannot parse 'server.port' as int"; the conversion itself
  // is fixed inside `assign`.
  std::string_view type;
  std::function<common::Status(Config&, const Node&)> assign;
};

// T is the type the converter yields. It cannot be deduced from the arguments, so the wrappers
// below spell it out.
template <typename T, typename Convert, typename Field>
Binding Bind(std::string_view key, Node fallback, std::string_view type, Convert convert,
             Field field) {
  // The converter and the accessor are captured by value because the binding outlives this call.
  return Binding{key, std::move(fallback), type,
                 [convert, field](Config& c, const Node& value) -> common::Status {
                   common::Result<T> v = convert(value);
                   // Returning before `field(c)` is reached leaves the field as it was when the
                   // conversion fails.
                   if (!v) return common::Fail(v.error());
                   field(c) = std::move(*v);
                   return {};
                 }};
}

template <typename Field>
Binding Text(std::string_view key, std::string fallback, Field field) {
  return Bind<std::string>(key, Node::Text(std::move(fallback)), "string", ToText, field);
}
template <typename Field>
Binding Int(std::string_view key, std::int64_t fallback, Field field) {
  return Bind<std::int64_t>(key, Node::Int(fallback), "int", ToInt, field);
}
template <typename Field>
Binding Bool(std::string_view key, bool fallback, Field field) {
  return Bind<bool>(key, Node::Bool(fallback), "bool", ToBool, field);
}
// Duration defaults are registered as texts, as written in a file.
template <typename Field>
Binding Dur(std::string_view key, std::string fallback, Field field) {
  // The default is parsed only in Fill, by the same ToDuration as a value from the file, so a
  // misspelled one shows up as a load error and not when it is registered.
  return Bind<common::Duration>(key, Node::Text(std::move(fallback)), "duration", ToDuration,
                                field);
}

// The field of the record that a key fills.
// clang-format off
#define FIELD(path) [](Config& c) -> auto& { return c.path; }
// clang-format on

const std::vector<Binding>& Bindings() {
  // Built once, on the first call. Fill walks the entries in this order, so of several bad keys
  // the first one listed is reported. A new setting needs an entry here besides its field, or the
  // file's value is never looked up. The rotation limits "100MB" and "30d" are bound as texts, so
  // they are not parsed here.
  static const std::vector<Binding> kBindings = {
      Text("server.host", "localhost", FIELD(Server.Host)),
      Int("server.port", 8081, FIELD(Server.Port)),
      Dur("server.read_timeout", "30s", FIELD(Server.ReadTimeout)),
      Dur("server.write_timeout", "30s", FIELD(Server.WriteTimeout)),
      Dur("server.idle_timeout", "120s", FIELD(Server.IdleTimeout)),
      Dur("server.shutdown_timeout", "10s", FIELD(Server.ShutdownTimeout)),
      Text("database.path", "fuel_stops.db", FIELD(Database.Path)),
      Int("database.connection_pool.max_idle_connections", 10,
          FIELD(Database.ConnectionPool.MaxIdleConnections)),
      Int("database.connection_pool.max_open_connections", 100,
          FIELD(Database.ConnectionPool.MaxOpenConnections)),
      Dur("database.connection_pool.connection_max_lifetime", "1h",
          FIELD(Database.ConnectionPool.ConnectionMaxLifetime)),
      Dur("database.connection_pool.connection_max_idle_time", "30m",
          FIELD(Database.ConnectionPool.ConnectionMaxIdleTime)),
      Text("database.logging.level", "warn", FIELD(Database.Logging.Level)),
      Dur("database.logging.slow_query_threshold", "200ms",
          FIELD(Database.Logging.SlowQueryThreshold)),
      Bool("database.logging.debug", false, FIELD(Database.Logging.Debug)),
      Bool("database.migration.auto_migrate", true, FIELD(Database.Migration.AutoMigrate)),
      Bool("database.migration.drop_tables_first", false,
           FIELD(Database.Migration.DropTablesFirst)),
      Int("database.migration.create_batch_size", 1000, FIELD(Database.Migration.CreateBatchSize)),
      Bool("database.performance.prepare_statements", true,
           FIELD(Database.Performance.PrepareStatements)),
      Bool("database.performance.disable_foreign_key_check", false,
           FIELD(Database.Performance.DisableForeignKeyCheck)),
      Bool("database.performance.ignore_relationships_when_migrating", false,
           FIELD(Database.Performance.IgnoreRelationshipsWhenMigrating)),
      Bool("database.performance.query_fields", true, FIELD(Database.Performance.QueryFields)),
      Bool("database.performance.dry_run", false, FIELD(Database.Performance.DryRun)),
      Int("database.performance.create_in_batches", 100,
          FIELD(Database.Performance.CreateInBatches)),
      Text("app.name", "PumpWise", FIELD(App.Name)),
      Text("app.version", "1.0.0", FIELD(App.Version)),
      Text("app.environment", "development", FIELD(App.Environment)),
      Bool("app.debug", true, FIELD(App.Debug)),
      Dur("security.session.timeout", "24h", FIELD(Security.Session.Timeout)),
      Text("security.session.cookie_name", "pumpwise_session", FIELD(Security.Session.CookieName)),
      Bool("security.session.secure_cookies", false, FIELD(Security.Session.SecureCookies)),
      Bool("security.session.http_only", true, FIELD(Security.Session.HttpOnly)),
      Int("security.password.min_length", 8, FIELD(Security.Password.MinLength)),
      Bool("security.password.require_uppercase", true, FIELD(Security.Password.RequireUppercase)),
      Bool("security.password.require_lowercase", true, FIELD(Security.Password.RequireLowercase)),
      Bool("security.password.require_numbers", true, FIELD(Security.Password.RequireNumbers)),
      Bool("security.password.require_special_chars", false,
           FIELD(Security.Password.RequireSpecialChars)),
      Text("logging.level", "info", FIELD(Logging.Level)),
      Text("logging.format", "text", FIELD(Logging.Format)),
      Text("logging.output", "stdout", FIELD(Logging.Output)),
      Text("logging.file_path", "logs/pumpwise.log", FIELD(Logging.FilePath)),
      Bool("logging.rotation.enabled", false, FIELD(Logging.Rotation.Enabled)),
      Text("logging.rotation.max_size", "100MB", FIELD(Logging.Rotation.MaxSize)),
      Text("logging.rotation.max_age", "30d", FIELD(Logging.Rotation.MaxAge)),
      Int("logging.rotation.max_backups", 5, FIELD(Logging.Rotation.MaxBackups)),
      Text("external_services.overpass_api.url", "https://overpass-api.de/api/interpreter",
           FIELD(External.OverpassAPI.URL)),
      Dur("external_services.overpass_api.timeout", "30s", FIELD(External.OverpassAPI.Timeout)),
      Int("external_services.overpass_api.max_retries", 3, FIELD(External.OverpassAPI.MaxRetries)),
      Int("external_services.overpass_api.search_radius", 5000,
          FIELD(External.OverpassAPI.SearchRadius)),
      Bool("features.fuel_station_search", true, FIELD(Features.FuelStationSearch)),
      Bool("features.vehicle_management", true, FIELD(Features.VehicleManagement)),
      Bool("features.statistics_dashboard", true, FIELD(Features.StatisticsDashboard)),
      Bool("features.data_export", true, FIELD(Features.DataExport)),
      Bool("features.api_endpoints", true, FIELD(Features.APIEndpoints)),
      Text("defaults.currency", "EUR", FIELD(Defaults.Currency)),
      Text("defaults.fuel_type", "Super E5", FIELD(Defaults.FuelType)),
      Text("defaults.distance_unit", "km", FIELD(Defaults.DistanceUnit)),
      Text("defaults.volume_unit", "liters", FIELD(Defaults.VolumeUnit)),
  };
  return kBindings;
}

#undef FIELD

// A section written in the file as a plain value cannot hold the section's keys.
common::Status CheckSections(const Loader& loader, std::string_view key) {
  // Visits each proper prefix, outermost first: for "database.logging.level" that is "database",
  // then "database.logging".
  for (size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.', dot + 1)) {
    const std::string_view section = key.substr(0, dot);
    const Node* v = loader.FileValue(section);
    // An empty section ("server:" with nothing under it) is null, which FileValue reports as
    // absent, so it passes and the defaults apply. A plain value passes too when the file also
    // spells the key with dots: "server: 1" beside "server.port: 2" still yields a port.
    if (v != nullptr && !v->IsMap() && loader.FileValue(key) == nullptr) {
      return common::Fail(
          fmt::format("'{}' expected a map, got '{}'", section, KindName(v->kind())));
    }
  }
  return {};
}

// Stops at the first failure and drops the partly filled record, so the caller gets a whole Config
// or an error.
common::Result<Config> Fill(const Loader& loader) {
  Config c;
  for (const Binding& b : Bindings()) {
    // Has to come before the lookup: with "server: 5" in the file, Get would find no "server.port"
    // there and quietly fall back to 8081.
    if (auto ok = CheckSections(loader, b.key); !ok) return common::Fail(ok.error());
    const std::optional<Node> value = loader.Get(b.key);
    // Cannot happen once setDefaults has run on the loader; without it, the field would keep its
    // initial value.
    if (!value) continue;
    if (auto ok = b.assign(c, *value); !ok) {
      return common::Wrap(fmt::format("cannot parse '{}' as {}", b.key, b.type), ok.error());
    }
  }
  return c;
}

// Constructing a std::string from a null pointer is undefined, so an unset variable becomes an
// empty text. Callers therefore treat unset and set-but-empty alike.
std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The match is exact and case-sensitive, so "Info" is refused as a log level. A refusal reads like
// "invalid log format: xml (must be one of: [json text])".
common::Status OneOf(std::string_view what, const std::string& value,
                     std::initializer_list<std::string_view> allowed) {
  for (std::string_view a : allowed) {
    if (value == a) return {};
  }
  return common::Fail(
      fmt::format("invalid {}: {} (must be one of: [{}])", what, value, fmt::join(allowed, " ")));
}

}  // namespace

// Has to run before Fill, which takes each default through the loader and not from the table.
void setDefaults(Loader& loader) {
  for (const Binding& b : Bindings()) loader.SetDefault(b.key, b.fallback);
}

// With only PUMPWISE_ENV=test set, the result is "config.test.yaml". The variable picks just the
// file: App.Environment is filled from the key "app.environment" and may differ. Whether the file
// exists is not checked here.
std::string GetConfigFromEnv() {
  if (std::string path = EnvOrEmpty("PUMPWISE_CONFIG_PATH"); !path.empty()) return path;
  std::string env = EnvOrEmpty("PUMPWISE_ENV");
  if (env.empty()) env = EnvOrEmpty("ENV");
  if (env.empty()) env = "development";
  return fmt::format("config.{}.yaml", env);
}

common::Result<Config> Load(const std::string& path) {
  Loader loader;
  setDefaults(loader);
  // The path has to be set before ReadInConfig, and the read has to finish before Fill looks up
  // file values.
  loader.SetConfigFile(path);
  // Overrides take effect at lookup: PUMPWISE_SERVER_PORT=9000 reaches ToInt as the text "9000".
  loader.AutomaticEnv("PUMPWISE");
  if (auto ok = loader.ReadInConfig(); !ok) {
    return common::Wrap("error reading config file", ok.error());
  }
  auto cfg = Fill(loader);
  if (!cfg) return common::Wrap("error unmarshaling config", cfg.error());
  // Runs on the merged result, so a value from the environment is held to the same rules as one
  // from the file.
  if (auto ok = cfg->Validate(); !ok) return common::Wrap("invalid configuration", ok.error());
  return cfg;
}

// The checks run in a fixed order and stop at the first broken rule, so fixing one message may
// reveal the next.
common::Status Config::Validate() const {
  // The record holds an int64, so a value such as 70000 survives conversion and is caught only
  // here. Port 0 is refused as well.
  if (Server.Port < 1 || Server.Port > 65535) {
    return common::Fail(fmt::format("invalid server port: {}", Server.Port));
  }
  if (Database.Path.empty()) return common::Fail("database path cannot be empty");
  // Zero passes for both pool limits; only negative values are refused.
  if (Database.ConnectionPool.MaxIdleConnections < 0) {
    return common::Fail("max idle connections cannot be negative");
  }
  if (Database.ConnectionPool.MaxOpenConnections < 0) {
    return common::Fail("max open connections cannot be negative");
  }
  if (App.Name.empty()) return common::Fail("app name cannot be empty");
  // The error goes out unchanged because OneOf already names the setting.
  if (auto ok = OneOf("environment", App.Environment, {"development", "production", "test"}); !ok) {
    return ok;
  }
  if (Security.Password.MinLength < 4) {
    return common::Fail("minimum password length cannot be less than 4");
  }
  if (auto ok = OneOf("log level", Logging.Level, {"debug", "info", "warn", "error"}); !ok) {
    return ok;
  }
  // The last check's result, success included, is the result of the whole validation.
  return OneOf("log format", Logging.Format, {"json", "text"});
}

// The defaults give "localhost:8081". String uses the same text, so the summary shows the address
// callers get.
std::string Config::GetServerAddress() const {
  return fmt::format("{}:{}", Server.Host, Server.Port);
}

// Host, path and environment are free texts and pass through EscapeControl; the rest are booleans,
// which need no escaping. Doubled braces print as single ones, and the arguments have to stay in
// the order of the placeholders.
std::string Config::String() const {
  const FeatureConfig& f = Features;
  return fmt::format(
      "PumpWise Configuration:\n  Server: {}\n  Database: {}\n  Environment: {}\n  Debug: {}\n"
      "  Features: {{FuelStationSearch:{} VehicleManagement:{} StatisticsDashboard:{} "
      "DataExport:{} APIEndpoints:{}}}",
      common::EscapeControl(GetServerAddress()), common::EscapeControl(Database.Path),
      common::EscapeControl(App.Environment), App.Debug, f.FuelStationSearch, f.VehicleManagement,
      f.StatisticsDashboard, f.DataExport, f.APIEndpoints);
}

}  // namespace config
