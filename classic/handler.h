// The request handlers of pumpwise-classic and its route table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classic/store.h"
#include "classic/template/template.h"
#include "internal/auth/middleware.h"
#include "internal/auth/session.h"
#include "internal/http/http.h"
#include "internal/http/router.h"

namespace classic {

using http::Request;
using http::Response;

class Handler {
 public:
  Handler(DB& db, std::unique_ptr<auth::SessionManager> sessions);
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // The eleven routes and the static files, in their fixed order.
  void RegisterRoutes(http::Router& router);
  // The shared session check: a live session sets "X-User-ID" and
  // "X-Username"; anything else is answered 303 to "/login".
  http::HandlerFunc AuthMiddleware(http::HandlerFunc next) {
    return auth::AuthMiddleware(*sessionManager_, std::move(next));
  }
  // (0, "") when "X-User-ID" is empty or not a decimal integer.
  std::pair<std::uint64_t, std::string> getCurrentUser(const Request& r) const;

  // The shared root redirect: "/dashboard" with a live session, else "/login".
  void RootHandler(Response& w, Request& r) { auth::RootHandler(*sessionManager_, w, r); }
  void LoginHandler(Response& w, Request& r);
  void RegisterHandler(Response& w, Request& r);
  void LogoutHandler(Response& w, Request& r);
  void HomeHandler(Response& w, Request& r);
  void AddFuelStopHandler(Response& w, Request& r);
  void EditFuelStopHandler(Response& w, Request& r);
  void DeleteFuelStopHandler(Response& w, Request& r);
  void APIGetFuelStopsHandler(Response& w, Request& r);
  void APICreateFuelStopHandler(Response& w, Request& r);
  void APIGetFuelStopStatsHandler(Response& w, Request& r);

  void handleLogin(Response& w, Request& r);
  void renderLoginWithError(Response& w, std::string_view message);
  void handleRegister(Response& w, Request& r);
  common::Status validateRegistrationForm(const UserRegistrationForm& form) const;
  void renderRegisterWithError(Response& w, std::string_view message);
  void handleAddFuelStop(Response& w, Request& r, std::uint64_t userID);
  void handleEditFuelStop(Response& w, Request& r, std::uint64_t id, std::uint64_t userID);

 private:
  // Writes the JSON array of the stops of `ids` into a streamed answer.
  common::Status streamStopsJSON(http::BodySink& out, Id userID, std::span<const Id> ids);

  DB& db_;
  std::unique_ptr<auth::SessionManager> sessionManager_;
};

// Parses "templates/<file>" (with `funcs`) and writes it with `data` as the
// answer; failures are logged and answered 500 "Internal server error".
void renderTemplate(Response& w, const std::string& file, const tmpl::Value& data,
                    const tmpl::FuncMap& funcs = {});

// Set once the client of a streamed answer stopped reading.
using ClientGone = std::atomic<bool>;

// As renderTemplate, writing the answer while it is sent: `data` must own
// what it reads. A parse failure is still a clean 500; an execution failure
// is logged, and answered 500 only while nothing has gone out. `gone` is set
// when the client stops reading.
void streamTemplate(Response& w, const std::string& file, tmpl::Value data,
                    const tmpl::FuncMap& funcs, std::shared_ptr<ClientGone> gone);

// Stops a batch at a time: an answer listing at most this many is made whole.
inline constexpr std::size_t kStopsPerBatch = 1024;

// A user's stops for a listing answer: all of them (`whole`) when they fit
// one batch, else only their ids (`streamed`), read again while it is sent.
struct StopListing {
  bool streamed = false;
  std::vector<FuelStop> whole;
  std::vector<Id> ids;
};
common::Result<StopListing> ListStops(DB& db, Id userID);

// The user's stops of `ids` from position `from`, at most `count` of them.
common::Result<std::vector<FuelStop>> ReadStops(DB& db, Id userID, std::span<const Id> ids,
                                                std::size_t from, std::size_t count);

// The stops of `ids` as a template list, read a batch at a time while the
// template runs; once `gone` is set a read fails, which ends the execution.
tmpl::Value StopsValue(DB& db, Id userID, std::vector<Id> ids,
                       std::shared_ptr<const ClientGone> gone);
// The stops as a template list.
tmpl::Value StopsValue(const std::vector<FuelStop>& stops);

// The functions that the dashboard template may call.
tmpl::FuncMap DashboardFuncs();

// The records as the template files see them; a user never shows its
// password or hash.
tmpl::Value ToValue(const FuelStop& stop);
tmpl::Value ToValue(const User& user);
tmpl::Value ToValue(const FuelStopStats& stats);
tmpl::Value CurrenciesValue();

// The fuel-stop form as posted: numbers that do not parse are 0.
FuelStopForm readFuelStopForm(Request& r);
// Answers 400 with the rule's text when a number or a text of the form is
// past its bound; true when it answered.
bool refuseOutOfBounds(Response& w, const FuelStopForm& form);
// The JSON body of a new stop; keys match without regard to letter case.
common::Result<FuelStopForm> decodeFuelStopForm(std::string_view body);

}  // namespace classic
