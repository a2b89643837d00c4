/*
 * Tests the HTTP handlers against a real database file in a temporary directory, with sessions
 * running on a clock the tests move by hand. Some tests call the session check or a handler
 * directly, others send requests through the router to see methods, status codes and redirects.
 * The rest feed forms to the validators, which return a status whose message is compared word for
 * word. The fixture builds database, handler and routes in that order and takes the handler down
 * before the database.
 */
#include "internal/handlers/handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "internal/database/database.h"
#include "internal/handlers/fuel_stop_form.h"
#include "internal/handlers/stop_csv.h"

namespace handlers {
namespace {

// Both clocks are derived from `elapsed`, so moving that one field ages a session without sleeping
// and keeps wall time and steady time in step.
class StepClock final : public auth::Clock {
 public:
  common::Time Now() const override { return common::FromCivil(2024, 5, 1).Add(elapsed); }
  std::chrono::steady_clock::time_point Steady() const override {
    return std::chrono::steady_clock::time_point(std::chrono::hours(1)) + elapsed;
  }
  std::chrono::nanoseconds elapsed{0};
};

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name into this buffer, so it has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/pw-handler-XXXXXX";
    dir_ = mkdtemp(tmpl);
    database::Config config = database::DefaultConfig();
    config.DatabasePath = dir_ + "/test.db";
    auto db = database::NewDB(config);
    // A fatal failure in SetUp also skips the test body, so tests need not check db_ for null.
    ASSERT_TRUE(db) << db.error().Message();
    db_ = std::move(*db);
    handler_ = std::make_unique<Handler>(*db_, std::make_unique<auth::SessionManager>(clock_));
    handler_->RegisterRoutes(router_);
  }
  // The handler was built on *db_, so it goes first; the directory is removed last, once the
  // database is closed.
  void TearDown() override {
    handler_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // An empty cookie value adds no Cookie header at all, which is how the tests make a request
  // without a session.
  static Request Req(std::string method, std::string path, std::string cookie = "") {
    Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    if (!cookie.empty()) r.headers.Add("Cookie", "session_id=" + cookie);
    return r;
  }

  std::string dir_;
  // Shared with the session manager, so a test that changes `elapsed` moves the time the sessions
  // are checked against.
  std::shared_ptr<StepClock> clock_ = std::make_shared<StepClock>();
  std::unique_ptr<database::DB> db_;
  std::unique_ptr<Handler> handler_;
  Router router_;
};

TEST_F(HandlerTest, SessionCheckReplacesClientHeaders) {
  std::vector<std::string> seenID, seenName;
  // The inner handler records what it receives, which is the request after the session check has
  // rewritten it.
  HandlerFunc checked = handler_->AuthMiddleware([&](Response&, Request& r) {
    seenID = r.headers.Values("X-User-ID");
    seenName = r.headers.Values("X-Username");
  });
  auto session = handler_->Sessions().CreateSession(7, "alice");
  ASSERT_NE(session, nullptr);
  Request r = Req("GET", "/dashboard", session->ID);
  // Identity headers sent by the client, in two spellings. The session's values must replace them;
  // if they were merely added to, the recorded lists would hold more than one entry.
  r.headers.Add("X-User-ID", "1");
  r.headers.Add("x-user-id", "2");
  r.headers.Add("X-Username", "mallory");
  Response w;
  checked(w, r);
  EXPECT_EQ(seenID, std::vector<std::string>{"7"});
  EXPECT_EQ(seenName, std::vector<std::string>{"alice"});
  // The check alters the request in place, so getCurrentUser finds the session's user in the same
  // object.
  EXPECT_EQ(handler_->getCurrentUser(r), (std::pair<std::uint64_t, std::string>{7, "alice"}));
  EXPECT_EQ(w.Header("Cache-Control"), "no-store");
}

TEST_F(HandlerTest, SessionCheckRedirectsWithoutLiveSession) {
  bool called = false;
  HandlerFunc checked = handler_->AuthMiddleware([&](Response&, Request&) { called = true; });
  auto session = handler_->Sessions().CreateSession(3, "bob");
  ASSERT_NE(session, nullptr);
  // Puts the session one second past 24 hours, so its cookie is known but expired.
  clock_->elapsed = std::chrono::hours(24) + std::chrono::seconds(1);
  // The three ways to have no live session: no cookie, an id never issued and an expired one. They
  // get the same redirect.
  for (const std::string& cookie : {std::string(), std::string("unknown"), session->ID}) {
    Request r = Req("GET", "/api/stats", cookie);
    // A user id claimed by the client must not stand in for a session.
    r.headers.Add("X-User-ID", "3");
    Response w;
    checked(w, r);
    EXPECT_EQ(w.status, 303) << cookie;
    EXPECT_EQ(w.Header("Location"), "/login") << cookie;
    // The header is set for pages served behind the check, not for the redirect.
    EXPECT_FALSE(w.headers.Has("Cache-Control")) << cookie;
  }
  EXPECT_FALSE(called);
}

TEST_F(HandlerTest, CurrentUserFromHeaders) {
  // An id is digits with at most one leading plus. Signs such as "-3" or "+-5", trailing letters
  // and a number past 64 bits give 0, which means no user; the name is then withheld too, although
  // its header is present.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 0},   {"7", 7},   {"+7", 7},  {"abc", 0}, {"-3", 0},
      {"7x", 0}, {"+-5", 0}, {"--5", 0}, {"+", 0},   {"99999999999999999999", 0},
  };
  for (const auto& [text, want] : cases) {
    Request r;
    if (!text.empty()) r.headers.Add("X-User-ID", text);
    r.headers.Add("X-Username", "carol");
    auto [id, name] = handler_->getCurrentUser(r);
    EXPECT_EQ(id, want) << text;
    EXPECT_EQ(name, want ? "carol" : "") << text;
  }
}

