// Sessions against password changes and account deletions: no sign-in in
// progress outlives them, and no write of a vanished account stores a row.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// With eight threads on the same account, some sign-ins are still under way at the moment the
// password changes or the account goes.
constexpr int kSignInThreads = 8;
// The races depend on timing, so they are repeated. In the password test round r moves from
// password-r to password-(r+1), so three rounds end at password-3.
constexpr int kRounds = 3;

// Only the name varies, and Rows prints the name, so a rename that got through shows up in its
// text.
Form VehicleForm(const std::string& name) {
  return {{"name", name},   {"make", "Skoda"},       {"model", "Octavia"},
          {"year", "2018"}, {"fuel_type", "Diesel"}, {"license_plate", "R-1"},
          {"notes", ""},    {"is_active", "on"}};
}

// The figures agree with each other: 40 litres at 1.5 make the total of 60. The id may also be the
// placeholder "{v}", which the test fills in later.
Form StopForm(const std::string& vehicleID) {
  return {{"vehicle_id", vehicleID},  {"date", "2024-05-01"},  {"station_name", "Aral"},
          {"location", "Berlin"},     {"fuel_type", "Diesel"}, {"amount", "40"},
          {"price_per_liter", "1.5"}, {"total_cost", "60"},    {"currency", "EUR"},
          {"odometer", "1000"},       {"trip_length", "500"},  {"notes", ""}};
}

// The id goes in without quotes and so becomes a JSON number; with "{v}" the text is valid JSON
// only after the placeholder is filled. Here 30 litres at 1.6 make 48.
std::string StopJSON(const std::string& vehicleID) {
  return R"({"vehicle_id":)" + vehicleID +
         R"(,"date":"2024-05-02","station_name":"Shell","fuel_type":"Diesel","liters":30,)"
         R"("price_per_l":1.6,"total_price":48,"currency":"EUR"})";
}

// Adds up the vehicles and the stops whose user_id matches no user. It counts over the whole
// database, so rows left by an earlier round would show as well.
std::int64_t Orphans(const blackbox::Server& server) {
  auto db = blackbox::OpenDatabase(server);
  return blackbox::QueryInt(db,
                            "SELECT (SELECT count(*) FROM vehicles WHERE user_id NOT IN "
                            "(SELECT id FROM users)) + (SELECT count(*) FROM fuel_stops WHERE "
                            "user_id NOT IN (SELECT id FROM users))");
}

// Every vehicle and stop with the fields the forms change.
std::string Rows(const blackbox::Server& server) {
  // The result is one text to compare before and after a request. Vehicle 3 of user 2 appears in
  // it as "3:2:Car of gone1".
  auto db = blackbox::OpenDatabase(server);
  return blackbox::QueryText(
      db,
      "SELECT coalesce((SELECT group_concat(id || ':' || user_id || ':' || name) FROM vehicles), "
      "'') || '|' || coalesce((SELECT group_concat(id || ':' || user_id || ':' || station_name) "
      "FROM fuel_stops), '') || '|' || (SELECT group_concat(id || ':' || username) FROM users)");
}

// Returns the number as text because forms, paths and JSON bodies all take it that way.
std::string IdOf(const blackbox::Server& server, const std::string& sql, const std::string& arg) {
  auto db = blackbox::OpenDatabase(server);
  return std::to_string(blackbox::QueryInt(db, sql, arg));
}

// GoogleTest builds a new fixture object for each test, so every test gets a server of its own,
// while the accounts opened within one test share it.
class RevocationTest : public ::testing::Test {
 protected:
  blackbox::Server server_ = blackbox::Server::Start();

