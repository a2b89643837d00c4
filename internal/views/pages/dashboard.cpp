/*
 * Builds the dashboard page as one component that writes its HTML straight to the output when
 * rendered. Both DashboardPage overloads end in the same Dashboard object; the list overload first
 * turns its stops into figures and rows. On render the object opens the base layout and writes the
 * outcome alerts, two rows of cards, the last fill-up, the filters and the stops in that order,
 * then the script its buttons call by name. The filters travel in a circle: the query fills the
 * controls and period links, and these lead back to /dashboard with a new query.
 */
#include "internal/views/pages/dashboard.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "internal/common/text.h"
#include "internal/views/components/components.h"
#include "internal/views/pages/dashboard_stats.h"
#include "internal/views/pages/fuel_stops_table.h"
#include "internal/views/pages/stop_format.h"

namespace pages {
namespace {

using components::ContentRef;
using components::Html;
using components::RenderContext;
using components::Writer;

// The decorative progress bar under a card's value.
struct Bar {
  // Colour and width go unescaped into a class and a style attribute, so they must stay fixed
  // texts from this code; only the label is escaped.
  std::string_view colour;  // "bg-primary", ...
  std::string_view width;   // "75%"
  std::string_view label;
};

// The query string of the filters in force, in the order the script sends
// them, each followed by "&".
std::string filterQuery(const DashboardFilters& f) {
  std::string query;
  const auto add = [&query](std::string_view key, std::string_view value) {
    // Skipping empty values keeps unset filters out of the URL. Vehicle 3 with fuel type "diesel"
    // and no dates gives "vehicle_id=3&fuel_type=diesel&"; no filters at all give an empty string.
    if (!value.empty())
      query.append(key).append("=").append(common::QueryEscape(value)).append("&");
  };
  // Zero means no vehicle is chosen, so it becomes an empty text that add skips. The temporary
  // string lives until the call ends, long enough for the view add takes.
  add("vehicle_id", f.vehicleID == 0 ? "" : std::to_string(f.vehicleID));
  add("fuel_type", f.fuelType);
  add("date_from", f.dateFrom);
  add("date_to", f.dateTo);
  return query;
}

// Card 1's period menu: each link keeps the filters in force. Without a
// chosen period the first entry reads as chosen, though the count covers
// every stop.
void writePeriodMenu(Html& h, const DashboardFilters& filters) {
  const std::vector<DashboardPeriod>& periods = DashboardPeriods();
  // This is a view into either the static period list or the caller's filters, so nothing is
  // copied; both outlast this function.
  const std::string_view chosen = filters.period.empty() ? periods.front().key : filters.period;
  const auto at = std::find_if(periods.begin(), periods.end(),
                               [chosen](const DashboardPeriod& p) { return p.key == chosen; });
  h.Raw(
       "<div class=\"ms-auto lh-1\"><div class=\"dropdown\"><a class=\"dropdown-toggle "
       "text-muted\" href=\"#\" data-bs-toggle=\"dropdown\">")
      .Text(at->label)
      .Raw("</a><div class=\"dropdown-menu dropdown-menu-end\">");
  // The trailing "&" of the filter query lets "period=" follow directly, with or without filters:
  // "/dashboard?vehicle_id=3&period=" or just "/dashboard?period=". Each link then appends its own
  // key. filterQuery leaves the period out, so it never appears twice.
  const std::string base = "/dashboard?" + filterQuery(filters) + "period=";
  for (const DashboardPeriod& p : periods) {
    // Comparing addresses finds the first entry, which works only because the loop variable is a
    // reference into the list.
    if (&p != &periods.front()) h.Raw(" ");
    h.Raw(p.key == chosen ? "<a class=\"dropdown-item active\"" : "<a class=\"dropdown-item\"")
        .Attr("href", base + std::string(p.key))
        .Raw(">")
        .Text(p.label)
        .Raw("</a>");
  }
  h.Raw("</div></div></div>");
}

// One statistic card; `value` writes the card's figure (already escaped).
template <class Value>
void writeStatCard(Html& h, std::string_view column, std::string_view title, std::string_view icon,
                   std::string_view caption, const DashboardFilters* periodMenu, const Value& value,
                   const Bar& bar) {
  // The card calls this back for its content while Wrap runs, so capturing the parameters by
  // reference is enough. It writes through its own Html, built from the context and writer it is
  // handed.
  const auto body = [&](const RenderContext& c, Writer& w) {
    Html b(c, w);
    b.Raw("<div class=\"d-flex align-items-center\"><div class=\"subheader\">")
        .Text(caption)
        .Raw("</div>");
    // The menu must come before the next closing tag, which ends the flex line, so that it shares
    // that line with the caption. A null periodMenu leaves it out.
    if (periodMenu) writePeriodMenu(b, *periodMenu);
    b.Raw("</div><div class=\"h1 mb-3\">");
    value(b);
    return b
        .Raw(
            "</div><div class=\"d-flex mb-2\"><div class=\"flex-fill\"><div class=\"progress "
            "progress-sm\"><div class=\"progress-bar ")
        .Raw(bar.colour)
        .Raw("\" style=\"width: ")
        .Raw(bar.width)
        .Raw("\" role=\"progressbar\"></div></div></div><div class=\"text-muted ms-2\">")
        .Text(bar.label)
        .Raw("</div></div>")
        .Done();
  };
  h.Raw("<div class=\"").Raw(column).Raw("\">");
  h.Wrap(components::Card(std::string(title), std::string(icon)), body).Raw("</div>");
}

// Span class and text are both written unescaped, which holds as long as trendView fills them with
// literals.
struct TrendView {
  std::string_view spanClass;
  std::string_view text;
  Bar bar;
};

TrendView trendView(std::string_view trend) {
  if (trend == kTrendImproving)
    return {"text-success", "Improving", {"bg-success", "75%", "Trend"}};
  if (trend == kTrendWorsening) return {"text-danger", "Declining", {"bg-danger", "30%", "Trend"}};
  if (trend == kTrendStable) return {"text-info", "Stable", {"bg-info", "50%", "Trend"}};
  // A trend that matches none of the three constants lands here. It shares the bar of the stable
  // trend, and only the muted "N/A" text tells the two apart.
  return {"text-muted", "N/A", {"bg-info", "50%", "Trend"}};
}

// An aggregate filled by position in DashboardPage, so a field added or moved here needs the same
// change there. The pointers borrow from the caller, while the text, figures, rows, outcome and
// filters are held by value.
struct Dashboard {
  const models::User* user;
  std::string username;
  StopFigures figures;
  StopRows rows;
  const std::vector<models::Vehicle>* vehicles;
  // Given by the caller, not counted from the figures, so card 1 can show a different number from
  // the stops in the table.
  std::int64_t totalStops;
  double totalCost;
  double avgConsumption;
  const models::FuelStop* lastFillUp;
  components::OutcomeAlerts outcome;
  DashboardFilters filters;

