// pumpwise-classic: settings from the environment alone, pages from the
// template files under templates/, always on port 8081.
#include "classic/handler.h"
#include "internal/common/log.h"
#include "internal/http/server.h"

int main() {
  auto db = classic::NewDBFromEnv();
  if (!db) common::Fatal("Failed to connect to database:" + db.error().Message());
  // The same line as pumpwise writes when it runs from its configuration file.
  common::Log("Database connection established (SQLite, own mapping layer)");

  classic::Handler handler(**db, auth::NewSessionManager());
  http::Router router;
  handler.RegisterRoutes(router);

  common::Log("Server starting on :8081");
  common::Log("Open http://localhost:8081 in your browser");
  http::ServerOptions options;
  options.address = ":8081";
  const common::Error err = http::ListenAndServe(
      options, [&router](http::Response& w, http::Request& r) { router.ServeHTTP(w, r); });
  common::Fatal(err.Message());
}
