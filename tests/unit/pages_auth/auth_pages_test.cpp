/*
 * Renders the login and register pages to strings and searches them for exact pieces of markup.
 * The has helper answers whether a piece is present, and comparing find positions shows which
 * piece comes first. Since attributes and tags are matched as literal text, a change in attribute
 * order or spacing in the views fails these tests even when a browser would show the same page.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "internal/views/components/frame.h"
#include "internal/views/pages/auth_pages.h"

namespace {

// Uses EXPECT because ASSERT works only in functions returning void. After a failed render the
// caller still gets whatever was written.
std::string render(const components::ViewComponent& view) {
  std::string html;
  components::StringWriter out(html);
  const common::Status status = view.RenderHTML(components::RenderContext(), out);
  EXPECT_TRUE(status) << status.error().Message();
  return html;
}

bool has(const std::string& html, std::string_view part) {
  return html.find(part) != std::string::npos;
}

TEST(LoginPage, FormFieldsAndLinks) {
  const std::string html = render(pages::LoginPage(""));
  EXPECT_TRUE(has(html, "<title>Login - PumpWise</title>"));
  EXPECT_TRUE(has(html, "<h2 class=\"h2 text-center mb-4\">Login to your account</h2>"));
  EXPECT_TRUE(has(html, "<form method=\"post\" action=\"/login\">"));
  EXPECT_TRUE(has(html,
                  "name=\"username\" id=\"username\" placeholder=\"Enter your username\" "
                  "value=\"\" required"));
  EXPECT_TRUE(has(html, "name=\"password\" placeholder=\"Enter your password\""));
  // The password input has no id, so data-target="password" corresponds to its name.
  EXPECT_FALSE(has(html, "id=\"password\""));
  EXPECT_TRUE(has(html, "data-target=\"password\""));
  EXPECT_TRUE(has(html, "class=\"btn btn-primary w-100\">"));
  EXPECT_TRUE(has(html, "Sign in</button></div></form></div></div>"));
  EXPECT_TRUE(has(html,
                  "<div class=\"text-center text-muted mt-3\">Don&#39;t have an account "
                  "yet? <a href=\"/register\" tabindex=\"-1\">Sign up</a></div>"));
  // The word must be missing from the whole page, script included, so an empty message may leave
  // no alert markup behind.
  EXPECT_FALSE(has(html, "alert"));
  EXPECT_TRUE(has(html, "function togglePassword"));
}

TEST(LoginPage, ErrorMessageIsAnEscapedDangerAlert) {
  const std::string html = render(pages::LoginPage("Bad <b>&</b>"));
  EXPECT_TRUE(has(html, "alert alert-danger alert-dismissible"));
  EXPECT_TRUE(has(html, "Bad &lt;b&gt;&amp;&lt;/b&gt;"));
  // Catches the message being written raw in a second place besides its escaped copy.
  EXPECT_FALSE(has(html, "<b>"));
  // The alert stands between the heading and the form.
  EXPECT_LT(html.find("Login to your account"), html.find("alert-danger"));
  EXPECT_LT(html.find("alert-danger"), html.find("<form"));
}

TEST(LoginPage, SuccessMessageStandsAboveTheError) {
  const std::string html = render(pages::LoginPage("Bad", "Account created <ok>"));
  EXPECT_TRUE(has(html, "alert alert-success alert-dismissible"));
  EXPECT_TRUE(has(html, "<div>Account created &lt;ok&gt;</div>"));
  // find gives npos, the largest value, for absent text, so a comparison can hold only if the part
  // on its left is present.
  EXPECT_LT(html.find("Login to your account"), html.find("alert-success"));
  EXPECT_LT(html.find("alert-success"), html.find("alert-danger"));
  EXPECT_LT(html.find("alert-danger"), html.find("<form"));
  // The second argument is optional; leaving it out must give the same page as passing an empty
  // message.
  EXPECT_EQ(render(pages::LoginPage("", "")), render(pages::LoginPage("")));
}

TEST(RegisterPage, FieldsInOrderWithHints) {
  const std::string html = render(pages::RegisterPage(""));
  EXPECT_TRUE(has(html, "<title>Register - PumpWise</title>"));
  EXPECT_TRUE(has(html, "<form method=\"post\" action=\"/register\">"));
  // Fields and hints in page order. confirm_password is listed without a hint.
  const char* order[] = {"name=\"username\"",
                         "Choose a unique username",
                         "name=\"email\"",
                         "Enter a valid email address",
                         "name=\"password\"",
                         "Password must be at least 8 characters",
                         "name=\"confirm_password\"",
                         "name=\"base_currency\"",
                         "Choose your preferred currency for fuel prices",
                         "Create account</button>"};
  std::size_t at = 0;
  for (const char* part : order) {
    // The search starts at the previous match, so a part that stands only earlier on the page is
    // not found.
    const auto next = html.find(part, at);
    // ASSERT stops at the first miss; going on with npos as the start would make the remaining
    // parts fail too.
    ASSERT_NE(next, std::string::npos) << part;
    at = next;
  }
  EXPECT_TRUE(has(html, "type=\"email\" class=\"form-control\" name=\"email\""));
  EXPECT_TRUE(has(html,
                  "<select class=\"form-select\" name=\"base_currency\" id=\"base_currency\" "
                  "required>"));
  EXPECT_FALSE(has(html, "alert"));
  EXPECT_TRUE(has(html, "Already have an account? <a href=\"/login\" tabindex=\"-1\">Sign in</a>"));
}

TEST(RegisterPage, SevenCurrenciesNoneSelected) {
  const std::string html = render(pages::RegisterPage(""));
  // The run ends in </select>, so a currency appended to the list breaks the match, as does a
  // change of order.
  EXPECT_TRUE(has(html,
                  "<option value=\"EUR\">EUR - Euro</option> <option value=\"USD\">USD - US "
                  "Dollar</option> <option value=\"GBP\">GBP - British Pound</option> <option "
                  "value=\"CHF\">CHF - Swiss Franc</option> <option value=\"JPY\">JPY - Japanese "
                  "Yen</option> <option value=\"CAD\">CAD - Canadian Dollar</option> <option "
                  "value=\"AUD\">AUD - Australian Dollar</option></select>"));
  // With no selected attribute, a browser preselects the first option of such a drop-down list.
  EXPECT_FALSE(has(html, "selected"));
}

TEST(RegisterPage, ErrorMessageShown) {
  const std::string html = render(pages::RegisterPage("Passwords do not match"));
  EXPECT_TRUE(has(html, "Passwords do not match"));
  EXPECT_TRUE(has(html, "alert-danger"));
}

}  // namespace