  void writeFirstRow(Html& h) const {
    constexpr std::string_view col = "col-sm-6 col-lg-3";
    const std::string_view currency = user->BaseCurrency;
    // Four cards of col-lg-3 fill the 12-column grid on large screens; col-sm-6 puts two side by
    // side on small ones.
    h.Raw("<!-- Statistics Cards --><div class=\"row row-deck row-cards mb-4\">");
    writeStatCard(h, col, "Total Stops", "gas-station", "Fuel stops recorded", &filters,
                  [&](Html& b) { b.Raw(format::Integer(totalStops).view()); },
                  {"bg-primary", "75%", "75%"});
    writeStatCard(
        h, col, "Total Spent", "currency", "Total fuel costs", nullptr,
        [&](Html& b) { b.Raw(format::Fixed(totalCost, 2).view()).Raw(" ").Text(currency); },
        {"bg-success", "60%", "60%"});
    writeStatCard(h, col, "Avg Consumption", "gauge", "Liters per 100km", nullptr,
                  [&](Html& b) {
                    // An average of zero or less counts as no data and shows "N/A" without a unit;
                    // 7.25 or any other positive value is shown with one decimal.
                    if (avgConsumption > 0) {
                      b.Raw(format::Fixed(avgConsumption, 1).view()).Raw(" L/100km");
                    } else {
                      b.Raw("N/A");
                    }
                  },
                  {"bg-warning", "45%", "Efficiency"});
    writeStatCard(
        h, col, "Vehicles", "car", "Active vehicles", nullptr,
        [&](Html& b) { b.Raw(format::Integer(static_cast<long long>(vehicles->size())).view()); },
        {"bg-info", "100%", "100%"});
    h.Raw("</div>");
  }

