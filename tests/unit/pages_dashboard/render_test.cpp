/*
 * Renders the dashboard page and the fuel stops table from records built in memory, then checks
 * figures, labels, order and escaping in the HTML. Dashboard tests fill a Fixture and call html(),
 * which passes its fields to the page; cardValue then picks one card's figure out of the text.
 * Table tests go through row, which renders a single stop and returns the table body. Many checks
 * depend on literal markup, including the HTML comments that separate sections, so edits to the
 * views can fail tests without changing what a user sees.
 */
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/views/components/frame.h"
#include "internal/views/components/furniture.h"
#include "internal/views/pages/dashboard.h"
#include "internal/views/pages/fuel_stops_table.h"

namespace {

using models::FuelStop;
using models::User;
using models::Vehicle;

std::string render(const components::ViewComponent& view) {
  std::string html;
  components::StringWriter out(html);
  const common::Status status = view.RenderHTML(components::RenderContext(), out);
  EXPECT_TRUE(status) << status.error().Message();
  return html;
}

// Counts matches that don't overlap, as the search resumes after the whole needle. The needle must
// not be empty: it would match at the same place again and the loop would not end.
std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// The figure of the statistic card titled `title`.
std::string cardValue(const std::string& html, std::string_view title) {
  // The closing </h3> ties the title to the end of a heading, so "Vehicles" in a menu or label is
  // not taken for the card.
  const auto at = html.find(std::string(title) + "</h3>");
  // A readable marker in place of an empty string, so a failed comparison names the missing card.
  if (at == std::string::npos) return "<no card " + std::string(title) + ">";
  const std::string open = "<div class=\"h1 mb-3\">";
  // Reads from the first figure after the title up to the next </div>. The figure may hold other
  // markup, such as the span of the trend card, but no nested div.
  const auto start = html.find(open, at) + open.size();
  return html.substr(start, html.find("</div>", start) - start);
}

// Liters and trip set the consumption, liters / trip * 100: 40 L over 500 km gives 8.0 L/100km.
// Price, total, currency and vehicle name are the same for all stops made here.
FuelStop makeStop(std::uint64_t id, int y, int m, int d, double liters, double trip) {
  FuelStop s;
  s.ID = id;
  s.Date = common::FromCivil(y, m, d);
  s.Liters = liters;
  s.TripLength = trip;
  s.PricePerL = 1.859;
  s.TotalPrice = 80;
  s.Currency = "EUR";
  s.Location = "Main St";
  s.FuelType = "Diesel";
  s.Vehicle.Name = "Golf";
  return s;
}

// Inputs for one dashboard. The stop count and the last fill-up are taken from stops at each
// html() call, with the front element as the last fill-up, so newest goes first. totalCost and avg
// are not derived and must be set by the test.
struct Fixture {
  User user;
  std::vector<FuelStop> stops;
  std::vector<Vehicle> vehicles;
  double totalCost = 0;
  double avg = 0;

