/*
 * Renders the drop-down components and compares the resulting select and option markup, mostly as
 * whole strings. The specialised selects for currency, vehicle and fuel type share one pattern: a
 * placeholder option with an empty value comes first, then one option per entry, and the current
 * value decides which option is marked. The tests look hardest at values that match nothing, where
 * no option is marked, not even the placeholder. They also fix the escaping and the white space
 * between options, which is not the same in each select.
 */
#include "internal/views/components/selects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/components/render_helpers.h"

namespace components {
namespace {

using ::components::testing::Count;
using ::components::testing::Render;
using ::components::testing::RenderAround;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(Select, WrapsItsOptions) {
  // One argument supplies both name and id, so a label can refer to the field by its form name.
  // The required attribute, when asked for, comes last.
  EXPECT_EQ(RenderAround(Select("base_currency", true), "<option value=\"EUR\">EUR</option>"),
            "<select class=\"form-select\" name=\"base_currency\" id=\"base_currency\" "
            "required><option value=\"EUR\">EUR</option></select>");
  EXPECT_EQ(RenderAround(Select("x", false), ""),
            "<select class=\"form-select\" name=\"x\" id=\"x\"></select>");
}

TEST(Option, Markup) {
  // An empty value is still written out. Without the attribute a browser would submit the option's
  // text instead.
  EXPECT_EQ(Render(Option("", "Pick", true)), "<option value=\"\" selected>Pick</option>");
  EXPECT_EQ(Render(Option("a<b", "x&y", false)), "<option value=\"a&lt;b\">x&amp;y</option>");
}

TEST(CurrencySelect, Selection) {
  const auto currencies = currency::SupportedCurrencies();
  struct Case {
    std::string selected;
    std::string want_selected;  // the one option carrying "selected", or "" for none
  };
  // Only an empty selection marks the placeholder. Codes are compared exactly, so usd does not
  // match USD, and an unlisted code is neither added nor replaced. With nothing marked, a browser
  // shows the first option, which is the placeholder.
  const Case cases[] = {
      {"", "<option value=\"\" selected>Select currency...</option>"},
      {"USD", "<option value=\"USD\" selected>$ USD - US Dollar</option>"},
      {"ILS", "<option value=\"ILS\" selected>\u20AA ILS - Israeli Shekel</option>"},
      {"usd", ""},
      {"XAU", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    const std::string html = Render(CurrencySelect("currency", c.selected, currencies));
    EXPECT_THAT(html, ::testing::StartsWith(
                          "<select class=\"form-select\" name=\"currency\" id=\"currency\">"
                          "<option value=\"\""));
    EXPECT_THAT(html, Not(HasSubstr("required")));
    // One placeholder and 25 currencies. The number has to follow the list of supported
    // currencies.
    EXPECT_EQ(Count(html, "<option"), 26u);
    // The leading space ties the count to the attribute as it is written inside a tag.
    EXPECT_EQ(Count(html, " selected"), c.want_selected.empty() ? 0u : 1u);
    if (!c.want_selected.empty()) {
      EXPECT_THAT(html, HasSubstr(c.want_selected));
    }
    EXPECT_THAT(html, HasSubstr("</option><option value=\"USD\""));  // nothing between options
    EXPECT_THAT(html, HasSubstr(">\u20AC EUR - Euro</option>"));
  }
}

TEST(CurrencySelect, RendersTheGivenListInOrder) {
  // The entries are deliberately out of alphabetical order, and the output keeps them so. A label
  // is built as symbol, code and name, with the code and the name both escaped.
  std::vector<currency::Currency> list = {{"B<", "Bee & Co", "$"}, {"AAA", "Aye", "a"}};
  EXPECT_EQ(Render(CurrencySelect("c", "AAA", list)),
            "<select class=\"form-select\" name=\"c\" id=\"c\"><option value=\"\">Select "
            "currency...</option><option value=\"B&lt;\">$ B&lt; - Bee &amp; Co</option><option "
            "value=\"AAA\" selected>a AAA - Aye</option></select>");
}

// Options are matched by ID and labelled with the name, followed by the plate in brackets. The
// second vehicle has no plate, and its brackets disappear along with it. The third is merely named
// Inactive; the test sets no such state.
TEST(VehicleSelect, OptionsAndSelection) {
  std::vector<models::Vehicle> vehicles(3);
  vehicles[0].ID = 4;
  vehicles[0].Name = "Golf";
  vehicles[0].LicensePlate = "B-AB 123";
  vehicles[1].ID = 9;
  vehicles[1].Name = "Old <van>";
  vehicles[2].ID = 12;
  vehicles[2].Name = "Inactive";
  vehicles[2].LicensePlate = "X";
  const std::string html = Render(VehicleSelect("vehicle_id", 9, vehicles, true));
  EXPECT_EQ(html,
            "<select class=\"form-select\" name=\"vehicle_id\" id=\"vehicle_id\" required>"
            "<option value=\"\">Select vehicle...</option><option value=\"4\">Golf (B-AB "
            "123)</option><option value=\"9\" selected>Old &lt;van&gt;</option><option "
            "value=\"12\">Inactive (X)</option></select>");
  // ID 5 lies between existing IDs but belongs to no vehicle, so nothing is marked. Zero means no
  // choice yet and marks the placeholder.
  EXPECT_EQ(Count(Render(VehicleSelect("v", 5, vehicles, false)), " selected"), 0u);
  EXPECT_THAT(Render(VehicleSelect("v", 0, vehicles, false)),
              HasSubstr("<option value=\"\" selected>Select vehicle...</option>"));
  const std::vector<models::Vehicle> none;
  // An empty list still gives a usable select that holds the placeholder alone.
  EXPECT_EQ(Render(VehicleSelect("v", 0, none, false)),
            "<select class=\"form-select\" name=\"v\" id=\"v\"><option value=\"\" "
            "selected>Select vehicle...</option></select>");
}

TEST(FuelTypeSelect, OptionsAndSelection) {
  const std::string all = Render(FuelTypeSelect("fuel_type", "", true));
  // Here a single space separates the options, while the currency and vehicle selects have none.
  // The hybrid entry is the one whose label differs from its submitted value.
  EXPECT_EQ(all,
            "<select class=\"form-select\" name=\"fuel_type\" id=\"fuel_type\" required><option "
            "value=\"\" selected>Select fuel type...</option> <option value=\"Super E5\">Super "
            "E5</option> <option value=\"Super E10\">Super E10</option> <option value=\"Super "
            "Plus\">Super Plus</option> <option value=\"Diesel\">Diesel</option> <option "
            "value=\"Premium Diesel\">Premium Diesel</option> <option value=\"LPG\">LPG</option> "
            "<option value=\"CNG\">CNG</option> <option value=\"Electric\">Electric</option> "
            "<option value=\"Hybrid\">Hybrid (Mixed)</option></select>");
  struct Case {
    std::string selected;
    std::string want;  // "" for nothing selected
  };
  // The selection is compared with the value and not the label, so Hybrid matches but Hybrid
  // (Mixed) does not. Case counts as well.
  const Case cases[] = {
      {"Hybrid", "<option value=\"Hybrid\" selected>Hybrid (Mixed)</option>"},
      {"Diesel", "<option value=\"Diesel\" selected>Diesel</option>"},
      {"Hybrid (Mixed)", ""},
      {"diesel", ""},
      {"Kerosene", ""},
  };
  for (const Case& c : cases) {
    const std::string html = Render(FuelTypeSelect("f", c.selected, false));
    // Counting first catches a second marked option, which the substring check below would miss.
    EXPECT_EQ(Count(html, " selected"), c.want.empty() ? 0u : 1u) << c.selected;
    if (!c.want.empty()) {
      EXPECT_THAT(html, HasSubstr(c.want));
    }
    EXPECT_THAT(html, Not(HasSubstr("required")));
  }
}

}  // namespace
}  // namespace components
