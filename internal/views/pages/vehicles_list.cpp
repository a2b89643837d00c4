// The vehicle list page, its cards and the counts of its statistics.
#include <optional>
#include <set>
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
using components::Html;
using components::Icon;
using components::RenderContext;
using components::Writer;

// The page's own confirmDelete for the cards' delete forms.
components::PageScript VehiclesScript() {
  // The pieces join into one line of script, so each statement needs its semicolon. The function
  // reads the data-item attribute that WriteHead puts on the delete form and returns the answer of
  // confirm; the form's onsubmit returns that value, and false keeps the browser from sending the
  // form.
  static const std::string_view body =
      "window.confirmDelete=function(form){"
      "var itemName=form.getAttribute(\"data-item\");"
      "return confirm(\"Are you sure you want to delete this \"+itemName+"
      "\"? This action cannot be undone.\");"
      "};";
  return components::NewPageScript("vehiclesScript", {}, body);
}

// One card, used for every vehicle of the list page and offered alone through VehicleCard. It owns
// a copy of the vehicle.
struct VehicleCardView {
  models::Vehicle v;

  // Writes the head, a row with plate and fuel, a row with year and status, and the notes if there
  // are some. All parts go through the one `h`, whose Done gives the result.
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
      Html h(c, buf);
      h.Raw("<div class=\"card\"><div class=\"card-body\">");
      WriteHead(h);
      h.Raw(
           "<div class=\"row\"><div class=\"col-6\"><div class=\"d-flex align-items-center mb-2\">")
          .Add(Icon("license-plate", 24));
      h.Raw("<span class=\"ms-2 small\">");
      // The plate is optional in the form, so an empty one gets a muted placeholder instead of an
      // icon with nothing beside it.
      if (v.LicensePlate.empty()) {
        h.Raw("<span class=\"text-muted\">No plate</span>");
      } else {
        // Stored values go through Text; Raw is kept for the fixed markup.
        h.Text(v.LicensePlate);
      }
      // Closes the span, the flex box and the column of the plate before opening the column of the
      // fuel type. Both branches above therefore have to leave the outer span open.
      h.Raw(
           "</span></div></div><div class=\"col-6\"><div class=\"d-flex align-items-center mb-2\">")
          .Add(Icon("fuel", 24))
          .Raw("<span class=\"ms-2 small\">")
          .Text(v.FuelType)
          .Raw("</span></div></div></div>");
      // The year is formatted as plain digits, 2019 and not 2,019.
      h.Raw(
           "<div class=\"row\"><div class=\"col-6\"><div class=\"d-flex align-items-center mb-2\">")
          .Add(Icon("calendar", 24))
          .Raw("<span class=\"ms-2 small\">")
          .Text(fmt::format("{}", v.Year))
          .Raw(
              "</span></div></div><div class=\"col-6\"><div class=\"d-flex align-items-center "
              "mb-2\">");
      if (v.IsActive) {
        h.Raw("<span class=\"badge bg-success\">Active</span>");
      } else {
        h.Raw("<span class=\"badge bg-secondary\">Inactive</span>");
      }
      // Closes the flex box, the column and the row; the badge has no outer span as the other
      // three entries do.
      h.Raw("</div></div></div>");
      // The border belongs to this block, so leaving it out for empty notes also leaves out the
      // dividing line.
      if (!v.Notes.empty()) {
        h.Raw("<div class=\"mt-3 pt-3 border-top\"><small class=\"text-muted\">")
            .Text(v.Notes)
            .Raw("</small></div>");
      }
      // Closes the card body and the card opened at the top.
      return h.Raw("</div></div>").Done();
    });
  }

  // Writes into the caller's `h` and does not call Done, which is left to RenderHTML. Every
  // element opened here is closed here, so the caller's nesting is unchanged.
  void WriteHead(Html& h) const {
    // Where Attr follows, the Raw before it stops inside the start tag and the Raw after it
    // supplies the ">". Editing is a plain link, while deleting is a POST form, since following a
    // link should change nothing. The vehicle's name goes into data-item, where confirmDelete
    // picks it up for its question.
    h.Raw(
         "<div class=\"d-flex justify-content-between align-items-start mb-3\">"
         "<div class=\"flex-fill\"><h4 class=\"card-title mb-1\">")
        .Text(v.Name)
        .Raw("</h4><div class=\"text-muted small\">")
        .Text(v.Make)
        .Raw(" ")
        .Text(v.Model)
        .Raw(
            "</div></div>"
            "<div class=\"dropdown\"><button class=\"btn btn-sm btn-ghost-secondary\" "
            "type=\"button\" data-bs-toggle=\"dropdown\">")
        .Add(Icon("dots-vertical", 24))
        .Raw("</button><div class=\"dropdown-menu dropdown-menu-end\"><a class=\"dropdown-item\"")
        .Attr("href", fmt::format("/vehicles/edit/{}", v.ID))
        .Raw(">")
        .Add(Icon("edit", 24))
        .Raw("Edit</a><div class=\"dropdown-divider\"></div><form method=\"POST\"")
        .Attr("action", components::CheckURL(fmt::format("/vehicles/delete/{}", v.ID)))
        .Raw(" style=\"display: inline;\" onsubmit=\"return confirmDelete(this)\"")
        .Attr("data-item", v.Name)
        .Raw("><button type=\"submit\" class=\"dropdown-item text-danger\">")
        .Add(Icon("trash", 24))
        .Raw("Delete</button></form></div></div></div>");
  }
};

