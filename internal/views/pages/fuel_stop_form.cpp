/*
 * Builds the add and edit pages of a fuel stop from one shared page type. Each of the two entry
 * functions settles the prefill, date and wording, and returns them packed as a component without
 * writing any markup yet. Rendering then runs from RenderHTML through the base layout to Content,
 * which places the header, outcome, form, search modal and script, while FormFields supplies the
 * inputs. The page holds pointers to the caller's user, vehicles and currencies until then. The
 * field names and element ids written here are the ones the fuel-stop script looks up, so both
 * have to change together.
 */
#include "internal/views/pages/fuel_stop_form.h"

#include <string>
#include <utility>

#include "internal/common/time.h"
#include "internal/views/components/components.h"

namespace pages {
namespace {

using components::ContentRef;
using components::Html;
using components::RenderContext;
using components::Writer;

// What differs between the add and the edit page.
struct FuelStopFormPage {
  // Used twice, for the page header and for the base layout.
  std::string title;
  std::string headerTitle;
  std::string submitIcon;
  std::string submitText;
  // Borrowed and not null: both entry functions take the address of a reference. The same holds
  // for the vehicle and currency lists below.
  const models::User* user;
  std::string username;
  models::FuelStop values;  // the prefill; zero values on the add page
  // Kept apart from values.Date because the date field is filled from text. After a refused post
  // it shows what the user typed, even if that is no valid date.
  std::string date;         // "" or "YYYY-MM-DD"
  const std::vector<models::Vehicle>* vehicles;
  const std::vector<currency::Currency>* currencies;
  components::OutcomeAlerts outcome;

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

