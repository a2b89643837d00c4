// Faults from outside against pumpwise-classic: invalid UTF-8 in every text
// field it takes, a form body over the limit, and its database turning
// read-only while it serves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

namespace fs = std::filesystem;
using blackbox::Client;
using testing::HasSubstr;
using testing::Not;

// Invalid in several ways: ff and fe never occur in UTF-8, c3 is followed by 28 instead of a
// continuation byte, and e2 82 is a three-byte sequence cut short. The ASCII <b>& in the middle
// shows whether a page escapes markup even between broken bytes.
const std::string kBad = "\xff\xfe<b>&\xc3\x28\xe2\x82";

class ClassicFaults : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PUMPWISE_SOURCE_DIR", PUMPWISE_TEST_SOURCE_DIR, 0);
    ::setenv("PUMPWISE_BUILD_DIR", PUMPWISE_TEST_BUILD_DIR, 0);
    // Waits at most 30 seconds (300 pauses of 100 ms) for an earlier server to give up the port.
    for (int i = 0; i < 300 && blackbox::PortOpen(8081); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    blackbox::ServerOptions o;
    o.binary = "pumpwise-classic";
    o.write_config = false;
    server_.emplace(blackbox::Server::Start(o));
    // The directory is known only once the server has started. Copying the templates this late
    // works because pages read them at each request.
    fs::copy(std::string(PUMPWISE_TEST_SOURCE_DIR) + "/templates", server_->Dir() + "/templates",
             fs::copy_options::recursive);
  }
  void TearDown() override {
    // Checked before the reset, so a crash that a test's own expectations missed still fails it,
    // with the server's log as the message.
    EXPECT_TRUE(server_->Running()) << server_->Log();
    server_.reset();
  }

  // Registration signs the user in, so the returned client can use the protected pages at once. A
  // failed registration is recorded, but the client is returned all the same.
  Client SignedUp(const std::string& name) {
    Client c(8081);
    EXPECT_EQ(blackbox::Register(c, name, name + "@example.com", "secret1").status, 303);
    return c;
  }
  // Counts the rows of all users straight from the database file, so a wrong answer over HTTP
  // cannot hide what was stored.
  std::int64_t Stops() {
    auto db = blackbox::OpenDatabase(*server_);
    return blackbox::QueryInt(db, "SELECT COUNT(*) FROM fuel_stops");
  }
  // Puts the text under test into three fields at once. The S and L prefixes keep station and
  // location distinct from the notes.
  static blackbox::Response AddStop(Client& c, const std::string& text) {
    return c.PostForm("/add", {{"date", "2024-03-01"},
                               {"station_name", "S" + text},
                               {"location", "L" + text},
                               {"fuel_type", "Diesel"},
                               {"liters", "40"},
                               {"price_per_l", "1.5"},
                               {"total_price", "60"},
                               {"currency", "EUR"},
                               {"odometer", "1000"},
                               {"trip_length", "500"},
                               {"notes", text}});
  }

  std::optional<blackbox::Server> server_;
};

TEST_F(ClassicFaults, InvalidUtf8IsStoredAndShownEscaped) {
  Client c = SignedUp("utfuser");
  EXPECT_EQ(AddStop(c, kBad).status, 303);
  // Raw invalid bytes in a JSON string are a decoding error, escapes are not.
  const auto raw = c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}},
                          "{\"date\":\"2024-03-02\",\"notes\":\"\xff<i>\"}");
  EXPECT_EQ(raw.status, 400);
  const auto escaped = c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}},
                              R"({"date":"2024-03-02","station_name":"\u00e9<i>"})");
  EXPECT_EQ(escaped.status, 201) << escaped.body;

  const auto page = c.Get("/dashboard");
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, Not(HasSubstr("<b>&")));
  EXPECT_THAT(page.body, Not(HasSubstr("<i>")));
  EXPECT_THAT(page.body, HasSubstr("&lt;b&gt;&amp;"));
  const auto list = c.Get("/api/fuel-stops");
  EXPECT_EQ(list.status, 200);
  // With exceptions off, parse() returns a discarded value on bad input. It also rejects invalid
  // UTF-8, so the bytes stored from kBad must leave the server as valid text.
  EXPECT_FALSE(nlohmann::json::parse(list.body, nullptr, false).is_discarded()) << list.body;

  Client other(8081);
  const auto reg = blackbox::Register(other, "u" + kBad, "e" + kBad + "@example.com", "secret1");
  // Refusing the name with the form page (200) and accepting it (303) are both fine. What matters
  // is that the markup is never echoed raw.
  EXPECT_TRUE(reg.status == 200 || reg.status == 303) << reg.status;
  EXPECT_THAT(reg.body, Not(HasSubstr("<b>&")));
  if (reg.status == 303) {
    EXPECT_THAT(other.Get("/dashboard").body, Not(HasSubstr("<b>&")));
  }
}

