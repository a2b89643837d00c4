// Render time of the dashboard for a user with 1,000 fuel stops, one core.
// Prints the median and best of 50 renders; exits 1 above the 50 ms budget.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/views/components/frame.h"
#include "internal/views/pages/dashboard.h"

int main() {
  constexpr int kStops = 1000;
  constexpr int kRuns = 50;
  constexpr double kBudgetMs = 50;

  models::User user;
  user.Username = "driver";
  user.BaseCurrency = "EUR";
  std::vector<models::FuelStop> stops(kStops);
  for (int i = 0; i < kStops; ++i) {
    models::FuelStop& s = stops[i];
    s.ID = static_cast<models::Id>(kStops - i);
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
        pages::DashboardPage(user, "driver", stops, vehicles, kStops, 1e5, 7.5, &stops.front());
    const auto start = std::chrono::steady_clock::now();
    if (!page.RenderHTML(components::RenderContext(), out)) return 2;
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("dashboard, %d stops: %zu bytes, median %.2f ms, best %.2f ms (budget %.0f ms)\n",
              kStops, html.size(), median, times.front(), kBudgetMs);
  return median < kBudgetMs ? 0 : 1;
}
