// Rendered markup of the add and edit pages of a fuel stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "internal/common/time.h"
#include "internal/currency/currency.h"
#include "internal/models/models.h"
#include "internal/views/components/frame.h"
#include "internal/views/components/furniture.h"
#include "internal/views/pages/fuel_stop_form.h"

namespace pages {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Renders with a default context, which carries no cancel flag, and reports a failed render as a
// test failure while still returning whatever text was written.
std::string Render(const components::ViewComponent& page) {
  std::string html;
  components::StringWriter out(html);
  const common::Status s = page.RenderHTML(components::RenderContext(), out);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().Message());
  return html;
}

// Counts matches that do not overlap, moving on by the needle's length after each one. The needle
// must not be empty, or the search would never advance.
std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// The test framework builds a new fixture object for each test, so a test may change these members
// without affecting the others.
class FuelStopFormPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user.ID = 1;
    user.Username = "alice";
    user.BaseCurrency = "CHF";
    models::Vehicle a;
    a.ID = 3;
    a.Name = "Golf";
    a.LicensePlate = "ZH 1";
    a.FuelType = "Diesel";
    models::Vehicle b;
    b.ID = 9;
    // This name would close a script element and open a tag if written raw. It reaches both the
    // option list and the script data, which need different escaping. The vehicle has no plate, so
    // its option shows the name without parentheses.
    b.Name = "Van </script><b>";
    vehicles = {a, b};
  }

  // The values differ from the form's defaults and from the typed values used below, so an
  // expected text shows which source filled the field. The texts carry quotes, an ampersand and
  // closing tags to exercise the escaping, and the numbers have more decimals than some fields
  // show.
  models::FuelStop StoredStop() const {
    models::FuelStop s;
    s.ID = 12;
    s.UserID = 1;
    s.VehicleID = 9;
    s.Date = common::FromCivil(2024, 2, 5);
    s.StationName = "Shell \"Nord\"";
    s.Location = "Main St & 5th";
    s.FuelType = "Hybrid";
    s.Liters = 40.456;
    s.PricePerL = 1.7995;
    s.TotalPrice = 72.8;
    s.Currency = "USD";
    s.Odometer = 123456;
    s.TripLength = 512.25;
    s.Notes = "</textarea><script>x</script>";
    return s;
  }

  models::User user;
  std::vector<models::Vehicle> vehicles;
  // Taken from the application's own list, so the tests rely on CHF and USD being in it in upper
  // case.
  std::vector<currency::Currency> currencies = currency::SupportedCurrencies();
};

TEST_F(FuelStopFormPageTest, AddPageStartsEmptyWithTheBaseCurrency) {
  const std::string html = Render(AddFuelStopPage(user, "alice", vehicles, currencies));
  EXPECT_THAT(html, HasSubstr("<title>Add Fuel Stop - PumpWise</title>"));
  EXPECT_THAT(html, HasSubstr("<div class=\"page-pretitle\">Add Fuel Stop</div>"));
  EXPECT_THAT(html, HasSubstr("Record a new fuel stop</h2>"));
  EXPECT_THAT(html, HasSubstr("<form method=\"POST\" class=\"card\">"));
  // Zero appears with the decimals of its field: 0.00 for liters and total, 0.000 for the price
  // per liter, 0 for the odometer and 0.0 for the trip. Both currency labels follow the user's
  // base currency, as the chosen option does.
  for (const char* field : {
           "type=\"date\" class=\"form-control\" name=\"date\" id=\"date\" value=\"\" required>",
           "name=\"amount\" id=\"amount\" placeholder=\"0.00\" value=\"0.00\" step=\"0.01\"",
           "name=\"price_per_liter\" id=\"price_per_liter\" placeholder=\"0.000\" value=\"0.000\"",
           "name=\"total_cost\" id=\"total_cost\" placeholder=\"0.00\" value=\"0.00\"",
           "name=\"odometer\" id=\"odometer\" placeholder=\"0\" value=\"0\" step=\"1\"",
           "name=\"trip_length\" id=\"trip_length\" placeholder=\"0.0\" value=\"0.0\" step=\"0.1\"",
           "placeholder=\"Enter station name\" value=\"\">",
           "placeholder=\"Enter location\" value=\"\">",
           "<option value=\"\" selected>Select vehicle...</option>",
           "<option value=\"\" selected>Select fuel type...</option>",
           "<option value=\"CHF\" selected>",
           "<span class=\"input-group-text\" id=\"price-currency\">CHF</span>",
           "<span class=\"input-group-text\" id=\"total-currency\">CHF</span>",
       }) {
    EXPECT_THAT(html, HasSubstr(field));
  }
  EXPECT_THAT(html, HasSubstr("Add Fuel Stop</button>"));
  EXPECT_THAT(html, Not(HasSubstr("Update Fuel Stop")));
}

