// The request handlers of pumpwise (module handlers): one Handler object
// holding the database handle and the session table, and its route table.
// The session check and the current user come from auth, the web layer from
// http.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/auth/session.h"
#include "internal/common/error.h"
#include "internal/common/time.h"
#include "internal/handlers/web.h"
#include "internal/http/respond.h"
#include "internal/http/router.h"
#include "internal/http/server.h"
#include "internal/models/models.h"

namespace database {
class DB;
}

namespace handlers {

using http::Router;

class Handler {
 public:
  // Holds `db` (which must outlive the handler) and a new, empty session table.
  explicit Handler(database::DB& db);
  Handler(database::DB& db, std::unique_ptr<auth::SessionManager> sessions);
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // Writes the whole route table into `router`, in its fixed order.
  void RegisterRoutes(Router& router);
  // The routes whose bodies may be larger than the server's default limit.
  static std::vector<http::BodyLimit> BodyLimits();
  // `next` behind the session check: a live session sets "X-User-ID" and
  // "X-Username"; anything else is answered 303 to "/login".
  HandlerFunc AuthMiddleware(HandlerFunc next);
  // The current user as the session check left it: (0, "") for none.
  std::pair<std::uint64_t, std::string> getCurrentUser(const Request& r) const;

  database::DB& DB() const { return db_; }
  auth::SessionManager& Sessions() const { return *sessionManager_; }

  // Open routes.
  void RootHandler(Response& w, Request& r);
  void LoginHandler(Response& w, Request& r);
  void RegisterHandler(Response& w, Request& r);
  void LogoutHandler(Response& w, Request& r);

  // Routes behind the session check.
  void HomeHandler(Response& w, Request& r);
  void AddFuelStopHandler(Response& w, Request& r);
  void EditFuelStopHandler(Response& w, Request& r);
  void DeleteFuelStopHandler(Response& w, Request& r);
  void SettingsHandler(Response& w, Request& r);
  void UpdateProfileHandler(Response& w, Request& r);
  void UpdatePasswordHandler(Response& w, Request& r);
  void DeleteAccountHandler(Response& w, Request& r);
  void UpdatePreferencesHandler(Response& w, Request& r);
  void ClearDataHandler(Response& w, Request& r);
  void ExportCSVHandler(Response& w, Request& r);
  void ExportJSONHandler(Response& w, Request& r);
  void ImportCSVHandler(Response& w, Request& r);
  void VehiclesHandler(Response& w, Request& r);
  void AddVehicleHandler(Response& w, Request& r);
  void EditVehicleHandler(Response& w, Request& r);
  void DeleteVehicleHandler(Response& w, Request& r);
  void APIGetFuelStopsHandler(Response& w, Request& r);
  void APICreateFuelStopHandler(Response& w, Request& r);
  void APIGetFuelStopStatsHandler(Response& w, Request& r);
  void APIGetVehicleHandler(Response& w, Request& r);

  // Form processing and checks of the handlers above (each defined beside
  // its handler).
  void handleLogin(Response& w, Request& r);
  void renderLoginWithError(Response& w, std::string_view message);
  void handleRegister(Response& w, Request& r);
  common::Status validateRegistrationForm(const models::UserRegistrationForm& form) const;
  void renderRegisterWithError(Response& w, std::string_view message);
  double calculateConsumptionStats(const std::vector<models::FuelStop>& stops) const;
  void handleAddFuelStop(Response& w, Request& r, std::uint64_t userID);
  void handleEditFuelStop(Response& w, Request& r, std::uint64_t id, std::uint64_t userID);
  common::Status validateFuelStopForm(const models::FuelStopForm& form) const;
  void handleAddVehicle(Response& w, Request& r, std::uint64_t userID);
  void handleEditVehicle(Response& w, Request& r, std::uint64_t id, std::uint64_t userID);
  // The latest year admitted is the year of `now` plus one.
  common::Status validateVehicleForm(const models::VehicleForm& form,
                                     const common::Time& now = common::Now()) const;
  common::Status validateProfileForm(std::string_view username, std::string_view email,
                                     std::string_view baseCurrency) const;
  common::Status validatePasswordForm(std::string_view currentPassword,
                                      std::string_view newPassword,
                                      std::string_view confirmPassword) const;
  // Ends the request's session, whose account is gone, and answers 303 to "/login".
  void endVanishedSession(Response& w, Request& r);

 private:
  // Writes a whole export of the user's data into the streamed body.
  using ExportWriter = common::Status (*)(BodySink& out, database::DB& db, std::uint64_t userID,
                                          const std::map<std::uint64_t, models::Vehicle>& vehicles);
  void exportData(Response& w, Request& r, std::string_view extension, std::string_view contentType,
                  ExportWriter writer);

  // The signed-in user's stored record, for a page or before a write. Answers
  // the request itself and gives none when the lookup fails (500) or the
  // account is gone (endVanishedSession).
  std::optional<models::User> loadSignedInUser(Response& w, Request& r, std::uint64_t userID);

  database::DB& db_;
  std::unique_ptr<auth::SessionManager> sessionManager_;
};

// The one Handler of the process.
std::unique_ptr<Handler> NewHandler(database::DB& db);

}  // namespace handlers