TEST_F(HandlerTest, RootChoosesByLiveSession) {
  auto session = handler_->Sessions().CreateSession(1, "a");
  ASSERT_NE(session, nullptr);
  Request withSession = Req("GET", "/", session->ID);
  Request without = Req("GET", "/");
  Response live, none, expired;
  handler_->RootHandler(live, withSession);
  EXPECT_EQ(live.Header("Location"), "/dashboard");
  handler_->RootHandler(none, without);
  EXPECT_EQ(none.Header("Location"), "/login");
  // The same request is sent again after 25 hours, so the changed target comes from the age of the
  // session alone.
  clock_->elapsed = std::chrono::hours(25);
  handler_->RootHandler(expired, withSession);
  EXPECT_EQ(expired.Header("Location"), "/login");
  EXPECT_EQ(expired.status, 303);
}

// Methods and session checks of the whole route table, seen without a session.
TEST_F(HandlerTest, RouteTableMethodsAndChecks) {
  struct Case {
    const char* method;
    const char* path;
    int status;  // 303: behind the session check; 405: method not taken
  };
  // A 303 shows that the method is routed but needs a session; a 405 comes back without one, so
  // the method is judged before the session. HEAD is not taken in place of GET on the login page.
  // An id that is not a number, or is missing, matches no route and gives 404.
  const std::vector<Case> cases = {
      {"GET", "/", 303},
      {"POST", "/", 405},
      {"POST", "/logout", 303},
      {"GET", "/logout", 405},
      {"HEAD", "/login", 405},
      {"PUT", "/register", 405},
      {"GET", "/dashboard", 303},
      {"POST", "/dashboard", 405},
      {"GET", "/add", 303},
      {"POST", "/add", 303},
      {"GET", "/edit/5", 303},
      {"POST", "/edit/5", 303},
      {"GET", "/delete/5", 405},
      {"POST", "/delete/5", 303},
      {"GET", "/settings", 303},
      {"POST", "/settings", 405},
      {"GET", "/settings/profile", 405},
      {"POST", "/settings/profile", 303},
      {"POST", "/settings/password", 303},
      {"POST", "/settings/delete-account", 303},
      {"GET", "/vehicles", 303},
      {"POST", "/vehicles", 405},
      {"GET", "/vehicles/add", 303},
      {"POST", "/vehicles/add", 303},
      {"GET", "/vehicles/edit/2", 303},
      {"POST", "/vehicles/delete/2", 303},
      {"GET", "/vehicles/delete/2", 405},
      {"GET", "/api/fuel-stops", 303},
      {"POST", "/api/fuel-stops", 303},
      {"PUT", "/api/fuel-stops", 405},
      {"GET", "/api/stats", 303},
      {"GET", "/api/vehicles/4", 303},
      {"POST", "/api/vehicles/4", 405},
      {"GET", "/api/vehicles/x", 404},
      {"GET", "/vehicles/edit/", 404},
  };
  for (const Case& c : cases) {
    Request r = Req(c.method, c.path);
    Response w;
    router_.ServeHTTP(w, r);
    EXPECT_EQ(w.status, c.status) << c.method << " " << c.path;
    if (c.status == 303) {
      EXPECT_EQ(w.Header("Location"), "/login") << c.method << " " << c.path;
    }
  }
}