 private:
  common::Status Content(const RenderContext& ctx, Writer& out) const;
  common::Status FormFields(const RenderContext& ctx, Writer& out) const;
};

// One cell of a form row: a column holding a FormGroup around `control`.
template <class C>
common::Status Cell(Html& h, std::string_view column, std::string label, const C& control) {
  // The column is written as raw markup, so pass only class names fixed in the code, not user
  // data.
  h.Raw("<div class=\"").Raw(column).Raw("\">");
  h.Wrap(components::FormGroup(std::move(label), ""), control);
  h.Raw("</div>");
  return h.Done();
}

// A control followed by its extra parts inside an input group.
template <class C, class Extra>
auto InputGroup(const C& control, Extra extra) {
  // The control is captured by reference and `extra` by copy. The returned function must therefore
  // be rendered while the control still exists; FormFields does so by handing it straight to Cell.
  return [&control, extra](const RenderContext& ctx, Writer& out) {
    Html h(ctx, out);
    h.Raw("<div class=\"input-group\">").Add(control);
    extra(h);
    return h.Raw("</div>").Done();
  };
}

common::Status FuelStopFormPage::FormFields(const RenderContext& ctx, Writer& out) const {
  using namespace components;
  const models::FuelStop& v = values;
  Html h(ctx, out);

  h.Raw("<div class=\"row\">");
  Cell(h, "col-md-6", "Date", DateInput("date", date, true));
  Cell(h, "col-md-6", "Vehicle", VehicleSelect("vehicle_id", v.VehicleID, *vehicles, true));
  h.Raw("</div>");

  const Input station("station_name", "text", "Enter station name", v.StationName, false);
  h.Raw("<div class=\"row\">");
  Cell(h, "col-md-6", "Station Name", InputGroup(station, [](Html& g) {
         // Inside a form a button submits by default, so type="button" is what lets this one open
         // the station search without posting the half-filled form. The onclick handler is put on
         // the window by FuelStopScript.
         g.Raw("<button type=\"button\" class=\"btn btn-outline-secondary\"")
             .Raw(" onclick=\"findNearbyStations()\">")
             .Add(Icon("search", 24))
             .Raw("Find Nearby</button>");
       }));
  Cell(h, "col-md-6", "Location", Input("location", "text", "Enter location", v.Location, false));
  h.Raw("</div>");

  h.Raw("<div class=\"row\">");
  Cell(h, "col-md-6", "Fuel Type", FuelTypeSelect("fuel_type", v.FuelType, true));
  Cell(h, "col-md-6", "Amount (Liters)", NumberInput("amount", "0.00", v.Liters, "0.01", 0, true));
  h.Raw("</div>");

  // One code feeds both labels and the currency select, so all three agree when the page loads.
  // Later changes are copied to the labels by the script, which finds them by the ids
  // price-currency and total-currency.
  const std::string& code = v.Currency;
  // The script rounds the price it works out to three decimals and the total to two, matching the
  // "0.001" and "0.01" given here.
  const NumberInput price("price_per_liter", "0.000", v.PricePerL, "0.001", 0, true);
  const NumberInput total("total_cost", "0.00", v.TotalPrice, "0.01", 0, true);
  h.Raw("<div class=\"row\">");
  Cell(h, "col-md-4", "Price per Liter", InputGroup(price, [&code](Html& g) {
         g.Raw("<span class=\"input-group-text\" id=\"price-currency\">").Text(code).Raw("</span>");
       }));
  Cell(h, "col-md-4", "Total Cost", InputGroup(total, [&code](Html& g) {
         g.Raw("<span class=\"input-group-text\" id=\"total-currency\">").Text(code).Raw("</span>");
       }));
  Cell(h, "col-md-4", "Currency", CurrencySelect("currency", code, *currencies));
  h.Raw("</div>");

  h.Raw("<div class=\"row\">");
  // The cast to double keeps whole kilometres exact up to 2^53.
  Cell(h, "col-md-6", "Odometer Reading (km)",
       NumberInput("odometer", "0", static_cast<double>(v.Odometer), "1", 0, false));
  Cell(h, "col-md-6", "Trip Length (km)",
       NumberInput("trip_length", "0.0", v.TripLength, "0.1", 0, false));
  h.Raw("</div>");

  h.Raw("<div class=\"row\">");
  Cell(h, "col-12", "Notes", TextArea("notes", "Optional notes about this fuel stop", v.Notes, 3));
  h.Raw("</div>");
  return h.Done();
}

// The spinner is only the starting content of stationSearchResults. The script replaces everything
// within that element with a new spinner, an error, the station list or the manual-entry form. The
// close buttons work through Bootstrap's data-bs-dismiss attribute, while "Enter Manually" calls a
// function the script puts on the window.
constexpr std::string_view kStationSearchModal =
    "<div class=\"modal fade\" id=\"stationSearchModal\" tabindex=\"-1\""
    " aria-labelledby=\"stationSearchModalLabel\" aria-hidden=\"true\">"
    "<div class=\"modal-dialog modal-lg\"><div class=\"modal-content\">"
    "<div class=\"modal-header\">"
    "<h5 class=\"modal-title\" id=\"stationSearchModalLabel\">Nearby Fuel Stations</h5>"
    "<button type=\"button\" class=\"btn-close\" data-bs-dismiss=\"modal\""
    " aria-label=\"Close\"></button>"
    "</div>"
    "<div class=\"modal-body\">"
    "<div id=\"stationSearchResults\">"
    "<div class=\"text-center\"><div class=\"spinner-border\" role=\"status\">"
    "<span class=\"visually-hidden\">Searching...</span></div>"
    "<p class=\"mt-2\">Finding nearby fuel stations...</p></div>"
    "</div>"
    "<div class=\"modal-footer\">"
    "<button type=\"button\" class=\"btn btn-secondary\" data-bs-dismiss=\"modal\">Close</button>"
    " <button type=\"button\" class=\"btn btn-outline-primary\""
    " onclick=\"showManualEntry()\">Enter Manually</button>"
    "</div>"
    "</div>"
    "</div></div></div>";

common::Status FuelStopFormPage::Content(const RenderContext& ctx, Writer& out) const {
  using namespace components;
  // Wraps the member function so that it can be added to the page like any other component.
  auto fields = [this](const RenderContext& c, Writer& w) { return FormFields(c, w); };
  // The form has no action, so the browser posts it back to the address the page was opened at;
  // that lets the add and edit pages share this markup. The modal comes after the closing form tag
  // because manual entry puts a form of its own into it, and HTML does not allow one form inside
  // another. The four closing divs after the modal match the four opened before the outcome.
  return Html(ctx, out)
      .Add(PageHeader(title, headerTitle))
      .Raw(
          "<div class=\"page-body\"><div class=\"container-xl\">"
          "<div class=\"row justify-content-center\"><div class=\"col-12 col-lg-8\">")
      .Add(outcome)
      .Raw(
          "<form method=\"POST\" class=\"card\">"
          "<div class=\"card-header\"><h3 class=\"card-title\">Fuel Stop Details</h3></div>"
          "<div class=\"card-body\">")
      .Add(fields)
      .Raw(
          "</div><div class=\"card-footer text-end\"><div class=\"d-flex\">"
          "<a href=\"/dashboard\" class=\"btn btn-link\">Cancel</a>"
          " <button type=\"submit\" class=\"btn btn-primary ms-auto\">")
      .Add(Icon(submitIcon, 24))
      .Text(submitText)
      .Raw("</button></div></div></form>")
      .Raw(kStationSearchModal)
      .Raw("</div></div></div></div>")
      .Add(FuelStopScript(*vehicles))
      .Done();
}

common::Status FuelStopFormPage::RenderHTML(const RenderContext& ctx, Writer& out) const {
  // The third argument is left unnamed because the page places no content handed in from outside.
  return components::Frame(ctx, out, [this](const RenderContext& c, Writer& w, ContentRef) {
    // A named local, so it is still alive while the layout wrapped around it is written on the
    // next line.
    auto content = [this](const RenderContext& cc, Writer& ww) { return Content(cc, ww); };
    return Html(c, w).Wrap(components::BaseLayout(title, user, username), content).Done();
  });
}

// The form's values as typed; an empty currency shows `fallbackCurrency`.
models::FuelStop TypedValues(const models::FuelStopForm& f, const std::string& fallbackCurrency) {
  // Only an empty currency is replaced. With a fallback of "EUR", a post without a currency shows
  // EUR, while a typed "USD" stays USD; the other fields come back as FieldsAsStop gives them.
  models::FuelStop v = f.FieldsAsStop(0);
  if (f.Currency.empty()) v.Currency = fallbackCurrency;
  return v;
}

}  // namespace

components::ViewComponent AddFuelStopPage(const models::User& user, std::string username,
                                          const std::vector<models::Vehicle>& vehicles,
                                          const std::vector<currency::Currency>& currencies,
                                          components::OutcomeAlerts outcome,
                                          const models::FuelStopForm* typed) {
  // A fresh page starts from a blank stop with just the currency set. A refused post replaces that
  // stop as a whole, so the user's entries are not mixed with defaults except for an empty
  // currency.
  models::FuelStop blank;
  blank.Currency = user.BaseCurrency;
  if (typed) blank = TypedValues(*typed, user.BaseCurrency);
  // Designated initialisers must follow the order in which the struct declares its fields, so a
  // new field needs the same place here and in EditFuelStopPage.
  return FuelStopFormPage{.title = "Add Fuel Stop",
                          .headerTitle = "Record a new fuel stop",
                          .submitIcon = "plus",
                          .submitText = "Add Fuel Stop",
                          .user = &user,
                          .username = std::move(username),
                          .values = std::move(blank),
                          .date = typed ? typed->Date : "",
                          .vehicles = &vehicles,
                          .currencies = &currencies,
                          .outcome = std::move(outcome)};
}

components::ViewComponent EditFuelStopPage(const models::User& user, std::string username,
                                           const models::FuelStop& stop,
                                           const std::vector<models::Vehicle>& vehicles,
                                           const std::vector<currency::Currency>& currencies,
                                           components::OutcomeAlerts outcome,
                                           const models::FuelStopForm* typed) {
  // Works on a copy, so clearing the vehicle below leaves the caller's stop untouched. When typed
  // values are given they win over the stored ones, and the stored stop only lends its currency if
  // none was typed.
  models::FuelStop values = typed ? TypedValues(*typed, stop.Currency) : stop;
  values.Vehicle = {};  // the page shows only the stop's own fields
  // The date comes from the typed text or from the stored stop, not from `values`, which has been
  // moved from by the time .date is set.
  return FuelStopFormPage{.title = "Edit Fuel Stop",
                          .headerTitle = "Update fuel stop details",
                          .submitIcon = "check",
                          .submitText = "Update Fuel Stop",
                          .user = &user,
                          .username = std::move(username),
                          .values = std::move(values),
                          .date = typed ? typed->Date : common::FormatDate(stop.Date),
                          .vehicles = &vehicles,
                          .currencies = &currencies,
                          .outcome = std::move(outcome)};
}

}  // namespace pages
