// Sixteen clients add 200 stops each at the same time, every other one
// through the form and the rest through the JSON API. Nothing may be lost:
// every answered add is a row, readable through the API, also when the
// server is killed with SIGKILL in the middle and started again.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

constexpr int kClients = 16;
constexpr int kStopsEach = 200;

std::string Marker(int client, int n) {
  return "load-c" + std::to_string(client) + "-n" + std::to_string(n);
}

struct Driver {
  std::unique_ptr<blackbox::Client> client;
  std::string vehicle;
  std::vector<int> added;            // stop numbers whose add was answered with success
  std::vector<std::string> refused;  // what the other answers said
};

// Registers a user with one vehicle for each client, one after the other.
std::vector<Driver> SignInDrivers(const blackbox::Server& server) {
  std::vector<Driver> drivers(kClients);
  for (int c = 0; c < kClients; ++c) {
    auto& d = drivers[c];
    d.client = std::make_unique<blackbox::Client>(server.Port());
    const std::string name = "driver" + std::to_string(c);
    EXPECT_TRUE(blackbox::RegisterAndSignIn(*d.client, name, name + "@example.com", "password1"));
    EXPECT_EQ(d.client
                  ->PostForm("/vehicles/add", {{"name", "Car" + std::to_string(c)},
                                               {"make", "Volkswagen"},
                                               {"model", "Golf"},
                                               {"year", "2020"},
                                               {"fuel_type", "Diesel"},
                                               {"is_active", "on"}})
                  .status,
              303);
    // A user's first vehicle is the only one with this name: find it in the add page.
    const std::string page = d.client->Get("/add").body;
    const std::string option = ">Car" + std::to_string(c) + "</option>";
    const auto at = page.find(option);
    if (at == std::string::npos) continue;
    const auto start = page.rfind("<option value=\"", at) + 15;
    d.vehicle = page.substr(start, page.find('"', start) - start);
  }
  return drivers;
}

// One add; true when the server answered that it stored the stop. A request
// that cannot be sent (the server is gone) throws.
bool AddStop(Driver& d, int client, int n) {
  const std::string notes = Marker(client, n);
  const std::string date =
      "2024-01-" + std::string(n % 28 < 9 ? "0" : "") + std::to_string(n % 28 + 1);
  if (n % 2 == 0) {
    const auto res = d.client->PostForm("/add", {{"date", date},
                                                 {"vehicle_id", d.vehicle},
                                                 {"station_name", "Aral"},
                                                 {"location", "Main St"},
                                                 {"fuel_type", "Diesel"},
                                                 {"amount", "40"},
                                                 {"price_per_liter", "1.5"},
                                                 {"total_cost", "60"},
                                                 {"currency", "EUR"},
                                                 {"odometer", std::to_string(1000 + n)},
                                                 {"trip_length", "500"},
                                                 {"notes", notes}});
    if (res.status == 303 && res.Header("Location").rfind("/dashboard?success=", 0) == 0)
      return true;
    d.refused.push_back(notes + ": " + std::to_string(res.status) + " " + res.Header("Location"));
    return false;
  }
  const std::string body = R"({"vehicle_id":)" + d.vehicle + R"(,"date":")" + date +
                           R"(","station_name":"Shell","location":"A","fuel_type":"Diesel",)"
                           R"("liters":30,"price_per_l":1.6,"total_price":48,"currency":"EUR",)"
                           R"("odometer":)" +
                           std::to_string(1000 + n) + R"(,"trip_length":500,"notes":")" + notes +
                           R"("})";
  const auto res =
      d.client->Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}}, body);
  if (res.status == 201) return true;
  d.refused.push_back(notes + ": " + std::to_string(res.status) + " " + res.body);
  return false;
}