// A redirect to the login would be a 303, so the 404 for a missing file proves that the path lies
// outside the session check.
TEST_F(HandlerTest, StaticFilesNeedNoSession) {
  Request r = Req("GET", "/static/no-such-file.css");
  Response w;
  router_.ServeHTTP(w, r);
  EXPECT_EQ(w.status, 404) << "served by the file server, not the session check";
}

// The latest year admitted follows the clock: next year's models are sold
// from the autumn on.
TEST_F(HandlerTest, VehicleYearBoundIsNextYear) {
  // Valid in every field but the year, so a refusal can only be about the year.
  models::VehicleForm form;
  form.Name = "Golf";
  form.Make = "Volkswagen";
  form.Model = "Golf";
  form.FuelType = "Diesel";
  const struct {
    int clockYear;
    std::int64_t year;
    std::string want;  // empty: accepted
  } cases[] = {
      {2026, 2026, ""},
      {2026, 2027, ""},
      {2026, 2028, "Year must be between 1900 and 2027"},
      {2026, 1899, "Year must be between 1900 and 2027"},
      {2031, 2032, ""},
      {2031, 2033, "Year must be between 1900 and 2032"},
  };
  // The clock stands at the last minute of the year, where the bound is still that year plus one:
  // 2027 is accepted in 2026 and 2028 is not. The upper year in the message moves with the clock
  // as well.
  for (const auto& c : cases) {
    form.Year = c.year;
    const auto got =
        handler_->validateVehicleForm(form, common::FromCivil(c.clockYear, 12, 31, 23, 59));
    EXPECT_EQ(got ? "" : got.error().Message(), c.want) << c.clockYear << " " << c.year;
  }
}

// A text of `bytes` bytes, of two-byte letters when `wide` (an odd count
// starts with one ASCII letter).
std::string Text(std::size_t bytes, bool wide) {
  // For 255 wide bytes the result is one 'x' and 127 two-byte letters, so the byte count is exact
  // for odd lengths too.
  if (!wide) return std::string(bytes, 'x');
  std::string out(bytes % 2, 'x');
  while (out.size() < bytes) out += "\xC3\xA9";
  return out;
}

// Passes the form rules as it stands, with 40 l at 1.5 making the total of 60. Tests change one
// field at a time and can put a refusal down to that field.
models::FuelStopForm ValidStopForm() {
  models::FuelStopForm f;
  f.Date = "2024-03-01";
  f.VehicleID = 1;
  f.StationName = "Aral";
  f.FuelType = "Diesel";
  f.Liters = 40;
  f.PricePerL = 1.5;
  f.TotalPrice = 60;
  return f;
}

