// The JSON API over real HTTP: the session redirect, paging figures, the
// decoding and rules of a new fuel stop, statistics, one vehicle, the exact
// bodies of empty answers and errors, and the failures of the store.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using json = nlohmann::json;

// The server's database file, for reading back rows and breaking tables.
SQLite::Database openDB(const blackbox::Server& server) {
  // Opened without the create flag, so a wrong path throws instead of leaving a new empty database
  // behind.
  SQLite::Database db(server.Dir() + "/fuel_stops.db", SQLite::OPEN_READWRITE);
  // The running server uses the same file; a locked database is waited for up to 5 seconds before
  // the call fails.
  db.setBusyTimeout(5000);
  return db;
}

// Gives the first column of the first row, or -1 when the query finds no row, which no id or count
// in these tests can be.
std::int64_t queryInt(const blackbox::Server& server, const std::string& sql) {
  SQLite::Database db = openDB(server);
  SQLite::Statement q(db, sql);
  return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

std::string errorBody(const std::string& reason, const std::string& message, int code) {
  // Keys in this order; the messages hold nothing that needs escaping.
  return "{\"error\":\"" + reason + "\",\"message\":\"" + message +
         "\",\"code\":" + std::to_string(code) + "}\n";
}

// A signed-in user of one server, with the requests the tests send.
struct Driver {
  // Points to a server owned elsewhere, which has to outlive the Driver. The session cookie lives
  // in `client`, so one Driver stands for one session.
  blackbox::Server* server;
  blackbox::Client client;
  std::string name;

  // Takes the body as text, not as a json value, so that tests can also send broken JSON.
  blackbox::Response post(const std::string& body) {
    return client.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}}, body);
  }
  blackbox::Response get(const std::string& target) { return client.Get(target); }

  // Adds a vehicle through the vehicle form; its id from the database.
  std::int64_t addVehicle(const std::string& vehicle, const std::string& fuel = "Diesel") {
    // The name is looked up below without regard to the user and pasted into the SQL, so it has to
    // be new on this server and free of single quotes.
    auto res = client.PostForm("/vehicles/add", {{"name", vehicle},
                                                 {"make", "Volkswagen"},
                                                 {"model", "Golf"},
                                                 {"year", "2019"},
                                                 {"fuel_type", fuel},
                                                 {"license_plate", "B-PW 1"},
                                                 {"notes", ""},
                                                 {"is_active", "on"}});
    EXPECT_EQ(res.Header("Location"), "/vehicles?success=Vehicle+added+successfully");
    return queryInt(*server, "SELECT id FROM vehicles WHERE name = '" + vehicle + "'");
  }

  // Counts in the database itself, so the check does not lean on the list route that other tests
  // examine.
  std::int64_t stopCount() {
    return queryInt(*server,
                    "SELECT COUNT(*) FROM fuel_stops WHERE user_id = (SELECT id FROM users WHERE "
                    "username = '" +
                        name + "')");
  }
};

// A body that passes every rule. Tests change or remove single fields of it, so that a refusal can
// be traced to that field.
json stopBody(std::int64_t vehicleID) {
  return json{{"vehicle_id", vehicleID}, {"date", "2024-03-01"},  {"station_name", "Shell"},
              {"location", "Main St"},   {"fuel_type", "Diesel"}, {"liters", 40.5},
              {"price_per_l", 1.799},    {"total_price", 72.86},  {"currency", "EUR"},
              {"odometer", 120345},      {"trip_length", 612.3},  {"notes", "full"}};
}

// One server serves all tests of this suite. They stay apart because signedIn gives each caller a
// new user, but the server's log is common to them.
class APITest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
  }
  static void TearDownTestSuite() { server_.reset(); }

  static Driver signedIn(const std::string& currency = "EUR") {
    // Static, so the number goes on across tests: "api1", "api2" and so on, with no name
    // registered twice on the shared server.
    static std::atomic<int> counter{0};
    const std::string user = "api" + std::to_string(++counter);
    Driver d{server_.get(), blackbox::Client(server_->Port()), user};
    // The currency becomes the user's base currency, which a new stop takes when it names none.
    blackbox::Register(d.client, user, user + "@example.com", "password1", currency);
    auto res = blackbox::SignIn(d.client, user, "password1");
    EXPECT_EQ(res.status, 303);
    EXPECT_FALSE(d.client.Cookie("session_id").empty());
    return d;
  }

  static std::unique_ptr<blackbox::Server> server_;
};
// The definition of the static member; it stays null until SetUpTestSuite starts the server.
std::unique_ptr<blackbox::Server> APITest::server_;

