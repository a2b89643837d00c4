// Time of the dashboard's queries on a seeded database, in process, one core:
//   bench_queries DATABASE USER_ID...
// Prints the median and best of 200 runs of each query per user.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "internal/database/config.h"
#include "internal/database/database.h"

namespace {

// Samples taken per query and user. After sorting, index 200 / 2 = 100 is reported as the median,
// the upper of the two middle samples, and index 0 as the best.
constexpr int kRuns = 200;

// Calls the query back to back on the calling thread. Each sample also includes freeing the
// query's result, because the callable reduces it to a bool before it returns. A false ends the
// whole program with code 2, so a failed run never enters the figures.
void Measure(const char* name, models::Id user, const std::function<bool()>& query) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (!query()) {
      std::fprintf(stderr, "bench_queries: %s failed\n", name);
      std::exit(2);
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  std::printf("user %llu, %s: median %.3f ms, best %.3f ms\n",
              static_cast<unsigned long long>(user), name, times[times.size() / 2],
              times.front());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_queries DATABASE USER_ID...\n");
    return 2;
  }
  database::Config config = database::DefaultConfig();
  config.DatabasePath = argv[1];
  // With AutoMigrate off, the benchmark relies on the schema already present in the seeded file.
  config.AutoMigrate = false;
  auto db = database::NewDB(config);
  if (!db) {
    std::fprintf(stderr, "bench_queries: %s\n", db.error().Message().c_str());
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const models::Id user = std::strtoull(argv[i], nullptr, 10);
    // The lambdas capture by reference, which holds because Measure has finished with them before
    // it returns.
    Measure("GetFuelStops", user, [&] { return bool((*db)->GetFuelStops(user)); });
    Measure("GetFuelStopStats", user, [&] { return bool((*db)->GetFuelStopStats(user)); });
    Measure("GetVehicles", user, [&] { return bool((*db)->GetVehicles(user)); });
    Measure("GetUserByID", user, [&] { return bool((*db)->GetUserByID(user)); });
  }
}
