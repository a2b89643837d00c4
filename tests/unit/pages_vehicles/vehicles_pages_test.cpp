/*
 * Renders the vehicle list, the add and edit pages, a single card and the make selector, and
 * searches the HTML for what they must show. Small helpers build vehicles and users, render a view
 * to a string, count matches and read the number off a statistics card. The counting functions
 * behind those cards are also tested directly with empty, repeated and differently cased values. A
 * last test checks that a cancelled render leaves the output empty.
 */
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "internal/views/components/frame.h"
#include "internal/views/pages/vehicles.h"

namespace {

std::string Render(const components::ViewComponent& view) {
  std::string html;
  components::StringWriter out(html);
  auto status = view.RenderHTML(components::RenderContext(), out);
  // The error is read only if the expectation fails, because the streamed message is not evaluated
  // otherwise.
  EXPECT_TRUE(status.has_value()) << status.error().Message();
  return html;
}

int Count(std::string_view text, std::string_view part) {
  int n = 0;
  // Continues one character after each match, so the loop always moves forward.
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Varies what the tests look at and fixes the rest: the same model, year, plate and fuel type each
// time. Several vehicles made here therefore count as one fuel type. Notes stay at the default.
models::Vehicle MakeVehicle(models::Id id, std::string name, std::string make, bool active) {
  models::Vehicle v;
  v.ID = id;
  v.UserID = 1;
  v.Name = std::move(name);
  v.Make = std::move(make);
  v.Model = "Golf";
  v.Year = 2019;
  v.LicensePlate = "AB-123";
  v.FuelType = "Diesel";
  v.IsActive = active;
  return v;
}

// The number shown on the statistics card whose title is `title`.
std::string StatNumber(const std::string& html, std::string_view title) {
  // The closing heading tag is part of the search, so the same words elsewhere on the page do not
  // match.
  auto at = html.find(std::string(title) + "</h3>");
  // A card that is absent gives this marker, which can't equal any expected number and shows up
  // clearly in the failure message.
  if (at == std::string::npos) return "<missing>";
  const std::string open = "<div class=\"h2 mb-2\">";
  // The first number block after the heading belongs to the same card. For a block that holds 1,
  // the text between its opening and closing tag is "1".
  at = html.find(open, at);
  auto end = html.find("</div>", at);
  return html.substr(at + open.size(), end - at - open.size());
}

models::User SomeUser() {
  models::User u;
  u.ID = 1;
  // Differs from the name passed to the pages in some tests, to tell which of the two is
  // displayed.
  u.Username = "stored-name";
  u.BaseCurrency = "EUR";
  return u;
}

TEST(VehiclesPage, EmptyListShowsEmptyStateAndNoStatistics) {
  const models::User user = SomeUser();
  const std::string html = Render(pages::VehiclesPage(&user, "session-name", {}));
  EXPECT_NE(html.find("<title>Vehicles - PumpWise</title>"), std::string::npos);
  EXPECT_NE(html.find("No vehicles found"), std::string::npos);
  EXPECT_NE(html.find("Add your first vehicle to start tracking fuel expenses."),
            std::string::npos);
  // Without vehicles the cards are left out entirely instead of showing zeros; the markup comment
  // that introduces them remains.
  EXPECT_EQ(html.find("Vehicle Statistics"), std::string::npos);
  EXPECT_EQ(html.find("Total Vehicles"), std::string::npos);
  EXPECT_NE(html.find("<!-- Statistics Cards -->"), std::string::npos);
  // The displayed name is the argument, even though the user record holds another one.
  EXPECT_NE(html.find("session-name"), std::string::npos);
  EXPECT_EQ(html.find("stored-name"), std::string::npos);
}

// A null user is allowed: the page renders in full and only the user menu is expected to be
// missing, although a name is passed.
TEST(VehiclesPage, RendersWithoutUserRecord) {
  const std::string html = Render(pages::VehiclesPage(nullptr, "someone", {}));
  EXPECT_NE(html.find("No vehicles found"), std::string::npos);
  EXPECT_EQ(html.find("Open user menu"), std::string::npos);
}

TEST(VehiclesPage, OneInactiveVehicle) {
  const models::User user = SomeUser();
  const std::string html =
      Render(pages::VehiclesPage(&user, "u", {MakeVehicle(5, "Van", "Ford", false)}));
  EXPECT_NE(html.find("<span class=\"badge bg-secondary\">Inactive</span>"), std::string::npos);
  EXPECT_EQ(html.find("No vehicles found"), std::string::npos);
  // An inactive vehicle still counts towards the total, the brands and the fuel types; only the
  // active count leaves it out.
  EXPECT_EQ(StatNumber(html, "Total Vehicles"), "1");
  EXPECT_EQ(StatNumber(html, "Active Vehicles"), "0");
  EXPECT_EQ(StatNumber(html, "Brands"), "1");
  EXPECT_EQ(StatNumber(html, "Fuel Types"), "1");
  // The vehicle's id goes into both the edit link and the delete form, whose submission depends on
  // what the confirmation function returns.
  EXPECT_NE(html.find("href=\"/vehicles/edit/5\""), std::string::npos);
  EXPECT_NE(html.find("action=\"/vehicles/delete/5\""), std::string::npos);
  EXPECT_NE(html.find("onsubmit=\"return confirmDelete(this)\""), std::string::npos);
}

TEST(VehiclesPage, CardsKeepTheGivenOrderAndScriptIsWrittenOnce) {
  const models::User user = SomeUser();
  // Zeta comes first although it is later in the alphabet and has the higher id, so sorting by
  // name or by id would swap the cards and fail the order check.
  const std::string html = Render(pages::VehiclesPage(
      &user, "u", {MakeVehicle(2, "Zeta", "BMW", true), MakeVehicle(1, "Alpha", "BMW", false)}));
  EXPECT_LT(html.find("Zeta"), html.find("Alpha"));
  EXPECT_EQ(Count(html, "<div class=\"col-md-6 col-lg-4 mb-4\">"), 2);
  // Two cards share one confirmation function, so the script must not be repeated for each of
  // them.
  EXPECT_EQ(Count(html, "window.confirmDelete=function(form)"), 1);
  // The item name is joined in by the script when it runs, so the page holds the two halves of the
  // question around a variable.
  EXPECT_NE(html.find("Are you sure you want to delete this \"+itemName+\"? This action cannot be "
                      "undone."),
            std::string::npos);
  // The script sits after the page body, before the footer.
  EXPECT_LT(html.find("window.confirmDelete"), html.find("<footer"));
}

TEST(VehicleCard, DefaultsForMissingValues) {
  // Only id and name are set, so the card has to cope with empty texts and a year of 0.
  models::Vehicle v;
  v.ID = 3;
  v.Name = "Bare";
  const std::string html = Render(pages::VehicleCard(v));
  EXPECT_NE(html.find("<span class=\"text-muted\">No plate</span>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"ms-2 small\">0</span>"), std::string::npos);
  // This class marks the notes section, which is dropped when there are no notes.
  EXPECT_EQ(html.find("border-top"), std::string::npos);
  // Make and model are joined by one space, and that space remains when both are empty.
  EXPECT_NE(html.find("<div class=\"text-muted small\"> </div>"), std::string::npos);
}

TEST(VehicleCard, NotesAndActiveBadge) {
  models::Vehicle v = MakeVehicle(4, "Car", "Audi", true);
  // Notes are user text, so tags in them must appear as text and not take effect.
  v.Notes = "<i>winter tyres</i>";
  const std::string html = Render(pages::VehicleCard(v));
  EXPECT_NE(html.find("<span class=\"badge bg-success\">Active</span>"), std::string::npos);
  EXPECT_NE(html.find("<small class=\"text-muted\">&lt;i&gt;winter tyres&lt;/i&gt;</small>"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"text-muted small\">Audi Golf</div>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"ms-2 small\">AB-123</span>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"ms-2 small\">2019</span>"), std::string::npos);
}

TEST(VehicleCard, NameIsEscapedInTitleAndDataItem) {
  models::Vehicle v = MakeVehicle(9, "<My \"Car\" & 'Co'>", "Kia", true);
  const std::string html = Render(pages::VehicleCard(v));
  // One escaped form serves both places. Inside the attribute the quotes matter most, since a raw
  // double quote would end the value early.
  const std::string escaped = "&lt;My &#34;Car&#34; &amp; &#39;Co&#39;&gt;";
  EXPECT_NE(html.find("<h4 class=\"card-title mb-1\">" + escaped + "</h4>"), std::string::npos);
  EXPECT_NE(html.find("data-item=\"" + escaped + "\""), std::string::npos);
  EXPECT_EQ(html.find("<My"), std::string::npos);
}

TEST(VehicleCounters, DistinctNonEmptyValuesByteForByte) {
  struct Case {
    std::vector<std::string> values;
    std::int64_t want;
  };
  // Repeated values count once, empty ones not at all, and case matters: two BMW entries with an
  // empty one give 1, while BMW and bmw give 2.
  const Case cases[] = {
      {{}, 0},       {{"BMW", "BMW", ""}, 1},     {{"BMW", "bmw"}, 2},
      {{"", ""}, 0}, {{"Audi", "BMW", "Kia"}, 3},
  };
  for (const Case& c : cases) {
    std::vector<models::Vehicle> makes, fuels;
    for (const std::string& value : c.values) {
      models::Vehicle v;
      v.Make = value;
      makes.push_back(v);
      // Each list has the value in one field only. A counter that read the wrong field would find
      // empty texts and return 0.
      v.Make.clear();
      v.FuelType = value;
      fuels.push_back(v);
    }
    EXPECT_EQ(pages::countUniqueBrands(makes), c.want) << testing::PrintToString(c.values);
    EXPECT_EQ(pages::countUniqueFuelTypes(fuels), c.want) << testing::PrintToString(c.values);
  }
  std::vector<models::Vehicle> mix = {MakeVehicle(1, "a", "x", true),
                                      MakeVehicle(2, "b", "x", false),
                                      MakeVehicle(3, "c", "x", true)};
  // The first and third vehicles are active; the shared make plays no part here.
  EXPECT_EQ(pages::countActiveVehicles(mix), 2);
}

TEST(AddVehiclePage, EmptyFormPostingToAdd) {
  const models::User user = SomeUser();
  const std::string html = Render(pages::AddVehiclePage(&user, "stored-name"));
  EXPECT_NE(html.find("<title>Add Vehicle - PumpWise</title>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"page-pretitle\">Add a new vehicle</div>"), std::string::npos);
  EXPECT_NE(html.find("<form method=\"post\" action=\"/vehicles/add\">"), std::string::npos);
  // The year starts at 0, below the minimum of 1900, so a browser refuses to submit the form until
  // the user enters a real one.
  EXPECT_NE(html.find("name=\"year\" id=\"year\" placeholder=\"2024\" value=\"0\" step=\"1\" "
                      "min=\"1900.00\" required"),
            std::string::npos);
  EXPECT_NE(html.find("name=\"name\" id=\"name\" placeholder=\"e.g., My Car, Work Van\" value=\"\" "
                      "required"),
            std::string::npos);
  // A new vehicle is active unless the user clears the box.
  EXPECT_NE(html.find("<input class=\"form-check-input\" type=\"checkbox\" name=\"is_active\" "
                      "checked>"),
            std::string::npos);
  // The placeholder has an empty value, so a required select holding it does not pass the
  // browser's check.
  EXPECT_NE(html.find("<option value=\"\" selected>Select make...</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"\" selected>Select fuel type...</option>"),
            std::string::npos);
  EXPECT_NE(html.find("Add Vehicle</button>"), std::string::npos);
  EXPECT_NE(html.find("href=\"/vehicles\""), std::string::npos);
  EXPECT_NE(html.find("rows=\"3\" placeholder=\"Add any additional notes about this "
                      "vehicle...\"></textarea>"),
            std::string::npos);
}

TEST(EditVehiclePage, FilledFormPostingToEdit) {
  const models::User user = SomeUser();
  // Stored as inactive, so the form has to override the checked state that the add page starts
  // with.
  models::Vehicle v = MakeVehicle(7, "Daily \"Driver\"", "Volkswagen", false);
  v.Notes = "</textarea><b>x</b>";
  const std::string html = Render(pages::EditVehiclePage(&user, "stored-name", v));
  EXPECT_NE(html.find("<title>Edit Vehicle - PumpWise</title>"), std::string::npos);
  EXPECT_NE(html.find("<form method=\"post\" action=\"/vehicles/edit/7\">"), std::string::npos);
  EXPECT_NE(html.find("value=\"2019\" step=\"1\""), std::string::npos);
  EXPECT_NE(html.find("value=\"Daily &#34;Driver&#34;\""), std::string::npos);
  EXPECT_NE(html.find("<option value=\"Volkswagen\" selected>Volkswagen</option>"),
            std::string::npos);
  EXPECT_NE(html.find("<option value=\"Diesel\" selected>Diesel</option>"), std::string::npos);
  // The tag closes right after the name, which means the box carries no checked attribute.
  EXPECT_NE(html.find("name=\"is_active\">"), std::string::npos);
  // A raw closing tag in the notes would end the text area early and turn the rest into markup.
  // Only the last closing tag, the form's own, is unescaped.
  EXPECT_NE(html.find("&lt;/textarea&gt;&lt;b&gt;x&lt;/b&gt;</textarea>"), std::string::npos);
  EXPECT_NE(html.find("Update Vehicle</button>"), std::string::npos);
}

TEST(VehiclePages, OutcomeAlertsOnlyWithTexts) {
  const models::User user = SomeUser();
  const std::vector<models::Vehicle> none;
  const components::OutcomeAlerts both("Vehicle added <ok>", "Failed");
  const components::OutcomeAlerts empty("", "");
  // Each case renders one page three times: without alerts, with empty alerts and with both texts.
  // The last member is a piece of markup that the alerts must precede on that page.
  const struct {
    std::string plain, withEmpty, withTexts, before;
  } cases[] = {
      {Render(pages::VehiclesPage(&user, "u", none)),
       Render(pages::VehiclesPage(&user, "u", none, empty)),
       Render(pages::VehiclesPage(&user, "u", none, both)), "<!-- Quick Actions -->"},
      {Render(pages::AddVehiclePage(&user, "u")), Render(pages::AddVehiclePage(&user, "u", empty)),
       Render(pages::AddVehiclePage(&user, "u", both)), "Vehicle Information</h3>"},
      {Render(pages::EditVehiclePage(&user, "u", MakeVehicle(7, "Golf", "BMW", true))),
       Render(pages::EditVehiclePage(&user, "u", MakeVehicle(7, "Golf", "BMW", true), empty)),
       Render(pages::EditVehiclePage(&user, "u", MakeVehicle(7, "Golf", "BMW", true), both)),
       "Vehicle Information</h3>"},
  };
  for (const auto& c : cases) {
    // Empty texts must leave the page byte for byte as it is without the argument.
    EXPECT_EQ(c.withEmpty, c.plain);
    EXPECT_EQ(c.plain.find("alert-dismissible"), std::string::npos);
    const auto success = c.withTexts.find("alert alert-success");
    // Without this stop a missing alert would give npos, and the comparisons would say little
    // about the real cause.
    ASSERT_NE(success, std::string::npos);
    EXPECT_LT(success, c.withTexts.find("alert alert-danger"));
    // Together with the line above this fixes the order: success, then error, then the content of
    // the page.
    EXPECT_LT(c.withTexts.find("alert alert-danger"), c.withTexts.find(c.before));
    EXPECT_NE(c.withTexts.find("<div>Vehicle added &lt;ok&gt;</div>"), std::string::npos);
  }
}

TEST(AddVehiclePage, TypedValuesFillTheForm) {
  const models::User user = SomeUser();
  // The id of 0 stands for a vehicle not stored yet; the form posts to the add address and carries
  // no id in it.
  models::Vehicle typed = MakeVehicle(0, "Van <2>", "Audi", false);
  // Below the form's minimum on purpose: a typed year is shown again unchanged, neither corrected
  // nor cleared. The box stays unchecked too, so typed values also win over the checked default.
  typed.Year = 1899;
  const std::string html =
      Render(pages::AddVehiclePage(&user, "u", components::OutcomeAlerts("", "x"), typed));
  EXPECT_NE(html.find("value=\"Van &lt;2&gt;\""), std::string::npos);
  EXPECT_NE(html.find("<option value=\"Audi\" selected>Audi</option>"), std::string::npos);
  EXPECT_NE(html.find("value=\"1899\" step=\"1\""), std::string::npos);
  EXPECT_NE(html.find("type=\"checkbox\" name=\"is_active\">"), std::string::npos);
  EXPECT_NE(html.find("action=\"/vehicles/add\""), std::string::npos);
}

TEST(VehicleBrandSelect, OptionsAndSelection) {
  struct Case {
    std::string selected;
    std::string wantSelected;  // the option text carrying `selected`, "" for none
  };
  // The match is exact, including case and spaces. "bmw", " BMW" and a make that is not offered
  // select nothing, not even the placeholder, which is marked only for an empty value.
  const Case cases[] = {
      {"", "Select make..."}, {"BMW", "BMW"}, {"bmw", ""},
      {" BMW", ""},           {"Lada", ""},   {"Land Rover", "Land Rover"},
  };
  for (const Case& c : cases) {
    const std::string html = Render(pages::VehicleBrandSelect("make", c.selected));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(html.rfind("<select class=\"form-select\" name=\"make\" id=\"make\" required>", 0),
              0u)
        << html;
    // The count includes the placeholder, which leaves 27 makes. With 28 options there are 27
    // gaps, and the next check finds a single space in each.
    EXPECT_EQ(Count(html, "<option "), 28);
    EXPECT_EQ(Count(html, "</option> <option"), 27);
    EXPECT_EQ(Count(html, " selected>"), c.wantSelected.empty() ? 0 : 1) << c.selected;
    // The position of the mark is checked through the option's text; where nothing should be
    // selected, the count of 0 above is enough.
    if (!c.wantSelected.empty()) {
      EXPECT_NE(html.find(" selected>" + c.wantSelected + "</option>"), std::string::npos);
    }
  }
}

TEST(VehiclesPage, CancelledRenderWritesNothing) {
  // Set before the render begins, so the very first output must already be held back. The context
  // only points to the flag, which therefore has to outlive the call.
  std::atomic<bool> cancelled{true};
  std::string html;
  components::StringWriter out(html);
  auto status = pages::VehiclesPage(nullptr, "u", {MakeVehicle(1, "a", "b", true)})
                    .RenderHTML(components::RenderContext(&cancelled), out);
  EXPECT_FALSE(status.has_value());
  // A failed status alone would not rule out a half-written page, so the buffer is checked as
  // well.
  EXPECT_TRUE(html.empty());
}

}  // namespace
