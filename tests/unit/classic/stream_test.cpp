// Classic's dashboard and stop list read a batch at a time while they are
// sent write the same bytes as when every stop is loaded first.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "classic/handler.h"
#include "internal/common/json_writer.h"
#include "tests/unit/database/db_test_support.h"

namespace {

namespace fs = std::filesystem;

// Collects a streamed body in memory. Write reports success each time, so the stream is never cut
// short by its receiver.
class StringSink final : public http::BodySink {
 public:
  bool Write(std::string_view data) override {
    body.append(data);
    return true;
  }
  std::string body;
};

class ClassicStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's own dashboard template, in a working directory of ours.
    const fs::path work = dir_.File("work");
    fs::create_directories(work / "templates");
    // The source path is built from __FILE__, three levels up from this directory. The copy comes
    // before the change of working directory because __FILE__ may be a relative path.
    fs::copy_file(fs::path(__FILE__).parent_path() / "../../../templates/index.html",
                  work / "templates/index.html");
    cwd_ = fs::current_path();
    // The working directory belongs to the whole process, so the old one is kept in cwd_ and
    // TearDown goes back to it before dir_ is destroyed.
    fs::current_path(work);
    auto db = classic::NewDB(database::testing::TestConfig(dir_.File("test.db")));
    ASSERT_TRUE(db) << db.error().Message();
    db_ = std::move(*db);
    handler_ = std::make_unique<classic::Handler>(*db_, std::make_unique<auth::SessionManager>());
  }
  void TearDown() override { fs::current_path(cwd_); }

  classic::Id newUser(const std::string& name) {
    classic::User u;
    u.Username = name;
    u.Email = name + "@example.com";
    u.Password = "password1";
    u.BaseCurrency = "GBP";
    // EXPECT rather than ASSERT, because the function returns a value.
    EXPECT_TRUE(db_->CreateUser(u));
    return u.ID;
  }

  // Many stops share a date; ids run across the dates.
  void seed(classic::Id userID, int count) {
    for (int i = 0; i < count; ++i) {
      classic::FuelStop stop;
      stop.UserID = userID;
      // The pairs of month and day repeat after 84 stops, so i = 0 and i = 84 both fall on 1
      // January. Dates also jump about as IDs grow: i = 2 is 23 November, i = 3 is 6 April.
      stop.Date = common::FromCivil(2024, 1 + (i * 5) % 12, 1 + (i * 11) % 28);
      // The angle brackets, like the ampersands in the location and notes, have to come out
      // escaped alike on both paths.
      stop.StationName = "Shell <" + std::to_string(i) + ">";
      stop.Location = "A & B";
      stop.FuelType = i % 2 ? "Diesel" : "E10";
      stop.Liters = 10 + (i % 40) * 0.75;
      stop.PricePerL = 1.4 + (i % 13) * 0.01;
      stop.TotalPrice = stop.Liters * stop.PricePerL;
      stop.Currency = i % 3 ? "EUR" : "HUF";
      // Every fourth stop has no odometer reading, every sixth no trip length, and only every
      // tenth has notes, so the output covers empty and filled fields.
      stop.Odometer = i % 4 ? 5000 + i : 0;
      stop.TripLength = i % 6 ? 250 + i % 30 : 0;
      stop.Notes = i % 10 ? "" : "note & <b>";
      // A failure here leaves seed only; the test that called it goes on.
      ASSERT_TRUE(db_->CreateFuelStop(stop));
    }
  }

  http::Request request(classic::Id userID, const char* path) {
    http::Request r;
    r.method = "GET";
    r.path = path;
    r.headers.Set("X-User-ID", std::to_string(userID));
    // The name is "ann" for bob's requests too, which is why wholeDashboard also passes "ann"
    // whichever user it renders.
    r.headers.Set("X-Username", "ann");
    return r;
  }

  // The body of a handler's answer; a streamed one is run to its end.
  template <typename H>
  std::string served(H handler, classic::Id userID, const char* path, bool* streamed) {
    http::Request r = request(userID, path);
    http::Response w;
    (handler_.get()->*handler)(w, r);
    EXPECT_EQ(w.status, 200);
    *streamed = static_cast<bool>(w.stream);
    // Without a stream the handler has already put the complete answer in w.body.
    if (!w.stream) return w.body;
    StringSink sink;
    EXPECT_TRUE(w.stream(sink));
    return sink.body;
  }

  // The dashboard with every stop loaded before the template runs.
  std::string wholeDashboard(classic::Id userID) {
    auto stops = db_->GetFuelStops(userID);
    auto stats = db_->GetFuelStopStats(userID);
    auto user = db_->GetUserByID(userID);
    // The relative path finds the copy that SetUp placed in the working directory, the same text
    // the handler is meant to serve.
    auto t = tmpl::ParseFile("templates/index.html", "index.html", classic::DashboardFuncs());
    if (!(stops && stats && user && *user && t)) {
      ADD_FAILURE() << "the stored page could not be read";
      return {};
    }
    std::vector<tmpl::Value> list;
    for (const auto& s : *stops) list.push_back(classic::ToValue(s));
    std::string out;
    // This record has to carry the same values as the handler's page, as the two outputs are
    // compared byte for byte.
    EXPECT_TRUE(t->Execute(out, tmpl::Value::Record("DashboardPageData",
                                                    {{"Stops", tmpl::Value::List(std::move(list))},
                                                     {"Stats", classic::ToValue(*stats)},
                                                     {"Username", tmpl::Value("ann")},
                                                     {"User", classic::ToValue(**user)}})));
    return out;
  }

  std::string wholeList(classic::Id userID) {
    auto stops = db_->GetFuelStops(userID);
    if (!stops) {
      ADD_FAILURE() << stops.error().Message();
      return {};
    }
    common::JsonWriter jw;
    jw.BeginArray();
    for (const auto& s : *stops) WriteJSON(jw, s);
    jw.EndArray();
    auto text = std::move(jw).Finish();
    if (!text) {
      ADD_FAILURE() << text.error().Message();
      return {};
    }
    // The handler's answer ends in a newline, which the JSON writer does not add.
    return *text + "\n";
  }

  database::testing::TempDir dir_;
  fs::path cwd_;
  std::unique_ptr<classic::DB> db_;
  // Declared after db_, which it is built on, so that it is destroyed first.
  std::unique_ptr<classic::Handler> handler_;
};

