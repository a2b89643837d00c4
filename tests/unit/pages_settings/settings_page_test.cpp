/*
 * Renders the settings page for a made-up user and searches the HTML for the forms, alerts,
 * preselected options and account summary it must contain. Helpers render a view to a string and
 * count matches in it; the tests vary the user record, the name passed beside it or the two alert
 * texts. The page's script is also fetched directly and checked as text, without being run.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "internal/common/time.h"
#include "internal/currency/currency.h"
#include "internal/views/components/frame.h"
#include "internal/views/pages/settings.h"

namespace {

std::string Render(const components::ViewComponent& view) {
  std::string html;
  components::StringWriter out(html);
  auto status = view.RenderHTML(components::RenderContext(), out);
  // The message after the expectation is evaluated only when it fails, so the error is not read
  // from a successful status.
  EXPECT_TRUE(status.has_value()) << status.error().Message();
  return html;
}

int Count(std::string_view text, std::string_view part) {
  int n = 0;
  // Moving on by one character also counts overlapping matches; the parts searched for here cannot
  // overlap themselves.
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The name, email, currency and date differ from one another, so a text found in the page points
// to the field it came from.
models::User SomeUser() {
  models::User u;
  u.ID = 4;
  u.Username = "stored";
  u.Email = "me@example.com";
  u.BaseCurrency = "USD";
  u.CreatedAt = common::FromCivil(2024, 3, 15, 10, 0, 0);
  return u;
}

// Passes the record's own username as the separate name argument; a test that needs the two to
// differ builds the page itself.
std::string RenderSettings(const models::User& user, std::string success = "",
                           std::string error = "") {
  return Render(pages::SettingsPage(user, user.Username, currency::SupportedCurrencies(),
                                    std::move(success), std::move(error)));
}

TEST(SettingsPage, NoAlertsWithoutTexts) {
  const std::string html = RenderSettings(SomeUser());
  EXPECT_EQ(html.find("alert-success"), std::string::npos);
  EXPECT_EQ(html.find("alert-dismissible"), std::string::npos);
  // The row around the alerts must be gone as well, not just the alerts inside it.
  EXPECT_EQ(html.find("row mb-3"), std::string::npos);
  EXPECT_NE(html.find("<title>Settings - PumpWise</title>"), std::string::npos);
}

TEST(SettingsPage, BothAlertsSuccessFirstAndEscaped) {
  // The texts hold the characters that matter in HTML. Both kinds of quotes come out as numeric
  // entities, and the ampersand and angle brackets as named ones.
  const std::string html = RenderSettings(SomeUser(), "Saved <ok>", "Bad \"&\" 'x'");
  const auto success = html.find("alert alert-success alert-dismissible");
  const auto danger = html.find("alert alert-danger alert-dismissible");
  // Both positions must exist before they are compared, because a failed search yields the largest
  // possible value.
  ASSERT_NE(success, std::string::npos);
  ASSERT_NE(danger, std::string::npos);
  EXPECT_LT(success, danger);
  EXPECT_NE(html.find("Saved &lt;ok&gt;"), std::string::npos);
  EXPECT_NE(html.find("Bad &#34;&amp;&#34; &#39;x&#39;"), std::string::npos);
  EXPECT_EQ(html.find("<ok>"), std::string::npos);
}

TEST(SettingsPage, ProfileFormPrefilledFromStoredValues) {
  models::User user = SomeUser();
  const std::string html =
      Render(pages::SettingsPage(user, "newname", currency::SupportedCurrencies(), "", ""));
  EXPECT_NE(html.find("<form method=\"post\" action=\"/settings/profile\">"), std::string::npos);
  EXPECT_NE(html.find("name=\"username\" id=\"username\" placeholder=\"Enter username\" "
                      "value=\"newname\" required"),
            std::string::npos);
  EXPECT_NE(html.find("type=\"email\" class=\"form-control\" name=\"email\" id=\"email\" "
                      "placeholder=\"Enter email\" value=\"me@example.com\" required"),
            std::string::npos);
  EXPECT_NE(html.find("<option value=\"USD\" selected>"), std::string::npos);
  EXPECT_EQ(Count(html, " selected>"), 1 + 4);  // the currency, then four preference defaults
  EXPECT_NE(html.find("Save Profile</button>"), std::string::npos);
}

TEST(SettingsPage, LowerCaseCurrencyPreselectsNothing) {
  models::User user = SomeUser();
  // Matching is case sensitive, so "usd" selects no currency and the placeholder is not marked
  // either. The account summary further down still prints the value as stored.
  user.BaseCurrency = "usd";
  const std::string html = RenderSettings(user);
  EXPECT_NE(html.find("<option value=\"\">Select currency...</option>"), std::string::npos);
  EXPECT_EQ(Count(html, " selected>"), 4);  // only the preference defaults
  EXPECT_NE(html.find("<span class=\"text-muted\">usd</span>"), std::string::npos);
}

TEST(SettingsPage, PreferencesAreFixedDefaults) {
  const std::string html = RenderSettings(SomeUser());
  EXPECT_NE(html.find("action=\"/settings/preferences\""), std::string::npos);
  // Whole runs of options are compared, which fixes their order and shows which one is selected.
  // The notification checkbox closes right after its name, so it starts unchecked.
  for (std::string_view want : {
           "<option value=\"km\" selected>Kilometers (km)</option> <option value=\"mi\">Miles "
           "(mi)</option>",
           "<option value=\"L\" selected>Liters (L)</option> <option value=\"gal\">Gallons "
           "(gal)</option>",
           "<option value=\"DD/MM/YYYY\">DD/MM/YYYY</option> <option "
           "value=\"MM/DD/YYYY\">MM/DD/YYYY</option> <option value=\"YYYY-MM-DD\" "
           "selected>YYYY-MM-DD</option>",
           "<option value=\"en\" selected>English</option> <option value=\"de\">Deutsch</option> "
           "<option value=\"fr\">Français</option> <option value=\"es\">Español</option>",
           "<select class=\"form-select\" name=\"distance_unit\" id=\"distance_unit\">",
           "name=\"email_notifications\"> <span class=\"form-check-label\">Send email "
           "notifications</span>",
       }) {
    EXPECT_NE(html.find(want), std::string::npos) << want;
  }
}

TEST(SettingsPage, PasswordFormAndDangerControls) {
  const std::string html = RenderSettings(SomeUser());
  EXPECT_NE(html.find("<form method=\"post\" action=\"/settings/password\">"), std::string::npos);
  // A toggle names the field it belongs to in data-target. With the count of three below, the
  // three password fields have one toggle apiece.
  for (std::string_view name : {"current_password", "new_password", "confirm_password"}) {
    EXPECT_NE(html.find("data-target=\"" + std::string(name) + "\""), std::string::npos) << name;
  }
  EXPECT_EQ(Count(html, "onclick=\"togglePassword(this)\""), 3);
  EXPECT_NE(html.find("onclick=\"confirmClearData()\""), std::string::npos);
  EXPECT_NE(html.find("onclick=\"confirmDeleteAccount()\""), std::string::npos);
  EXPECT_NE(html.find("<strong>Warning:</strong> This will permanently delete your account, all "
                      "vehicles, and all fuel stop records."),
            std::string::npos);
  // The one form that uploads a file sends it as multipart.
  EXPECT_NE(html.find("action=\"/import/csv\" enctype=\"multipart/form-data\""),
            std::string::npos);
  // A browser sends a file's content only with the multipart encoding, and the other forms keep
  // the default.
  EXPECT_EQ(Count(html, "enctype="), 1);
  EXPECT_NE(html.find("name=\"csv_file\""), std::string::npos);
}

TEST(SettingsPage, AccountSummary) {
  const std::string html = RenderSettings(SomeUser());
  // Membership is shown by month and year only: an account created on 15 March 2024 gives "Mar
  // 2024".
  for (std::string_view want : {
           "<span>Member since</span> <span class=\"text-muted\">Mar 2024</span>",
           "<span>Email</span> <span class=\"text-muted\">me@example.com</span>",
           "<span>Base currency</span> <span class=\"text-muted\">USD</span>",
           "<span class=\"badge bg-success\">Active</span>",
       }) {
    EXPECT_NE(html.find(want), std::string::npos) << want;
  }
  EXPECT_NE(html.find("href=\"/vehicles\""), std::string::npos);
}

TEST(SettingsPage, ScriptWrittenOnceAfterContentBeforeUIKitScript) {
  const std::string html = RenderSettings(SomeUser());
  // The function's definition and its call are separate script elements, and a second copy of
  // either would repeat the setup.
  EXPECT_EQ(Count(html, "<script>function settingsScript(){"), 1);
  EXPECT_EQ(Count(html, "<script>settingsScript()</script>"), 1);
  // The closing tag in the search text picks out the call, since the definition continues with a
  // brace after the same name.
  EXPECT_LT(html.find("settingsScript()</script>"), html.find("tabler.min.js"));
  EXPECT_GT(html.find("settingsScript()</script>"), html.find("Quick Actions"));
}

TEST(SettingsScript, DefinesTheGuardedFunctions) {
  const components::PageScript script = pages::SettingsScript();
  const std::string& text = script.FunctionText;
  EXPECT_EQ(script.Call, "settingsScript()");
  // The functions are put on window because the inline onclick handlers of the page look them up
  // there. The doubled backslashes stand for quotes escaped inside a script string, and the strict
  // comparison accepts DELETE in exactly this case.
  for (std::string_view want : {
           "window.confirmClearData=function()",
           "window.confirmDeleteAccount=function()",
           "window.togglePassword=function(link)",
           "Are you sure you want to clear all your data? This will delete all fuel stops and "
           "vehicles permanently.",
           "This action cannot be undone. Are you absolutely sure?",
           "\"/settings/clear-data\"",
           "Are you sure you want to delete your account? This will permanently delete all your "
           "data.",
           "This action cannot be undone. Type \\\"DELETE\\\" to confirm:",
           "Please type \\\"DELETE\\\" to confirm account deletion:",
           "answer===\"DELETE\"",
           "\"/settings/delete-account\"",
           "Account deletion cancelled. The confirmation text did not match.",
           "DOMContentLoaded",
           "No file chosen",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want;
  }
  // Nothing in the text can end the script element early.
  EXPECT_EQ(text.find("</"), std::string::npos);
}

}  // namespace
