// The dashboard read and sent a batch at a time writes the same bytes as the
// page built whole from every stop at once, filters and all.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/database/database.h"
#include "internal/database/queries.h"
#include "internal/handlers/dashboard_filters.h"
#include "internal/handlers/dashboard_stops.h"
#include "internal/handlers/handler.h"
#include "internal/handlers/render.h"
#include "internal/views/pages/dashboard.h"
#include "tests/unit/database/db_test_support.h"

namespace {

using models::FuelStop;

// Collects a streamed body, counting the pieces it came in.
class StringSink final : public http::BodySink {
 public:
  // The bytes are copied, because the view need not stay valid after the call. Returning true asks
  // the sender to go on.
  bool Write(std::string_view data) override {
    body.append(data);
    ++pieces;
    return true;
  }
  std::string body;
  int pieces = 0;
};

// Holds a database in a temporary directory and a handler on top of it. The tests fill it through
// seed, then compare what the handler serves with wholePage, which builds the same page in memory.
// The members are created from top to bottom and destroyed in reverse, so the handler goes before
// the database and the database before its directory; keep that order.
class DashboardStreamTest : public ::testing::Test {
 protected:
  database::testing::TempDir dir_;
  std::unique_ptr<database::DB> db_ =
      database::testing::MustOpen(database::testing::TestConfig(dir_.File("test.db")));
  std::unique_ptr<handlers::Handler> handler_ = std::make_unique<handlers::Handler>(*db_);

  models::Id newUser(const std::string& name) {
    models::User u;
    u.Username = name;
    u.Email = name + "@example.com";
    u.Password = "password1";
    u.BaseCurrency = "USD";
    EXPECT_TRUE(db_->CreateUser(u));
    return u.ID;
  }

  models::Id newVehicle(models::Id userID, const std::string& name, const std::string& plate) {
    models::Vehicle v;
    v.UserID = userID;
    v.Name = name;
    v.LicensePlate = plate;
    v.FuelType = "Diesel";
    v.IsActive = true;
    EXPECT_TRUE(db_->CreateVehicle(v));
    return v.ID;
  }

  // `count` stops in one transaction; many share a date, and ids run across
  // the dates rather than along them.
  void seed(models::Id userID, const std::vector<models::Id>& vehicles, int count) {
    // The inserts share one borrowed session, and nothing is committed until the end. An ASSERT
    // that fails in here leaves only this helper, not the calling test.
    auto s = db_->engine().Borrow();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Begin());
    const char* types[] = {"Diesel", "Super E10", "LPG"};
    for (int i = 0; i < count; ++i) {
      FuelStop stop;
      stop.UserID = userID;
      // Vehicles are dealt out in turn. Listing one twice gives it a double share, as with golf,
      // zoe, golf.
      stop.VehicleID = vehicles[static_cast<std::size_t>(i) % vehicles.size()];
      // Every 40th stop is dated back from now by i % 70 days: stop 0 is today, 40 is 40 days ago,
      // 80 is 10 days ago. That puts stops on both sides of the 30-day filter. The others fall in
      // 2024; stop 1 lands on 14 August. Days never pass 28, so each month is valid, and the dates
      // repeat after 84 stops.
      stop.Date = i % 40 == 0 ? common::Now().Add(-std::chrono::hours(24 * (i % 70)))
                              : common::FromCivil(2024, 1 + (i * 7) % 12, 1 + (i * 13) % 28);
      stop.StationName = "Station " + std::to_string(i);
      // The brackets, ampersand and quotes make the page escape its text, so a slip in escaping
      // shows up.
      stop.Location = "Road <" + std::to_string(i) + "> & \"Co\"";
      stop.FuelType = types[i % 3];
      stop.Liters = 20 + (i % 30) * 1.37;
      stop.PricePerL = 1.5 + (i % 11) * 0.013;
      stop.TotalPrice = stop.Liters * stop.PricePerL;
      stop.Currency = "EUR";
      stop.Odometer = i % 9 == 0 ? 0 : 10000 + i * 17;
      // Trips are 0 for every fifth stop, 20 km for the remaining multiples of seven, and 300 to
      // 349 km otherwise. A 20 km trip gives an implausible reading: stop 7 has 29.59 liters,
      // about 148 L/100km. The averages therefore have to deal with missing and extreme readings
      // as well as normal ones.
      stop.TripLength = i % 5 == 0 ? 0 : (i % 7 == 0 ? 20 : 300 + i % 50);
      ASSERT_TRUE(database::InsertFuelStop(*s, stop));
    }
    ASSERT_TRUE(s->Commit());
  }