TEST_F(FuelStopFormPageTest, OutcomeAlertsStandAboveTheFormAndNoneWithoutTexts) {
  const std::string plain = Render(AddFuelStopPage(user, "alice", vehicles, currencies));
  // Two empty texts must give the same bytes as leaving the alerts out, with no empty row left
  // behind.
  EXPECT_EQ(Render(AddFuelStopPage(user, "alice", vehicles, currencies,
                                   components::OutcomeAlerts("", ""))),
            plain);
  EXPECT_THAT(plain, Not(HasSubstr("alert-dismissible")));
  const std::string html = Render(AddFuelStopPage(user, "alice", vehicles, currencies,
                                                  components::OutcomeAlerts("", "No <luck>")));
  const auto alert = html.find(
      "<div class=\"row mb-3\"><div class=\"col-12\"><div role=\"alert\" "
      "class=\"alert alert-danger alert-dismissible\">");
  // A failed search yields npos, the largest position, which would satisfy the first comparison
  // below; stopping here keeps the order checks meaningful.
  ASSERT_NE(alert, std::string::npos);
  EXPECT_LT(html.find("<div class=\"col-12 col-lg-8\">"), alert);
  EXPECT_LT(alert, html.find("<form method=\"POST\" class=\"card\">"));
  EXPECT_THAT(html, HasSubstr("<div>No &lt;luck&gt;</div>"));
}

// Typed values win over the defaults on the add page and over the stored stop on the edit page, so
// a rejected entry can be shown again as the user left it.
TEST_F(FuelStopFormPageTest, TypedValuesFillBothForms) {
  models::FuelStopForm typed;
  typed.Date = "2024-13-40";  // shown as typed, even when it is no date
  typed.VehicleID = 3;
  typed.StationName = "Aral <1>";
  typed.Location = "";
  typed.FuelType = "Diesel";
  typed.Liters = 66.7;
  typed.PricePerL = 1.5;
  typed.TotalPrice = 100.05;
  typed.Currency = "";
  typed.Odometer = 4321;
  typed.TripLength = 100;
  typed.Notes = "a & b";
  // One list serves both pages. Numbers are filled up to the decimals of their field: 66.7 shows
  // as 66.70, 1.5 as 1.500 and a trip of 100 as 100.0.
  const std::vector<std::string> fields = {
      "name=\"date\" id=\"date\" value=\"2024-13-40\" required>",
      "<option value=\"3\" selected>Golf (ZH 1)</option>",
      "placeholder=\"Enter station name\" value=\"Aral &lt;1&gt;\">",
      "<option value=\"Diesel\" selected>",
      "name=\"amount\" id=\"amount\" placeholder=\"0.00\" value=\"66.70\"",
      "name=\"price_per_liter\" id=\"price_per_liter\" placeholder=\"0.000\" value=\"1.500\"",
      "name=\"total_cost\" id=\"total_cost\" placeholder=\"0.00\" value=\"100.05\"",
      "name=\"odometer\" id=\"odometer\" placeholder=\"0\" value=\"4321\"",
      "name=\"trip_length\" id=\"trip_length\" placeholder=\"0.0\" value=\"100.0\"",
      ">a &amp; b</textarea>",
  };
  const std::string add = Render(AddFuelStopPage(user, "alice", vehicles, currencies,
                                                 components::OutcomeAlerts("", "x"), &typed));
  for (const std::string& field : fields) EXPECT_THAT(add, HasSubstr(field));
  // An empty currency shows the one the form would start with.
  EXPECT_THAT(add, HasSubstr("id=\"price-currency\">CHF</span>"));

  // Its vehicle is 9 and its fuel type Hybrid, so finding vehicle 3 and Diesel selected proves
  // that the typed form was used.
  const models::FuelStop stop = StoredStop();
  const std::string edit = Render(EditFuelStopPage(user, "alice", stop, vehicles, currencies,
                                                   components::OutcomeAlerts("", "x"), &typed));
  for (const std::string& field : fields) EXPECT_THAT(edit, HasSubstr(field));
  // The fallback for an empty currency depends on the page: here it is the stop's USD, not the
  // user's CHF.
  EXPECT_THAT(edit, HasSubstr("id=\"price-currency\">USD</span>"));
  // The typed location is empty, and empty counts as typed: the stored one must not come back.
  EXPECT_THAT(edit, Not(HasSubstr("Main St")));
  EXPECT_THAT(edit, HasSubstr("Update Fuel Stop</button>"));
}

