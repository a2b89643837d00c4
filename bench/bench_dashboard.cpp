// Render time of the dashboard by number of fuel stops, one core:
//   bench_dashboard [STOPS...]   (default: 1000)
// Prints the median and best of 50 renders per count; exits 1 when a median
// is above the budget of 50 ms per 1,000 stops.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/views/components/frame.h"
#include "internal/views/pages/dashboard.h"

namespace {

constexpr int kRuns = 50;
constexpr double kBudgetMsPerStop = 0.05;

// Median render time in milliseconds; prints the figures of this count.
double Measure(int count) {
  models::User user;
  user.Username = "driver";
  user.BaseCurrency = "EUR";
  std::vector<models::FuelStop> stops(count);
  for (int i = 0; i < count; ++i) {
    models::FuelStop& s = stops[i];
    s.ID = static_cast<models::Id>(count - i);
    s.Date = common::FromCivil(2024 - i / 365, 12 - (i / 28) % 12, 28 - i % 28, 8, 30);
    s.Location = "Hauptstraße 12, Berlin";
    s.FuelType = "Diesel";
    s.Liters = 35 + i % 15;
    s.PricePerL = 1.759 + (i % 10) * 0.01;
    s.TotalPrice = s.Liters * s.PricePerL;
    s.Odometer = 150000 - i * 500;
    s.TripLength = i % 9 == 0 ? 0 : 480 + i % 60;
    s.Vehicle.Name = i % 2 ? "Golf" : "Transporter";
    s.Vehicle.LicensePlate = i % 2 ? "B-XY 123" : "";
  }
  std::vector<models::Vehicle> vehicles(3);

  std::string html;
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    html.clear();
    components::StringWriter out(html);
    const auto page =
        pages::DashboardPage(user, "driver", stops, vehicles, count, 1e5, 7.5, &stops.front());
    const auto start = std::chrono::steady_clock::now();
    if (!page.RenderHTML(components::RenderContext(), out)) {
      std::fprintf(stderr, "bench_dashboard: render failed\n");
      std::exit(2);
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("dashboard, %d stops: %zu bytes, median %.3f ms, best %.3f ms (budget %.1f ms)\n",
              count, html.size(), median, times.front(), kBudgetMsPerStop * count);
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts.push_back(1000);
  int status = 0;
  for (int n : counts) {
    if (n < 1) return 2;
    if (Measure(n) >= kBudgetMsPerStop * n) status = 1;
  }
  return status;
}
