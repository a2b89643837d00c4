/*
 * Writes the outer HTML of a page: head, brand, navigation, footer and scripts around content that
 * the caller supplies. Both documents begin with WriteHead, add the child content in the body and
 * load the Tabler script after it. BaseLayout passes its user pointer and name to Navbar, which
 * hands them on to UserDropdown when there is a user. AuthLayout has no bar or footer, and adds
 * the script that switches a password field between hidden and readable.
 */
#include "internal/views/components/layouts.h"

#include <string>

#include "internal/views/components/icons.h"

namespace components {

// Browsers refuse a file whose bytes do not hash to its integrity value, so a change to
// kTablerBaseURL needs new values for both the style sheet and the script.
const std::string_view kTablerCSSIntegrity =
    "sha384-CJVEaj4Ct80KLnE227X9AGTd29gwQu/PnQwscWvlYNjHAOLmgysi3Poum3jOJ3WG";
const std::string_view kTablerJSIntegrity =
    "sha384-T6OMbt8r+r3HjTdJpzzDPsHmC7p02uL6hmbQmp5rQoWbj0J+4FB6oeibwL8fGZIo";

namespace {

// The document head up to and including <title>; the title text follows.
constexpr std::string_view kHeadStart =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1.0\"><title>";

// The local style sheet is linked after Tabler's, so its rules win where both have equal
// specificity. The title "Dashboard" reads "Dashboard - PumpWise".
void WriteHead(Html& h, std::string_view title) {
  h.Raw(kHeadStart)
      .Text(title)
      .Raw(" - PumpWise</title><link rel=\"stylesheet\" href=\"")
      .Raw(kTablerBaseURL)
      .Raw("dist/css/tabler.min.css\" integrity=\"")
      .Raw(kTablerCSSIntegrity)
      .Raw(
          "\" crossorigin=\"anonymous\"><link rel=\"stylesheet\" href=\"/static/style.css\">"
          "</head>");
}

// The crossorigin attribute is needed because the file comes from another origin: without a CORS
// request the browser cannot check the hash and blocks the script.
void WriteTablerScript(Html& h) {
  h.Raw("<script src=\"")
      .Raw(kTablerBaseURL)
      .Raw("dist/js/tabler.min.js\" integrity=\"")
      .Raw(kTablerJSIntegrity)
      .Raw("\" crossorigin=\"anonymous\"></script>");
}

// A single-quoted JavaScript string holding the icon's inner markup; "</" is
// written "<\/" so the text can never close the script element.
std::string IconContentLiteral(std::string_view name) {
  // Setting innerHTML replaces all children of the svg element, so the frame has to be part of the
  // literal along with the drawing.
  std::string markup(kIconFrame);
  markup.append(" ").append(IconDrawing(name));
  std::string out = "'";
  for (std::size_t i = 0; i < markup.size(); ++i) {
    const char ch = markup[i];
    // A bare quote would end the literal and a bare backslash would change the character after it,
    // so both get a backslash in front.
    if (ch == '\'' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
    // The backslash goes in once "<" is copied, and the next round adds the slash: "</g>" becomes
    // "<\/g>", which JavaScript reads back as "</g>".
    if (ch == '<' && i + 1 < markup.size() && markup[i + 1] == '/') out.push_back('\\');
  }
  out.push_back('\'');
  return out;
}

// The text is assembled on the first call and kept, so later renders share one string. In the
// page, the function takes the first input whose name equals the link's data-target and does
// nothing if there is none. A password input becomes text and gets the "eye-off" icon; an input of
// another type becomes password and gets "eye".
const std::string& TogglePasswordScript() {
  static const std::string kScript =
      // The link's href is "#": cancelled, so the page neither jumps nor gains "#".
      "<script>function togglePassword(link){var e=window.event;"
      "if(e&&e.preventDefault){e.preventDefault();}var name=link.getAttribute('data-target');"
      "var input=null;var inputs=document.getElementsByTagName('input');"
      "for(var i=0;i<inputs.length;i++){if(inputs[i].getAttribute('name')===name)"
      "{input=inputs[i];break;}}if(!input){return;}var svg=link.querySelector('svg');"
      "if(input.type==='password'){input.type='text';if(svg){svg.innerHTML=" +
      IconContentLiteral("eye-off") +
      ";}}else{input.type='password';if(svg){svg.innerHTML=" + IconContentLiteral("eye") +
      ";}}}</script>";
  return kScript;
}

}  // namespace

// The result is a view into `username` or a literal, so the name must stay alive while it is used.
// The lead byte gives the length, the bytes after it are checked, and a malformed start gives
// U+FFFD. For "élan" the bytes C3 A9 pass as one character and both are returned.
std::string_view AvatarInitial(std::string_view username) {
  if (username.empty()) return "U";
  const auto lead = static_cast<unsigned char>(username[0]);
  // A length of 0 marks a byte that cannot start a character, such as a stray 0x80 or the leads
  // 0xC0 and 0xC1.
  std::size_t len = 0;
  if (lead < 0x80) {
    len = 1;
  } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
    len = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3;
  } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
    len = 4;
  }
  // The length test comes first so that a name cut off inside a character is not read past its
  // end: a lone 0xE2 asks for 3 bytes but has 1.
  bool valid = len > 0 && len <= username.size();
  for (std::size_t i = 1; valid && i < len; ++i) {
    valid = (static_cast<unsigned char>(username[i]) & 0xC0) == 0x80;
  }
  if (valid && len >= 3) {
    // Overlong forms, surrogates and code points past U+10FFFF are no characters.
    const auto second = static_cast<unsigned char>(username[1]);
    // These four leads allow only part of the usual range in the second byte: E0 80 80 is
    // overlong, ED A0 80 is the surrogate U+D800, and F4 90 80 80 would be U+110000.
    valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0) &&
            !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
  }
  if (!valid) return "\xEF\xBF\xBD";  // U+FFFD, as a broken first character reads
  return username.substr(0, len);
}

