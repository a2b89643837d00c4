// The add and edit vehicle pages and the select of car makes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/views/components/components.h"
#include "internal/views/pages/vehicles.h"

namespace pages {
namespace {

using components::ContentRef;
using components::FormGroup;
using components::Html;
using components::RenderContext;
using components::Writer;

// A select that FormGroup can wrap like any other input. The placeholder is marked only when
// `selected` is empty and a make only when it equals `selected`, so a text outside the list, for
// instance "audi" instead of "Audi", marks no option at all.
struct VehicleBrandSelectView {
  std::string name;
  std::string selected;

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
      // Written as a callable because Wrap places it between the opening and closing tag of the
      // select. It gets a context and writer of its own, oc and oo, and has to write to those
      // rather than to c and buf.
      auto options = [this](const RenderContext& oc, Writer& oo) {
        Html h(oc, oo);
        h.Add(components::Option("", "Select make...", selected.empty()));
        for (const std::string& make : VehicleMakes()) {
          // The makes are distinct, so at most one of them is marked.
          h.Raw(" ").Add(components::Option(make, make, make == selected));
        }
        return h.Done();
      };
      return Html(c, buf).Wrap(components::Select(name, true), options).Done();
    });
  }
};

// What differs between the add and the edit page.
struct VehicleFormText {
  std::string_view title;
  std::string_view pretitle;
  // Owned, unlike the other texts: the edit page builds it at run time from the vehicle's id,
  // while the views are given string literals.
  std::string action;
  std::string_view submit;
};

// Holds its own copy of everything it shows, so that rendering does not depend on the arguments of
// the function that built it. RenderHTML puts the layout around Body, and Body puts the card and
// the form around Fields.
struct VehicleFormPageView {
  std::optional<models::User> user;
  std::string username;
  models::Vehicle vehicle;  // zero values on the add page, but active
  VehicleFormText text;
  components::OutcomeAlerts outcome{"", ""};

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
      auto body = [this](const RenderContext& bc, Writer& bo) { return Body(bc, bo); };
      // The layout takes a pointer, so the optional is turned back into one. It points into this
      // view, and an absent user becomes null.
      return Html(c, buf)
          .Wrap(components::BaseLayout(std::string(text.title), user ? &*user : nullptr, username),
                body)
          .Done();
    });
  }

  // Nests three levels through callables: the card wraps `form`, and `form` wraps `fields`. The
  // alerts stand above the card, outside the form element.
  common::Status Body(const RenderContext& c, Writer& out) const {
    auto fields = [this](const RenderContext& fc, Writer& fo) { return Fields(fc, fo); };
    // Refers to the local `fields`, so the whole chain has to finish inside this call, which the
    // return expression below does by ending in Done.
    auto form = [&](const RenderContext& fc, Writer& fo) {
      return Html(fc, fo).Wrap(components::Form("post", text.action), fields).Done();
    };
    return Html(c, out)
        .Add(components::PageHeader(std::string(text.pretitle), std::string(text.title)))
        .Raw(
            "<div class=\"page-body\"><div class=\"container-xl\">"
            "<div class=\"row justify-content-center\"><div class=\"col-12 col-lg-8\">")
        .Add(outcome)
        .Wrap(components::Card("Vehicle Information", "car"), form)
        .Raw("</div></div></div></div>")
        .Done();
  }

  // The first argument of each input is the key its value is posted under, so renaming one here
  // breaks whatever reads the form. The optional inputs are the plate and the notes.
  common::Status Fields(const RenderContext& c, Writer& out) const {
    const models::Vehicle& v = vehicle;
    Html h(c, out);
    // The markup is cut between the inputs: each piece closes the column before it and opens the
    // next. A row takes two columns of six, so adding a field means moving the "</div></div>" that
    // ends a row.
    h.Raw("<div class=\"row\"><div class=\"col-md-6\">")
        .Wrap(FormGroup("Vehicle Name", "A friendly name for your vehicle"),
              components::Input("name", "text", "e.g., My Car, Work Van", v.Name, true))
        .Raw("</div><div class=\"col-md-6\">")
        .Wrap(FormGroup("License Plate", "Vehicle registration number"),
              components::Input("license_plate", "text", "e.g., ABC-123", v.LicensePlate, false))
        .Raw("</div></div><div class=\"row\"><div class=\"col-md-6\">")
        .Wrap(FormGroup("Make", "Vehicle manufacturer"), VehicleBrandSelectView{"make", v.Make})
        .Raw("</div><div class=\"col-md-6\">")
        .Wrap(FormGroup("Model", "Vehicle model"),
              components::Input("model", "text", "e.g., Corolla, Golf", v.Model, true))
        .Raw("</div></div><div class=\"row\"><div class=\"col-md-6\">")
        .Wrap(FormGroup("Year", "Manufacturing year"),
              components::NumberInput("year", "2024", static_cast<double>(v.Year), "1", 1900, true))
        .Raw("</div><div class=\"col-md-6\">")
        .Wrap(FormGroup("Fuel Type", "Primary fuel type"),
              components::FuelTypeSelect("fuel_type", v.FuelType, true))
        .Raw("</div></div><div class=\"row\"><div class=\"col-md-6\">")
        .Wrap(FormGroup("Active", "Vehicle status"),
              components::Switch("is_active", "Vehicle is active", v.IsActive))
        .Raw("</div></div><div class=\"row\"><div class=\"col-12\">")
        .Wrap(FormGroup("Notes", "Additional information (optional)"),
              components::TextArea("notes", "Add any additional notes about this vehicle...",
                                   v.Notes, 3))
        .Raw("</div></div>")
        .Add(components::FormButtons("/vehicles", std::string(text.submit), "save"));
    return h.Done();
  }
};

