#include "internal/handlers/handler.h"

#include <charconv>

#include "internal/common/log.h"
#include "internal/handlers/static_files.h"

namespace handlers {

Handler::Handler(database::DB& db) : Handler(db, auth::NewSessionManager()) {}

Handler::Handler(database::DB& db, std::unique_ptr<auth::SessionManager> sessions)
    : db_(db), sessionManager_(std::move(sessions)) {}

std::unique_ptr<Handler> NewHandler(database::DB& db) {
  return std::make_unique<Handler>(db);
}

void Handler::RegisterRoutes(Router& router) {
  router.HandlePrefix("/static/", StripPrefix("/static/", FileServer("./static/")));

  auto open = [this](void (Handler::*h)(Response&, Request&)) -> HandlerFunc {
    return [this, h](Response& w, Request& r) { (this->*h)(w, r); };
  };
  auto checked = [this, &open](void (Handler::*h)(Response&, Request&)) {
    return AuthMiddleware(open(h));
  };

  router.Handle("/", {"GET"}, open(&Handler::RootHandler));
  router.Handle("/login", {"GET", "POST"}, open(&Handler::LoginHandler));
  router.Handle("/register", {"GET", "POST"}, open(&Handler::RegisterHandler));
  router.Handle("/logout", {"POST"}, open(&Handler::LogoutHandler));

  router.Handle("/dashboard", {"GET"}, checked(&Handler::HomeHandler));
  router.Handle("/add", {"GET", "POST"}, checked(&Handler::AddFuelStopHandler));
  router.Handle("/edit/{id:[0-9]+}", {"GET", "POST"}, checked(&Handler::EditFuelStopHandler));
  router.Handle("/delete/{id:[0-9]+}", {"POST"}, checked(&Handler::DeleteFuelStopHandler));

  router.Handle("/settings", {"GET"}, checked(&Handler::SettingsHandler));
  router.Handle("/settings/profile", {"POST"}, checked(&Handler::UpdateProfileHandler));
  router.Handle("/settings/password", {"POST"}, checked(&Handler::UpdatePasswordHandler));
  router.Handle("/settings/delete-account", {"POST"}, checked(&Handler::DeleteAccountHandler));

  router.Handle("/vehicles", {"GET"}, checked(&Handler::VehiclesHandler));
  router.Handle("/vehicles/add", {"GET", "POST"}, checked(&Handler::AddVehicleHandler));
  router.Handle("/vehicles/edit/{id:[0-9]+}", {"GET", "POST"},
                checked(&Handler::EditVehicleHandler));
  router.Handle("/vehicles/delete/{id:[0-9]+}", {"POST"}, checked(&Handler::DeleteVehicleHandler));

  router.Handle("/api/fuel-stops", {"GET"}, checked(&Handler::APIGetFuelStopsHandler));
  router.Handle("/api/fuel-stops", {"POST"}, checked(&Handler::APICreateFuelStopHandler));
  router.Handle("/api/stats", {"GET"}, checked(&Handler::APIGetFuelStopStatsHandler));
  router.Handle("/api/vehicles/{id:[0-9]+}", {"GET"}, checked(&Handler::APIGetVehicleHandler));
}

HandlerFunc Handler::AuthMiddleware(HandlerFunc next) {
  return [this, next = std::move(next)](Response& w, Request& r) {
    auto id = auth::GetSessionCookie(r);
    if (id) {
      if (auto session = sessionManager_->GetSession(*id)) {
        r.headers.Set("X-User-ID", std::to_string(session->UserID));
        r.headers.Set("X-Username", session->Username);
        next(w, r);
        return;
      }
    }
    Redirect(w, r, "/login", 303);
  };
}

std::pair<std::uint64_t, std::string> Handler::getCurrentUser(const Request& r) const {
  const std::string idText = r.headers.Get("X-User-ID");
  if (idText.empty()) return {0, ""};
  // A decimal with an optional sign, as the session check writes it.
  std::string_view digits = idText;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  // One sign at most: "+-5" is no number.
  const bool startsWithDigit = !digits.empty() && digits.front() >= '0' && digits.front() <= '9';
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (!startsWithDigit || ec != std::errc() || end != digits.data() + digits.size()) {
    const char* why =
        ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
    common::Logf("Error parsing user ID: strconv.Atoi: parsing \"{}\": {}", idText, why);
    return {0, ""};
  }
  // No session holds a negative id: nobody is signed in.
  if (negative) return {0, ""};
  return {static_cast<std::uint64_t>(id), r.headers.Get("X-Username")};
}

void Handler::RootHandler(Response& w, Request& r) {
  auto id = auth::GetSessionCookie(r);
  if (id && sessionManager_->GetSession(*id)) {
    Redirect(w, r, "/dashboard", 303);
    return;
  }
  Redirect(w, r, "/login", 303);
}

}  // namespace handlers
