/*
 * Writes the dashboard's table of fuel stops as HTML while the stops are still being read. Both
 * FuelStopsTable overloads end in a Table, whose RenderHTML writes the card and the column heads,
 * then hands the row source a callback that writes one row for each stop of a batch. The writer's
 * status goes back to the source after every batch, so a failed write can end the reading. One
 * RowActions is shared by all rows of a render and has to be pointed at a stop before its buttons
 * are written.
 */
#include "internal/views/pages/fuel_stops_table.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "internal/views/components/components.h"
#include "internal/views/components/row_buttons.h"
#include "internal/views/pages/stop_format.h"

namespace pages {
namespace {

using components::ContentRef;
using components::Html;
using components::RenderContext;
using components::Writer;

// The column order here has to match the cells of writeRow, which repeats each heading but the
// last in a data-label.
constexpr const char* kHead =
    "<div class=\"table-responsive\"><table class=\"table table-vcenter table-mobile-md "
    "card-table\"><thead><tr><th>Date</th><th>Vehicle</th><th>Location</th><th>Fuel Type</th>"
    "<th>Amount</th><th>Price/L</th><th>Total</th><th>Trip Length</th><th>Consumption</th>"
    "<th>Odometer</th><th class=\"w-1\">Actions</th></tr></thead><tbody>";

// The row actions, built once per table and retargeted for each row so their
// texts reuse the same storage.
struct RowActions {
  // The empty texts are placeholders until point_at fills them in.
  components::EditButton edit{""};
  components::DeleteButton remove{"", ""};