  void writeSecondRow(Html& h) const {
    constexpr std::string_view col = "col-sm-6 col-lg-4";
    // Worked out once before the cards, because the same result supplies both the value and the
    // bar of the trend card.
    const TrendView trend = trendView(figures.EfficiencyTrend());
    h.Raw(
        "<!-- Trip Length and Efficiency Statistics --><div class=\"row row-deck row-cards "
        "mb-4\">");
    writeStatCard(
        h, col, "Total Distance", "trip", "Kilometers driven", nullptr,
        [&](Html& b) { b.Raw(format::Fixed(figures.TotalDistance(), 0).view()).Raw(" km"); },
        {"bg-info", "80%", "Tracked"});
    writeStatCard(
        h, col, "Efficiency Trend", "chart-bar", "Recent performance", nullptr,
        [&](Html& b) {
          b.Raw("<span class=\"").Raw(trend.spanClass).Raw("\">").Raw(trend.text).Raw("</span>");
        },
        trend.bar);
    writeStatCard(
        h, col, "Best Efficiency", "award", "Lowest consumption", nullptr,
        [&](Html& b) { b.Raw(format::Fixed(figures.BestEfficiency(), 1).view()).Raw(" L/100km"); },
        {"bg-success", "90%", "Personal best"});
    h.Raw("</div>");
  }

  void writeLastFillUp(Html& h) const {
    h.Raw("<!-- Last Fill-up Info -->");
    if (lastFillUp == nullptr) return;
    // Leaves three divs open (column, margin and value), so each use must write its value and then
    // `end`, which closes exactly those three.
    const auto field = [&h](std::string_view label) {
      h.Raw("<div class=\"col-sm-6 col-lg-3\"><div class=\"mb-3\"><div class=\"text-muted\">")
          .Text(label)
          .Raw("</div><div class=\"h4\">");
    };
    constexpr std::string_view end = "</div></div></div>";
    h.Raw(
         "<div class=\"row mb-4\"><div class=\"col-12\"><div class=\"card\"><div "
         "class=\"card-header\"><h3 class=\"card-title\">")
        .Add(components::Icon("clock", 24))
        .Raw("Last Fill-up</h3></div><div class=\"card-body\"><div class=\"row\">");
    field("Date");
    // The view points into a temporary that lives to the end of the statement, so it must be used
    // there and not stored.
    h.Text(format::ShortDate(lastFillUp->Date).view()).Raw(end);
    field("Amount");
    h.Raw(format::Fixed(lastFillUp->Liters, 2).view()).Raw(" L").Raw(end);
    field("Cost");
    h.Raw(format::Fixed(lastFillUp->TotalPrice, 2).view())
        .Raw(" ")
        .Text(user->BaseCurrency)
        .Raw(end);
    field("Location");
    h.Text(lastFillUp->Location).Raw(end);
    h.Raw("</div></div></div></div></div>");
  }

  void writeFilters(Html& h) const {
    // Passes the control itself as the content of the form group, so label and field end up in one
    // grid column.
    const auto group = [&h](const char* label, const auto& control) {
      h.Raw("<div class=\"col-sm-6 col-lg-3\">")
          .Wrap(components::FormGroup(label, ""), control)
          .Raw("</div>");
    };
    // Both are plain buttons with no form around them. Clicking calls the global functions of
    // DashboardScript, which read the controls or drop the whole query.
    const auto buttons = [](const RenderContext& c, Writer& w) {
      return Html(c, w)
          .Raw("<button type=\"button\" class=\"btn btn-primary\" onclick=\"applyFilters()\">")
          .Add(components::Icon("search", 24))
          .Raw(
              "Apply Filters</button> <button type=\"button\" class=\"btn btn-secondary\" "
              "onclick=\"clearFilters()\">")
          .Add(components::Icon("refresh", 24))
          .Raw("Clear</button>")
          .Done();
    };
    h.Raw(
        "<!-- Filters and Search --><div class=\"row mb-4\"><div class=\"col-12\"><div "
        "class=\"card\"><div class=\"card-header\"><h3 class=\"card-title\">Filters</h3></div>"
        "<div class=\"card-body\"><div class=\"row\">");
    // The field names here and below, and the element kinds, must match the selectors in the
    // script's applyFilters, which skips a control it cannot find. That function sends only these
    // four values, so applying filters drops a chosen period.
    group("Vehicle", components::VehicleSelect("vehicle_id", filters.vehicleID, *vehicles, false));
    group("Fuel Type", components::FuelTypeSelect("fuel_type", filters.fuelType, false));
    group("Date From", components::DateInput("date_from", filters.dateFrom, false));
    group("Date To", components::DateInput("date_to", filters.dateTo, false));
    h.Raw("</div><div class=\"row\"><div class=\"col-12\">")
        .Wrap(components::ButtonGroup(), buttons)
        .Raw("</div></div></div></div></div></div>");
  }