  handlers::Request request(models::Id userID, const std::string& query) {
    handlers::Request r;
    r.method = "GET";
    r.path = "/dashboard";
    r.raw_query = query;
    r.headers.Set("X-User-ID", std::to_string(userID));
    r.headers.Set("X-Username", "driver");
    return r;
  }

  // The page as it was built before it was streamed: every stop loaded at
  // once, filtered and summed in memory, rendered into one string.
  std::string wholePage(models::Id userID, const handlers::Request& r) {
    auto user = db_->GetUserByID(userID);
    auto stops = db_->GetFuelStops(userID);
    auto stats = db_->GetFuelStopStats(userID);
    auto vehicles = db_->GetVehicles(userID);
    // Each result must have succeeded, and the user must also have been found, before any of them
    // is dereferenced below.
    if (!(user && *user && stops && stats && vehicles)) {
      ADD_FAILURE() << "the stored page could not be read";
      return {};
    }
    const pages::DashboardFilters filters = handlers::readDashboardFilters(r);
    // Without a narrowing filter the stored statistics are used as read; with one, they are summed
    // again from the stops that remain.
    if (filters.NarrowsStops()) {
      *stops = handlers::filterStops(std::move(*stops), filters);
      *stats = database::StatsOfStops(*stops);
    }
    double avgConsumption = handler_->calculateConsumptionStats(*stops);
    // A zero means that no single reading was usable, so the overall statistics figure takes its
    // place.
    if (avgConsumption == 0) avgConsumption = stats->AverageConsumption;
    // Points into the list, which must stay unchanged until the page is rendered.
    const FuelStop* lastFillUp = stops->empty() ? nullptr : &stops->front();
    const std::int64_t totalStops = handlers::countInPeriod(*stops, filters.period, common::Now());
    handlers::Response w;
    handlers::RenderPage(
        w, r,
        pages::DashboardPage(**user, "driver", *stops, *vehicles, totalStops, stats->TotalSpent,
                             avgConsumption, lastFillUp, handlers::OutcomeOf(r), filters));
    return w.body;
  }

  // The handler's answer; a streamed body is run to its end.
  std::string served(const handlers::Request& req, bool* streamed = nullptr) {
    // The handler gets a copy, so the caller can hand the same untouched request to wholePage.
    handlers::Request r = req;
    handlers::Response w;
    handler_->HomeHandler(w, r);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.Header("Content-Type"), "text/html");
    if (streamed) *streamed = static_cast<bool>(w.stream);
    // Without a stream the body is already complete. Otherwise HomeHandler has only prepared the
    // page, and the text appears when the stream is run.
    if (!w.stream) return w.body;
    StringSink sink;
    EXPECT_TRUE(w.stream(sink));
    return sink.body;
  }
};

