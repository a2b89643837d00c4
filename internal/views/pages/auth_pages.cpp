/*
 * Builds the sign-in and registration pages. Login and Register hold only the messages to show and
 * supply the form fields; writeAuthCard puts the card, alerts and cross link around them, and
 * AuthLayout supplies the document. The content is passed down as lambdas that write when their
 * wrapper renders them. Both pages end their fields with writeSubmit and post to the path given as
 * the form's action.
 */
#include "internal/views/pages/auth_pages.h"

#include <array>
#include <string_view>
#include <utility>

#include "internal/views/components/components.h"

namespace pages {
namespace {

using components::ContentRef;
using components::Html;
using components::RenderContext;
using components::Writer;

// The card that both pages share: heading, optional alert, form, and the link
// to the other page below the card.
template <class FormContent>
common::Status writeAuthCard(Html& h, std::string_view heading, const std::string& successMessage,
                             const std::string& errorMessage, const char* action,
                             const FormContent& fields, std::string_view question,
                             const char* linkHref, std::string_view linkText) {
  h.Raw("<div class=\"card card-md\"><div class=\"card-body\"><h2 class=\"h2 text-center mb-4\">")
      .Text(heading)
      .Raw("</h2>");
  // An empty message leaves its alert out. If both are set, the success message stands above the
  // error.
  if (!successMessage.empty()) h.Add(components::Alert("success", successMessage));
  if (!errorMessage.empty()) h.Add(components::Alert("danger", errorMessage));
  // `fields` becomes the content of the form, and the two closing divs end the card before the
  // question and link. The tabindex of -1 takes the link out of the Tab order, so the key does not
  // stop there.
  return h.Wrap(components::Form("post", action), fields)
      .Raw("</div></div><div class=\"text-center text-muted mt-3\">")
      .Text(question)
      .Raw(" <a")
      .Attr("href", linkHref)
      .Raw(" tabindex=\"-1\">")
      .Text(linkText)
      .Raw("</a></div>")
      .Done();
}

// Ends the chain with Done(), so callers use it as their last step and return its status as their
// own.
common::Status writeSubmit(Html& h, const char* icon, std::string_view text) {
  return h
      .Raw("<div class=\"form-footer\"><button type=\"submit\" class=\"btn btn-primary w-100\">")
      .Add(components::Icon(icon, 24))
      .Text(text)
      .Raw("</button></div>")
      .Done();
}

// LoginPage fills the two strings by position, error first, so swapping the members would silently
// swap the alerts.
struct Login {
  std::string errorMessage;
  std::string successMessage;

  // Rendering nests three levels: AuthLayout wraps `body`, `body` writes the card, and the card's
  // form wraps `fields`. Each lambda makes its own Html from the context and writer it is given,
  // so its output lands inside the wrapper around it.
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& w, ContentRef) {
      const auto fields = [](const RenderContext& fc, Writer& fw) {
        Html h(fc, fw);
        h.Wrap(components::FormGroup("Username", ""),
               components::Input("username", "text", "Enter your username", "", true))
            .Raw(" ")
            .Wrap(components::FormGroup("Password", ""),
                  components::PasswordInput("password", "Enter your password", true))
            .Raw(" ");
        return writeSubmit(h, "lock", "Sign in");
      };
      const auto body = [&](const RenderContext& bc, Writer& bw) {
        Html h(bc, bw);
        return writeAuthCard(h, "Login to your account", successMessage, errorMessage, "/login",
                             fields, "Don't have an account yet?", "/register", "Sign up");
      };
      return Html(c, w).Wrap(components::AuthLayout("Login"), body).Done();
    });
  }
};

// `value` is posted and `text` is shown. The array below has a fixed size of 7 that must follow
// its rows: a missing row would leave null pointers, and an extra one would not compile.
struct CurrencyChoice {
  const char* value;
  const char* text;
};

// A fixed short list; the server accepts every code of the currency table.
constexpr std::array<CurrencyChoice, 7> kRegisterCurrencies = {{
    {"EUR", "EUR - Euro"},
    {"USD", "USD - US Dollar"},
    {"GBP", "GBP - British Pound"},
    {"CHF", "CHF - Swiss Franc"},
    {"JPY", "JPY - Japanese Yen"},
    {"CAD", "CAD - Canadian Dollar"},
    {"AUD", "AUD - Australian Dollar"},
}};

// No option is marked as selected, so the browser starts with the first entry, EUR. The order of
// the array therefore sets the default.
const auto writeCurrencyOptions = [](const RenderContext& ctx, Writer& out) {
  Html h(ctx, out);
  for (std::size_t i = 0; i < kRegisterCurrencies.size(); ++i) {
    // Spaces go only between options: 7 options get 6 spaces.
    if (i > 0) h.Raw(" ");
    h.Add(components::Option(kRegisterCurrencies[i].value, kRegisterCurrencies[i].text, false));
  }
  return h.Done();
};

struct Register {
  std::string errorMessage;

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& w, ContentRef) {
      const auto fields = [](const RenderContext& fc, Writer& fw) {
        Html h(fc, fw);
        h.Wrap(components::FormGroup("Username", "Choose a unique username"),
               components::Input("username", "text", "Enter your username", "", true))
            .Raw(" ")
            .Wrap(components::FormGroup("Email", "Enter a valid email address"),
                  components::Input("email", "email", "Enter your email", "", true))
            .Raw(" ")
            .Wrap(components::FormGroup("Password", "Password must be at least 8 characters"),
                  components::PasswordInput("password", "Enter your password", true))
            .Raw(" ")
            .Wrap(components::FormGroup("Confirm Password", ""),
                  components::PasswordInput("confirm_password", "Confirm your password", true))
            .Raw(" ");
        // FormGroup wraps the select, and the select wraps its options, so this lambda supplies
        // the level in between. writeCurrencyOptions is at namespace scope and needs no capture.
        const auto select = [](const RenderContext& sc, Writer& sw) {
          return Html(sc, sw)
              .Wrap(components::Select("base_currency", true), writeCurrencyOptions)
              .Done();
        };
        h.Wrap(components::FormGroup("Base Currency",
                                     "Choose your preferred currency for fuel prices"),
               select)
            .Raw(" ");
        return writeSubmit(h, "user", "Create account");
      };
      const auto body = [&](const RenderContext& bc, Writer& bw) {
        Html h(bc, bw);
        // The empty success message means that only the error alert can appear on this page.
        return writeAuthCard(h, "Create new account", "", errorMessage, "/register", fields,
                             "Already have an account?", "/login", "Sign in");
      };
      return Html(c, w).Wrap(components::AuthLayout("Register"), body).Done();
    });
  }
};

}  // namespace

// The strings are moved into the component, which then owns them and does not depend on the
// caller's arguments when it renders.
components::ViewComponent LoginPage(std::string errorMessage, std::string successMessage) {
  return Login{std::move(errorMessage), std::move(successMessage)};
}

components::ViewComponent RegisterPage(std::string errorMessage) {
  return Register{std::move(errorMessage)};
}

}  // namespace pages