// Runs every client's adds at once until each is done, `stop` is set, or its
// server goes away.
void RunLoad(std::vector<Driver>& drivers, std::atomic<int>& answered,
             const std::atomic<bool>& stop) {
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      auto& d = drivers[c];
      for (int n = 0; n < kStopsEach && !stop; ++n) {
        try {
          if (AddStop(d, c, n)) {
            d.added.push_back(n);
            ++answered;
          }
        } catch (const std::exception& e) {
          d.refused.push_back(Marker(c, n) + ": " + e.what());
          return;  // the server is gone
        }
      }
    });
  }
  for (auto& t : threads) t.join();
}

// The markers of every stop the API lists for this client's user.
std::multiset<std::string> ListedMarkers(Driver& d, int client) {
  const auto res = d.client->Get("/api/fuel-stops?limit=1000");
  EXPECT_EQ(res.status, 200);
  std::multiset<std::string> found;
  for (int n = 0; n < kStopsEach; ++n) {
    const std::string quoted = "\"" + Marker(client, n) + "\"";
    for (auto at = res.body.find(quoted); at != std::string::npos;
         at = res.body.find(quoted, at + 1)) {
      found.insert(Marker(client, n));
    }
  }
  return found;
}

TEST(Load, SixteenClientsAddEveryStopAndNoneIsLost) {
  auto server = blackbox::Server::Start();
  auto drivers = SignInDrivers(server);
  for (const auto& d : drivers) ASSERT_FALSE(d.vehicle.empty());

  std::atomic<int> answered{0};
  std::atomic<bool> stop{false};
  RunLoad(drivers, answered, stop);
  EXPECT_EQ(answered.load(), kClients * kStopsEach);
  for (const auto& d : drivers) {
    for (const auto& r : d.refused) ADD_FAILURE() << r << "\n" << server.Log();
  }
  ASSERT_TRUE(server.Running()) << server.Log();

  auto db = blackbox::OpenDatabase(server);
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM fuel_stops"), kClients * kStopsEach);
  for (int c = 0; c < kClients; ++c) {
    const auto found = ListedMarkers(drivers[c], c);
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kStopsEach)) << "client " << c;
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size());
  }
}

TEST(Load, KilledMidRunKeepsEveryAnsweredStop) {
  auto first = blackbox::Server::Start();
  auto drivers = SignInDrivers(first);
  for (const auto& d : drivers) ASSERT_FALSE(d.vehicle.empty());

  std::atomic<int> answered{0};
  std::atomic<bool> stop{false};
  std::thread killer([&] {
    // Kill once a good share is in, or after a while at the latest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered < kClients * kStopsEach / 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(first.Pid(), SIGKILL);
  });
  RunLoad(drivers, answered, stop);
  killer.join();
  ASSERT_TRUE(first.WaitExit().has_value());
  ASSERT_GT(answered.load(), 0);
  ASSERT_LT(answered.load(), kClients * kStopsEach) << "the kill came after the last add";

  blackbox::ServerOptions again;
  again.work_dir = first.Dir();
  auto second = blackbox::Server::Start(again);
  {
    auto db = blackbox::OpenDatabase(second);
    EXPECT_EQ(blackbox::QueryText(db, "PRAGMA integrity_check"), "ok");
    const auto rows = blackbox::QueryInt(db, "SELECT COUNT(*) FROM fuel_stops");
    EXPECT_GE(rows, answered.load());
    EXPECT_LE(rows, kClients * kStopsEach);
  }
  // Sessions live in memory: sign in again, then every answered add is listed once.
  for (int c = 0; c < kClients; ++c) {
    auto& d = drivers[c];
    d.client = std::make_unique<blackbox::Client>(second.Port());
    const std::string name = "driver" + std::to_string(c);
    ASSERT_EQ(blackbox::SignIn(*d.client, name, "password1").status, 303);
    const auto found = ListedMarkers(d, c);
    for (int n : d.added) EXPECT_EQ(found.count(Marker(c, n)), 1u) << Marker(c, n);
  }
  EXPECT_TRUE(second.Running());
}

}  // namespace