TEST_F(APITest, WithoutSessionEveryRouteRedirectsToLogin) {
  blackbox::Client anonymous(server_->Port());
  const std::vector<std::pair<std::string, std::string>> routes = {{"GET", "/api/fuel-stops"},
                                                                   {"POST", "/api/fuel-stops"},
                                                                   {"GET", "/api/stats"},
                                                                   {"GET", "/api/vehicles/1"}};
  for (const auto& [method, path] : routes) {
    SCOPED_TRACE(method + " " + path);
    // The headers name a user, and the POST carries a complete body, so the lack of a session is
    // the one reason left for the redirect.
    auto res = anonymous.Send(method, path, {{"X-User-ID", "1"}, {"X-Username", "x"}},
                              method == "POST" ? stopBody(1).dump() : "");
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.Header("Location"), "/login");
    EXPECT_EQ(res.Header("Content-Type").find("application/json"), std::string::npos);
  }
}

TEST_F(APITest, EmptyAnswersExactBodies) {
  // A new user has neither vehicles nor stops, which makes the whole answer predictable.
  Driver d = signedIn();
  auto list = d.get("/api/fuel-stops");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.Header("Content-Type"), "application/json");
  // With nothing to show, the current page is still 1 while the number of pages is 0. Comparing
  // the text also fixes the key order.
  EXPECT_EQ(list.body,
            "{\"data\":[],\"total\":0,\"limit\":50,\"offset\":0,\"has_more\":false,"
            "\"pagination\":{\"current_page\":1,\"total_pages\":0,\"per_page\":50}}\n");

  // The query parameters must not change the answer, and a user without stops gets zeros, a null
  // last_fillup and empty texts.
  auto stats = d.get("/api/stats?date_from=2024-01-01&group_by=month");
  EXPECT_EQ(stats.status, 200);
  EXPECT_EQ(stats.Header("Content-Type"), "application/json");
  EXPECT_EQ(stats.body,
            "{\"basic\":{\"total_stops\":0,\"total_liters\":0,\"total_spent\":0,"
            "\"average_price\":0,\"average_consumption\":0,\"last_fillup\":null},"
            "\"summary\":{\"cost_per_km\":0,\"fuel_efficiency\":0,\"monthly_average\":0,"
            "\"weekly_average\":0,\"most_used_station\":\"\",\"preferred_fuel\":\"\"}}\n");
}