TEST_F(ClassicFaults, BodiesOverTheLimitAreTooLarge) {
  Client c = SignedUp("bigbody");
  const auto res =
      c.PostForm("/add", {{"date", "2024-03-01"}, {"notes", std::string(11 << 20, 'x')}});
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body, "413 Request Entity Too Large\n");
  // 3 MiB is already too much for the JSON route, while the form above is tried with 11 MiB.
  const auto api = c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}},
                          "{\"notes\": \"" + std::string(3u << 20, 'y') + "\"}");
  EXPECT_EQ(api.status, 413);
  EXPECT_EQ(Stops(), 0);
  // The sign-in form is refused from its announced length alone.
  const std::string raw = c.SendRaw(
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 31457280\r\n\r\n");
  EXPECT_EQ(blackbox::ParseResponse(raw).status, 413);
}

TEST_F(ClassicFaults, ReadOnlyDatabaseFailsWritesWithoutACrash) {
  Client c = SignedUp("readonly");
  ASSERT_EQ(AddStop(c, "before").status, 303);
  const std::string dir = server_->Dir();
  const std::string file = dir + "/fuel_stops.db";
  // Root ignores permission bits but not the immutable attribute.
  const bool root = ::geteuid() == 0;
  // Locks or unlocks both the file and its directory, since SQLite creates its journal beside the
  // database. For root it returns false as soon as chattr fails, for instance on a file system
  // without that attribute.
  auto lock = [&](bool on) {
    if (root) {
      for (const auto& p : {file, dir}) {
        const std::string cmd = std::string("chattr ") + (on ? "+i '" : "-i '") + p + "'";
        if (std::system(cmd.c_str()) != 0) return false;
      }
      return true;
    }
    for (const auto& p : {file, dir}) {
      fs::permissions(p, fs::perms::owner_write,
                      on ? fs::perm_options::remove : fs::perm_options::add);
    }
    return true;
  };
  ASSERT_TRUE(lock(true));
  const auto form = AddStop(c, "while read-only");
  const auto api = c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}},
                          R"({"date":"2024-03-02"})");
  // Reading must go on while writes fail. The three answers are collected first and judged after
  // the unlocking.
  const int page = c.Get("/dashboard").status;
  lock(false);
  EXPECT_EQ(form.status, 500);
  EXPECT_EQ(form.body, "Internal server error\n");
  EXPECT_GE(api.status, 500);
  EXPECT_EQ(page, 200);
  // Only "before" is there, so neither refused write left a row.
  EXPECT_EQ(Stops(), 1);
  // The same process must write again once the file allows it, without a restart.
  EXPECT_EQ(AddStop(c, "after").status, 303);
  EXPECT_EQ(Stops(), 2);
}