TEST_F(HandlerTest, EveryTextOfEveryFormHasItsBound) {
  using Check = std::function<common::Status(const std::string&)>;
  // Binds a field and a rule set into a check that puts its text into an otherwise valid form. The
  // pointer to member lets one lambda serve the different text fields, and each call starts from a
  // fresh form.
  const auto stop = [](std::string models::FuelStopForm::*field, StopRules rules) -> Check {
    return [=](const std::string& text) {
      models::FuelStopForm f = ValidStopForm();
      f.*field = text;
      return checkFuelStopForm(f, rules);
    };
  };
  const auto vehicle = [this](std::string models::VehicleForm::*field) -> Check {
    return [=, this](const std::string& text) {
      models::VehicleForm f;
      f.Name = "Golf";
      f.Make = "Volkswagen";
      f.Model = "Golf";
      f.FuelType = "Diesel";
      f.*field = text;
      return handler_->validateVehicleForm(f);
    };
  };
  const auto registration = [this](std::string models::UserRegistrationForm::*field) -> Check {
    return [=, this](const std::string& text) {
      models::UserRegistrationForm f{"driver", "d@example.com", "password", "password", "EUR"};
      f.*field = text;
      // The confirmation has to follow the password, or the two would differ and the length would
      // not be the one thing tested.
      if (field == &models::UserRegistrationForm::Password) f.ConfirmPassword = text;
      return handler_->validateRegistrationForm(f);
    };
  };
  const auto importRow = [](const std::string& name) {
    StopCsvRow row{ValidStopForm(), name};
    return CheckImportedRow(row);
  };
  // Overwrites the first two bytes with "@.", which gives an address the checks accept without
  // changing the length: 255 bytes in, 255 bytes out. The text must have at least two bytes.
  const auto at = [](const std::string& text) { return "@." + text.substr(2); };
  // `bound` is the longest accepted length in bytes, and `message` is the exact text expected for
  // one byte more.
  const struct {
    const char* what;
    Check check;
    std::size_t bound;
    std::string message;
  } cases[] = {
      {"stop station", stop(&models::FuelStopForm::StationName, StopRules::Form), 255,
       "Station name cannot be longer than 255 characters"},
      {"stop location", stop(&models::FuelStopForm::Location, StopRules::Form), 255,
       "Location cannot be longer than 255 characters"},
      {"stop fuel type", stop(&models::FuelStopForm::FuelType, StopRules::Form), 255,
       "Fuel type cannot be longer than 255 characters"},
      {"stop notes", stop(&models::FuelStopForm::Notes, StopRules::Form), 10000,
       "Notes cannot be longer than 10000 characters"},
      {"file station", stop(&models::FuelStopForm::StationName, StopRules::Restore), 255,
       "Station name cannot be longer than 255 characters"},
      {"file currency", stop(&models::FuelStopForm::Currency, StopRules::Restore), 255,
       "Currency cannot be longer than 255 characters"},
      {"file notes", stop(&models::FuelStopForm::Notes, StopRules::Restore), 10000,
       "Notes cannot be longer than 10000 characters"},
      {"file vehicle", importRow, 255, "Vehicle name cannot be longer than 255 characters"},
      {"vehicle name", vehicle(&models::VehicleForm::Name), 255,
       "Vehicle name cannot be longer than 255 characters"},
      {"vehicle make", vehicle(&models::VehicleForm::Make), 255,
       "Vehicle make cannot be longer than 255 characters"},
      {"vehicle model", vehicle(&models::VehicleForm::Model), 255,
       "Vehicle model cannot be longer than 255 characters"},
      {"vehicle fuel type", vehicle(&models::VehicleForm::FuelType), 255,
       "Fuel type cannot be longer than 255 characters"},
      {"vehicle plate", vehicle(&models::VehicleForm::LicensePlate), 20,
       "License plate cannot be longer than 20 characters"},
      {"vehicle notes", vehicle(&models::VehicleForm::Notes), 500,
       "Notes cannot be longer than 500 characters"},
      {"user name", registration(&models::UserRegistrationForm::Username), 50,
       "Username cannot be longer than 50 characters"},
      {"e-mail",
       [&](const std::string& text) {
         return registration(&models::UserRegistrationForm::Email)(at(text));
       },
       255, "Email cannot be longer than 255 characters"},
      {"password", registration(&models::UserRegistrationForm::Password), 128,
       "Password cannot be longer than 128 characters"},
      {"profile user name",
       [this](const std::string& text) {
         return handler_->validateProfileForm(text, "d@example.com", "EUR");
       },
       50, "Username cannot be longer than 50 characters"},
      {"profile e-mail",
       [&](const std::string& text) {
         return handler_->validateProfileForm("driver", at(text), "EUR");
       },
       255, "Email cannot be longer than 255 characters"},
      {"new password",
       [this](const std::string& text) {
         // The new password and its confirmation are the same text and differ from the old one, so
         // neither comparison gets in the way.
         return handler_->validatePasswordForm("old password", text, text);
       },
       128, "New password cannot be longer than 128 characters"},
  };
  for (const auto& c : cases) {
    // The wide round shows that bytes are counted. A user name of 51 bytes is one ASCII letter and
    // 25 two-byte letters, 26 characters in all, and is still refused by the bound of 50.
    for (const bool wide : {false, true}) {
      const auto within = c.check(Text(c.bound, wide));
      EXPECT_TRUE(within) << c.what << (wide ? " wide: " : ": ") << within.error().Message();
      const auto past = c.check(Text(c.bound + 1, wide));
      EXPECT_EQ(past ? "" : past.error().Message(), c.message) << c.what << (wide ? " wide" : "");
    }
  }
}

