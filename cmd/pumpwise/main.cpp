// pumpwise: chooses the configuration, opens the database, registers the
// routes and serves HTTP until serving fails.
#include <memory>
#include <string>

#include "internal/common/log.h"
#include "internal/config/config.h"
#include "internal/database/database.h"
#include "internal/handlers/handler.h"
#include "internal/http/router.h"
#include "internal/http/server.h"

namespace {

// Everything made at start lives until the process ends.
struct App {
  // Null until OpenDatabase fills it; the handler is built from `*db`, so db has to be set first.
  std::unique_ptr<database::DB> db;
  std::unique_ptr<handlers::Handler> handler;
  http::Router router;
};

// Takes the result by value so the pointer can be moved out of it. The move relies on Fatalf not
// returning: past that line, `opened` holds a database.
void OpenDatabase(App& app, common::Result<std::unique_ptr<database::DB>> opened) {
  if (!opened) common::Fatalf("Failed to connect to database:{}", opened.error().Message());
  app.db = std::move(*opened);
}

// Call after OpenDatabase, since it dereferences `app.db`, and before serving, so the router has
// its routes.
void RegisterRoutes(App& app) {
  app.handler = handlers::NewHandler(*app.db);
  app.handler->RegisterRoutes(app.router);
}

// The returned function keeps a reference to `app`, not a copy, so `app` must outlive the server.
http::HandlerFunc Serve(App& app) {
  return [&app](http::Response& w, http::Request& r) { app.router.ServeHTTP(w, r); };
}

[[noreturn]] void RunFromEnvironment(App& app, const std::string& path, const common::Error& err) {
  common::Logf("Warning: Failed to load config file '{}': {}", path, err.Message());
  common::Log("Falling back to environment variables and defaults...");
  OpenDatabase(app, database::NewDBFromEnv());
  common::Log(
      "Database connection established (SQLite, own mapping layer; environment configuration)");
  RegisterRoutes(app);
  common::Log("Server starting on :8081");
  common::Log("Open http://localhost:8081 in your browser");
  // Only the address and body limits are set here; the timeouts keep the defaults of
  // ServerOptions, unlike in RunFromConfig.
  http::ServerOptions options;
  options.address = ":8081";
  options.body_limits = handlers::Handler::BodyLimits();
  common::Fatal(http::ListenAndServe(options, Serve(app)).Message());
}

[[noreturn]] void RunFromConfig(App& app, const std::string& path, const config::Config& cfg) {
  common::Logf("Loaded configuration from: {}", path);
  common::LogLines("Configuration: " + cfg.String());
  // The opener gets the path, not `cfg`, so changing `cfg` here would not affect the database.
  OpenDatabase(app, database::NewDBFromConfig(path));
  common::Log("Database connection established (SQLite, own mapping layer)");
  RegisterRoutes(app);
  http::ServerOptions options;
  options.address = cfg.GetServerAddress();
  options.read_timeout = cfg.Server.ReadTimeout;
  options.write_timeout = cfg.Server.WriteTimeout;
  options.idle_timeout = cfg.Server.IdleTimeout;
  options.body_limits = handlers::Handler::BodyLimits();
  common::Logf("Server starting on {}", options.address);
  common::Logf("Environment: {}", cfg.App.Environment);
  common::Logf("Debug mode: {}", cfg.App.Debug);
  const std::string shown =
      options.address.starts_with(':') ? "localhost" + options.address : options.address;
  common::Logf("Open http://{} in your browser", shown);
  common::Fatalf("Server failed to start:{}", http::ListenAndServe(options, Serve(app)).Message());
}

}  // namespace

int main() {
  // Shared by all requests for the life of the process and never torn down,
  // not even by the exit after a fatal line.
  static App* const app = new App;
  const std::string path = config::GetConfigFromEnv();
  auto cfg = config::Load(path);
  // RunFromEnvironment never returns, so `*cfg` below is reached only when loading succeeded.
  if (!cfg) RunFromEnvironment(*app, path, cfg.error());
  RunFromConfig(*app, path, *cfg);
}