TEST_F(ClassicFaults, NumbersPastTheirBoundsAreRefusedByName) {
  Client c = SignedUp("bounds");
  // Sends the date and one number only, so a refusal can come from no other field.
  auto form = [&](const std::string& key, const std::string& value) {
    return c.PostForm("/add", {{"date", "2024-03-01"}, {key, value}});
  };
  // The bounds are inclusive: 10000 litres are stored. Fractions count as well, so -10000.5 and
  // 100000.5 are refused.
  const struct {
    std::string key, value, refusal;  // refusal "" means stored
  } cases[] = {
      {"liters", "10000", ""},
      {"liters", "1e308", "liters cannot exceed 10000"},
      {"liters", "-10000.5", "liters cannot be below -10000"},
      {"price_per_l", "10001", "price_per_l cannot exceed 10000"},
      {"total_price", "9000000000000000000", "total_price cannot exceed 10000000"},
      {"odometer", "-9000000000000000000", "odometer cannot be below -100000000"},
      {"trip_length", "100000.5", "trip_length cannot exceed 100000"},
  };
  std::int64_t stored = 0;
  for (const auto& tc : cases) {
    const auto res = form(tc.key, tc.value);
    if (tc.refusal.empty()) {
      EXPECT_EQ(res.status, 303) << tc.key;
      ++stored;
    } else {
      EXPECT_EQ(res.status, 400) << tc.key;
      EXPECT_EQ(res.body, tc.refusal + "\n");
    }
  }
  const auto api = c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}},
                          R"({"date":"2024-03-02","total_price":9e18})");
  EXPECT_EQ(api.status, 400);
  EXPECT_EQ(api.body, "total_price cannot exceed 10000000\n");
  EXPECT_EQ(Stops(), stored);
  EXPECT_THAT(server_->Log(), HasSubstr("Validation error: liters cannot exceed 10000"));
}

// Rows stored before the bounds: sums that overflowed SUM(), odometer
// readings whose span overflows 64 bits, litres whose sum is past the
// largest double. Every page and answer still works and shows no inf or nan.
TEST_F(ClassicFaults, StoredExtremesLeaveThePagesWorking) {
  Client c = SignedUp("extremes");
  ASSERT_EQ(AddStop(c, "plain").status, 303);
  {
    // The block closes this connection before the server is asked for its pages.
    auto db = blackbox::OpenDatabase(*server_);
    // Joins the one plain stop with two odometer values, which adds two rows for the same user and
    // makes three. Litres of 1.7e308 over a trip of 1e-307 also push a single stop's consumption
    // past the largest double.
    db.exec(
        "INSERT INTO fuel_stops (user_id, date, station_name, location, fuel_type, liters, "
        "price_per_l, total_price, currency, odometer, trip_length, notes) SELECT user_id, date, "
        "station_name, location, fuel_type, 1.7e308, 1.5, 9000000000000000000, currency, v.o, "
        "1e-307, notes FROM fuel_stops, (SELECT -9223372036854775808 AS o UNION ALL SELECT "
        "9223372036854775807) AS v");
  }
  ASSERT_EQ(Stops(), 3);
  // The word boundaries keep words such as "info" from matching.
  const std::regex nonFinite(R"(\b(inf|nan)\b)", std::regex::icase);
  for (const char* target : {"/dashboard", "/api/stats", "/api/fuel-stops"}) {
    const auto res = c.Get(target);
    EXPECT_EQ(res.status, 200) << target << ": " << res.body;
    EXPECT_FALSE(std::regex_search(res.body, nonFinite)) << target;
  }
  auto stats = nlohmann::json::parse(c.Get("/api/stats").body);
  EXPECT_EQ(stats["total_stops"], 3);
  // The prices add up to 60 + 2 * 9e18, past the 64-bit integer range. As a double the 60 is lost,
  // because neighbouring values there are 2048 apart.
  EXPECT_EQ(stats["total_spent"], 60 + 1.8e19);
  EXPECT_EQ(stats["total_liters"], 0);  // past the largest double: not recorded
}

TEST_F(ClassicFaults, JsonBodiesWithAByteOrderMarkOrDeepNestingAreBadRequests) {
  Client c = SignedUp("jsonbodies");
  // The brackets are closed again below, so that body is well-formed JSON and is refused for its
  // depth alone. A parser that ran out of stack would show up in TearDown.
  const std::string deep(200000, '[');
  for (const std::string& body :
       {std::string("\xEF\xBB\xBF{\"date\":\"2024-03-01\"}"),
        R"({"date":"2024-03-01","skipped":)" + deep + std::string(200000, ']') + "}"}) {
    const auto res =
        c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}}, body);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "Bad request\n");
  }
  EXPECT_EQ(Stops(), 0);
}

}  // namespace