  // A signed-in user with one vehicle and one stop; the ids as text.
  struct Account {
    blackbox::Client client;
    std::string vehicle;
    std::string stop;
  };
  // The order matters: the vehicle needs the signed-in user and the stop needs the vehicle's id.
  // The ids are read from the database, since the answers checked here are only redirects. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  Account Open(const std::string& name, const std::string& password) {
    Account a{blackbox::Client(server_.Port()), "", ""};
    EXPECT_TRUE(blackbox::RegisterAndSignIn(a.client, name, name + "@example.com", password));
    EXPECT_EQ(a.client.PostForm("/vehicles/add", VehicleForm("Car of " + name)).status, 303);
    a.vehicle = IdOf(server_,
                     "SELECT v.id FROM vehicles v JOIN users u ON u.id = v.user_id "
                     "WHERE u.username = ?",
                     name);
    EXPECT_EQ(a.client.PostForm("/add", StopForm(a.vehicle)).status, 303);
    a.stop = IdOf(server_, "SELECT id FROM fuel_stops WHERE vehicle_id = ?", a.vehicle);
    return a;
  }

  // Sign-ins with `password` from many threads until `done` is set, one
  // round after; `during` runs once the first got in, so that others are
  // amid their hash check. The session cookies of those that got in.
  std::vector<std::string> SignInsUntil(const std::string& name, const std::string& password,
                                        const std::atomic<bool>& done,
                                        const std::function<void()>& during) {
    std::vector<std::string> cookies;
    std::mutex mu;
    std::atomic<int> in{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSignInThreads; ++t) {
      threads.emplace_back([&] {
        bool last = false;
        while (!last) {
          // The flag is read before the sign-in, not after it. A thread that reads false signs in,
          // loops, and once it reads true signs in one last time, so each thread also makes one
          // attempt that begins after the change is complete.
          last = done.load();
          blackbox::Client c(server_.Port());
          const auto res = blackbox::SignIn(c, name, password);
          // The target is checked along with the status, so a redirect to some other page does not
          // count as a sign-in.
          if (res.status == 303 && res.Header("Location") == "/dashboard") {
            std::lock_guard lock(mu);
            cookies.push_back(c.Cookie("session_id"));
            ++in;
          }
        }
      });
    }
    // Waits at most 2000 times 10 ms, about 20 seconds. If nobody gets in, `during` still runs and
    // the caller sees an empty list of cookies.
    for (int i = 0; i < 2000 && in == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Runs on the calling thread and has to set `done`; otherwise the threads keep signing in and
    // the joins below never return.
    during();
    for (auto& t : threads) t.join();
    return cookies;
  }

  // Uses a new client that sends just this cookie, so the answer depends on that session alone. A
  // session that has ended gets a redirect instead of 200.
  bool Live(const std::string& cookie) {
    blackbox::Client c(server_.Port());
    return c.Get("/dashboard", {{"Cookie", "session_id=" + cookie}}).status == 200;
  }
};

TEST_F(RevocationTest, EveryWriteOfAVanishedAccountEndsTheSessionAndStoresNothing) {
  struct Case {
    std::string path;  // "{v}": the vehicle's id, "{s}": the stop's
    Form form;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"/add", StopForm("{v}"), ""},
      {"/edit/{s}", StopForm("{v}"), ""},
      {"/delete/{s}", {}, ""},
      {"/vehicles/add", VehicleForm("Another car"), ""},
      {"/vehicles/edit/{v}", VehicleForm("Renamed car"), ""},
      {"/vehicles/delete/{v}", {}, ""},
      {"/settings/profile",
       {{"username", "newname"}, {"email", "new@example.com"}, {"base_currency", "EUR"}},
       ""},
      {"/settings/password",
       {{"current_password", "password123"},
        {"new_password", "password456"},
        {"confirm_password", "password456"}},
       ""},
      {"/api/fuel-stops", {}, StopJSON("{v}")},
  };
  // Gives every case a fresh account, gone0 to gone8, because each case deletes its user.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string name = "gone" + std::to_string(n++);
    Account a = Open(name, "password123");
    auto fill = [&](std::string text) {
      for (auto [key, value] : {std::pair{"{v}", a.vehicle}, std::pair{"{s}", a.stop}}) {
        // Searches from the start after each replacement. This ends because the ids are plain
        // numbers and never bring back a placeholder; 3 is the length of "{v}" and "{s}".
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
          text.replace(at, 3, value);
        }
      }
      return text;
    };
    {
      // The row goes while the session lives; its vehicle and stop stay behind.
      auto db = blackbox::OpenDatabase(server_);
      db.exec("DELETE FROM users WHERE username = '" + name + "'");
    }
    // Taken after the user row is deleted, so any difference found later comes from the request
    // itself.
    const std::string before = Rows(server_);
    Form form = c.form;
    for (auto& [key, value] : form) value = fill(value);
    // A case with a JSON body goes out as JSON, the others as forms. The placeholders are filled
    // in the path and in whichever body is used.
    const auto res = c.json.empty()
                         ? a.client.PostForm(fill(c.path), form)
                         : a.client.Send("POST", fill(c.path),
                                         {{"Content-Type", "application/json"}}, fill(c.json));
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.Header("Location"), "/login");
    EXPECT_EQ(a.client.Get("/").Header("Location"), "/login") << "the session is over";
    EXPECT_EQ(Rows(server_), before) << "nothing stored, changed or deleted";
  }
}

