/*
 * Compares the HTML of the form controls with exact expected strings. Components are built from
 * plain values, turned into text by the Render helper and matched whole, so attribute order and
 * spacing count as part of the result. A separate table covers how a number is rounded to the
 * decimals of its step, which NumberInput relies on for its value attribute. FormGroup is rendered
 * around a marker to show where its content lands.
 */
#include "internal/views/components/controls.h"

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

TEST(Controls, Markup) {
  struct Case {
    ViewComponent component;
    std::string want;
  };
  // Empty placeholders and values are still written as empty attributes, while required and
  // checked appear only when their flag is true. A number's minimum has two decimals whatever the
  // step is: 1900 with step 1 gives 1900.00, while the value beside it is 2019.
  const Case cases[] = {
      {Input("username", "text", "Enter your username", "", true),
       "<input type=\"text\" class=\"form-control\" name=\"username\" id=\"username\" "
       "placeholder=\"Enter your username\" value=\"\" required>"},
      {Input("email", "email", "", "a\"b<c>", false),
       "<input type=\"email\" class=\"form-control\" name=\"email\" id=\"email\" placeholder=\"\" "
       "value=\"a&#34;b&lt;c&gt;\">"},
      {NumberInput("year", "2020", 2019, "1", 1900, true),
       "<input type=\"number\" class=\"form-control\" name=\"year\" id=\"year\" "
       "placeholder=\"2020\" value=\"2019\" step=\"1\" min=\"1900.00\" required>"},
      {NumberInput("price", "", 1.7, "0.001", 0, false),
       "<input type=\"number\" class=\"form-control\" name=\"price\" id=\"price\" placeholder=\"\" "
       "value=\"1.700\" step=\"0.001\" min=\"0.00\">"},
      {DateInput("date", "2024-03-05", true),
       "<input type=\"date\" class=\"form-control\" name=\"date\" id=\"date\" value=\"2024-03-05\" "
       "required>"},
      {DateInput("date", "", false),
       "<input type=\"date\" class=\"form-control\" name=\"date\" id=\"date\" value=\"\">"},
      {TextArea("notes", "Any notes", "x</textarea><script>", 3),
       "<textarea class=\"form-control\" name=\"notes\" id=\"notes\" rows=\"3\" "
       "placeholder=\"Any notes\">x&lt;/textarea&gt;&lt;script&gt;</textarea>"},
      {Switch("is_active", "Active", true),
       "<label class=\"form-check form-switch\"><input class=\"form-check-input\" "
       "type=\"checkbox\" name=\"is_active\" checked> <span "
       "class=\"form-check-label\">Active</span></label>"},
      {Switch("is_active", "A & B", false),
       "<label class=\"form-check form-switch\"><input class=\"form-check-input\" "
       "type=\"checkbox\" name=\"is_active\"> <span class=\"form-check-label\">A &amp; "
       "B</span></label>"},
      {PasswordInput("confirm_password", "", true),
       "<div class=\"input-group input-group-flat\"><input type=\"password\" "
       "class=\"form-control\" name=\"confirm_password\" placeholder=\"\" autocomplete=\"off\" "
       "required> <span class=\"input-group-text\"><a href=\"#\" class=\"link-secondary\" "
       "onclick=\"togglePassword(this)\" title=\"Show password\" "
       "data-target=\"confirm_password\">" +
           IconMarkup("eye", 24) + "</a></span></div>"},
  };
  // The comparison covers the whole string, so any added attribute or changed space in a control
  // has to be repeated in this table.
  for (const Case& c : cases) EXPECT_EQ(Render(c.component), c.want);
}

// A password passed to the page must not come back in its markup. Neither control has an id, so
// the password's toggle link finds its field through data-target, which repeats the name.
TEST(Controls, PasswordAndSwitchCarryNoIdOrValue) {
  // The explicit conversions give both list entries one type, which the initializer list needs.
  for (const ViewComponent& c : {ViewComponent(PasswordInput("password", "p", false)),
                                 ViewComponent(Switch("s", "l", true))}) {
    const std::string html = Render(c);
    // The leading space limits the match to a whole attribute name.
    EXPECT_THAT(html, Not(HasSubstr(" id=")));
    EXPECT_THAT(html, Not(HasSubstr(" value=")));
  }
}

// The step's decimals set the number of decimals written, so a step of 0.01 turns 45.678 into
// 45.68.
TEST(Controls, NumberValueFollowsStep) {
  struct Case {
    double value;
    std::string_view step;
    std::string_view want;
  };
  // Rounding works on the stored binary value. 1.25 is stored exactly, so it is a true tie and
  // goes to the even 1.2, whereas 1.35 is stored slightly high and becomes 1.4. A negative value
  // that rounds to zero keeps its sign, and large values never switch to an exponent.
  const Case cases[] = {
      {0, "1", "0"},
      {0, "0.1", "0.0"},
      {0, "0.01", "0.00"},
      {0, "0.001", "0.000"},
      {12345, "1", "12345"},
      {2.5, "1", "2"},  // ties to even
      {3.5, "1", "4"},
      {1.25, "0.1", "1.2"},
      {1.35, "0.1", "1.4"},
      {2.675, "0.01", "2.67"},  // the binary value lies below 2.675
      {1.0005, "0.001", "1.000"},
      {1.2345, "0.001", "1.234"},
      {-0.5, "1", "-0"},
      {45.678, "0.01", "45.68"},
      {1e21, "1", "1000000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatStepValue(c.value, c.step), c.want) << c.value << " step " << c.step;
  }
  // The value and the minimum are rounded separately, so the minimum shown can lie above the one
  // passed in.
  EXPECT_THAT(Render(NumberInput("x", "", 0, "0.01", 0.005, false)),
              HasSubstr("value=\"0.00\" step=\"0.01\" min=\"0.01\""));  // 0.005 is above the tie
}

TEST(FormGroup, LabelAndHintOnlyWhenSet) {
  struct Case {
    std::string label, hint, want;
  };
  // X stands for the wrapped control and must come after the label and before the hint.
  const Case cases[] = {
      {"", "", "<div class=\"mb-3\">X</div>"},
      {"Name", "", "<div class=\"mb-3\"><label class=\"form-label\">Name</label>X</div>"},
      {"", "Hint <b>", "<div class=\"mb-3\">X<div class=\"form-hint\">Hint &lt;b&gt;</div></div>"},
      {"A&B", "h",
       "<div class=\"mb-3\"><label class=\"form-label\">A&amp;B</label>X<div "
       "class=\"form-hint\">h</div></div>"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderAround(FormGroup(c.label, c.hint), "X"), c.want);
}

}  // namespace
}  // namespace components