  // Differs from the EUR that makeStop gives its stops, so the tests can tell which of the two
  // currencies a page prints.
  Fixture() { user.BaseCurrency = "USD"; }
  std::string html() const {
    return render(pages::DashboardPage(user, "driver", stops, vehicles,
                                       static_cast<std::int64_t>(stops.size()), totalCost, avg,
                                       stops.empty() ? nullptr : &stops.front()));
  }
  std::string html(components::OutcomeAlerts outcome, pages::DashboardFilters filters) const {
    return render(pages::DashboardPage(
        user, "driver", stops, vehicles, static_cast<std::int64_t>(stops.size()), totalCost, avg,
        stops.empty() ? nullptr : &stops.front(), std::move(outcome), std::move(filters)));
  }
};

TEST(DashboardPage, EmptyLogShowsZeroFiguresAndTheEmptyState) {
  Fixture f;
  const std::string html = f.html();
  EXPECT_EQ(cardValue(html, "Total Stops"), "0");
  EXPECT_EQ(cardValue(html, "Total Spent"), "0.00 USD");
  EXPECT_EQ(cardValue(html, "Avg Consumption"), "N/A");
  EXPECT_EQ(cardValue(html, "Vehicles"), "0");
  EXPECT_EQ(cardValue(html, "Total Distance"), "0 km");
  EXPECT_EQ(cardValue(html, "Efficiency Trend"), "<span class=\"text-muted\">N/A</span>");
  EXPECT_EQ(cardValue(html, "Best Efficiency"), "0.0 L/100km");
  // With no trend the bar is half full; the trend test expects 75% for improving and 30% for
  // declining.
  EXPECT_NE(html.find("progress-bar bg-info\" style=\"width: 50%\""), std::string::npos);
  EXPECT_EQ(html.find("Last Fill-up</h3>"), std::string::npos);
  // The section's HTML comment stays even when the card itself is left out.
  EXPECT_NE(html.find("<!-- Last Fill-up Info -->"), std::string::npos);
  EXPECT_NE(html.find("No fuel stops found"), std::string::npos);
  EXPECT_NE(html.find("href=\"/add\" class=\"btn btn-primary\""), std::string::npos);
  EXPECT_EQ(html.find("Recent Fuel Stops"), std::string::npos);
  EXPECT_NE(html.find("<title>Dashboard - PumpWise</title>"), std::string::npos);
}

TEST(DashboardPage, EveryAmountCarriesTheBaseCurrency) {
  Fixture f;
  f.stops = {makeStop(2, 2024, 3, 7, 40, 500), makeStop(1, 2024, 2, 1, 30, 400)};
  // Set by hand to agree with the stops: twice 80 is 160, and 8.0 and 7.5 L/100km average 7.75.
  f.totalCost = 160;
  f.avg = 7.75;
  const std::string html = f.html();
  EXPECT_EQ(cardValue(html, "Total Spent"), "160.00 USD");
  EXPECT_EQ(cardValue(html, "Avg Consumption"), "7.8 L/100km");
  // One for each row; the last fill-up card shows the total but no price per liter.
  EXPECT_EQ(count(html, "1.859 USD"), 2u);
  EXPECT_EQ(count(html, "80.00 USD"), 3u);  // two rows and the last fill-up
  // The stops are in EUR, yet their amounts appear under the user's currency with unchanged
  // numbers: 80 becomes 80.00 USD.
  EXPECT_EQ(html.find("EUR"), std::string::npos);
  // Two stops don't make a trend, even though their consumption differs.
  EXPECT_EQ(cardValue(html, "Efficiency Trend"), "<span class=\"text-muted\">N/A</span>");
}

TEST(DashboardPage, DistanceRoundsHalfToEvenAndBestHasOneDecimal) {
  Fixture f;
  // The trips add up to 1234.5, a tie that goes to the even 1234; rounding half up would give
  // 1235. The best stop is the second: 10 / 234.5 * 100 is about 4.26, shown as 4.3.
  f.stops = {makeStop(1, 2024, 1, 1, 49.6, 1000), makeStop(2, 2024, 1, 1, 10, 234.5)};
  EXPECT_EQ(cardValue(f.html(), "Total Distance"), "1234 km");
  EXPECT_EQ(cardValue(f.html(), "Best Efficiency"), "4.3 L/100km");
  // Now the sum is 1235.5, and the even neighbour is above it. The first stop is best this time,
  // since the second uses over 42 L/100km.
  f.stops = {makeStop(1, 2024, 1, 1, 49.6, 1000), makeStop(2, 2024, 1, 1, 100, 235.5)};
  EXPECT_EQ(cardValue(f.html(), "Total Distance"), "1236 km");
  EXPECT_EQ(cardValue(f.html(), "Best Efficiency"), "5.0 L/100km");  // 4.96
}

TEST(DashboardPage, TrendCardFollowsTheStops) {
  Fixture f;
  // Consumption from newest to oldest is 6.0, 6.2, 7.0 and 7.0, so it has fallen over time.
  f.stops = {makeStop(4, 2024, 4, 1, 6, 100), makeStop(3, 2024, 3, 1, 6.2, 100),
             makeStop(2, 2024, 2, 1, 7, 100), makeStop(1, 2024, 1, 1, 7, 100)};
  std::string html = f.html();
  EXPECT_EQ(cardValue(html, "Efficiency Trend"), "<span class=\"text-success\">Improving</span>");
  EXPECT_NE(html.find("progress-bar bg-success\" style=\"width: 75%\""), std::string::npos);
  // The two swaps reverse the list, and the dates move with their stops. The expected result flips
  // all the same, so the trend goes by position in the list and not by date; callers have to pass
  // newest first.
  std::swap(f.stops[0], f.stops[3]);
  std::swap(f.stops[1], f.stops[2]);
  html = f.html();
  EXPECT_EQ(cardValue(html, "Efficiency Trend"), "<span class=\"text-danger\">Declining</span>");
  EXPECT_NE(html.find("progress-bar bg-danger\" style=\"width: 30%\""), std::string::npos);
}

TEST(DashboardPage, LastFillUpAndVehicleCount) {
  Fixture f;
  f.stops = {makeStop(9, 2024, 3, 7, 42.5, 0)};
  f.stops[0].Location = "Shell <Nord> & \"Co\"";
  Vehicle active;
  active.Name = "A";
  active.IsActive = true;
  Vehicle inactive;
  inactive.Name = "B";
  // Two active vehicles and one inactive: the card must say 3, so it counts them regardless of
  // IsActive.
  f.vehicles = {active, inactive, active};
  const std::string html = f.html();
  EXPECT_EQ(cardValue(html, "Vehicles"), "3");
  const auto card = html.find("Last Fill-up</h3>");
  ASSERT_NE(card, std::string::npos);
  // Cuts out the card, up to the comment of the next section. The table repeats the same date and
  // amounts, and without the cut its row could satisfy the checks below.
  const std::string last = html.substr(card, html.find("<!-- Filters and Search -->") - card);
  EXPECT_NE(last.find("<div class=\"h4\">Mar 7, 2024</div>"), std::string::npos);
  EXPECT_NE(last.find("<div class=\"h4\">42.50 L</div>"), std::string::npos);
  EXPECT_NE(last.find("<div class=\"h4\">80.00 USD</div>"), std::string::npos);
  EXPECT_NE(last.find("Shell &lt;Nord&gt; &amp; &#34;Co&#34;"), std::string::npos);
  EXPECT_EQ(html.find("<Nord>"), std::string::npos);
}

TEST(DashboardPage, FilterControlsStartEmptyAndTheScriptIsWrittenOnce) {
  Fixture f;
  Vehicle v;
  v.ID = 3;
  v.Name = "Golf";
  v.LicensePlate = "B-XY 1";
  f.vehicles = {v};
  const std::string html = f.html();
  // The option's value is the vehicle's ID, and the plate follows the name in brackets.
  EXPECT_NE(html.find("<option value=\"3\">Golf (B-XY 1)</option>"), std::string::npos);
  EXPECT_NE(html.find("name=\"date_from\" id=\"date_from\" value=\"\""), std::string::npos);
  EXPECT_NE(html.find("onclick=\"applyFilters()\""), std::string::npos);
  EXPECT_NE(html.find("onclick=\"clearFilters()\""), std::string::npos);
  EXPECT_EQ(count(html, "function dashboardScript(){"), 1u);
  EXPECT_EQ(count(html, "<script>dashboardScript()</script>"), 1u);
  EXPECT_NE(html.find("window.confirmDelete"), std::string::npos);
  // The script follows the page body.
  EXPECT_LT(html.find("<!-- Fuel Stops Table -->"), html.find("function dashboardScript"));
}

TEST(DashboardPage, OutcomeAlertsStandAboveTheCards) {
  Fixture f;
  // Empty outcomes and default filters must give exactly the page of the shorter call.
  EXPECT_EQ(f.html(components::OutcomeAlerts("", ""), {}), f.html());
  const std::string html = f.html(components::OutcomeAlerts("Added <1>", "Failed"), {});
  const auto success = html.find(
      "<div class=\"row mb-3\"><div class=\"col-12\"><div "
      "role=\"alert\" class=\"alert alert-success");
  ASSERT_NE(success, std::string::npos);
  // The inner search starts at page-body, so a container of the same class further up is not
  // picked.
  EXPECT_LT(html.find("<div class=\"container-xl\">", html.find("page-body")), success);
  EXPECT_LT(success, html.find("alert alert-danger"));
  EXPECT_LT(html.find("alert alert-danger"), html.find("<!-- Statistics Cards -->"));
  EXPECT_NE(html.find("<div>Added &lt;1&gt;</div>"), std::string::npos);
}

TEST(DashboardPage, FilterControlsShowTheFiltersInForce) {
  Fixture f;
  Vehicle v;
  v.ID = 3;
  v.Name = "Golf";
  f.vehicles = {v};
  pages::DashboardFilters filters;
  filters.vehicleID = 3;
  // The space shows two encodings: it stays as it is in the option's value and becomes + in the
  // period links.
  filters.fuelType = "Super E5";
  filters.dateFrom = "2024-01-01";
  filters.dateTo = "2024-02-01";
  const std::string html = f.html(components::OutcomeAlerts("", ""), filters);
  // Without a plate the label is the bare name, with no empty brackets.
  EXPECT_NE(html.find("<option value=\"3\" selected>Golf</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"Super E5\" selected>"), std::string::npos);
  EXPECT_NE(html.find("name=\"date_from\" id=\"date_from\" value=\"2024-01-01\""),
            std::string::npos);
  EXPECT_NE(html.find("name=\"date_to\" id=\"date_to\" value=\"2024-02-01\""), std::string::npos);
  // The period links keep the filters, in the order the script sends them.
  EXPECT_NE(html.find("href=\"/dashboard?vehicle_id=3&amp;fuel_type=Super+E5&amp;date_from="
                      "2024-01-01&amp;date_to=2024-02-01&amp;period=all\""),
            std::string::npos);
}

TEST(DashboardPage, PeriodMenuMarksThePeriodInForce) {
  Fixture f;
  // Returns the period menu from its opening div up to, but not including, the three closing divs
  // in a row. The expected text therefore ends without them.
  const auto menu = [](const std::string& html) {
    const auto start = html.find("<div class=\"ms-auto lh-1\">");
    return html.substr(start, html.find("</div></div></div>", start) - start);
  };
  // The parts in braces are placeholders: the loop below turns the one for the active period into
  // " active" and removes the others.
  const std::string links =
      "<a class=\"dropdown-item{30}\" href=\"/dashboard?period=30\">Last 30 days</a> "
      "<a class=\"dropdown-item{90}\" href=\"/dashboard?period=90\">Last 90 days</a> "
      "<a class=\"dropdown-item{all}\" href=\"/dashboard?period=all\">All time</a>";
  // An empty period behaves like "30", with the same toggle text and the same marked link.
  const struct {
    std::string period, toggle, active;
  } cases[] = {
      {"", "Last 30 days", "30"},
      {"30", "Last 30 days", "30"},
      {"90", "Last 90 days", "90"},
      {"all", "All time", "all"},
  };
  for (const auto& c : cases) {
    pages::DashboardFilters filters;
    filters.period = c.period;
    std::string want = links;
    for (const std::string key : {"30", "90", "all"}) {
      const std::string mark = "{" + key + "}";
      // replace throws if find returns npos, so links must contain a placeholder for each key.
      want.replace(want.find(mark), mark.size(), key == c.active ? " active" : "");
    }
    EXPECT_EQ(menu(f.html(components::OutcomeAlerts("", ""), filters)),
              "<div class=\"ms-auto lh-1\"><div class=\"dropdown\"><a class=\"dropdown-toggle "
              "text-muted\" href=\"#\" data-bs-toggle=\"dropdown\">" +
                  c.toggle + "</a><div class=\"dropdown-menu dropdown-menu-end\">" + want)
        << c.period;
  }
}

TEST(DashboardPage, CancelledRenderWritesNothing) {
  Fixture f;
  // Already set before rendering starts. The context receives its address, so the flag must
  // outlive the render.
  std::atomic<bool> cancelled{true};
  std::string html;
  components::StringWriter out(html);
  const auto page = pages::DashboardPage(f.user, "driver", f.stops, f.vehicles, 0, 0, 0, nullptr);
  // Rendering must report failure and leave the output empty, so the cancellation has to be
  // noticed before the first write.
  EXPECT_FALSE(page.RenderHTML(components::RenderContext(&cancelled), out));
  EXPECT_EQ(html, "");
}

// The table's row for one stop.
std::string row(const FuelStop& s, std::string currency = "EUR") {
  const std::vector<FuelStop> stops = {s};
  const std::string html = render(pages::FuelStopsTable(stops, std::move(currency)));
  const auto start = html.find("<tbody>");
  // The table header stays outside the cut, so searches and counts see only the cells of this
  // stop.
  return html.substr(start, html.find("</tbody>") - start);
}

TEST(FuelStopsTable, RowCells) {
  // 30 / 40 * 100 is 75 L/100km, far above what a car normally uses, so a plausibility filter
  // would show up here.
  FuelStop s = makeStop(42, 2024, 3, 7, 30, 40);
  s.Odometer = 123456;
  s.Vehicle.LicensePlate = "M-AB 12";
  const std::string r = row(s);
  // The date is built without a time of day, so the second line reads 00:00.
  EXPECT_NE(r.find("<div class=\"font-weight-medium\">Mar 7, 2024</div><div "
                   "class=\"text-muted\">00:00</div>"),
            std::string::npos);
  EXPECT_NE(r.find(">Golf</div><div class=\"text-muted\">M-AB 12</div>"), std::string::npos);
  EXPECT_NE(r.find("<span class=\"badge bg-secondary\">Diesel</span>"), std::string::npos);
  EXPECT_NE(r.find(">30.00 L<"), std::string::npos);
  EXPECT_NE(r.find(">1.859 EUR<"), std::string::npos);
  EXPECT_NE(r.find("text-success\">80.00 EUR<"), std::string::npos);
  // Trip length keeps one decimal in the table, while the Total Distance card shows whole
  // kilometres.
  EXPECT_NE(r.find(">40.0 km<"), std::string::npos);
  EXPECT_NE(r.find(">75.0 L/100km<"), std::string::npos);  // shown without bounds
  EXPECT_NE(r.find(">123456 km<"), std::string::npos);
  EXPECT_NE(r.find("href=\"/edit/42\""), std::string::npos);
  EXPECT_NE(r.find("action=\"/delete/42\""), std::string::npos);
  EXPECT_NE(
      r.find("onsubmit=\"return confirmDelete(this)\" data-item=\"fuel stop from Mar 7, 2024\""),
      std::string::npos);
  // One data-label for each of the ten cells; a new column changes this number.
  EXPECT_EQ(count(r, "data-label="), 10u);
}

TEST(FuelStopsTable, MissingValuesAndEscaping) {
  // A trip length of 0 counts as not recorded, and so does the odometer, which is left at its
  // default.
  FuelStop s = makeStop(1, 2024, 1, 5, 30, 0);
  s.Vehicle.Name = "";
  s.Location = "<script>x</script>";
  const std::string r = row(s, "U&S");
  EXPECT_EQ(count(r, "<div class=\"text-muted\">Not recorded</div>"), 2u);  // trip, odometer
  // Without a distance there is nothing to divide by, so consumption reads N/A.
  EXPECT_NE(r.find("<div class=\"text-muted\">N/A</div>"), std::string::npos);
  // The name's div stays although it is empty, while the closing tags that follow at once show
  // that no line is written for the missing plate.
  EXPECT_NE(r.find("<div class=\"font-weight-medium\"></div></div></div>"), std::string::npos);
  EXPECT_NE(r.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(r.find("1.859 U&amp;S"), std::string::npos);
  EXPECT_EQ(r.find("<script>"), std::string::npos);
}

TEST(FuelStopsTable, HeaderAndRowOrder) {
  const std::vector<FuelStop> stops = {makeStop(2, 2024, 2, 1, 1, 0),
                                       makeStop(1, 2023, 12, 24, 1, 0)};
  const std::string html = render(pages::FuelStopsTable(stops, "EUR"));
  EXPECT_NE(html.find("<th>Odometer</th><th class=\"w-1\">Actions</th>"), std::string::npos);
  // Rows appear newest first, which is also the order in which they are passed in.
  EXPECT_LT(html.find("Feb 1, 2024"), html.find("Dec 24, 2023"));
  EXPECT_NE(html.find("href=\"/add\" class=\"btn btn-primary\""), std::string::npos);
}

}  // namespace