TEST_F(APITest, PagingFigures) {
  Driver d = signedIn();
  const std::int64_t golf = d.addVehicle("Paging Golf");
  const std::int64_t polo = d.addVehicle("Paging Polo", "Gasoline");
  // 120 stops on 120 different days of 2024; every other one on the second vehicle.
  for (int i = 0; i < 120; ++i) {
    // Odd numbers go to the Polo, so the newest stop, number 119, belongs to it.
    json body = stopBody(i % 2 ? polo : golf);
    // Months of 28 days keep every date valid, February included. Stop 0 falls on 2024-01-01, and
    // stop 119 gives month 1 + 4 and day 1 + 7, so 2024-05-08.
    const int month = 1 + i / 28, day = 1 + i % 28;
    body["date"] = "2024-0" + std::to_string(month) + (day < 10 ? "-0" : "-") + std::to_string(day);
    // The odometer carries the stop's number, which lets the checks below tell which stop stands
    // at which place.
    body["odometer"] = 1000 + i;
    ASSERT_EQ(d.post(body.dump()).status, 201) << i;
  }

  // Of 120 stops, an offset of 100 leaves 20. The page number is 100 / 50 + 1 = 3, and 120 stops
  // at 50 a page make 3 pages.
  auto page = json::parse(d.get("/api/fuel-stops?limit=50&offset=100").body);
  ASSERT_EQ(page["data"].size(), 20u);
  EXPECT_EQ(page["total"], 120);
  EXPECT_EQ(page["limit"], 50);
  EXPECT_EQ(page["offset"], 100);
  EXPECT_EQ(page["has_more"], false);
  EXPECT_EQ(page["pagination"], json({{"current_page", 3}, {"total_pages", 3}, {"per_page", 50}}));
  // Newest first: position 100 is the 101st newest, odometer 1000 + 19.
  EXPECT_EQ(page["data"][0]["odometer"], 1019);
  // The last entry of the last page is the oldest stop, number 0.
  EXPECT_EQ(page["data"][19]["odometer"], 1000);

  // Without parameters the list starts at the newest stop and holds 50.
  auto first = json::parse(d.get("/api/fuel-stops").body);
  ASSERT_EQ(first["data"].size(), 50u);
  EXPECT_EQ(first["has_more"], true);
  EXPECT_EQ(first["data"][0]["date"], "2024-05-08T00:00:00Z");
  EXPECT_EQ(first["data"][0]["vehicle"]["name"], "Paging Polo");  // loaded with its vehicle

  // Past the end the page number is still worked out from the offset: 200 / 50 + 1 = 5, though
  // there are just 3 pages.
  auto beyond = json::parse(d.get("/api/fuel-stops?offset=200").body);
  EXPECT_EQ(beyond["data"], json::array());
  EXPECT_EQ(beyond["has_more"], false);
  EXPECT_EQ(beyond["pagination"]["current_page"], 5);

  // The largest signed 64-bit offset. Adding the limit to it would overflow, and a wrapped sum
  // could make has_more true.
  auto huge = json::parse(d.get("/api/fuel-stops?limit=1&offset=9223372036854775807").body);
  EXPECT_EQ(huge["data"], json::array());
  EXPECT_EQ(huge["has_more"], false);
  EXPECT_EQ(huge["offset"], 9223372036854775807LL);

  // A limit of 1000 is taken as it is, but 1001 falls back to 50 and is not cut down to 1000.
  // Zero, text and an empty value fall back as well.
  const std::vector<std::pair<std::string, int>> limits = {
      {"limit=0", 50}, {"limit=1001", 50}, {"limit=abc", 50}, {"limit=", 50}, {"limit=1000", 1000}};
  for (const auto& [query, want] : limits) {
    auto res = json::parse(d.get("/api/fuel-stops?" + query).body);
    EXPECT_EQ(res["limit"], want) << query;
    // The limit of 1000 can return no more than the 120 stops there are.
    EXPECT_EQ(res["data"].size(), std::min<std::size_t>(want, 120)) << query;
  }
  // A negative or unreadable offset counts as 0 and is not an error.
  for (const std::string query : {"offset=-5", "offset=x"}) {
    EXPECT_EQ(json::parse(d.get("/api/fuel-stops?" + query).body)["offset"], 0) << query;
  }
  // The filter parameters are accepted and filter nothing.
  auto filtered =
      json::parse(d.get("/api/fuel-stops?limit=1000&vehicle_id=" + std::to_string(golf) +
                        "&fuel_type=Diesel&date_from=2024-02-01&date_to=2024-02-02")
                      .body);
  // The Golf has 60 of the stops, so a vehicle filter that took effect would return fewer than
  // 120.
  EXPECT_EQ(filtered["data"].size(), 120u);
}

