// The sign-in and dashboard handlers called directly, on a scratch database.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/database/database.h"
#include "internal/handlers/handler.h"

namespace {

using models::FuelStop;

// Gives each test its own temporary directory, database and handler, so stored users and sessions
// do not leak between tests. Some tests call the handler's validation and averaging methods
// directly; others pass a hand-built request to the dashboard handler and inspect the response. No
// session check runs in front of it, so the tests set the identity headers and cookie themselves.
// The handler is built on the open database and has to be released before it.
class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's with the name it picked, so this must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/pumpwise-handlers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    database::Config config = database::DefaultConfig();
    config.DatabasePath = dir_ + "/test.db";
    config.AutoMigrate = true;
    auto db = database::NewDB(config);
    ASSERT_TRUE(db) << db.error().Message();
    // The database is moved out only after the check above, since a failed open holds nothing to
    // take.
    db_ = std::move(*db);
    handler_ = std::make_unique<handlers::Handler>(*db_);
  }
  void TearDown() override {
    // Reverse order of SetUp: the handler refers to the database, and the database has its file in
    // the directory removed last.
    handler_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A stored user with one vehicle; returns (user id, vehicle id).
  std::pair<models::Id, models::Id> userWithVehicle(const std::string& name) {
    models::User u;
    u.Username = name;
    u.Email = name + "@example.com";
    u.Password = "password1";
    u.BaseCurrency = "EUR";
    // A helper that returns a value cannot use the ASSERT macros, so a failure is recorded here
    // and the code runs on.
    EXPECT_TRUE(db_->CreateUser(u));
    models::Vehicle v;
    // Relies on CreateUser having written the new id back into u.
    v.UserID = u.ID;
    v.Name = "Golf";
    v.FuelType = "Diesel";
    v.IsActive = true;
    EXPECT_TRUE(db_->CreateVehicle(v));
    return {u.ID, v.ID};
  }

  // A request as the session check hands it on.
  handlers::Request signedIn(models::Id userID, const std::string& sessionID) {
    handlers::Request r;
    r.method = "GET";
    r.path = "/dashboard";
    r.headers.Set("X-User-ID", std::to_string(userID));
    r.headers.Set("X-Username", "driver");
    // Carries the session id, which the handler needs in order to end that session when its user
    // is gone.
    r.headers.Set("Cookie", "session_id=" + sessionID);
    return r;
  }

  std::string dir_;
  std::unique_ptr<database::DB> db_;
  std::unique_ptr<handlers::Handler> handler_;
};

// One stop with only the two figures that consumption depends on: liters / trip * 100, so 8 liters
// over 100 km is 8 L/100km.
FuelStop withReading(double liters, double trip) {
  FuelStop s;
  s.Liters = liters;
  s.TripLength = trip;
  return s;
}