// Compares both pages with their fully loaded counterparts at sizes around the batch limit. Ann
// has 0 stops, then exactly one batch, then one stop more, then 2 * batch + 77; bob has 3. Up to
// one full batch the answer is sent whole, and from batch + 1 it is streamed.
TEST_F(ClassicStreamTest, DashboardAndStopListAreTheWholeOnes) {
  const classic::Id ann = newUser("ann");
  const classic::Id bob = newUser("bob");
  seed(bob, 3);
  const int batch = static_cast<int>(classic::kStopsPerBatch);
  const struct {
    classic::Id user;
    int more;  // stops added before this round
    bool streamed;
  } rounds[] = {{ann, 0, false},
                {bob, 0, false},
                {ann, batch, false},
                {ann, 1, true},
                {ann, batch + 76, true}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.user);
    // Stops add up over the rounds, but seed counts from 0 each time. The single stop of the
    // fourth round thus repeats the date and name of ann's first, and only its ID tells them
    // apart.
    seed(round.user, round.more);
    bool streamed = false;
    EXPECT_EQ(served(&classic::Handler::HomeHandler, round.user, "/dashboard", &streamed),
              wholeDashboard(round.user));
    // Checked before the next call to served, which overwrites the flag.
    EXPECT_EQ(streamed, round.streamed);
    EXPECT_EQ(
        served(&classic::Handler::APIGetFuelStopsHandler, round.user, "/api/fuel-stops", &streamed),
        wholeList(round.user));
    EXPECT_EQ(streamed, round.streamed);
  }
}

}  // namespace
