// Another user's reads and writes while a large CSV import runs, against a
// real server: starts $PUMPWISE_BUILD_DIR/pumpwise on 127.0.0.1 (a free
// port, a temporary directory), imports ROWS generated rows as one user,
// and meanwhile a second user lists a page of stops and adds stops in a
// loop, and a reader of the file itself (no busy wait) polls it every
// millisecond. Prints the import's time, the other user's worst and median
// latencies and the polls that found the file locked. Bounded: one import,
// then it stops the server.
//   PUMPWISE_BUILD_DIR=build-bench build-bench/bench/bench_import 100000
//   PUMPWISE_BUILD_DIR=build-bench build-bench/bench/bench_import 250000 shortest
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "tests/blackbox/blackbox.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "bench-password-1";

[[noreturn]] void Die(const std::string& what, const blackbox::Response& res) {
  std::fprintf(stderr, "bench_import: %s: status %d %s\n", what.c_str(), res.status,
               res.Header("Location").c_str());
  std::exit(1);
}

void SignUp(blackbox::Client& c, const std::string& name) {
  if (!blackbox::RegisterAndSignIn(c, name, name + "@example.com", kPassword)) {
    Die("sign up " + name, {});
  }
}

// Rows with every column filled, or (`shortest`) the fewest bytes a row
// that passes can have, for the most rows a file of the size limit holds.
std::string Csv(int rows, bool shortest) {
  std::string out =
      "date,vehicle,station_name,location,fuel_type,liters,price_per_liter,total_price,"
      "currency,odometer,trip_length,notes\r\n";
  for (int i = 0; i < rows; ++i) {
    if (shortest) {
      out += "2024-01-01,C,S,,Diesel,1,1,1,EUR,0,0,\r\n";
      continue;
    }
    out += fmt::format(
        "2024-{:02}-{:02},Car {},Station {},Town {},Diesel,40.5,1.659,67.19,EUR,{},"
        "612.5,imported row {}\r\n",
        1 + i % 12, 1 + i % 28, i % 3, i % 97, i % 31, 1000 + i * 600, i);
  }
  return out;
}

// The server's peak resident memory in MiB, from /proc.
double PeakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

struct Latencies {
  std::vector<double> ms;
  double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  double Median() {
    if (ms.empty()) return 0;
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
  }
};

// Runs `request` in a loop until `stop`, timing each.
std::thread Loop(std::atomic<bool>& stop, Latencies& out, std::function<void()> request) {
  return std::thread([&stop, &out, request = std::move(request)] {
    while (!stop) {
      const auto start = Clock::now();
      request();
      out.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const bool shortest = argc > 2 && std::string(argv[2]) == "shortest";
  blackbox::Server server = blackbox::Server::Start();
  blackbox::Client importer(server.Port()), other(server.Port());
  SignUp(importer, "importer");
  SignUp(other, "other");
  auto made = other.PostForm("/vehicles/add",
                             {{"name", "Van"}, {"fuel_type", "Diesel"}, {"is_active", "on"}});
  if (made.status != 303) Die("add vehicle", made);
  const std::string file = Csv(rows, shortest);
  const std::string body =
      "--b0undary\r\nContent-Disposition: form-data; name=\"csv_file\"; "
      "filename=\"pumpwise.csv\"\r\nContent-Type: text/csv\r\n\r\n" +
      file + "\r\n--b0undary--\r\n";

  std::atomic<bool> stop{false};
  Latencies reads, writes;
  blackbox::Client lister = other, adder = other;
  std::thread reader = Loop(stop, reads, [&] { lister.Get("/api/fuel-stops?limit=10"); });
  std::thread writer = Loop(stop, writes, [&] {
    adder.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}},
               R"({"vehicle_id":1,"date":"2024-02-06","station_name":"S","fuel_type":"Diesel",)"
               R"("liters":30,"price_per_l":1.6,"total_price":48,"currency":"EUR"})");
  });
  int polls = 0, locked = 0;
  std::thread poller([&] {
    SQLite::Database db(server.Dir() + "/fuel_stops.db", SQLite::OPEN_READONLY);
    for (; !stop; ++polls) {
      try {
        db.execAndGet("SELECT count(*) FROM users");
      } catch (const SQLite::Exception&) {
        ++locked;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a baseline first
  const auto start = Clock::now();
  const auto res = importer.Send(
      "POST", "/import/csv", {{"Content-Type", "multipart/form-data; boundary=b0undary"}}, body);
  const double importMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  reader.join();
  writer.join();
  poller.join();
  if (res.Header("Location").find("success") == std::string::npos) Die("import", res);
  std::printf(
      "rows %d (%.1f MiB): import %.0f ms; other user's list: worst %.0f ms, median %.1f "
      "ms (%zu); add: worst %.0f ms, median %.1f ms (%zu); file locked in %d of %d polls; server "
      "peak %.0f MiB\n",
      rows, file.size() / 1048576.0, importMs, reads.Worst(), reads.Median(), reads.ms.size(),
      writes.Worst(), writes.Median(), writes.ms.size(), locked, polls, PeakMiB(server.Pid()));
  return 0;
}
