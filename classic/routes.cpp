/*
 * Maps paths and methods to the handler's member functions and puts AuthMiddleware in front of the
 * pages and API calls that work on a user's stops. Each route holds a closure with a pointer to
 * this handler, so the handler must outlive the router.
 */
#include "classic/handler.h"
#include "internal/http/static_files.h"

namespace classic {

void Handler::RegisterRoutes(http::Router& router) {
  auto open = [this](void (Handler::*h)(Response&, Request&)) -> http::HandlerFunc {
    return [this, h](Response& w, Request& r) { (this->*h)(w, r); };
  };
  // Capturing `open` by reference works because `checked` is used only within this call; the
  // closure that open(h) returns holds its own copies.
  auto checked = [this, &open](void (Handler::*h)(Response&, Request&)) {
    return AuthMiddleware(open(h));
  };

  router.Handle("/login", {"GET", "POST"}, open(&Handler::LoginHandler));
  router.Handle("/register", {"GET", "POST"}, open(&Handler::RegisterHandler));
  router.Handle("/logout", {"POST"}, open(&Handler::LogoutHandler));
  router.Handle("/", {"GET"}, open(&Handler::RootHandler));

  router.Handle("/dashboard", {"GET"}, checked(&Handler::HomeHandler));
  router.Handle("/add", {"GET", "POST"}, checked(&Handler::AddFuelStopHandler));
  router.Handle("/edit/{id:[0-9]+}", {"GET", "POST"}, checked(&Handler::EditFuelStopHandler));
  router.Handle("/delete/{id:[0-9]+}", {"POST"}, checked(&Handler::DeleteFuelStopHandler));

  auto api = router.Group("/api");
  api.Handle("/fuel-stops", {"GET"}, checked(&Handler::APIGetFuelStopsHandler));
  api.Handle("/fuel-stops", {"POST"}, checked(&Handler::APICreateFuelStopHandler));
  api.Handle("/stats", {"GET"}, checked(&Handler::APIGetFuelStopStatsHandler));

  router.HandlePrefix("/static/",
                      http::StripPrefix("/static/", http::FileServer("static/")));
}

}  // namespace classic