TEST_F(FuelStopFormPageTest, EditPageShowsTheStoredStop) {
  const models::FuelStop stop = StoredStop();
  const std::string html = Render(EditFuelStopPage(user, "alice", stop, vehicles, currencies));
  EXPECT_THAT(html, HasSubstr("<title>Edit Fuel Stop - PumpWise</title>"));
  EXPECT_THAT(html, HasSubstr("Update fuel stop details</h2>"));
  // Stored numbers are rounded for display: 40.456 L becomes 40.46 and 1.7995 becomes 1.800.
  // 512.25 is exact in binary, so one decimal is a tie that goes to the even digit and gives
  // 512.2.
  for (const char* field : {
           "name=\"date\" id=\"date\" value=\"2024-02-05\" required>",
           "<option value=\"9\" selected>Van &lt;/script&gt;&lt;b&gt;</option>",
           "value=\"Shell &#34;Nord&#34;\">",
           "value=\"Main St &amp; 5th\">",
           "<option value=\"Hybrid\" selected>Hybrid (Mixed)</option>",
           "name=\"amount\" id=\"amount\" placeholder=\"0.00\" value=\"40.46\"",
           "value=\"1.800\" step=\"0.001\"",
           "value=\"72.80\" step=\"0.01\"",
           "value=\"123456\" step=\"1\"",
           "value=\"512.2\" step=\"0.1\"",
           "<option value=\"USD\" selected>",
           "id=\"price-currency\">USD</span>",
           "&lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt;</textarea>",
       }) {
    EXPECT_THAT(html, HasSubstr(field));
  }
  EXPECT_THAT(html, HasSubstr("Update Fuel Stop</button>"));
  // The user's base currency must not be preselected when the stop has its own.
  EXPECT_THAT(html, Not(HasSubstr("<option value=\"CHF\" selected>")));
}

TEST_F(FuelStopFormPageTest, StoredCurrencyInAnotherCaseChoosesNothingButLabelsShowIt) {
  models::FuelStop stop = StoredStop();
  // Options are matched case by case sensitive text, so "eur" does not select EUR. The labels
  // print the stored text unchanged.
  stop.Currency = "eur";
  const std::string html = Render(EditFuelStopPage(user, "alice", stop, vehicles, currencies));
  EXPECT_EQ(Count(html, " selected>"), 2u);  // the vehicle and the fuel type only
  EXPECT_THAT(html, HasSubstr("id=\"price-currency\">eur</span>"));
  EXPECT_THAT(html, HasSubstr("id=\"total-currency\">eur</span>"));
}

