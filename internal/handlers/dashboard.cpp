// The dashboard: the signed-in user's figures and fuel stops.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/common/log.h"
#include "internal/common/time.h"
#include "internal/database/database.h"
#include "internal/handlers/dashboard_filters.h"
#include "internal/handlers/dashboard_stops.h"
#include "internal/handlers/handler.h"
#include "internal/handlers/render.h"
#include "internal/views/pages/dashboard.h"
#include "internal/views/pages/dashboard_stats.h"

namespace handlers {
namespace {

// Everything the page reads, kept alive for as long as it is being sent.
struct DashboardView {
  DashboardView(database::DB& db, models::User u, std::vector<models::Vehicle> v,
                ListedStops& listed, models::Id userID)
      : user(std::move(u)), vehicles(std::move(v)), batches(db, userID, listed, vehicles) {}
  models::User user;
  std::vector<models::Vehicle> vehicles;
  StopBatches batches;
};

}  // namespace

void Handler::HomeHandler(Response& w, Request& r) {
  const auto [userID, username] = getCurrentUser(r);
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  std::optional<models::User> user = loadSignedInUser(w, r, userID);
  if (!user) return;
  const pages::DashboardFilters filters = readDashboardFilters(r);
  auto listed = listStops(db_, userID, filters, common::Now());
  if (!listed) {
    common::Logf("Error getting fuel stops: {}", listed.error().Message());
    Error(w, "Internal server error", 500);
    return;
  }
  auto vehicles = db_.GetVehicles(userID);
  if (!vehicles) {
    common::Logf("Error getting vehicles: {}", vehicles.error().Message());
    Error(w, "Internal server error", 500);
    return;
  }
  // The cards sum the listed stops of the same pass as the table.
  const models::FuelStopStats stats = listed->totals.Stats();
  double avgConsumption = listed->figures.AverageConsumption();
  if (avgConsumption == 0) avgConsumption = stats.AverageConsumption;

  auto view =
      std::make_shared<DashboardView>(db_, std::move(*user), std::move(*vehicles), *listed, userID);
  const auto& first = view->batches.First();
  const models::FuelStop* lastFillUp = first.empty() ? nullptr : &first.front();
  pages::StopRows rows = [view](const auto& each) { return view->batches.ForEach(each); };
  components::ViewComponent page = pages::DashboardPage(
      view->user, username, std::move(listed->figures), std::move(rows), view->vehicles,
      listed->inPeriod, stats.TotalSpent, avgConsumption, lastFillUp, OutcomeOf(r), filters);
  // A page of one batch is rendered whole; a longer one while it is sent.
  const bool whole = view->batches.OneBatch();
  components::ViewComponent owned([view = std::move(view), page = std::move(page)](
                                      const components::RenderContext& c, components::Writer& out) {
    return page.RenderHTML(c, out);
  });
  if (whole) {
    RenderPage(w, r, owned);
  } else {
    StreamPage(w, r, std::move(owned));
  }
}

// Only readings strictly between 0 and 50 L/100km count, as on the page's own
// cards.
double Handler::calculateConsumptionStats(const std::vector<models::FuelStop>& stops) const {
  return pages::calculateAverageConsumption(stops);
}

}  // namespace handlers
