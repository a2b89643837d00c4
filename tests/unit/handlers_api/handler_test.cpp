// The API handlers called directly: without a current user every one answers
// 401, which the session check never lets happen over HTTP.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "internal/database/database.h"
#include "internal/handlers/handler.h"

namespace {

// Each test gets its own database and a handler whose methods are called without a router, so
// nothing has checked a session or set a user beforehand.
class APIHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pumpwise-api-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    database::Config config = database::DefaultConfig();
    config.DatabasePath = dir_ + "/test.db";
    config.AutoMigrate = true;
    auto db = database::NewDB(config);
    ASSERT_TRUE(db) << db.error().Message();
    db_ = std::move(*db);
    handler_ = std::make_unique<handlers::Handler>(*db_);
  }
  void TearDown() override {
    // The handler is released before the database it was built on, and the files are removed last.
    handler_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  std::unique_ptr<database::DB> db_;
  std::unique_ptr<handlers::Handler> handler_;
};

TEST_F(APIHandlerTest, NoCurrentUserIsUnauthorized) {
  using Method = void (handlers::Handler::*)(handlers::Response&, handlers::Request&);
  // Member pointers let one loop put the same request to all four handlers.
  const Method methods[] = {
      &handlers::Handler::APIGetFuelStopsHandler, &handlers::Handler::APICreateFuelStopHandler,
      &handlers::Handler::APIGetFuelStopStatsHandler, &handlers::Handler::APIGetVehicleHandler};
  // The empty string leaves the header out. A zero and a text that is not a number must count as
  // no user too.
  for (const std::string userHeader : {"", "0", "abc"}) {
    for (Method method : methods) {
      handlers::Request r;
      r.method = "GET";
      // This body has no date, so a handler that checked it before the user would complain about
      // that instead of answering 401.
      r.body = R"({"vehicle_id":1})";
      r.vars["id"] = "1";
      if (!userHeader.empty()) r.headers.Set("X-User-ID", userHeader);
      handlers::Response w;
      (handler_.get()->*method)(w, r);
      EXPECT_EQ(w.status, 401) << userHeader;
      EXPECT_EQ(w.Header("Content-Type"), "application/json");
      EXPECT_EQ(w.body, "{\"error\":\"Unauthorized\",\"message\":\"Unauthorized\",\"code\":401}\n");
    }
  }
}

}  // namespace