TEST_F(RevocationTest, NoSignInInProgressOutlivesAPasswordChange) {
  Account owner = Open("changer", "password-0");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string old = "password-" + std::to_string(round);
    const std::string next = "password-" + std::to_string(round + 1);
    std::atomic<bool> done{false};
    const auto cookies = SignInsUntil("changer", old, done, [&] {
      const auto res = owner.client.PostForm(
          "/settings/password",
          {{"current_password", old}, {"new_password", next}, {"confirm_password", next}});
      EXPECT_EQ(res.Header("Location"), "/settings?success=Password+changed+successfully");
      // Set only once the answer has arrived, so a thread that sees it starts its last attempt
      // when the new password is already in force.
      done = true;
    });
    EXPECT_FALSE(cookies.empty()) << "some sign-ins ran before the change";
    // Covers the sessions opened well before the change as well as those that finished during it:
    // none may still open the dashboard.
    for (const auto& cookie : cookies) EXPECT_FALSE(Live(cookie)) << cookie;
    EXPECT_EQ(owner.client.Get("/dashboard").status, 200) << "the changer stays signed in";
  }
}

TEST_F(RevocationTest, NoSignInOrWriteInProgressOutlivesADeletion) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string name = "leaver" + std::to_string(round);
    Account owner = Open(name, "password123");
    std::atomic<bool> done{false};
    // Writers with sessions of their own add rows while the account goes.
    std::vector<std::thread> writers;
    // Each writer takes a different way in: 0 adds vehicles by form, 1 adds stops by form, 2 adds
    // stops through the JSON interface. As in SignInsUntil, each makes one more write after `done`
    // is seen.
    for (int t = 0; t < 3; ++t) {
      writers.emplace_back([&, t] {
        blackbox::Client c(server_.Port());
        blackbox::SignIn(c, name, "password123");
        for (bool last = false; !last;) {
          last = done.load();
          if (t == 0) c.PostForm("/vehicles/add", VehicleForm("Racing car"));
          if (t == 1) c.PostForm("/add", StopForm(owner.vehicle));
          if (t == 2) {
            c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}},
                   StopJSON(owner.vehicle));
          }
        }
      });
    }
    const auto cookies = SignInsUntil(name, "password123", done, [&] {
      const auto res = owner.client.PostForm("/settings/delete-account", {});
      EXPECT_EQ(res.Header("Location"), "/login?success=Account+deleted+successfully");
      done = true;
    });
    // The writers must be finished before the orphans are counted, or a write still running could
    // land after the count. They also use `owner` by reference, so it has to outlive them.
    for (auto& w : writers) w.join();
    EXPECT_FALSE(cookies.empty()) << "some sign-ins ran before the deletion";
    for (const auto& cookie : cookies) {
      EXPECT_FALSE(Live(cookie)) << cookie;
      // Tries a write with the dead session too; if it were accepted, the vehicle would be counted
      // by Orphans below.
      blackbox::Client c(server_.Port());
      c.Send("POST", "/vehicles/add",
             {{"Cookie", "session_id=" + cookie},
              {"Content-Type", "application/x-www-form-urlencoded"}},
             blackbox::FormEncode(VehicleForm("Late car")));
    }
    EXPECT_EQ(Orphans(server_), 0) << "rows whose user is gone";
  }
}

}  // namespace
