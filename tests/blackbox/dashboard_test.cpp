// The dashboard handler over real HTTP: figures, fallbacks and the session.
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// The suite shares one server and its database, so users and stops of earlier tests stay around.
// Tests keep apart by registering a user name that no other test in the suite uses; a repeated
// name would collide with the account already there.
class DashboardRouteTest : public ::testing::Test {
 protected:
  // A server that fails to start fails every test instead of skipping it.
  static void SetUpTestSuite() {
    // An exception here is kept as text in startError_ and server_ stays null. SetUp then asserts
    // on the pointer and prints that text for each test.
    try {
      server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  // Destroys the server when the suite ends rather than during static destruction, when other
  // statics may already be gone.
  static void TearDownTestSuite() { server_.reset(); }
  // A fatal failure in SetUp makes googletest skip the test body, so the bodies can dereference
  // server_ without checking it again.
  void SetUp() override { ASSERT_TRUE(server_) << startError_; }

  // A signed-in client of a fresh user with one vehicle; returns the vehicle id.
  static std::string newUserWithVehicle(blackbox::Client& c, const std::string& name) {
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
    // function returns a string. Callers check the returned id for emptiness where they depend on
    // it.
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
    // The id is read from the page's vehicle filter. The first option after the select's name is
    // the placeholder and the second is the first vehicle, which is the right one only while the
    // user has a single vehicle. Use addVehicle for further ones.
    const auto at = body.find(marker, body.find("name=\"vehicle_id\""));
    const auto next = body.find(marker, at + marker.size());  // after the placeholder
    if (next == std::string::npos) return "";
    const auto start = next + marker.size();
    // `start` is just past the opening quote, so with `<option value="12">` the text up to the
    // next quote is "12".
    return body.substr(start, body.find('"', start) - start);
  }

  // Adds a vehicle `name`; returns its id as the dashboard's filter offers it.
  static std::string addVehicle(blackbox::Client& c, const std::string& name) {
    const auto res = c.PostForm("/vehicles/add", {{"name", name},
                                                  {"make", "Volkswagen"},
                                                  {"model", name},
                                                  {"fuel_type", "LPG"},
                                                  {"is_active", "on"}});
    EXPECT_EQ(res.status, 303);
    const std::string body = c.Get("/dashboard").body;
    // Finds the option by its visible name. The match begins at the quote that closes the value,
    // which works because the page is fetched without a filter: a chosen option has " selected"
    // between that quote and the ">".
    const auto at = body.find("\">" + name + "</option>");
    if (at == std::string::npos) return "";
    // Searches backwards from the character before the closing quote to reach the opening one. In
    // `value="12">Polo</option>` this yields "12".
    const auto start = body.rfind('"', at - 1) + 1;
    return body.substr(start, at - start);
  }

  // Each stop costs 50.00 EUR whatever its liters, so an expected total is the number of stops
  // times 50. A failed ASSERT in here ends this helper but not the calling test, which goes on
  // with the stop missing.
  static void addStop(blackbox::Client& c, const std::string& vehicle, const std::string& date,
                      const std::string& liters, const std::string& trip,
                      const std::string& odometer, const std::string& fuelType = "Diesel") {
    const auto res = c.PostForm("/add", {{"date", date},
                                         {"vehicle_id", vehicle},
                                         {"station_name", "Aral"},
                                         {"location", "Main St"},
                                         {"fuel_type", fuelType},
                                         {"amount", liters},
                                         {"price_per_liter", "2.00"},
                                         {"total_cost", "50.00"},
                                         {"currency", "EUR"},
                                         {"odometer", odometer},
                                         {"trip_length", trip}});
    ASSERT_EQ(res.status, 303);
    // A find result of 0 means the target starts with this text. The 303 alone would not show that
    // the redirect reports success.
    ASSERT_EQ(res.Header("Location").find("/dashboard?success="), 0u) << res.Header("Location");
  }

  static std::unique_ptr<blackbox::Server> server_;
  static std::string startError_;
};

std::unique_ptr<blackbox::Server> DashboardRouteTest::server_;
std::string DashboardRouteTest::startError_;

// Counts occurrences that do not overlap, moving on by the needle's length after each hit. The
// needle must not be empty, as the search would then stay at the same position forever.
std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// `html` without the alert row that shows `message`.
std::string withoutAlertRow(std::string html, const std::string& message) {
  const auto start = html.find("<div class=\"row mb-3\"><div class=\"col-12\"><div role=\"alert\"");
  const std::string end = "aria-label=\"close\"></a></div></div></div>";
  // When the opening was not found, `start` is npos and this search finds nothing either, so the
  // check below covers both cases.
  const auto stop = html.find(end, start);
  // The failure texts cannot equal a rendered page, so the caller's comparison fails and prints
  // the reason.
  if (start == std::string::npos || stop == std::string::npos) return "<no alert row>";
  // Looks for the message between the row's opening and its end, so the same words elsewhere on
  // the page do not count.
  if (html.substr(start, stop - start).find("<div>" + message + "</div>") == std::string::npos) {
    return "<alert without " + message + ">";
  }
  // Removes the row including its closing tags; what is left can be compared byte for byte with a
  // page that had no alert.
  return html.erase(start, stop + end.size() - start);
}

// "YYYY-MM-DD" of the local day `days` before today.
std::string daysAgo(int days) {
  // Subtracting seconds before the conversion to local time lets the library handle month and year
  // ends.
  const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  // Ten characters for the date and one for the terminating null.
  char text[11];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The figure of the statistic card titled `title`.
std::string cardValue(const std::string& html, const std::string& title) {
  // Including the closing tag ties the match to the end of a heading, so the title appearing in
  // running text is not taken for a card.
  const auto at = html.find(title + "</h3>");
  if (at == std::string::npos) return "<no card " + title + ">";
  const std::string open = "<div class=\"h1 mb-3\">";
  // The search for the figure starts at the heading, which skips the figures of cards placed
  // before it.
  const auto start = html.find(open, at) + open.size();
  return html.substr(start, html.find("</div>", start) - start);
}

// The request names a user in its headers but has no session. It must be sent to the login page,
// so such headers do not count as a sign-in.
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
  // With no stops there is nothing to average, and the card says N/A instead of a zero that would
  // read as a real consumption.
  EXPECT_EQ(cardValue(res.body, "Avg Consumption"), "N/A");
  EXPECT_NE(res.body.find("No fuel stops found"), std::string::npos);
  EXPECT_NE(res.body.find(">empty1</strong>"), std::string::npos);
}

// The numbers beside the stops are liters / trip * 100, for example 40 / 500 * 100 = 8.0. Their
// mean is 7.5, and the trips add up to 500 + 400 + 500 = 1400 km. The best efficiency is the
// lowest of them, 7.0.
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
  // Consumption rises from 7.0 over 7.5 to 8.0 as the dates advance, which the page reports as a
  // declining trend.
  EXPECT_NE(res.body.find("Declining"), std::string::npos);
  // Newest first, and it is the last fill-up.
  EXPECT_LT(res.body.find("Mar 7, 2024"), res.body.find("Feb 1, 2024"));
  EXPECT_NE(res.body.find("<div class=\"h4\">Mar 7, 2024</div>"), std::string::npos);

  // An outcome text adds its alert and changes nothing else.
  const std::string added = c.Get("/dashboard?success=Fuel+stop+added+successfully").body;
  // The whole page is compared, so anything that differs between two requests, such as a clock
  // time or a random token, would break this test.
  EXPECT_EQ(withoutAlertRow(added, "Fuel stop added successfully"), res.body);
  // Values that cannot be read are ignored.
  EXPECT_EQ(c.Get("/dashboard?vehicle_id=abc&fuel_type=Kerosene&date_from=2024-02-30&date_to=x"
                  "&period=7")
                .body,
            res.body);
}

TEST_F(DashboardRouteTest, FiltersNarrowTheTableAndEveryFigure) {
  blackbox::Client c(server_->Port());
  const std::string golf = newUserWithVehicle(c, "filters1");
  ASSERT_FALSE(golf.empty());
  const std::string polo = addVehicle(c, "Polo");
  addStop(c, golf, "2024-03-07", "40", "500", "12000");         // 8.0
  addStop(c, golf, "2024-02-01", "24", "400", "11500");         // 6.0
  addStop(c, polo, "2024-01-05", "35", "500", "11100", "LPG");  // 7.0

  // The averages are means of the per-stop values, not total liters over total distance. For the
  // Golf, (8.0 + 6.0) / 2 = 7.0, while 64 L over 900 km would show 7.1. Both date bounds are
  // inclusive: the range from 2024-02-01 to the same day still holds that day's stop.
  const struct {
    std::string query;
    std::string stops, spent, avg, distance, best, lastDate;
  } cases[] = {
      {"vehicle_id=" + golf, "2", "100.00 EUR", "7.0 L/100km", "900 km", "6.0 L/100km",
       "Mar 7, 2024"},
      {"fuel_type=LPG", "1", "50.00 EUR", "7.0 L/100km", "500 km", "7.0 L/100km", "Jan 5, 2024"},
      {"date_from=2024-02-01&date_to=2024-02-01", "1", "50.00 EUR", "6.0 L/100km", "400 km",
       "6.0 L/100km", "Feb 1, 2024"},
      {"date_to=2024-02-01", "2", "100.00 EUR", "6.5 L/100km", "900 km", "6.0 L/100km",
       "Feb 1, 2024"},
  };
  for (const auto& tc : cases) {
    const auto res = c.Get("/dashboard?" + tc.query);
    // A bad status ends the test here, since the figure checks below would only repeat the
    // failure. The query is printed to tell which case it was.
    ASSERT_EQ(res.status, 200) << tc.query;
    EXPECT_EQ(cardValue(res.body, "Total Stops"), tc.stops) << tc.query;
    EXPECT_EQ(cardValue(res.body, "Total Spent"), tc.spent) << tc.query;
    EXPECT_EQ(cardValue(res.body, "Avg Consumption"), tc.avg) << tc.query;
    EXPECT_EQ(cardValue(res.body, "Total Distance"), tc.distance) << tc.query;
    EXPECT_EQ(cardValue(res.body, "Best Efficiency"), tc.best) << tc.query;
    EXPECT_NE(res.body.find("<div class=\"h4\">" + tc.lastDate + "</div>"), std::string::npos)
        << tc.query;
    // The table rows are counted against the same number as the card, so the filter has to reach
    // both.
    EXPECT_EQ(count(res.body, "<tr><td data-label=\"Date\">"), std::stoul(tc.stops)) << tc.query;
  }
  // The controls show the values in force.
  const std::string page =
      c.Get("/dashboard?vehicle_id=" + polo + "&fuel_type=LPG&date_from=2024-01-01").body;
  EXPECT_NE(page.find("<option value=\"" + polo + "\" selected>Polo</option>"), std::string::npos);
  EXPECT_NE(page.find("<option value=\"LPG\" selected>"), std::string::npos);
  EXPECT_NE(page.find("name=\"date_from\" id=\"date_from\" value=\"2024-01-01\""),
            std::string::npos);
  // A bound that was not given appears as an empty field, not as a default date.
  EXPECT_NE(page.find("name=\"date_to\" id=\"date_to\" value=\"\""), std::string::npos);
  // The period menu keeps them.
  EXPECT_NE(page.find("href=\"/dashboard?vehicle_id=" + polo +
                      "&amp;fuel_type=LPG&amp;date_from=2024-01-01&amp;period=90\""),
            std::string::npos);
}

// A readable id that belongs to someone else still filters, unlike the unreadable "abc", which is
// ignored. Both users have one stop, so a count of 1 would mean that the filter was dropped or
// that the other user's stop leaked in; 0 rules out both.
TEST_F(DashboardRouteTest, AnotherUsersVehicleMatchesNothing) {
  blackbox::Client theirs(server_->Port());
  const std::string other = newUserWithVehicle(theirs, "filtersOther");
  addStop(theirs, other, "2024-03-07", "40", "500", "12000");
  blackbox::Client c(server_->Port());
  const std::string mine = newUserWithVehicle(c, "filtersMine");
  addStop(c, mine, "2024-03-07", "40", "500", "12000");

  const auto res = c.Get("/dashboard?vehicle_id=" + other);
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(cardValue(res.body, "Total Stops"), "0");
  EXPECT_EQ(cardValue(res.body, "Total Spent"), "0.00 EUR");
  EXPECT_NE(res.body.find("No fuel stops found"), std::string::npos);
  // With no matching stop the last fill-up card is left out altogether.
  EXPECT_EQ(res.body.find("Last Fill-up</h3>"), std::string::npos);
  // Both users' vehicles are called Golf, so this one search covers a selection of either.
  EXPECT_EQ(res.body.find(" selected>Golf"), std::string::npos);  // shown as not chosen
}

// The dates are relative to today because the periods move with the clock. Ages of 1, 60 and 200
// days lie well away from the 30 and 90 day limits, so a shift of a day cannot change the counts.
TEST_F(DashboardRouteTest, PeriodMenuCountsTheStopsOfItsPeriod) {
  blackbox::Client c(server_->Port());
  const std::string vehicle = newUserWithVehicle(c, "period1");
  addStop(c, vehicle, daysAgo(1), "40", "500", "12000");
  addStop(c, vehicle, daysAgo(60), "30", "400", "11500");
  addStop(c, vehicle, daysAgo(200), "35", "500", "11100");
  const struct {
    std::string period, stops, label;
  } cases[] = {{"30", "1", "Last 30 days"}, {"90", "2", "Last 90 days"}, {"all", "3", "All time"}};
  for (const auto& tc : cases) {
    const std::string body = c.Get("/dashboard?period=" + tc.period).body;
    EXPECT_EQ(cardValue(body, "Total Stops"), tc.stops) << tc.period;
    EXPECT_NE(body.find("data-bs-toggle=\"dropdown\">" + tc.label + "</a>"), std::string::npos);
    EXPECT_NE(body.find("<a class=\"dropdown-item active\" href=\"/dashboard?period=" + tc.period +
                        "\">" + tc.label + "</a>"),
              std::string::npos)
        << tc.period;
    // Together with the check above, this shows that the requested period is the one entry marked
    // active.
    EXPECT_EQ(count(body, "dropdown-item active"), 1u);
    // The period counts card 1 alone.
    EXPECT_EQ(cardValue(body, "Total Distance"), "1400 km");
  }
  // Without a period the card counts everything, as "all" does.
  EXPECT_EQ(cardValue(c.Get("/dashboard").body, "Total Stops"), "3");
}

// Both stops have a trip length of 0 and so give no consumption of their own. The average then
// comes from the odometer readings: 70 / (1500 - 1000) * 100 = 14.0.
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
  // Best efficiency and total distance do not fall back to the odometer. They stay at zero beside
  // an average that is not.
  EXPECT_EQ(cardValue(res.body, "Best Efficiency"), "0.0 L/100km");
  EXPECT_EQ(cardValue(res.body, "Total Distance"), "0 km");
}

