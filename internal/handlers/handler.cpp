#include "internal/handlers/handler.h"

#include "internal/auth/middleware.h"
#include "internal/http/multipart.h"
#include "internal/http/static_files.h"

namespace handlers {

Handler::Handler(database::DB& db) : Handler(db, auth::NewSessionManager()) {}

// Takes ownership of the session table, while the database stays a reference to an object owned
// elsewhere.
Handler::Handler(database::DB& db, std::unique_ptr<auth::SessionManager> sessions)
    : db_(db), sessionManager_(std::move(sessions)) {}

std::unique_ptr<Handler> NewHandler(database::DB& db) {
  return std::make_unique<Handler>(db);
}

void Handler::RegisterRoutes(Router& router) {
  // `/static/app.css` loses its prefix and is looked up as `app.css` under `./static/`, which is
  // relative to the working directory of the process.
  router.HandlePrefix("/static/", http::StripPrefix("/static/", http::FileServer("./static/")));

  auto open = [this](void (Handler::*h)(Response&, Request&)) -> HandlerFunc {
    // The closure keeps a bare `this`, so the Handler must stay alive as long as the router can
    // call its routes.
    return [this, h](Response& w, Request& r) { (this->*h)(w, r); };
  };
  // Capturing `open` by reference is enough, because `checked` is used only within this function;
  // the handler that `open` returns holds `this` and `h` by value.
  auto checked = [this, &open](void (Handler::*h)(Response&, Request&)) {
    return AuthMiddleware(open(h));
  };

  router.Handle("/", {"GET"}, open(&Handler::RootHandler));
  router.Handle("/login", {"GET", "POST"}, open(&Handler::LoginHandler));
  router.Handle("/register", {"GET", "POST"}, open(&Handler::RegisterHandler));
  router.Handle("/logout", {"POST"}, open(&Handler::LogoutHandler));

  router.Handle("/dashboard", {"GET"}, checked(&Handler::HomeHandler));
  router.Handle("/add", {"GET", "POST"}, checked(&Handler::AddFuelStopHandler));
  // The pattern admits digits only, so `/edit/abc` does not match this route.
  router.Handle("/edit/{id:[0-9]+}", {"GET", "POST"}, checked(&Handler::EditFuelStopHandler));
  router.Handle("/delete/{id:[0-9]+}", {"POST"}, checked(&Handler::DeleteFuelStopHandler));

  router.Handle("/settings", {"GET"}, checked(&Handler::SettingsHandler));
  router.Handle("/settings/profile", {"POST"}, checked(&Handler::UpdateProfileHandler));
  router.Handle("/settings/password", {"POST"}, checked(&Handler::UpdatePasswordHandler));
  router.Handle("/settings/delete-account", {"POST"}, checked(&Handler::DeleteAccountHandler));
  router.Handle("/settings/preferences", {"POST"}, checked(&Handler::UpdatePreferencesHandler));
  router.Handle("/settings/clear-data", {"POST"}, checked(&Handler::ClearDataHandler));
  router.Handle("/export/csv", {"GET"}, checked(&Handler::ExportCSVHandler));
  router.Handle("/export/json", {"GET"}, checked(&Handler::ExportJSONHandler));
  router.Handle("/import/csv", {"POST"}, checked(&Handler::ImportCSVHandler));

  router.Handle("/vehicles", {"GET"}, checked(&Handler::VehiclesHandler));
  router.Handle("/vehicles/add", {"GET", "POST"}, checked(&Handler::AddVehicleHandler));
  router.Handle("/vehicles/edit/{id:[0-9]+}", {"GET", "POST"},
                checked(&Handler::EditVehicleHandler));
  router.Handle("/vehicles/delete/{id:[0-9]+}", {"POST"}, checked(&Handler::DeleteVehicleHandler));

  // Here GET and POST of one path go to separate handlers; for `/add` one handler tells them apart
  // itself.
  router.Handle("/api/fuel-stops", {"GET"}, checked(&Handler::APIGetFuelStopsHandler));
  router.Handle("/api/fuel-stops", {"POST"}, checked(&Handler::APICreateFuelStopHandler));
  router.Handle("/api/stats", {"GET"}, checked(&Handler::APIGetFuelStopStatsHandler));
  router.Handle("/api/vehicles/{id:[0-9]+}", {"GET"}, checked(&Handler::APIGetVehicleHandler));
}

std::vector<http::BodyLimit> Handler::BodyLimits() {
  // The import takes a file of up to kMaxFormBytes in its multipart framing.
  return {{"POST", "/import/csv", http::kMaxMultipartBytes}};
}

HandlerFunc Handler::AuthMiddleware(HandlerFunc next) {
  return auth::AuthMiddleware(*sessionManager_, std::move(next));
}

std::pair<std::uint64_t, std::string> Handler::getCurrentUser(const Request& r) const {
  // Consults the request alone, so a user is known only where the session check has run before.
  return auth::getCurrentUser(r);
}

void Handler::RootHandler(Response& w, Request& r) {
  auth::RootHandler(*sessionManager_, w, r);
}

}  // namespace handlers