  void writeStops(Html& h) const {
    h.Raw("<!-- Fuel Stops Table --><div class=\"row\"><div class=\"col-12\">");
    // The figures decide this because they are complete before rendering starts, whereas the rows
    // are handed over only while the table is being written.
    if (figures.Count() > 0) {
      h.Add(FuelStopsTable(rows, user->BaseCurrency));
    } else {
      h.Add(components::EmptyState("gas-station", "No fuel stops found",
                                   "Start tracking your fuel expenses by adding your first fuel "
                                   "stop.",
                                   "Add your first stop", "/add"));
    }
    h.Raw("</div></div>");
  }

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& w, ContentRef) {
      // Runs inside the layout's page wrapper. The two divs opened here stay open across all the
      // sections and are closed just before the script.
      const auto body = [&](const RenderContext& bc, Writer& bw) {
        Html h(bc, bw);
        h.Add(components::PageHeader("Overview", "Dashboard"))
            .Raw("<div class=\"page-body\"><div class=\"container-xl\">")
            .Add(outcome);
        writeFirstRow(h);
        writeSecondRow(h);
        writeLastFillUp(h);
        writeFilters(h);
        writeStops(h);
        return h.Raw("</div></div>").Add(DashboardScript()).Done();
      };
      return Html(c, w).Wrap(components::BaseLayout("Dashboard", user, username), body).Done();
    });
  }
};

}  // namespace

const std::vector<DashboardPeriod>& DashboardPeriods() {
  // Built on first use and then shared, so references and views into it stay valid. The first
  // entry doubles as the default label in the period menu, so the order matters and the list must
  // not be empty.
  static const std::vector<DashboardPeriod> periods = {
      {"30", "Last 30 days", 30}, {"90", "Last 90 days", 90}, {"all", "All time", 0}};
  return periods;
}

bool DashboardFilters::NarrowsStops() const {
  // Tests the same four fields that filterQuery writes; a new filter belongs in both, as well as
  // in the script's applyFilters.
  return vehicleID != 0 || !fuelType.empty() || !dateFrom.empty() || !dateTo.empty();
}

components::ViewComponent DashboardPage(const models::User& user, std::string username,
                                        const std::vector<models::FuelStop>& stops,
                                        const std::vector<models::Vehicle>& vehicles,
                                        std::int64_t totalStops, double totalCost,
                                        double avgConsumption, const models::FuelStop* lastFillUp,
                                        components::OutcomeAlerts outcome,
                                        DashboardFilters filters) {
  // Figures and rows come from the same list, so the empty-state check and the table agree.
  return DashboardPage(user, std::move(username), StopFigures(stops), RowsOf(stops), vehicles,
                       totalStops, totalCost, avgConsumption, lastFillUp, std::move(outcome),
                       std::move(filters));
}

components::ViewComponent DashboardPage(const models::User& user, std::string username,
                                        StopFigures figures, StopRows rows,
                                        const std::vector<models::Vehicle>& vehicles,
                                        std::int64_t totalStops, double totalCost,
                                        double avgConsumption, const models::FuelStop* lastFillUp,
                                        components::OutcomeAlerts outcome,
                                        DashboardFilters filters) {
  // The values follow the field order of Dashboard. User and vehicles are kept by address only,
  // and the finished object is then converted to the returned ViewComponent.
  return Dashboard{&user,      std::move(username), std::move(figures), std::move(rows),
                   &vehicles,  totalStops,          totalCost,          avgConsumption,
                   lastFillUp, std::move(outcome),  std::move(filters)};
}

}  // namespace pages
