/*
 * Compares the HTML of page headers, alerts, cards and empty states with exact strings. The cases
 * centre on optional parts, which depend on whether a text is empty, and on escaping of the texts
 * passed in. Expected strings are put together from fixed pieces and the icon helper, so a change
 * to an icon's drawing does not touch them.
 */
#include "internal/views/components/furniture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/components/render_helpers.h"

namespace components {
namespace {

using ::components::testing::IconMarkup;
using ::components::testing::Render;
using ::components::testing::RenderAround;
using ::testing::HasSubstr;
using ::testing::Not;

// An empty pretitle drops its whole element, while the title is written in both cases.
TEST(PageHeader, PretitleOnlyWhenSet) {
  const std::string open =
      "<div class=\"page-header d-print-none\"><div class=\"container-xl\"><div class=\"row g-2 "
      "align-items-center\"><div class=\"col\">";
  const std::string close = "</div></div></div></div>";
  EXPECT_EQ(Render(PageHeader("", "Vehicles")),
            open + "<h2 class=\"page-title\">Vehicles</h2>" + close);
  EXPECT_EQ(Render(PageHeader("Overview", "A<B")),
            open +
                "<div class=\"page-pretitle\">Overview</div><h2 class=\"page-title\">A&lt;B</h2>" +
                close);
}

TEST(Alert, IconAndClassByType) {
  struct Case {
    std::string type, icon;
  };
  // Four exact lower-case types have an icon. Others, such as "error" or "Success", still render,
  // with an empty icon cell and the type as given in the class.
  const Case cases[] = {
      {"success", "check"},
      {"danger", "alert-circle"},
      {"warning", "alert-triangle"},
      {"info", "info-circle"},
      {"error", ""},
      {"", ""},
      {"Success", ""},
  };
  for (const Case& c : cases) {
    // Names the type in the failure output, as the long markup makes it hard to spot.
    SCOPED_TRACE(c.type);
    const std::string icon = c.icon.empty() ? "" : IconMarkup(c.icon, 24);
    EXPECT_EQ(Render(Alert(c.type, "Saved <ok> & \"done\"")),
              "<div role=\"alert\" class=\"alert alert-" + c.type +
                  " alert-dismissible\"><div class=\"d-flex\"><div>" + icon +
                  "</div><div>Saved &lt;ok&gt; &amp; &#34;done&#34;</div></div><a "
                  "class=\"btn-close\" data-bs-dismiss=\"alert\" aria-label=\"close\"></a></div>");
  }
  // The type goes into the class attribute, so a quote in it must be escaped or it would end the
  // attribute.
  EXPECT_THAT(Render(Alert("x\" onclick=\"y", "m")), HasSubstr("alert-x&#34; onclick=&#34;y "));
}

// Each text decides about its own row, and success comes first when both are set.
TEST(OutcomeAlerts, SuccessRowAboveDangerRowAndNothingForEmptyTexts) {
  // The expected row reuses Alert, so this table checks the grid around it and the order. The
  // inner markup is covered by the alert test.
  const auto row = [](const std::string& type, const std::string& message) {
    return "<div class=\"row mb-3\"><div class=\"col-12\">" + Render(Alert(type, message)) +
           "</div></div>";
  };
  struct Case {
    std::string success, error, want;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Saved", "", row("success", "Saved")},
      {"", "<b>bad</b>", row("danger", "<b>bad</b>")},
      {"Saved", "Failed & more", row("success", "Saved") + row("danger", "Failed & more")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(OutcomeAlerts(c.success, c.error)), c.want) << c.success << "|" << c.error;
  }
  // Compares with literal text, because the table above would pass even if Alert stopped escaping.
  EXPECT_THAT(Render(OutcomeAlerts("", "<b>")), HasSubstr("<div>&lt;b&gt;</div>"));
}

TEST(Card, HeaderOnlyWithTitle) {
  struct Case {
    std::string title, icon, want;
  };
  // The title decides about the header: an icon without a title is dropped, and a title without an
  // icon stands alone.
  const Case cases[] = {
      {"", "car", "<div class=\"card\"><div class=\"card-body\">B</div></div>"},
      {"Details", "",
       "<div class=\"card\"><div class=\"card-header\"><h3 class=\"card-title\">Details</h3></div>"
       "<div class=\"card-body\">B</div></div>"},
      {"My & car", "car",
       "<div class=\"card\"><div class=\"card-header\"><h3 class=\"card-title\">" +
           IconMarkup("car", 24) + "My &amp; car</h3></div><div class=\"card-body\">B</div></div>"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderAround(Card(c.title, c.icon), "B"), c.want);
}

TEST(EmptyState, ActionOnlyWithTextAndTarget) {
  // The large picture has size 128; the plus sign in the action button has size 24 and does not
  // depend on the state's icon.
  const std::string base =
      "<div class=\"empty\"><div class=\"empty-img\">" + IconMarkup("car", 128) +
      "</div><p class=\"empty-title\">No vehicles</p><p class=\"empty-subtitle "
      "text-muted\">Add one &amp; go</p>";
  EXPECT_EQ(Render(EmptyState("car", "No vehicles", "Add one & go", "Add", "/vehicles/add")),
            base +
                "<div class=\"empty-action\"><a href=\"/vehicles/add\" class=\"btn "
                "btn-primary\">" +
                IconMarkup("plus", 24) + "Add</a></div></div>");
  // Text and target are both needed. With either one empty the action block is left out and only
  // the outer element is closed.
  EXPECT_EQ(Render(EmptyState("car", "No vehicles", "Add one & go", "Add", "")), base + "</div>");
  EXPECT_EQ(Render(EmptyState("car", "No vehicles", "Add one & go", "", "/x")), base + "</div>");
  // An empty icon name is passed on like any other, still at size 128.
  EXPECT_THAT(Render(EmptyState("", "t", "s", "", "")), HasSubstr(IconMarkup("", 128)));
  EXPECT_THAT(Render(EmptyState("", "t", "s", "", "")), Not(HasSubstr("empty-action")));
}

}  // namespace
}  // namespace components