// One figure of the statistics row. The texts are views, so they have to outlive the card;
// WriteStatistics gives it literals.
struct StatCard {
  std::string_view title;
  std::string_view icon;
  std::int64_t number;
  std::string_view caption;
};

// The list page with its own copies of the user and the vehicles, so that it can be rendered after
// the caller's data is gone.
struct VehiclesPageView {
  std::optional<models::User> user;
  std::string username;
  std::vector<models::Vehicle> vehicles;
  components::OutcomeAlerts outcome{"", ""};

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
      auto body = [this](const RenderContext& bc, Writer& bo) { return Body(bc, bo); };
      // `user` is passed as a pointer into this view, or null when there is none.
      return Html(c, buf)
          .Wrap(components::BaseLayout("Vehicles", user ? &*user : nullptr, username), body)
          .Done();
    });
  }

  // Writes the page from top to bottom: header, alerts, quick actions, the grid, the statistics
  // and the script. The row of the grid is opened before the test for an empty list, so that the
  // empty state and the cards share it.
  common::Status Body(const RenderContext& c, Writer& out) const {
    Html h(c, out);
    h.Add(components::PageHeader("Manage your vehicles", "Vehicles"))
        .Raw("<div class=\"page-body\"><div class=\"container-xl\">")
        .Add(outcome)
        .Raw(
            "<!-- Quick Actions -->"
            "<div class=\"row mb-4\"><div class=\"col-12\">"
            "<div class=\"d-flex justify-content-between align-items-center\">"
            "<div><h3 class=\"mb-0\">Your Vehicles</h3>"
            "<p class=\"text-muted\">Manage and track your vehicles</p></div>"
            "<div><a href=\"/vehicles/add\" class=\"btn btn-primary\">")
        .Add(Icon("plus", 24))
        .Raw(
            "Add Vehicle</a></div></div></div></div>"
            "<!-- Vehicles Grid -->"
            "<div class=\"row\">");
    // Takes the full width of the row; the loop below then has nothing to write.
    if (vehicles.empty()) {
      h.Raw("<div class=\"col-12\">")
          .Add(components::EmptyState("car", "No vehicles found",
                                      "Add your first vehicle to start tracking fuel expenses.",
                                      "Add Vehicle", "/vehicles/add"))
          .Raw("</div>");
    }
    for (const models::Vehicle& v : vehicles) {
      h.Raw("<div class=\"col-md-6 col-lg-4 mb-4\">").Add(VehicleCardView{v}).Raw("</div>");
      // Stops building cards once writing has failed, which matters for a long list. The method
      // still ends through Done, which gives the status.
      if (!h.ok()) break;
    }
    // Closes the grid's row. Without vehicles the statistics would be four zeros, so they are left
    // out.
    h.Raw("</div><!-- Statistics Cards -->");
    if (!vehicles.empty()) WriteStatistics(h);
    // The two closing tags belong to the container and the page body. The script follows them and
    // defines the confirmDelete that the cards' forms call on submit.
    return h.Raw("</div></div>").Add(VehiclesScript()).Done();
  }

  void WriteStatistics(Html& h) const {
    // The cast is needed because braces do not allow narrowing from size_t. For an active
    // Volkswagen on Diesel and an inactive Volkswagen on Gasoline the four numbers are 2, 1, 1 and
    // 2.
    const StatCard cards[] = {
        {"Total Vehicles", "car", static_cast<std::int64_t>(vehicles.size()),
         "Registered vehicles"},
        {"Active Vehicles", "status", countActiveVehicles(vehicles), "Currently active"},
        {"Brands", "brand", countUniqueBrands(vehicles), "Different brands"},
        {"Fuel Types", "fuel", countUniqueFuelTypes(vehicles), "Different fuel types"},
    };
    h.Raw(
        "<div class=\"row mt-4\"><div class=\"col-12\">"
        "<h4 class=\"mb-3\">Vehicle Statistics</h4></div>");
    for (const StatCard& card : cards) {
      // Declared outside the callable, which refers to it and to `card`; both live until the end
      // of this turn of the loop, after Wrap has used them.
      const std::string number = fmt::format("{}", card.number);
      auto content = [&](const RenderContext& cc, Writer& co) {
        return Html(cc, co)
            .Raw("<div class=\"h2 mb-2\">")
            .Text(number)
            .Raw("</div><div class=\"text-muted\">")
            .Text(card.caption)
            .Raw("</div>")
            .Done();
      };
      h.Raw("<div class=\"col-sm-6 col-lg-3\">")
          .Wrap(components::Card(std::string(card.title), std::string(card.icon)), content)
          .Raw("</div>");
    }
    h.Raw("</div>");
  }
};