// Takes one form through both rule sets. Form refuses an unlisted currency, a long trip and an
// unlikely consumption, while Restore lets them pass, so that data from a file can be read back
// in.
TEST_F(HandlerTest, ARestoredStopNeedsNoListedCurrencyShortTripOrBelievableConsumption) {
  models::FuelStopForm f = ValidStopForm();
  f.Currency = "XQZ";
  f.TripLength = 5000;  // 0.8 L/100 km over a trip past the form's 2000 km
  // The trip is too long as well, but the currency is reported first; the next trip message
  // appears once the currency is valid.
  EXPECT_EQ(checkFuelStopForm(f, StopRules::Form).error().Message(), "Invalid currency");
  EXPECT_TRUE(checkFuelStopForm(f, StopRules::Restore));
  f.Currency = "EUR";
  EXPECT_EQ(checkFuelStopForm(f, StopRules::Form).error().Message(),
            "Trip length cannot exceed 2000 km");
  // 40 l over 40 km is 100 L/100 km, and the trip itself is short enough, so the consumption is
  // what the form rules object to.
  f.TripLength = 40;  // 100 L/100 km
  EXPECT_NE(checkFuelStopForm(f, StopRules::Form).error().Message().find("unrealistic"),
            std::string::npos);
  EXPECT_TRUE(checkFuelStopForm(f, StopRules::Restore));
  // The rules every stored stop meets still hold.
  f.TripLength = 100000.5;
  // Half a kilometre past the wider limit that applies to restored stops.
  EXPECT_EQ(checkFuelStopForm(f, StopRules::Restore).error().Message(),
            "Trip length cannot exceed 100000");
  f = ValidStopForm();
  // An amount of zero is refused even when restoring.
  f.Liters = 0;
  EXPECT_EQ(checkFuelStopForm(f, StopRules::Restore).error().Message(),
            "Amount must be greater than 0");
}

}  // namespace
}  // namespace handlers