  void point_at(const models::FuelStop& stop, std::string_view date) {
    // The longest path is "/delete/" with a 20-digit id, 28 characters and the terminator, so 48
    // bytes hold it.
    char path[48];
    std::snprintf(path, sizeof path, "/edit/%llu", static_cast<unsigned long long>(stop.ID));
    edit.href.assign(path);
    std::snprintf(path, sizeof path, "/delete/%llu", static_cast<unsigned long long>(stop.ID));
    remove.action.assign(path);
    // assign drops the text of the row before; append alone would pile up the dates of all earlier
    // rows.
    remove.itemName.assign("fuel stop from ").append(date);
  }
};

void writeRow(Html& h, const models::FuelStop& stop, std::string_view currency,
              RowActions& actions) {
  // Kept in a variable because its view points into its own buffer and is used twice: in the first
  // cell and in the name of the item to delete.
  const format::ShortDate date(stop.Date);
  h.Raw(
       "<tr><td data-label=\"Date\"><div class=\"d-flex py-1 align-items-center\">"
       "<div class=\"flex-fill\"><div class=\"font-weight-medium\">")
      .Text(date.view())
      .Raw("</div><div class=\"text-muted\">")
      .Text(format::ClockTime(stop.Date).view())
      .Raw(
          "</div></div></div></td><td data-label=\"Vehicle\"><div class=\"d-flex py-1 "
          "align-items-center\"><div class=\"flex-fill\"><div class=\"font-weight-medium\">")
      .Text(stop.Vehicle.Name)
      .Raw("</div>");
  // Without a plate the second line is left out altogether, not written as an empty element.
  if (!stop.Vehicle.LicensePlate.empty()) {
    h.Raw("<div class=\"text-muted\">").Text(stop.Vehicle.LicensePlate).Raw("</div>");
  }
  h.Raw(
       "</div></div></td><td data-label=\"Location\"><div class=\"d-flex py-1 "
       "align-items-center\">")
      .Add(components::Icon("location", 24))
      .Raw("<div class=\"ms-2\">")
      .Text(stop.Location)
      .Raw("</div></div></td><td data-label=\"Fuel Type\"><span class=\"badge bg-secondary\">")
      .Text(stop.FuelType)
      .Raw("</span></td><td data-label=\"Amount\"><div class=\"font-weight-medium\">")
      .Raw(format::Fixed(stop.Liters, 2).view())
      .Raw(" L</div></td><td data-label=\"Price/L\"><div class=\"font-weight-medium\">")
      .Raw(format::Fixed(stop.PricePerL, 3).view())
      .Raw(" ")
      .Text(currency)
      .Raw("</div></td><td data-label=\"Total\"><div class=\"font-weight-medium text-success\">")
      .Raw(format::Fixed(stop.TotalPrice, 2).view())
      .Raw(" ")
      .Text(currency)
      .Raw("</div></td><td data-label=\"Trip Length\">");
  // A trip too short for its litres gives no reading worth showing.
  const double reading = stop.TripLength > 0 ? stop.Liters / stop.TripLength * 100 : 0;
  // The two cells fall back together: 40 L over 1e-307 km overflows to infinity, and then the trip
  // length is shown as not recorded too.
  if (stop.TripLength > 0 && std::isfinite(reading)) {
    h.Raw("<div class=\"font-weight-medium\">")
        .Raw(format::Fixed(stop.TripLength, 1).view())
        .Raw(" km</div></td><td data-label=\"Consumption\"><div class=\"font-weight-medium\">")
        .Raw(format::Fixed(reading, 1).view())
        .Raw(" L/100km</div></td>");
  } else {
    h.Raw(
        "<div class=\"text-muted\">Not recorded</div></td><td data-label=\"Consumption\">"
        "<div class=\"text-muted\">N/A</div></td>");
  }
  h.Raw("<td data-label=\"Odometer\">");
  // An odometer of 0 stands for a value that was not entered.
  if (stop.Odometer > 0) {
    h.Raw("<div class=\"font-weight-medium\">")
        .Raw(format::Integer(stop.Odometer).view())
        .Raw(" km</div></td>");
  } else {
    h.Raw("<div class=\"text-muted\">Not recorded</div></td>");
  }
  // Has to come before the buttons are written, since they read the shared `actions` and would
  // otherwise still carry the links of the row before.
  actions.point_at(stop, date.view());
  const auto buttons = [&actions](const RenderContext& c, Writer& w) {
    return Html(c, w).Add(actions.edit).Raw(" ").Add(actions.remove).Done();
  };
  h.Raw("<td>").Wrap(components::ButtonGroup(), buttons).Raw("</td></tr>");
}

// Owns the row source and the currency text, but a source made by RowsOf still refers to the
// caller's list.
struct Table {
  StopRows rows;
  std::string currency;

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& w, ContentRef) {
      Html h(c, w);
      h.Raw(
           "<div class=\"card\"><div class=\"card-header\"><h3 class=\"card-title\">Recent Fuel "
           "Stops</h3><div class=\"card-actions\"><a href=\"/add\" class=\"btn btn-primary\">")
          .Add(components::Icon("plus", 24))
          .Raw("Add Stop</a></div></div>")
          .Raw(kHead);
      // Ends before the row source is called, so no stops are read for a page that can no longer
      // be written.
      if (!h.ok()) return h.Done();
      // Local to one render, which leaves the Table itself unchanged and its RenderHTML const.
      RowActions actions;
      const common::Status written = rows([&](StopBatch batch) {
        for (const auto& stop : batch) {
          // Skips the rest of the batch once a write has failed; the return below then reports
          // that failure to the row source.
          if (!h.ok()) break;
          writeRow(h, stop, currency, actions);
        }
        return h.Done();
      });
      // On a failure in reading or writing, the closing tags are left out and the caller gets the
      // status.
      if (!written) return written;
      return h.Raw("</tbody></table></div></div>").Done();
    });
  }
};

}  // namespace

StopRows RowsOf(const std::vector<models::FuelStop>& stops) {
  // Captures the list by reference, so no stop is copied.
  return [&stops](const std::function<common::Status(StopBatch)>& each) {
    // An empty list is handed over as one empty batch, which leaves the table body without rows.
    return each(StopBatch(stops));
  };
}

components::ViewComponent FuelStopsTable(const std::vector<models::FuelStop>& stops,
                                         std::string currency) {
  return Table{RowsOf(stops), std::move(currency)};
}

components::ViewComponent FuelStopsTable(StopRows rows, std::string currency) {
  return Table{std::move(rows), std::move(currency)};
}

}  // namespace pages
