// The dashboard handler over real HTTP: figures, fallbacks and the session.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

class DashboardRouteTest : public ::testing::Test {
 protected:
  // A server that fails to start fails every test instead of skipping it.
  static void SetUpTestSuite() {
    try {
      server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { ASSERT_TRUE(server_) << startError_; }

  // A signed-in client of a fresh user with one vehicle; returns the vehicle id.
  static std::string newUserWithVehicle(blackbox::Client& c, const std::string& name) {
    EXPECT_TRUE(blackbox::RegisterAndSignIn(c, name, name + "@example.com", "password1"));
    const auto res = c.PostForm("/vehicles/add", {{"name", "Golf"},
                                                  {"make", "Volkswagen"},
                                                  {"model", "Golf"},
                                                  {"year", "2020"},
                                                  {"fuel_type", "Diesel"},
                                                  {"is_active", "on"}});
    EXPECT_EQ(res.status, 303);
    const std::string body = c.Get("/dashboard").body;
    const std::string marker = "<option value=\"";
    const auto at = body.find(marker, body.find("name=\"vehicle_id\""));
    const auto next = body.find(marker, at + marker.size());  // after the placeholder
    if (next == std::string::npos) return "";
    const auto start = next + marker.size();
    return body.substr(start, body.find('"', start) - start);
  }

  static void addStop(blackbox::Client& c, const std::string& vehicle, const std::string& date,
                      const std::string& liters, const std::string& trip,
                      const std::string& odometer) {
    const auto res = c.PostForm("/add", {{"date", date},
                                         {"vehicle_id", vehicle},
                                         {"station_name", "Aral"},
                                         {"location", "Main St"},
                                         {"fuel_type", "Diesel"},
                                         {"amount", liters},
                                         {"price_per_liter", "2.00"},
                                         {"total_cost", "50.00"},
                                         {"currency", "EUR"},
                                         {"odometer", odometer},
                                         {"trip_length", trip}});
    ASSERT_EQ(res.status, 303);
    ASSERT_EQ(res.Header("Location").find("/dashboard?success="), 0u) << res.Header("Location");
  }

  static std::unique_ptr<blackbox::Server> server_;
  static std::string startError_;
};

std::unique_ptr<blackbox::Server> DashboardRouteTest::server_;
std::string DashboardRouteTest::startError_;

// The figure of the statistic card titled `title`.
std::string cardValue(const std::string& html, const std::string& title) {
  const auto at = html.find(title + "</h3>");
  if (at == std::string::npos) return "<no card " + title + ">";
  const std::string open = "<div class=\"h1 mb-3\">";
  const auto start = html.find(open, at) + open.size();
  return html.substr(start, html.find("</div>", start) - start);
}

TEST_F(DashboardRouteTest, NeedsASession) {
  blackbox::Client c(server_->Port());
  const auto res = c.Get("/dashboard", {{"X-User-ID", "1"}, {"X-Username", "mallory"}});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/login");
}

TEST_F(DashboardRouteTest, NewUserSeesEmptyFigures) {
  blackbox::Client c(server_->Port());
  ASSERT_TRUE(blackbox::RegisterAndSignIn(c, "empty1", "empty1@example.com", "password1"));
  const auto res = c.Get("/dashboard");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/html");
  EXPECT_EQ(cardValue(res.body, "Total Stops"), "0");
  EXPECT_EQ(cardValue(res.body, "Total Spent"), "0.00 EUR");
  EXPECT_EQ(cardValue(res.body, "Avg Consumption"), "N/A");
  EXPECT_NE(res.body.find("No fuel stops found"), std::string::npos);
  EXPECT_NE(res.body.find(">empty1</strong>"), std::string::npos);
}

TEST_F(DashboardRouteTest, FiguresFromTheStops) {
  blackbox::Client c(server_->Port());
  const std::string vehicle = newUserWithVehicle(c, "figures1");
  ASSERT_FALSE(vehicle.empty());
  addStop(c, vehicle, "2024-03-07", "40", "500", "12000");  // 8.0
  addStop(c, vehicle, "2024-02-01", "30", "400", "11500");  // 7.5
  addStop(c, vehicle, "2024-01-05", "35", "500", "11100");  // 7.0
  const auto res = c.Get("/dashboard");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(cardValue(res.body, "Total Stops"), "3");
  EXPECT_EQ(cardValue(res.body, "Total Spent"), "150.00 EUR");
  EXPECT_EQ(cardValue(res.body, "Avg Consumption"), "7.5 L/100km");
  EXPECT_EQ(cardValue(res.body, "Vehicles"), "1");
  EXPECT_EQ(cardValue(res.body, "Total Distance"), "1400 km");
  EXPECT_EQ(cardValue(res.body, "Best Efficiency"), "7.0 L/100km");
  EXPECT_NE(res.body.find("Declining"), std::string::npos);
  // Newest first, and it is the last fill-up.
  EXPECT_LT(res.body.find("Mar 7, 2024"), res.body.find("Feb 1, 2024"));
  EXPECT_NE(res.body.find("<div class=\"h4\">Mar 7, 2024</div>"), std::string::npos);

  // Outcome texts and filters in the query change nothing.
  EXPECT_EQ(c.Get("/dashboard?success=Fuel+stop+added+successfully").body, res.body);
  EXPECT_EQ(c.Get("/dashboard?vehicle_id=" + vehicle + "&fuel_type=LPG").body, res.body);
}

TEST_F(DashboardRouteTest, WithoutTripLengthsTheStatisticsFigureIsShown) {
  blackbox::Client c(server_->Port());
  const std::string vehicle = newUserWithVehicle(c, "odometer1");
  ASSERT_FALSE(vehicle.empty());
  addStop(c, vehicle, "2024-02-01", "40", "0", "1500");
  addStop(c, vehicle, "2024-01-01", "30", "0", "1000");
  const auto res = c.Get("/dashboard");
  ASSERT_EQ(res.status, 200);
  // 70 L over the odometer span of 500 km.
  EXPECT_EQ(cardValue(res.body, "Avg Consumption"), "14.0 L/100km");
  EXPECT_EQ(cardValue(res.body, "Best Efficiency"), "0.0 L/100km");
  EXPECT_EQ(cardValue(res.body, "Total Distance"), "0 km");
}

TEST_F(DashboardRouteTest, OtherUsersStopsStayHidden) {
  blackbox::Client owner(server_->Port());
  const std::string vehicle = newUserWithVehicle(owner, "owner1");
  ASSERT_FALSE(vehicle.empty());
  addStop(owner, vehicle, "2024-02-01", "40", "500", "1500");
  blackbox::Client other(server_->Port());
  ASSERT_TRUE(blackbox::RegisterAndSignIn(other, "other1", "other1@example.com", "password1"));
  const auto res = other.Get("/dashboard");
  EXPECT_EQ(cardValue(res.body, "Total Stops"), "0");
  EXPECT_EQ(res.body.find("Feb 1, 2024"), std::string::npos);
}

TEST_F(DashboardRouteTest, SessionOfAVanishedAccountIsEnded) {
  blackbox::Client c(server_->Port());
  ASSERT_TRUE(blackbox::RegisterAndSignIn(c, "vanish1", "vanish1@example.com", "password1"));
  {
    auto db = blackbox::OpenDatabase(*server_);
    db.exec("DELETE FROM users WHERE username = 'vanish1'");
  }
  const auto res = c.Get("/dashboard");
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/login");
  // The session is gone, not just refused once.
  EXPECT_EQ(c.Get("/").Header("Location"), "/login");
  EXPECT_EQ(server_->Log().find("Error getting user"), std::string::npos);
}

}  // namespace
