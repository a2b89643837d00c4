// The query strings the pages read back: the dashboard's filters applied to a
// few stops, and a refused form's fields carried into the redirect and read
// back on the form page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/time.h"
#include "internal/handlers/dashboard_filters.h"
#include "internal/handlers/form_echo.h"
#include "internal/handlers/fuel_stop_form.h"

namespace {

constexpr std::string_view kKeys[] = {"date", "vehicle_id", "amount", "notes"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  handlers::Request get;
  get.method = "GET";
  get.raw_query = text;
  const pages::DashboardFilters filters = handlers::readDashboardFilters(get);
  std::vector<models::FuelStop> stops(3);
  stops[0].Date = common::FromCivil(2024, 2, 29);
  stops[1].Date = common::FromCivil(1, 1, 1);
  stops[2].VehicleID = filters.vehicleID;
  stops = handlers::filterStops(std::move(stops), filters);
  (void)handlers::countInPeriod(stops, filters.period, common::FromCivil(2024, 3, 1));
  if (handlers::CarriesForm(get, kKeys)) (void)handlers::readFuelStopForm(get);

  handlers::Request post;
  post.method = "POST";
  post.headers.Set("Content-Type", "application/x-www-form-urlencoded");
  post.body = text;
  handlers::Response w;
  handlers::RefuseWithForm(w, post, "/add", text, kKeys);
  if (w.Header("Location").rfind("/add?error=", 0) != 0) __builtin_trap();
  return 0;
}
