/*
 * Renders the page layouts and their parts to strings and checks fragments of the markup, or the
 * whole text where a part is small. RenderAround puts literal content inside a layout, so the
 * tests can see exactly where the page body lands between the navbar, the footer and the scripts.
 * Expected icons come from IconMarkup, which keeps these tests independent of the drawings
 * themselves. The last test leaves rendering and compares the template files on disk with the
 * stylesheet and script constants the components use.
 */
#include "internal/views/components/layouts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/components/render_helpers.h"

namespace components {
namespace {

using ::components::testing::Count;
using ::components::testing::IconMarkup;
using ::components::testing::Render;
using ::components::testing::RenderAround;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Written out in full instead of being built from the kTabler constants, so a changed address or
// hash in those constants shows up as a failure. Moving to another release means editing these two
// literals, the constants and the template files together.
const std::string kCSS =
    "<link rel=\"stylesheet\" "
    "href=\"https://cdn.jsdelivr.net/npm/@tabler/core@1.0.0-beta17/dist/css/tabler.min.css\" "
    "integrity=\"sha384-CJVEaj4Ct80KLnE227X9AGTd29gwQu/PnQwscWvlYNjHAOLmgysi3Poum3jOJ3WG\" "
    "crossorigin=\"anonymous\">";
const std::string kJS =
    "<script "
    "src=\"https://cdn.jsdelivr.net/npm/@tabler/core@1.0.0-beta17/dist/js/tabler.min.js\" "
    "integrity=\"sha384-T6OMbt8r+r3HjTdJpzzDPsHmC7p02uL6hmbQmp5rQoWbj0J+4FB6oeibwL8fGZIo\" "
    "crossorigin=\"anonymous\"></script>";
// Stops right after the opening title tag, so a test can append its own escaped title and go on
// with the rest of the head.
const std::string kHead =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1.0\"><title>";

// The stored username differs from the names the tests pass to the layouts, so a match on a passed
// name cannot have come from the record.
models::User UserWith(std::string currency) {
  models::User u;
  u.ID = 1;
  u.Username = "stored";
  u.BaseCurrency = std::move(currency);
  return u;
}

TEST(BaseLayout, DocumentFrame) {
  const models::User user = UserWith("EUR");
  const std::string html = RenderAround(BaseLayout("Dashboard", &user, "alice"), "<main>X</main>");
  // The title gets the suffix after a dash, and the local stylesheet follows the UI kit's, so its
  // rules win where both are equally specific.
  EXPECT_THAT(html, StartsWith(kHead + "Dashboard - PumpWise</title>" + kCSS +
                               "<link rel=\"stylesheet\" href=\"/static/style.css\"></head>"
                               "<body><div class=\"page\"><header "));
  EXPECT_THAT(html, HasSubstr("</header><div class=\"page-wrapper\"><main>X</main><footer "));
  // The script comes at the very end of the body, after the markup it works on has been parsed.
  EXPECT_THAT(html, ::testing::EndsWith("</footer></div></div>" + kJS + "</body></html>"));
  // The substring checks above would still pass if a part were rendered twice; the counts rule
  // that out.
  for (std::string_view once : {"<header", "<footer", "/static/style.css", "tabler.min.css",
                                "tabler.min.js", "<title>", "<body>"}) {
    EXPECT_EQ(Count(html, once), 1u) << once;
  }
}

TEST(BaseLayout, TitleAndNamesAreEscaped) {
  const models::User user = UserWith("E<R");
  const std::string html = RenderAround(BaseLayout("A<&\"'", &user, "<b>&\"'"), "");
  EXPECT_THAT(html, HasSubstr("<title>A&lt;&amp;&#34;&#39; - PumpWise</title>"));
  // The initial is cut from the raw name and escaped afterwards. Escaping first would leave an
  // ampersand as the first character here instead of the less-than sign.
  EXPECT_THAT(html, HasSubstr("text-transform: uppercase;\">&lt;</span>"));
  EXPECT_THAT(html, HasSubstr("<div>&lt;b&gt;&amp;&#34;&#39;</div>"));
  EXPECT_THAT(html, HasSubstr("<strong>&lt;b&gt;&amp;&#34;&#39;</strong>"));
  EXPECT_THAT(html, HasSubstr("<div class=\"mt-1 small text-muted\">E&lt;R</div>"));
  // Covers places the checks above do not list: the raw tag must not appear anywhere in the page.
  EXPECT_THAT(html, Not(HasSubstr("<b>")));
}

// A null user drops the add button, the dropdown and the display name, even though a name is
// passed. The brand link and the three navigation items stay.
TEST(Navbar, WithoutUserHasNoButtonOrMenu) {
  const std::string html = Render(Navbar(nullptr, "ignored"));
  EXPECT_THAT(html, HasSubstr("<div class=\"navbar-nav flex-row order-md-last\"></div>"));
  EXPECT_THAT(html, Not(HasSubstr("Add Stop")));
  EXPECT_THAT(html, Not(HasSubstr("dropdown")));
  EXPECT_THAT(html, Not(HasSubstr("ignored")));
  EXPECT_THAT(html, HasSubstr("<a href=\"/dashboard\" class=\"text-decoration-none\">" +
                              IconMarkup("fuel", 24) + "PumpWise</a>"));
  EXPECT_EQ(Count(html, "<li class=\"nav-item\">"), 3u);
}

TEST(Navbar, WithUserHasButtonMenuAndItemsInOrder) {
  const models::User user = UserWith("USD");
  const std::string html = Render(Navbar(&user, "bob"));
  // The expected text runs on into the dropdown's opening tag, which fixes the order of button and
  // menu with nothing between them.
  const std::string add =
      "<div class=\"navbar-nav flex-row order-md-last\"><a href=\"/add\" "
      "class=\"btn btn-primary me-2\">" +
      IconMarkup("plus", 24) + "Add Stop</a><div class=\"nav-item dropdown\">";
  EXPECT_THAT(html, HasSubstr(add));
  // The brand link also leads to the dashboard, but a class attribute follows its address.
  // Including the span in the search finds the navigation item and not the brand.
  const std::size_t dash = html.find("href=\"/dashboard\"><span");
  const std::size_t veh = html.find("href=\"/vehicles\"><span");
  const std::size_t api = html.find("href=\"/api/stats\"><span");
  ASSERT_NE(dash, std::string::npos);
  EXPECT_LT(dash, veh);
  EXPECT_LT(veh, api);
  // The navbar is not told which page is shown, so no item is marked as current.
  EXPECT_THAT(html, Not(HasSubstr("active")));
  EXPECT_THAT(html, HasSubstr("<div class=\"collapse navbar-collapse\" id=\"navbar-menu\">"));
  // The toggle button finds the collapsible block through its id, so this target and the id
  // checked above must change together.
  EXPECT_THAT(html, HasSubstr("data-bs-toggle=\"collapse\" data-bs-target=\"#navbar-menu\""));
}

TEST(NavItem, Markup) {
  // Both the address and the title are escaped, and a single space separates the two spans.
  EXPECT_EQ(Render(NavItem("/x?a=1&b", "home", "Home <1>", true)),
            "<li class=\"nav-item active\"><a class=\"nav-link\" href=\"/x?a=1&amp;b\"><span "
            "class=\"nav-link-icon d-md-none d-lg-inline-block\">" +
                IconMarkup("home", 24) +
                "</span> <span class=\"nav-link-title\">Home &lt;1&gt;</span></a></li>");
  EXPECT_THAT(Render(NavItem("javascript:x", "home", "H", false)),
              HasSubstr("<li class=\"nav-item\"><a class=\"nav-link\" href=\"javascript:x\">"));
}

// The initial is the first whole UTF-8 character of the name, not its first byte. Its case is left
// alone in the markup, since the style turns it into a capital on display; an empty name gives U.
TEST(UserDropdown, AvatarInitial) {
  struct Case {
    std::string username, initial;
  };
  // The malformed rows each give exactly one replacement character, however many bytes are bad. E0
  // 80 80 spells zero in three bytes, ED A0 80 decodes to U+D800, and F4 90 80 80 decodes to
  // U+110000, one past the last code point.
  const Case cases[] = {
      {"alice", "a"},
      {"", "U"},
      {"\u00C9mile", "\u00C9"},        // two bytes
      {"\u6771\u4EAC", "\u6771"},      // three bytes
      {"\U0001F600x", "\U0001F600"},   // four bytes
      {"&amp", "&amp;"},               // escaped
      {"\xC3", "\uFFFD"},              // a broken first character
      {"\xE0\x80\x80x", "\uFFFD"},     // overlong
      {"\xED\xA0\x80x", "\uFFFD"},     // a surrogate half
      {"\xF4\x90\x80\x80", "\uFFFD"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    const models::User user = UserWith("GBP");
    EXPECT_THAT(Render(UserDropdown(user, c.username)),
                HasSubstr("text-transform: uppercase;\">" + c.initial + "</span>"))
        << c.username;
  }
}

// The letter U stands in for an empty name only in the avatar. The two places that print the full
// name are rendered empty, with their elements still there.
TEST(UserDropdown, EmptyNameKeepsCurrencyAndMenu) {
  const models::User user = UserWith("CHF");
  const std::string html = Render(UserDropdown(user, ""));
  EXPECT_THAT(html, HasSubstr("<div class=\"d-none d-xl-block ps-2\"><div></div><div class=\"mt-1 "
                              "small text-muted\">CHF</div></div>"));
  EXPECT_THAT(html, HasSubstr("Signed in as</div><strong></strong>"));
  EXPECT_THAT(html, HasSubstr("<a href=\"/settings\" class=\"dropdown-item\">" +
                              IconMarkup("settings", 24) + "Settings</a>"));
  // Logging out is a form that posts, not a link, so merely following or prefetching an address
  // does not end the session.
  EXPECT_THAT(html, HasSubstr("<form method=\"POST\" action=\"/logout\" class=\"d-inline\"><button "
                              "type=\"submit\" class=\"dropdown-item text-danger\">" +
                              IconMarkup("logout", 24) + "Logout</button></form>"));
}

TEST(Footer, LinksToTabler) {
  const std::string html = Render(Footer());
  EXPECT_THAT(html, StartsWith("<footer class=\"footer footer-transparent d-print-none\">"));
  EXPECT_THAT(html, HasSubstr("<a class=\"link-secondary\" href=\"https://tabler.io\">Built with "
                              "Tabler</a>"));
}

TEST(AuthLayout, DocumentFrame) {
  const std::string html = RenderAround(AuthLayout("Login & <go>"), "<form>F</form>");
  EXPECT_THAT(html, StartsWith(kHead + "Login &amp; &lt;go&gt; - PumpWise</title>" + kCSS +
                               "<link rel=\"stylesheet\" href=\"/static/style.css\"></head>"
                               "<body class=\"d-flex flex-column\"><div class=\"page "
                               "page-center\"><div class=\"container container-tight py-4\">"));
  // The content comes straight after the brand block, inside the same container, and the inline
  // script follows the UI kit's script.
  EXPECT_THAT(html,
              HasSubstr("<div class=\"text-center mb-4\"><a href=\"/\" class=\"navbar-brand "
                        "navbar-brand-autodark\">" +
                        IconMarkup("fuel", 48) + "PumpWise</a></div><form>F</form></div></div>" +
                        kJS + "<script>function togglePassword(link){"));
  EXPECT_THAT(html, ::testing::EndsWith("</script></body></html>"));
  EXPECT_THAT(html, Not(HasSubstr("<header")));
  EXPECT_THAT(html, Not(HasSubstr("<footer")));
  EXPECT_THAT(html, Not(HasSubstr("dropdown")));
  // The brand is the sole link, and the script's function name occurs once because the content
  // passed here has nothing that calls it.
  EXPECT_EQ(Count(html, "<a "), 1u);
  EXPECT_EQ(Count(html, "togglePassword"), 1u);
}

TEST(AuthLayout, ToggleScriptSwapsTheIconDrawings) {
  const std::string html = RenderAround(AuthLayout("Login"), "");
  const std::size_t start = html.find("<script>function togglePassword");
  ASSERT_NE(start, std::string::npos);
  // The search begins at the inline script because the UI kit's script tag before it has a closing
  // tag of its own. The cut leaves out the closing tag, so the last check can demand that the
  // script text holds none.
  const std::size_t end = html.find("</script>", start);
  ASSERT_NE(end, std::string::npos);
  const std::string script = html.substr(start, end - start);
  // Both drawings, written so that no "</" can end the script early.
  const auto js = [](std::string_view name) {
    // Setting innerHTML replaces everything inside the svg element, so the frame has to be written
    // again along with the drawing.
    std::string m = std::string(kIconFrame) + " " + std::string(IconDrawing(name));
    std::string out;
    for (std::size_t i = 0; i < m.size(); ++i) {
      out.push_back(m[i]);
      // A backslash before a slash changes nothing inside a JavaScript string, so the browser
      // still gets the plain closing tag. The length test keeps the look-ahead within the text.
      if (m[i] == '<' && i + 1 < m.size() && m[i + 1] == '/') out.push_back('\\');
    }
    return out;
  };
  // When the field turns to plain text the crossed-out eye is drawn; the next check covers the way
  // back to the ordinary eye.
  EXPECT_THAT(script, HasSubstr("input.type='text';if(svg){svg.innerHTML='" + js("eye-off") + "'"));
  EXPECT_THAT(script, HasSubstr("input.type='password';if(svg){svg.innerHTML='" + js("eye") + "'"));
  EXPECT_EQ(Count(script, "</"), 0u);
}

// The classic edition's template files load the same files with the same hashes.
TEST(TemplateFiles, LoadTheUIKitWithTheSameIntegrity) {
  // PUMPWISE_SOURCE_DIR must be set and name the directory that holds templates.
  const std::string dir = std::string(std::getenv("PUMPWISE_SOURCE_DIR")) + "/templates";
  // The path is appended without a separator, so the base constant has to end in a slash.
  const std::string css = std::string(kTablerBaseURL) + "dist/css/tabler.min.css\" integrity=\"" +
                          std::string(kTablerCSSIntegrity) + "\" crossorigin=\"anonymous\"";
  const std::string js = std::string(kTablerBaseURL) + "dist/js/tabler.min.js\" integrity=\"" +
                         std::string(kTablerJSIntegrity) + "\" crossorigin=\"anonymous\"";
  int files = 0;
  // The iterator does not go into subdirectories, and its order is unspecified, so each check
  // names the file it looks at.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html") continue;
    ++files;
    std::ifstream in(entry.path());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Count(text, "tabler.min.css"), 1u) << entry.path();
    EXPECT_EQ(Count(text, "tabler.min.js"), 1u) << entry.path();
    EXPECT_THAT(text, HasSubstr(css)) << entry.path();
    EXPECT_THAT(text, HasSubstr(js)) << entry.path();
  }
  // Without this count an empty directory would pass, as the loop would check nothing. Adding or
  // removing a template means changing the number.
  EXPECT_EQ(files, 5);
}

}  // namespace
}  // namespace components