// Covers the page without any filter, where the user of the session alone must decide which stops
// are shown.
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
    // The account is deleted behind the server's back while the client still holds its session.
    // The inner block closes this connection before the server is asked again.
    auto db = blackbox::OpenDatabase(*server_);
    db.exec("DELETE FROM users WHERE username = 'vanish1'");
  }
  const auto res = c.Get("/dashboard");
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/login");
  // The session is gone, not just refused once.
  EXPECT_EQ(c.Get("/").Header("Location"), "/login");
  // A vanished account is an expected case and must not be logged as a failed user lookup.
  EXPECT_EQ(server_->Log().find("Error getting user"), std::string::npos);
}

}  // namespace

namespace {

// A long history goes out in chunks, with every stop, also when a filter
// narrows it (2,000 stops: past the 4 MiB that the server holds to send whole).
TEST_F(DashboardRouteTest, LongHistoriesAreSentInChunks) {
  blackbox::Client c(server_->Port());
  const std::string vehicle = newUserWithVehicle(c, "longhistory");
  {
    SQLite::Database db = blackbox::OpenDatabase(*server_);
    // The recursive query makes the rows 1 to 2000 in one statement, which spares 2000 form posts.
    // The day is 1 + i % 28, so it runs from 01 to 28 and exists in any month. `vehicle` goes into
    // the SQL as a bare number, so it has to be a valid id.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO fuel_stops (user_id, vehicle_id, date, station_name, location, fuel_type, "
        "liters, price_per_l, total_price, currency, odometer, trip_length, notes, created_at, "
        "updated_at) SELECT (SELECT id FROM users WHERE username = 'longhistory'), " +
        vehicle +
        ", '2024-01-' || printf('%02d', 1 + i % 28) || ' 00:00:00+00:00', 'Aral', 'Main St', "
        "'Diesel', 40, 1.5, 60, 'EUR', i, 500, '', '2024-01-01 00:00:00+00:00', "
        "'2024-01-01 00:00:00+00:00' FROM n");
  }
  const auto page = c.Get("/dashboard");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(page.Header("Content-Type"), "text/html");
  // Counts one edit link per stop, so a stop lost or repeated at a chunk border changes the
  // number.
  EXPECT_EQ(count(page.body, "href=\"/edit/"), 2000u);
  EXPECT_NE(page.body.find("<div class=\"h1 mb-3\">2000</div>"), std::string::npos);
  // The status and headers leave before the body is complete, so a page cut short would still say
  // 200. Its ending shows that the stream was finished.
  EXPECT_TRUE(page.body.ends_with("</html>")) << page.body.size();
  EXPECT_EQ(count(c.Get("/dashboard?vehicle_id=" + vehicle).body, "href=\"/edit/"), 2000u);
}

}  // namespace
