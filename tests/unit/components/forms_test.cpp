/*
 * Compares the HTML of forms and their buttons with exact strings. Wrapping components are
 * rendered around a short marker, the others on their own, and icons come from the shared markup
 * helper so that their drawing is not repeated here. The tests also fix which URLs are checked for
 * their scheme and which are only escaped.
 */
#include "internal/views/components/forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/components/render_helpers.h"

namespace components {
namespace {

using ::components::testing::IconMarkup;
using ::components::testing::Render;
using ::components::testing::RenderAround;

TEST(Form, ActionIsCheckedAndEscaped) {
  struct Case {
    std::string action, want_action;
  };
  // The scheme check comes first and replaces a refused action as a whole; a kept one is then
  // escaped. Schemes match in either case, and the original spelling is written out.
  const Case cases[] = {
      {"/login", "/login"},
      {"", ""},
      {"javascript:alert(1)", std::string(kInertURL)},
      {"/edit/3?a=1&b=2", "/edit/3?a=1&amp;b=2"},
      {"HTTPS://x.example/\"", "HTTPS://x.example/&#34;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderAround(Form("post", c.action), "F"),
              "<form method=\"post\" action=\"" + c.want_action + "\">F</form>");
  }
  // The enctype attribute appears only when a third argument is given.
  EXPECT_EQ(RenderAround(Form("post", "/import", "multipart/form-data"), "F"),
            "<form method=\"post\" action=\"/import\" enctype=\"multipart/form-data\">F</form>");
}

TEST(FormButtons, Markup) {
  // The space after the link is part of the markup, between the two buttons.
  const std::string back = "<a href=\"/vehicles?x=1&amp;y\" class=\"btn\">" +
                           IconMarkup("arrow-left", 24) + "Cancel</a> ";
  const std::string open =
      "<div class=\"card-footer bg-transparent mt-auto\"><div class=\"btn-list "
      "justify-content-end\">";
  EXPECT_EQ(Render(FormButtons("/vehicles?x=1&y", "Save <it>", "save")),
            open + back + "<button type=\"submit\" class=\"btn btn-primary ms-auto\">" +
                IconMarkup("save", 24) + "Save &lt;it&gt;</button></div></div>");
  // An empty icon name leaves just the text in the button.
  EXPECT_EQ(
      Render(FormButtons("/vehicles?x=1&y", "Save", "")),
      open + back +
          "<button type=\"submit\" class=\"btn btn-primary ms-auto\">Save</button></div></div>");
  // The cancel target is a link: escaped, never checked.
  EXPECT_THAT(Render(FormButtons("javascript:x", "S", "")),
              ::testing::HasSubstr("<a href=\"javascript:x\" class=\"btn\">"));
}

TEST(Buttons, Markup) {
  EXPECT_EQ(Render(PrimaryButton("Go & see", "")),
            "<button type=\"submit\" class=\"btn btn-primary\">Go &amp; see</button>");
  EXPECT_EQ(Render(PrimaryButton("Add", "plus")),
            "<button type=\"submit\" class=\"btn btn-primary\">" + IconMarkup("plus", 24) +
                "Add</button>");
  // Without content the group still writes its own element.
  EXPECT_EQ(Render(ButtonGroup()), "<div class=\"btn-list\"></div>");
  EXPECT_EQ(RenderAround(ButtonGroup(), "B"), "<div class=\"btn-list\">B</div>");
}

}  // namespace
}  // namespace components