// The child sits between the navigation bar and the footer, inside the page-wrapper div. The order
// of the calls is the order of the document.
common::Status BaseLayout::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef child) {
    Html h(c, buf);
    WriteHead(h, title);
    h.Raw("<body><div class=\"page\">")
        .Add(Navbar(user, username))
        .Raw("<div class=\"page-wrapper\">")
        .Add(child)
        .Add(Footer())
        .Raw("</div></div>");
    WriteTablerScript(h);
    return h.Raw("</body></html>").Done();
  });
}

// The toggler button finds the collapsible menu by id, so its data-bs-target and the id
// "navbar-menu" must change together.
common::Status Navbar::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    h.Raw(
         "<header class=\"navbar navbar-expand-md navbar-light d-print-none\"><div "
         "class=\"container-xl\"><button class=\"navbar-toggler\" type=\"button\" "
         "data-bs-toggle=\"collapse\" data-bs-target=\"#navbar-menu\"><span "
         "class=\"navbar-toggler-icon\"></span></button><h1 class=\"navbar-brand "
         "navbar-brand-autodark d-none-navbar-horizontal pe-0 pe-md-3\"><a href=\"/dashboard\" "
         "class=\"text-decoration-none\">")
        .Add(Icon("fuel", 24))
        .Raw("PumpWise</a></h1><div class=\"navbar-nav flex-row order-md-last\">");
    // UserDropdown takes a reference, so the null test has to come before *user. The menu links
    // further down are written with or without a user.
    if (user != nullptr) {
      h.Raw("<a href=\"/add\" class=\"btn btn-primary me-2\">")
          .Add(Icon("plus", 24))
          .Raw("Add Stop</a>")
          .Add(UserDropdown(*user, username));
    }
    return h
        .Raw(
            "</div><div class=\"collapse navbar-collapse\" id=\"navbar-menu\"><div class=\"d-flex "
            "flex-column flex-md-row flex-fill align-items-stretch align-items-md-center\"><ul "
            "class=\"navbar-nav\">")
        .Add(NavItem("/dashboard", "home", "Dashboard", false))
        .Add(NavItem("/vehicles", "car", "Vehicles", false))
        .Add(NavItem("/api/stats", "chart-bar", "API", false))
        .Raw("</ul></div></div></div></header>")
        .Done();
  });
}

