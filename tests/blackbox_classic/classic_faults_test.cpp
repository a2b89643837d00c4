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
#include <string>
#include <thread>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

namespace fs = std::filesystem;
using blackbox::Client;
using testing::HasSubstr;
using testing::Not;

const std::string kBad = "\xff\xfe<b>&\xc3\x28\xe2\x82";

class ClassicFaults : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PUMPWISE_SOURCE_DIR", PUMPWISE_TEST_SOURCE_DIR, 0);
    ::setenv("PUMPWISE_BUILD_DIR", PUMPWISE_TEST_BUILD_DIR, 0);
    for (int i = 0; i < 300 && blackbox::PortOpen(8081); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    blackbox::ServerOptions o;
    o.binary = "pumpwise-classic";
    o.write_config = false;
    server_.emplace(blackbox::Server::Start(o));
    fs::copy(std::string(PUMPWISE_TEST_SOURCE_DIR) + "/templates", server_->Dir() + "/templates",
             fs::copy_options::recursive);
  }
  void TearDown() override {
    EXPECT_TRUE(server_->Running()) << server_->Log();
    server_.reset();
  }

  Client SignedUp(const std::string& name) {
    Client c(8081);
    EXPECT_EQ(blackbox::Register(c, name, name + "@example.com", "secret1").status, 303);
    return c;
  }
  std::int64_t Stops() {
    auto db = blackbox::OpenDatabase(*server_);
    return blackbox::QueryInt(db, "SELECT COUNT(*) FROM fuel_stops");
  }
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
  EXPECT_FALSE(nlohmann::json::parse(list.body, nullptr, false).is_discarded()) << list.body;

  Client other(8081);
  const auto reg = blackbox::Register(other, "u" + kBad, "e" + kBad + "@example.com", "secret1");
  EXPECT_TRUE(reg.status == 200 || reg.status == 303) << reg.status;
  EXPECT_THAT(reg.body, Not(HasSubstr("<b>&")));
  if (reg.status == 303) {
    EXPECT_THAT(other.Get("/dashboard").body, Not(HasSubstr("<b>&")));
  }
}

TEST_F(ClassicFaults, FormBodyOverTheLimitIsABadRequest) {
  Client c = SignedUp("bigbody");
  const auto res =
      c.PostForm("/add", {{"date", "2024-03-01"}, {"notes", std::string(11 << 20, 'x')}});
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(Stops(), 0);
}

TEST_F(ClassicFaults, ReadOnlyDatabaseFailsWritesWithoutACrash) {
  Client c = SignedUp("readonly");
  ASSERT_EQ(AddStop(c, "before").status, 303);
  const std::string dir = server_->Dir();
  const std::string file = dir + "/fuel_stops.db";
  // Root ignores permission bits but not the immutable attribute.
  const bool root = ::geteuid() == 0;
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
  const int page = c.Get("/dashboard").status;
  lock(false);
  EXPECT_EQ(form.status, 500);
  EXPECT_EQ(form.body, "Internal server error\n");
  EXPECT_GE(api.status, 500);
  EXPECT_EQ(page, 200);
  EXPECT_EQ(Stops(), 1);
  EXPECT_EQ(AddStop(c, "after").status, 303);
  EXPECT_EQ(Stops(), 2);
}

}  // namespace