TEST_F(HandlerTest, RegistrationRules) {
  // The arguments are username, email, password, repeated password and currency, in that order.
  const auto form = [](std::string u, std::string e, std::string p, std::string c,
                       std::string cur) {
    return models::UserRegistrationForm{u, e, p, c, cur};
  };
  // The blank fields show the order of the rules: username, email, password, match, currency. Two
  // letters of two bytes each pass the minimum of three, so the username is measured in bytes. A
  // lower-case currency code passes, and so does a password of 73 bytes.
  const struct {
    models::UserRegistrationForm form;
    const char* want;  // "" for valid
  } cases[] = {
      {form("", "", "", "", ""), "Username is required"},
      {form("ab", "", "", "", ""), "Username must be at least 3 characters long"},
      {form("\xC3\xA4\xC3\xB6", "a@b", "password", "password", "EUR"), ""},
      {form("abc", "", "", "", ""), "Email is required"},
      {form("abc", "ab", "", "", ""), "Invalid email address"},
      {form("abc", "a@b", "", "", ""), "Password is required"},
      {form("abc", "a@b", "1234567", "1234567", "EUR"),
       "Password must be at least 8 characters long"},
      {form("abc", "a@b", "12345678", "12345678", "EUR"), ""},
      {form("abc", "a@b", "passWord", "password", "EUR"), "Passwords do not match"},
      {form("abc", "a@b", "password", "password", ""), "Base currency is required"},
      {form("abc", "a@b", "password", "password", "XYZ"), "Invalid currency"},
      {form("abc", "a@b", "password", "password", "chf"), ""},
      {form("abc", "a@b", std::string(73, 'x'), std::string(73, 'x'), "EUR"), ""},
  };
  for (const auto& c : cases) {
    const common::Status got = handler_->validateRegistrationForm(c.form);
    // Tests for an empty string through its first character, the mark of a form that should pass.
    if (*c.want == '\0') {
      EXPECT_TRUE(got) << c.form.Username << " " << c.form.Password;
    } else {
      ASSERT_FALSE(got) << c.want;
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
}

TEST_F(HandlerTest, ConsumptionCountsReadingsStrictlyBetweenZeroAndFifty) {
  EXPECT_EQ(handler_->calculateConsumptionStats({}), 0);
  // The three stops give 8, 60 and no usable reading because the trip is 0. Only the first counts,
  // so the mean is 8.
  EXPECT_DOUBLE_EQ(handler_->calculateConsumptionStats(
                       {withReading(8, 100), withReading(60, 100), withReading(40, 0)}),
                   8);
  // 25 liters over 50 km is exactly 50 and is left out, as is the reading of 0. With nothing left
  // to average the result is 0, which the dashboard treats as "no figure".
  EXPECT_EQ(handler_->calculateConsumptionStats({withReading(25, 50), withReading(0, 100)}), 0);
  EXPECT_DOUBLE_EQ(handler_->calculateConsumptionStats({withReading(6, 100), withReading(7, 100)}),
                   6.5);
}

TEST_F(HandlerTest, DashboardFallsBackToTheStatisticsFigure) {
  const auto [userID, vehicleID] = userWithVehicle("fallback");
  for (double liters : {30.0, 40.0}) {  // 60 and 80 L/100km: neither counts
    FuelStop s = withReading(liters, 50);
    s.UserID = userID;
    s.VehicleID = vehicleID;
    s.Date = common::FromCivil(2024, 1, liters == 30.0 ? 1 : 2);
    s.Location = "Main St";
    s.FuelType = "Diesel";
    s.Currency = "EUR";
    ASSERT_TRUE(db_->CreateFuelStop(s));
  }
  const auto session = handler_->Sessions().CreateSession(userID, "fallback");
  ASSERT_NE(session, nullptr);
  handlers::Request r = signedIn(userID, session->ID);
  handlers::Response w;
  handler_->HomeHandler(w, r);
  ASSERT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "text/html");
  // 70 L over 100 km of trips.
  EXPECT_NE(w.body.find("<div class=\"h1 mb-3\">70.0 L/100km</div>"), std::string::npos);
  // Another figure on the page stays at zero. Searching with the opening tag included keeps the
  // tail of "70.0" from matching.
  EXPECT_NE(w.body.find("<div class=\"h1 mb-3\">0.0 L/100km</div>"), std::string::npos);
}

TEST_F(HandlerTest, DashboardOfAVanishedUserEndsTheSession) {
  // No user with this id is stored in the new database, yet a session can still be made for it.
  const auto session = handler_->Sessions().CreateSession(4242, "ghost");
  ASSERT_NE(session, nullptr);
  handlers::Request r = signedIn(4242, session->ID);
  handlers::Response w;
  handler_->HomeHandler(w, r);
  EXPECT_EQ(w.status, 303);
  EXPECT_EQ(w.Header("Location"), "/login");
  // The redirect alone is not enough; the session itself must no longer be found.
  EXPECT_EQ(handler_->Sessions().GetSession(session->ID), nullptr);
}

TEST_F(HandlerTest, NobodySignedInIsSentToLogin) {
  // Neither the identity headers nor a cookie are set.
  handlers::Request r;
  r.method = "GET";
  r.path = "/dashboard";
  handlers::Response w;
  handler_->HomeHandler(w, r);
  EXPECT_EQ(w.status, 303);
  EXPECT_EQ(w.Header("Location"), "/login");
}

}  // namespace