TEST_F(FuelStopFormPageTest, ModalStandsAfterTheFormAndTheScriptAfterBoth) {
  const std::string html = Render(AddFuelStopPage(user, "alice", vehicles, currencies));
  // The inner search starts at the fuel stop form, so the closing tag of an earlier form cannot be
  // taken for its end. If the form is missing, the outer search fails too and the assertion below
  // reports it.
  const std::size_t form_end = html.find("</form>", html.find("<form method=\"POST\" class"));
  const std::size_t modal = html.find("<div class=\"modal fade\" id=\"stationSearchModal\"");
  const std::size_t script = html.find("<script>function fuelStopScript(vehicles){");
  ASSERT_NE(form_end, std::string::npos);
  ASSERT_NE(modal, std::string::npos);
  ASSERT_NE(script, std::string::npos);
  // The modal stands outside the form element. The script comes last because a browser runs an
  // inline script as it meets it, when only the elements before it exist.
  EXPECT_LT(form_end, modal);
  EXPECT_LT(modal, script);
  EXPECT_THAT(html, HasSubstr("<div id=\"stationSearchResults\"><div class=\"text-center\">"));
  EXPECT_THAT(html, HasSubstr("onclick=\"showManualEntry()\">Enter Manually</button>"));
  // "Find Nearby" is a plain button, never a submit.
  EXPECT_THAT(html, HasSubstr("<button type=\"button\" class=\"btn btn-outline-secondary\""
                              " onclick=\"findNearbyStations()\">"));
  EXPECT_EQ(Count(html, "<script>function fuelStopScript("), 1u);
}

TEST_F(FuelStopFormPageTest, VehiclesReachTheScriptCallAsEscapedJSON) {
  const std::string html = Render(AddFuelStopPage(user, "alice", vehicles, currencies));
  const std::size_t call = html.find("<script>fuelStopScript([");
  ASSERT_NE(call, std::string::npos);
  // Cuts at the first closing script tag after the call. A raw vehicle name would bring its own
  // closing tag, end the cut early and make the check below fail.
  const std::string tail = html.substr(call, html.find("</script>", call) - call);
  EXPECT_THAT(tail, HasSubstr("\"name\":\"Golf\""));
  // HTML entities are not decoded inside a script element, so angle brackets are written as JSON
  // escapes, which the script engine turns back into the original characters.
  EXPECT_THAT(tail, HasSubstr("Van \\u003c/script\\u003e\\u003cb\\u003e"));
}

TEST_F(FuelStopFormPageTest, UserWithoutVehiclesGetsOnlyThePlaceholder) {
  const std::vector<models::Vehicle> none;
  const std::string html = Render(AddFuelStopPage(user, "alice", none, currencies));
  const std::size_t select = html.find("<select class=\"form-select\" name=\"vehicle_id\"");
  ASSERT_NE(select, std::string::npos);
  // Only the vehicle list is inspected, since the other selects on the page have options of their
  // own.
  const std::string body = html.substr(select, html.find("</select>", select) - select);
  EXPECT_EQ(Count(body, "<option"), 1u);
  EXPECT_THAT(body, HasSubstr(" required>"));
  // Without vehicles the call still receives an array, an empty one, and never null.
  EXPECT_THAT(html, HasSubstr("<script>fuelStopScript([])</script>"));
}

TEST_F(FuelStopFormPageTest, CancelledRenderWritesNothing) {
  // The flag is set before rendering starts and is handed over by pointer. The shared Render
  // helper is no use here because it expects success.
  std::atomic<bool> cancelled{true};
  std::string html;
  components::StringWriter out(html);
  const common::Status s = AddFuelStopPage(user, "alice", vehicles, currencies)
                               .RenderHTML(components::RenderContext(&cancelled), out);
  EXPECT_FALSE(s.has_value());
  // Cancelling leaves no partial page in the output.
  EXPECT_TRUE(html.empty());
}

}  // namespace
}  // namespace pages