// Shared by both pages, which differ only in `text` and in the vehicle they pass. The values are
// moved into the view; the user is copied, since the caller keeps the object behind the pointer.
components::ViewComponent VehicleFormPage(const models::User* user, std::string username,
                                          models::Vehicle vehicle, VehicleFormText text,
                                          components::OutcomeAlerts outcome) {
  VehicleFormPageView view;
  // A null user leaves the optional empty, which RenderHTML passes on as null.
  if (user) view.user = *user;
  view.username = std::move(username);
  view.vehicle = std::move(vehicle);
  view.text = std::move(text);
  view.outcome = std::move(outcome);
  return view;
}

}  // namespace

// The order here is the order of the options, with "Other" kept last as the choice for makes not
// listed. The list is built on the first call, safely across threads by the rules for static
// locals, and the reference stays valid afterwards.
const std::vector<std::string>& VehicleMakes() {
  static const std::vector<std::string> makes = {
      "Audi",    "BMW",        "Mercedes-Benz", "Volkswagen", "Ford",   "Toyota", "Honda",
      "Nissan",  "Hyundai",    "Kia",           "Mazda",      "Subaru", "Volvo",  "Peugeot",
      "Renault", "Citroen",    "Fiat",          "Opel",       "Skoda",  "SEAT",   "Chevrolet",
      "Jeep",    "Land Rover", "Jaguar",        "Porsche",    "Tesla",  "Other",
  };
  return makes;
}

// Makes the file's own select view available to other pages without exposing its type.
components::ViewComponent VehicleBrandSelect(std::string name, std::string selectedMake) {
  return VehicleBrandSelectView{std::move(name), std::move(selectedMake)};
}

components::ViewComponent AddVehiclePage(const models::User* user, std::string username,
                                         components::OutcomeAlerts outcome,
                                         std::optional<models::Vehicle> typed) {
  // Used only when nothing was typed. After a refused post the typed vehicle replaces it whole,
  // including its active flag, so a switch the user turned off is not turned on again.
  models::Vehicle blank;
  blank.IsActive = true;  // a new vehicle starts active
  // Both branches are rvalues of the same type, so the chosen vehicle is moved and not copied.
  return VehicleFormPage(user, std::move(username), typed ? std::move(*typed) : std::move(blank),
                         {"Add Vehicle", "Add a new vehicle", "/vehicles/add", "Add Vehicle"},
                         std::move(outcome));
}

components::ViewComponent EditVehiclePage(const models::User* user, std::string username,
                                          models::Vehicle vehicle,
                                          components::OutcomeAlerts outcome) {
  // Formatted before the call because the call moves `vehicle`, and the order in which arguments
  // are evaluated is not fixed. An id of 7 gives "/vehicles/edit/7".
  std::string action = fmt::format("/vehicles/edit/{}", vehicle.ID);
  return VehicleFormPage(
      user, std::move(username), std::move(vehicle),
      {"Edit Vehicle", "Update vehicle information", std::move(action), "Update Vehicle"},
      std::move(outcome));
}

}  // namespace pages