TEST_F(DashboardStreamTest, StreamedPageIsTheWholePage) {
  const models::Id ann = newUser("ann");
  const models::Id golf = newVehicle(ann, "Golf", "B-AB 123");
  const models::Id zoe = newVehicle(ann, "Zoe", "");
  // More than two full batches, so the page must join several reads without losing, repeating or
  // reordering a stop.
  const int count = static_cast<int>(handlers::kDashboardBatch) * 2 + 234;
  seed(ann, {golf, zoe, golf}, count);
  const std::string cases[] = {
      "",
      "vehicle_id=" + std::to_string(golf),
      "fuel_type=Diesel",
      "date_from=2024-03-01&date_to=2024-08-31",
      "period=30",
      "period=90&fuel_type=LPG&vehicle_id=" + std::to_string(zoe),
      "vehicle_id=999999",
      "success=Fuel+stop+added+successfully",
  };
  for (const std::string& query : cases) {
    SCOPED_TRACE(query);
    const handlers::Request r = request(ann, query);
    bool streamed = false;
    const std::string page = served(r, &streamed);
    EXPECT_EQ(page, wholePage(ann, r));
    // Streaming is required only of the unfiltered page, which is sure to hold every stop; a
    // filter may leave few or none.
    if (query.empty()) {
      EXPECT_TRUE(streamed);
      // Both pages use the same views, so a shared escaping mistake would still compare equal.
      // This looks for the escaped text of stop 1 itself.
      EXPECT_NE(page.find("Road &lt;1&gt; &amp; &#34;Co&#34;"), std::string::npos);
    }
  }
}

TEST_F(DashboardStreamTest, ShortAndEmptyListsAreAnsweredWhole) {
  const models::Id bob = newUser("bob");
  const models::Id car = newVehicle(bob, "Polo", "HH-X 1");
  const handlers::Request none = request(bob, "");
  // Starts as true so that the check for false below proves served has set it.
  bool streamed = true;
  EXPECT_EQ(served(none, &streamed), wholePage(bob, none));
  EXPECT_FALSE(streamed);
  // Of the seven stops only the first is dated now, so the 30-day filter below has both something
  // to keep and something to drop.
  seed(bob, {car}, 7);
  const handlers::Request some = request(bob, "period=30");
  EXPECT_EQ(served(some, &streamed), wholePage(bob, some));
  EXPECT_FALSE(streamed);
}

TEST_F(DashboardStreamTest, StopsDeletedWhileThePageIsSentAreLeftOut) {
  const models::Id cem = newUser("cem");
  const models::Id car = newVehicle(cem, "Golf", "");
  seed(cem, {car}, static_cast<int>(handlers::kDashboardBatch) + 10);
  handlers::Request r = request(cem, "");
  handlers::Response w;
  handler_->HomeHandler(w, r);
  // The handler has returned, but the stream has not run yet. The deletion below falls into that
  // gap.
  ASSERT_TRUE(w.stream);
  auto stops = db_->GetFuelStops(cem);
  ASSERT_TRUE(stops);
  // The last stop in the list is past the first batch, so it is read only once the stream runs.
  const FuelStop& late = stops->back();  // in the second batch
  ASSERT_TRUE(db_->DeleteFuelStop(late.ID, cem));
  StringSink sink;
  ASSERT_TRUE(w.stream(sink));
  EXPECT_GT(sink.pieces, 1);
  // The closing quote ends the id, so that looking for 12 does not match 123.
  EXPECT_EQ(sink.body.find("/edit/" + std::to_string(late.ID) + "\""), std::string::npos);
  EXPECT_NE(sink.body.find("/edit/" + std::to_string(stops->front().ID) + "\""), std::string::npos);
  // The missing row must not cut the page short.
  EXPECT_TRUE(sink.body.ends_with("</html>"));
}

// A client that stops reading ends the render at the next write.
TEST_F(DashboardStreamTest, AGoneClientEndsTheRender) {
  const models::Id dee = newUser("dee");
  seed(dee, {newVehicle(dee, "Golf", "")}, static_cast<int>(handlers::kDashboardBatch) * 3);
  handlers::Request r = request(dee, "");
  handlers::Response w;
  handler_->HomeHandler(w, r);
  ASSERT_TRUE(w.stream);
  struct Refusing final : http::BodySink {
    // Accepts two writes and refuses the third.
    bool Write(std::string_view) override { return ++writes < 3; }
    int writes = 0;
  } sink;
  EXPECT_FALSE(w.stream(sink));
  // Exactly three calls: the refused write is the last one tried, even with most of three batches
  // still to send.
  EXPECT_EQ(sink.writes, 3);
}

}  // namespace