TEST_F(APITest, CreateAnswersTheStoredStop) {
  Driver d = signedIn("USD");
  const std::int64_t vehicle = d.addVehicle("Create Golf");
  json body = stopBody(vehicle);
  body.erase("currency");
  body.erase("location");
  body["station_name"] = "A&B <Fuel>";
  body["liters"] = 40.123456789;
  body["price_per_l"] = 0.0000001;
  body["total_price"] = 1e7;  // the largest total admitted
  // A key the API does not know is skipped, even with nested values in it.
  body["EXTRA"] = {{"nested", json::array({1, 2})}};
  // Text after the first complete JSON value does not stop the request.
  auto res = d.post(body.dump() + " trailing text");
  ASSERT_EQ(res.status, 201) << res.body;
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  // Texts escaped for HTML, floats shortest, exponent only at the extremes.
  EXPECT_NE(res.body.find("\"station_name\":\"A\\u0026B \\u003cFuel\\u003e\""), std::string::npos)
      << res.body;
  // All digits of the litres survive; 0.0000001 is written with an exponent, while 1e7 is written
  // out in full.
  EXPECT_NE(res.body.find("\"liters\":40.123456789,\"price_per_l\":1e-7,\"total_price\":10000000,"),
            std::string::npos)
      << res.body;
  ASSERT_THAT(res.body, ::testing::EndsWith("\n"));
  // The nine characters up to the second brace show that `data` comes first and holds an object.
  EXPECT_EQ(res.body.substr(0, 9), "{\"data\":{");
  EXPECT_NE(res.body.find("},\"message\":\"Fuel stop created successfully\"}\n"),
            std::string::npos);

  auto answer = json::parse(res.body);
  json& stop = answer["data"];
  EXPECT_GT(stop["id"].get<std::int64_t>(), 0);
  EXPECT_EQ(stop["vehicle_id"], vehicle);
  EXPECT_EQ(stop["date"], "2024-03-01T00:00:00Z");
  EXPECT_EQ(stop["location"], "A&B <Fuel>");  // an empty location takes the station name
  EXPECT_EQ(stop["currency"], "USD");         // the user's base currency
  // The answer to a new stop holds its vehicle_id but an unfilled vehicle object. The list, in
  // contrast, loads the vehicle with the stop.
  EXPECT_EQ(stop["vehicle"]["id"], 0);
  EXPECT_EQ(stop["vehicle"]["name"], "");
  EXPECT_EQ(stop["vehicle"]["is_active"], false);
  EXPECT_EQ(stop["vehicle"]["created_at"], "0001-01-01T00:00:00Z");
  // The creation time, unlike that of the unfilled vehicle, has been set.
  EXPECT_NE(stop["created_at"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(d.stopCount(), 1);

  // A currency that is sent is stored as sent; keys match without regard to case.
  json lower = stopBody(vehicle);
  // The lower-case key goes first, so the value can come from the differently written key alone.
  lower.erase("currency");
  lower["CURRENCY"] = "usd";
  // The value has to be copied before the next line erases the key it is read from.
  lower["Station_Name"] = lower["station_name"];
  lower.erase("station_name");
  auto second = d.post(lower.dump());
  ASSERT_EQ(second.status, 201) << second.body;
  // Neither changed to upper case nor replaced by the user's USD.
  EXPECT_EQ(json::parse(second.body)["data"]["currency"], "usd");
  EXPECT_EQ(json::parse(second.body)["data"]["station_name"], "Shell");

  // The stored rows come back from the list; a total stored before the bounds
  // comes back in exponent form.
  blackbox::OpenDatabase(*server_).exec("UPDATE fuel_stops SET total_price = 1e21 WHERE id = " +
                                        stop["id"].dump());
  // 1e21 is shown with an exponent, where the 1e7 above was written out in full.
  const auto listed = d.get("/api/fuel-stops").body;
  EXPECT_NE(listed.find("\"total_price\":1e+21,"), std::string::npos) << listed;
  auto list = json::parse(listed);
  EXPECT_EQ(list["total"], 2);
}

TEST_F(APITest, CreateRefusals) {
  Driver d = signedIn();
  // Owns a vehicle that the first user must not be able to use for a stop.
  Driver other = signedIn();
  const std::int64_t vehicle = d.addVehicle("Refusal Golf");
  const std::int64_t foreign = other.addVehicle("Foreign Golf");
  const std::string valid = stopBody(vehicle).dump();
  // Both helpers start from a fresh valid body, so changes do not add up from case to case.
  auto with = [&](const std::string& key, const json& value) {
    json body = stopBody(vehicle);
    body[key] = value;
    return body.dump();
  };
  auto without = [&](const std::string& key) {
    json body = stopBody(vehicle);
    body.erase(key);
    return body.dump();
  };
  // One refused request: the body to send, the status and the exact message expected.
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  const std::string badJSON = "Invalid JSON format";
  // Wrong types, cut-off text, numbers out of range and deeply nested values fail in decoding,
  // even under an unknown key. A null counts as an absent field. The body with a vehicle_id alone
  // breaks several rules at once and shows that the date is reported first. Values that decode but
  // break a rule give 400 with the rule's text, while a vehicle the user does not own, an unknown
  // vehicle and an empty station name give 500 with one common message.
  const std::vector<Case> cases = {
      {"", 400, badJSON},
      {"not json", 400, badJSON},
      {"[" + valid + "]", 400, badJSON},
      {valid.substr(0, valid.size() - 1), 400, badJSON},
      {with("liters", "40"), 400, badJSON},
      {with("vehicle_id", std::to_string(vehicle)), 400, badJSON},
      {with("vehicle_id", 1.5), 400, badJSON},
      {with("vehicle_id", -1), 400, badJSON},
      {with("odometer", 1.5), 400, badJSON},
      {with("station_name", 5), 400, badJSON},
      {"{\"liters\":1e999}", 400, badJSON},
      {json{{"vehicle_id", vehicle}}.dump(), 400, "date is required"},
      {without("vehicle_id"), 400, "vehicle_id is required"},
      {with("vehicle_id", nullptr), 400, "vehicle_id is required"},
      {with("date", ""), 400, "date is required"},
      {[&] {
         // Built in place because `with` changes a single key, and this rule needs both texts to
         // be empty.
         json b = stopBody(vehicle);
         b["station_name"] = "";
         b["location"] = "";
         return b.dump();
       }(),
       400, "station_name or location is required"},
      {without("fuel_type"), 400, "fuel_type is required"},
      {with("liters", 0), 400, "liters must be greater than 0"},
      {with("price_per_l", -1.2), 400, "price_per_l must be greater than 0"},
      {with("total_price", 0), 400, "total_price must be greater than 0"},
      {with("odometer", -1), 400, "odometer cannot be negative"},
      {with("trip_length", -0.1), 400, "trip_length cannot be negative"},
      {with("notes", std::string(501, 'n')), 400, "notes cannot be longer than 500 characters"},
      {with("station_name", std::string(256, 's')), 400,
       "station_name cannot be longer than 255 characters"},
      {with("location", std::string(256, 'l')), 400,
       "location cannot be longer than 255 characters"},
      {with("fuel_type", std::string(1 << 20, 'f')), 400,
       "fuel_type cannot be longer than 255 characters"},
      {with("currency", std::string(1 << 20, 'c')), 400,
       "currency cannot be longer than 255 characters"},
      {with("liters", 1.7e308), 400, "liters cannot exceed 10000"},
      {with("price_per_l", 10000.5), 400, "price_per_l cannot exceed 10000"},
      {with("total_price", 1e308), 400, "total_price cannot exceed 10000000"},
      {with("odometer", 9000000000000000000), 400, "odometer cannot exceed 100000000"},
      {with("trip_length", 1e6), 400, "trip_length cannot exceed 100000"},
      {"\xEF\xBB\xBF" + valid, 400, badJSON},
      {with("skipped", json::parse(std::string(200, '[') + std::string(200, ']'))), 400, badJSON},
      {with("date", "2024/03/01"), 400, "Invalid date format. Use YYYY-MM-DD"},
      {with("date", "2024-02-30"), 400, "Invalid date format. Use YYYY-MM-DD"},
      {with("vehicle_id", foreign), 500, "Failed to create fuel stop"},
      {with("vehicle_id", 999999), 500, "Failed to create fuel stop"},
      {with("station_name", ""), 500, "Failed to create fuel stop"},  // location alone
  };
  for (const Case& c : cases) {
    // Some bodies hold more than a million characters, so a failure message shows just the first
    // 120.
    SCOPED_TRACE(c.body.substr(0, 120));
    auto res = d.post(c.body);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.Header("Content-Type"), "application/json");
    // The whole body is compared, so the reason, the message and the code in it have to agree with
    // the HTTP status.
    EXPECT_EQ(res.body, errorBody(c.status == 400 ? "Bad Request" : "Internal Server Error",
                                  c.message, c.status));
  }
  // No refusal may leave a row behind, neither for the sender nor for the owner of the other
  // vehicle.
  EXPECT_EQ(d.stopCount(), 0);
  EXPECT_EQ(other.stopCount(), 0);
  // The cases answered with 500 leave their cause in the log, though the client is told just the
  // general message.
  EXPECT_NE(server_->Log().find("Error creating fuel stop: validation failed: "),
            std::string::npos);
  // Nothing but the stops above went wrong: the 400s log nothing.
  EXPECT_EQ(server_->Log().find("Invalid JSON"), std::string::npos);
}

TEST_F(APITest, StatisticsOfAUserWithStops) {
  Driver d = signedIn();
  const std::int64_t vehicle = d.addVehicle("Stats Golf");
  json a = stopBody(vehicle);
  a["date"] = "2024-03-01";
  a["odometer"] = 100;
  // With no trip lengths, the distance has to come from the odometer: 600 - 100 = 500 km.
  a["trip_length"] = 0;
  a["liters"] = 15;
  a["total_price"] = 30.5;
  a["price_per_l"] = 2;
  // Copied after the changes above, so the second stop has the same vehicle and a trip length of 0
  // too.
  json b = a;
  b["date"] = "2024-04-01";
  b["odometer"] = 600;
  b["liters"] = 25;
  b["total_price"] = 50.25;
  b["price_per_l"] = 1;
  b["station_name"] = "Aral & Co";
  ASSERT_EQ(d.post(a.dump()).status, 201);
  ASSERT_EQ(d.post(b.dump()).status, 201);

  auto res = d.get("/api/stats");
  ASSERT_EQ(res.status, 200);
  auto stats = json::parse(res.body);
  EXPECT_EQ(stats.size(), 2u);  // basic and summary; the empty lists are left out
  json& basic = stats["basic"];
  EXPECT_EQ(basic["total_stops"], 2);
  EXPECT_EQ(basic["total_liters"], 40.0);
  EXPECT_EQ(basic["total_spent"], 80.75);
  // The plain mean of the two prices, (2 + 1) / 2, not the money spent per litre, which would be
  // 80.75 / 40 or about 2.02.
  EXPECT_EQ(basic["average_price"], 1.5);
  EXPECT_EQ(basic["average_consumption"], 8.0);  // 40 l over 500 km
  EXPECT_EQ(basic["last_fillup"]["station_name"], "Aral & Co");
  // The last fill-up is the stop with the later date.
  EXPECT_EQ(basic["last_fillup"]["date"], "2024-04-01T00:00:00Z");
  EXPECT_NE(res.body.find("Aral \\u0026 Co"), std::string::npos);
  json& summary = stats["summary"];
  EXPECT_EQ(summary["cost_per_km"], 0);
  EXPECT_EQ(summary["fuel_efficiency"], 8.0);
  // The total is divided by 12 though the stops lie one month apart: 80.75 / 12 is about 6.73 a
  // month, and dividing that by 4.33 gives about 1.55 a week.
  EXPECT_EQ(summary["monthly_average"].get<double>(), 80.75 / 12);
  EXPECT_EQ(summary["weekly_average"].get<double>(), 80.75 / 12 / 4.33);
  // With stops present these two read "N/A", whereas a user without stops gets empty texts.
  EXPECT_EQ(summary["most_used_station"], "N/A");
  EXPECT_EQ(summary["preferred_fuel"], "N/A");
}

TEST_F(APITest, OneStopHasNoConsumptionEvenWithATripLength) {
  Driver d = signedIn();
  json only = stopBody(d.addVehicle("Single Golf"));
  only["liters"] = 40;
  only["trip_length"] = 500;  // 8 l/100 km, were one stop enough
  ASSERT_EQ(d.post(only.dump()).status, 201);

  auto res = d.get("/api/stats");
  ASSERT_EQ(res.status, 200);
  json stats = json::parse(res.body);
  EXPECT_EQ(stats["basic"]["total_stops"], 1);
  EXPECT_EQ(stats["basic"]["total_liters"], 40.0);
  // A single stop gives no distance between two odometer values, and its own trip length is not
  // used in its place.
  EXPECT_EQ(stats["basic"]["average_consumption"], 0);
  EXPECT_EQ(stats["summary"]["fuel_efficiency"], 0);
}

// Figures from stops stored before the bounds, or with a trip too short for
// its litres, are answered and shown as 0, never as a failure or "inf".
TEST_F(APITest, ExtremeStoredNumbersLeaveFiguresFinite) {
  Driver d = signedIn();
  const std::int64_t vehicle = d.addVehicle("Extreme Golf");
  json tiny = stopBody(vehicle);
  // Positive and so admitted by the API, yet 40.5 / 1e-307 is about 4e308 and overflows to
  // infinity.
  tiny["trip_length"] = 1e-307;
  ASSERT_EQ(d.post(tiny.dump()).status, 201);
  ASSERT_EQ(d.post(tiny.dump()).status, 201);
  {
    // The block closes this connection before the server is asked for its figures.
    auto db = blackbox::OpenDatabase(*server_);
    // Written past the API, whose limits would refuse such values. Each of the two rows is copied
    // once, which makes 4 stops, and the two copies together hold 3.4e308 litres, more than a
    // double can.
    db.exec(
        "INSERT INTO fuel_stops (user_id, vehicle_id, date, station_name, location, fuel_type, "
        "liters, price_per_l, total_price, currency, odometer, trip_length) SELECT user_id, "
        "vehicle_id, date, station_name, location, fuel_type, 1.7e308, 1e308, 1.7e308, currency, "
        "9223372036854775807, 1e308 FROM fuel_stops WHERE vehicle_id = " +
        std::to_string(vehicle));
  }
  auto res = d.get("/api/stats");
  ASSERT_EQ(res.status, 200) << res.body;
  json basic = json::parse(res.body)["basic"];
  EXPECT_EQ(basic["total_stops"], 4);
  // The sums overflow and are given as 0, while the number of stops stays right.
  EXPECT_EQ(basic["total_liters"], 0);
  EXPECT_EQ(basic["total_spent"], 0);
  EXPECT_EQ(basic["average_consumption"], 0);
  EXPECT_EQ(d.get("/api/fuel-stops").status, 200);
  // The dashboard works out figures of its own from the same stops, so it is checked apart from
  // the API.
  const auto page = d.get("/dashboard");
  ASSERT_EQ(page.status, 200);
  // The word boundaries keep ordinary words such as "info" from matching.
  EXPECT_FALSE(std::regex_search(page.body, std::regex(R"(\b(inf|nan)\b)", std::regex::icase)));
}

TEST_F(APITest, OneVehicle) {
  Driver d = signedIn();
  Driver other = signedIn();
  // The angle brackets show the escaping in the answer, and a fuel type other than the helper's
  // default shows that the stored one is returned.
  const std::int64_t vehicle = d.addVehicle("Lookup <Golf>", "Electric");
  const std::int64_t foreign = other.addVehicle("Lookup Foreign");

  auto res = d.get("/api/vehicles/" + std::to_string(vehicle));
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  EXPECT_NE(res.body.find("\"name\":\"Lookup \\u003cGolf\\u003e\""), std::string::npos);
  auto v = json::parse(res.body);
  EXPECT_EQ(v["id"], vehicle);
  EXPECT_EQ(v["fuel_type"], "Electric");
  EXPECT_EQ(v["is_active"], true);
  EXPECT_EQ(v["year"], 2019);
  // The vehicle is answered without a list of its stops.
  EXPECT_FALSE(v.contains("fuel_stops"));

  // Leading zeros are still the same number.
  EXPECT_EQ(d.get("/api/vehicles/000" + std::to_string(vehicle)).status, 200);

  // Another user's vehicle is answered just like one that does not exist. 4294967295 is the
  // largest unsigned 32-bit number and is still looked up; one more is refused as an invalid id.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {std::to_string(foreign), 404, "Vehicle not found"},
      {"0", 404, "Vehicle not found"},
      {"4294967295", 404, "Vehicle not found"},
      {"4294967296", 400, "Invalid vehicle ID"},
      {"99999999999999999999999", 400, "Invalid vehicle ID"},
  };
  for (const auto& [id, status, message] : cases) {
    auto r = d.get("/api/vehicles/" + id);
    EXPECT_EQ(r.status, status) << id;
    EXPECT_EQ(r.body, errorBody(status == 404 ? "Not Found" : "Bad Request", message, status))
        << id;
  }
  // Not a number: the route does not match at all.
  EXPECT_EQ(d.get("/api/vehicles/abc").status, 404);
  // The 404 comes from the routing and not from the API, so it has no JSON body.
  EXPECT_EQ(d.get("/api/vehicles/abc").Header("Content-Type").find("json"), std::string::npos);
}