// The pointer to member chooses which text is counted, so makes and fuel types follow the same
// rules: empty values do not count, and "Audi" and "audi" are two.
std::int64_t CountDistinct(const std::vector<models::Vehicle>& vehicles,
                           std::string models::Vehicle::*field) {
  // Holds views into the vehicles' own strings, which saves a copy for each one. The vehicles must
  // stay unchanged until the size is read.
  std::set<std::string_view> seen;
  for (const models::Vehicle& v : vehicles) {
    // Has to be a reference: with a local copy the views in the set would dangle after each turn.
    const std::string& value = v.*field;
    if (!value.empty()) seen.insert(value);
  }
  return static_cast<std::int64_t>(seen.size());
}

}  // namespace

// Takes its values by copy and moves them into the view; a null user leaves the optional empty.
components::ViewComponent VehiclesPage(const models::User* user, std::string username,
                                       std::vector<models::Vehicle> vehicles,
                                       components::OutcomeAlerts outcome) {
  VehiclesPageView view;
  if (user) view.user = *user;
  view.username = std::move(username);
  view.vehicles = std::move(vehicles);
  view.outcome = std::move(outcome);
  return view;
}

components::ViewComponent VehicleCard(models::Vehicle vehicle) {
  return VehicleCardView{std::move(vehicle)};
}

// Counts by the flag alone; an empty list gives 0.
std::int64_t countActiveVehicles(const std::vector<models::Vehicle>& vehicles) {
  std::int64_t n = 0;
  for (const models::Vehicle& v : vehicles) n += v.IsActive ? 1 : 0;
  return n;
}

std::int64_t countUniqueBrands(const std::vector<models::Vehicle>& vehicles) {
  return CountDistinct(vehicles, &models::Vehicle::Make);
}

std::int64_t countUniqueFuelTypes(const std::vector<models::Vehicle>& vehicles) {
  return CountDistinct(vehicles, &models::Vehicle::FuelType);
}

}  // namespace pages