common::Status NavItem::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw(active ? "<li class=\"nav-item active\">" : "<li class=\"nav-item\">")
        .Raw("<a class=\"nav-link\"")
        .Attr("href", href)
        .Raw("><span class=\"nav-link-icon d-md-none d-lg-inline-block\">")
        .Add(Icon(icon, 24))
        .Raw("</span> <span class=\"nav-link-title\">")
        .Text(title)
        .Raw("</span></a></li>")
        .Done();
  });
}

// The constructor keeps only the address of the user, so the record must outlive the render.
// AvatarInitial leaves the case alone and the style turns the letter into a capital: "anna" shows
// "A". Logging out uses a form because a plain link cannot send a POST.
common::Status UserDropdown::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw(
            "<div class=\"nav-item dropdown\"><a href=\"#\" class=\"nav-link d-flex lh-1 "
            "text-reset p-0\" data-bs-toggle=\"dropdown\" aria-label=\"Open user menu\"><span "
            "class=\"avatar avatar-sm\" style=\"background: var(--tblr-primary); "
            "text-transform: uppercase;\">")
        .Text(AvatarInitial(username))
        .Raw("</span><div class=\"d-none d-xl-block ps-2\"><div>")
        .Text(username)
        .Raw("</div><div class=\"mt-1 small text-muted\">")
        .Text(user->BaseCurrency)
        .Raw(
            "</div></div></a><div class=\"dropdown-menu dropdown-menu-end "
            "dropdown-menu-arrow\"><div class=\"dropdown-item\"><div class=\"text-muted\">"
            "Signed in as</div><strong>")
        .Text(username)
        .Raw(
            "</strong></div><div class=\"dropdown-divider\"></div><a href=\"/settings\" "
            "class=\"dropdown-item\">")
        .Add(Icon("settings", 24))
        .Raw(
            "Settings</a><div class=\"dropdown-divider\"></div><form method=\"POST\" "
            "action=\"/logout\" class=\"d-inline\"><button type=\"submit\" class=\"dropdown-item "
            "text-danger\">")
        .Add(Icon("logout", 24))
        .Raw("Logout</button></form></div></div>")
        .Done();
  });
}

common::Status Footer::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw(
            "<footer class=\"footer footer-transparent d-print-none\"><div "
            "class=\"container-xl\"><div class=\"row text-center align-items-center "
            "flex-row-reverse\"><div class=\"col-lg-auto ms-lg-auto\"><ul class=\"list-inline "
            "list-inline-dots mb-0\"><li class=\"list-inline-item\"><a class=\"link-secondary\" "
            "href=\"https://tabler.io\">Built with Tabler</a></li></ul></div></div></div>"
            "</footer>")
        .Done();
  });
}

// This is the layout that defines togglePassword, so a link calling it relies on being rendered
// inside this document. The brand leads to "/" here, not to "/dashboard" as in Navbar.
common::Status AuthLayout::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef child) {
    Html h(c, buf);
    WriteHead(h, title);
    h.Raw(
         "<body class=\"d-flex flex-column\"><div class=\"page page-center\"><div "
         "class=\"container container-tight py-4\"><div class=\"text-center mb-4\"><a href=\"/\" "
         "class=\"navbar-brand navbar-brand-autodark\">")
        .Add(Icon("fuel", 48))
        .Raw("PumpWise</a></div>")
        .Add(child)
        .Raw("</div></div>");
    WriteTablerScript(h);
    return h.Raw(TogglePasswordScript()).Raw("</body></html>").Done();
  });
}

}  // namespace components