// Failures of the store, one server of its own since the tables get broken.
TEST(APIStoreFailures, AnsweredWithTheirMessages) {
  blackbox::Server server = blackbox::Server::Start();
  // Does the work of APITest::signedIn for the server of this test, with names chosen by the
  // caller.
  auto signIn = [&](const std::string& user, const std::string& currency) {
    Driver d{&server, blackbox::Client(server.Port()), user};
    blackbox::Register(d.client, user, user + "@example.com", "password1", currency);
    EXPECT_EQ(blackbox::SignIn(d.client, user, "password1").status, 303);
    return d;
  };
  Driver d = signIn("broken", "EUR");
  const std::int64_t vehicle = d.addVehicle("Broken Golf");
  ASSERT_EQ(d.post(stopBody(vehicle).dump()).status, 201);
  // Without a currency the post has to look up the user's base currency, which leads it to the
  // users table that is broken below.
  json noCurrency = stopBody(vehicle);
  noCurrency.erase("currency");
  // Opens and closes a connection for each statement, so none stays open while the server works. A
  // failing statement throws and ends the test.
  auto exec = [&](const std::string& sql) {
    SQLite::Database db = openDB(server);
    db.exec(sql);
  };
  // Meant for status 500; with another status the "?" would make the comparison of the body fail.
  auto expectError = [](const blackbox::Response& res, int status, const std::string& message) {
    EXPECT_EQ(res.status, status);
    EXPECT_EQ(res.body, errorBody(status == 500 ? "Internal Server Error" : "?", message, status));
  };

  // A user whose row is gone: no log line; the session ends as on the pages.
  Driver gone = signIn("gone", "EUR");
  // The client keeps its cookie, so the requests below come with a session whose user no longer
  // exists.
  exec("DELETE FROM users WHERE username = 'gone'");
  const auto goneAnswer = gone.post(noCurrency.dump());
  EXPECT_EQ(goneAnswer.status, 303);
  EXPECT_EQ(goneAnswer.Header("Location"), "/login");
  EXPECT_EQ(gone.get("/api/stats").Header("Location"), "/login");
  // Has to be checked before the users table is renamed, because that step writes this very line
  // and the log keeps it.
  EXPECT_EQ(server.Log().find("Error getting user: "), std::string::npos);

  // Renaming makes the queries on the table fail but keeps its rows, so renaming it back restores
  // everything.
  exec("ALTER TABLE users RENAME TO users_away");
  expectError(d.post(noCurrency.dump()), 500, "Failed to retrieve user information");
  EXPECT_NE(server.Log().find("Error getting user: "), std::string::npos);
  // Each table is put back before the next one is taken away, so each failure has a single cause.
  exec("ALTER TABLE users_away RENAME TO users");

  exec("ALTER TABLE vehicles RENAME TO vehicles_away");
  expectError(d.get("/api/vehicles/" + std::to_string(vehicle)), 500, "Failed to retrieve vehicle");
  EXPECT_NE(server.Log().find("Error getting vehicle: "), std::string::npos);
  exec("ALTER TABLE vehicles_away RENAME TO vehicles");

  // Listing, statistics and creation all need this table, and each has to answer with its own
  // message and log line.
  exec("ALTER TABLE fuel_stops RENAME TO fuel_stops_away");
  expectError(d.get("/api/fuel-stops"), 500, "Failed to retrieve fuel stops");
  EXPECT_NE(server.Log().find("Error getting fuel stops: "), std::string::npos);
  expectError(d.get("/api/stats"), 500, "Failed to retrieve statistics");
  EXPECT_NE(server.Log().find("Error getting fuel stop stats: "), std::string::npos);
  // Sent with a currency, so the failure is that of storing the stop and not of looking up the
  // user.
  expectError(d.post(stopBody(vehicle).dump()), 500, "Failed to create fuel stop");
  EXPECT_NE(server.Log().find("Error creating fuel stop: "), std::string::npos);
  exec("ALTER TABLE fuel_stops_away RENAME TO fuel_stops");

  // Everything answers again once the tables are back.
  EXPECT_EQ(d.get("/api/fuel-stops").status, 200);
  // The stop stored at the start is still there, and the posts that failed added none.
  EXPECT_EQ(d.stopCount(), 1);
}

}  // namespace
