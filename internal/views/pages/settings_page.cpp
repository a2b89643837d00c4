// The settings page: profile, preferences, password, data and account cards,
// the account summary and quick links.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/common/time.h"
#include "internal/views/components/components.h"
#include "internal/views/pages/settings.h"

namespace pages {
namespace {

using components::Card;
using components::ContentRef;
using components::FormGroup;
using components::Html;
using components::Icon;
using components::Option;
using components::RenderContext;
using components::Writer;

// Views that own nothing: the text behind them has to last until the select is rendered. The lists
// in PreferencesForm use string literals, which live as long as the program.
struct Choice {
  std::string_view value;
  std::string_view text;
  bool selected;
};

// A select that is not required, its options one blank apart.
struct ChoiceSelect {
  std::string name;
  std::vector<Choice> choices;

  // Renders in two layers: the select is the wrapper and the options callback supplies its
  // content, working on the context and writer it is handed, not on the outer ones.
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
      auto options = [this](const RenderContext& oc, Writer& oo) {
        Html h(oc, oo);
        for (std::size_t i = 0; i < choices.size(); ++i) {
          // The blank goes before each option but the first, so three choices get two blanks and
          // an empty list gets none.
          if (i > 0) h.Raw(" ");
          const Choice& ch = choices[i];
          h.Add(Option(std::string(ch.value), std::string(ch.text), ch.selected));
        }
        return h.Done();
      };
      return Html(c, buf).Wrap(components::Select(name, false), options).Done();
    });
  }
};

// Joins the month's abbreviation and the year with a blank, as in "Mar 2024"; the day is dropped.
std::string MemberSince(const common::Time& created) {
  const common::Civil civil = common::ToCivil(created);
  return std::string(common::MonthAbbrev(civil.month)) + " " + std::to_string(civil.year);
}

// Owns its data, so it can be rendered after the arguments of SettingsPage are gone. SettingsPage
// fills it by position, and three of the fields are plain strings: reordering them here without
// changing the initializer there would still compile but swap the texts.
struct SettingsPageView {
  models::User user;
  std::string username;
  std::vector<currency::Currency> currencies;
  std::string successMessage;
  std::string errorMessage;

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return components::Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
      // The layout places this callback's output inside the page. It gets a pointer to the view's
      // own `user`, so the view has to stay alive while the layout renders.
      auto body = [this](const RenderContext& bc, Writer& bo) { return Body(bc, bo); };
      return Html(c, buf).Wrap(components::BaseLayout("Settings", &user, username), body).Done();
    });
  }

  // Writes the page from top to bottom into one Html: heading, alerts, five cards in the wide
  // column, the side column and finally the script. The column markup is split over several Raw
  // calls, so a card moved past one of them lands in the other column.
  common::Status Body(const RenderContext& c, Writer& out) const {
    Html h(c, out);
    h.Add(components::PageHeader("Manage your account", "Settings"))
        .Raw(" <div class=\"page-body\"><div class=\"container-xl\">");
    h.Add(components::OutcomeAlerts(successMessage, errorMessage));
    h.Raw("<div class=\"row\"><div class=\"col-12 col-lg-8\">");
    // ProfileForm is the one form here that reads the view's fields, hence the captured `this`;
    // the other four fills are static and need nothing from it.
    MainCard(h, "Profile Settings", "user", [this](Html& x) { ProfileForm(x); });
    MainCard(h, "Application Preferences", "settings", [](Html& x) { PreferencesForm(x); });
    MainCard(h, "Security Settings", "lock", [](Html& x) { PasswordForm(x); });
    MainCard(h, "Data Management", "database", [](Html& x) { DataManagement(x); });
    MainCard(h, "Account Management", "user", [](Html& x) { AccountManagement(x); });
    h.Raw("</div><div class=\"col-12 col-lg-4\">");
    SideColumn(h);
    // Closes the side column, the row, the container and the page body, in that order. The script
    // has to be on the page because the clear and delete buttons call functions that it defines.
    return h.Raw("</div></div></div></div>").Add(SettingsScript()).Done();
  }

  // One card of the main column in its own row.
  template <class Fill>
  static void MainCard(Html& h, std::string title, std::string icon, Fill fill) {
    // Adapts `fill`, which takes an Html and returns nothing, to the callback that Wrap expects.
    // The new Html writes to the callback's own writer, which puts the content inside the card,
    // and Done hands back the status that `fill` can't return.
    auto content = [&](const RenderContext& c, Writer& out) {
      Html x(c, out);
      fill(x);
      return x.Done();
    };
    h.Raw("<div class=\"row mb-4\"><div class=\"col-12\">")
        .Wrap(Card(std::move(title), std::move(icon)), content)
        .Raw("</div></div>");
  }

  // `fill` writes the form's fields.
  template <class Fill>
  static void PostForm(Html& h, std::string action, Fill fill, std::string enctype = "") {
    // The same adapter as in MainCard, here putting the fields inside the form.
    auto fields = [&](const RenderContext& c, Writer& out) {
      Html x(c, out);
      fill(x);
      return x.Done();
    };
    // The method is fixed to post. `enctype` stays empty except for the CSV import, which sends a
    // file.
    h.Wrap(components::Form("post", std::move(action), std::move(enctype)), fields);
  }

  // A row with one ButtonGroup holding one submit button.
  static void SubmitRow(Html& h, std::string text, std::string icon) {
    // Refers to this call's `text` and `icon` by reference, so it must not be kept beyond
    // SubmitRow.
    auto button = [&](const RenderContext& c, Writer& out) {
      return Html(c, out).Add(components::PrimaryButton(text, icon)).Done();
    };
    h.Raw("<div class=\"row\"><div class=\"col-12\">")
        .Wrap(components::ButtonGroup(), button)
        .Raw("</div></div>");
  }

  // Starts from the current values: the name comes from the view's separate `username`, the email
  // and base currency from `user`, and the currency choices from `currencies`. It posts to
  // /settings/profile.
  void ProfileForm(Html& h) const {
    PostForm(h, "/settings/profile", [this](Html& x) {
      x.Raw("<div class=\"row\"><div class=\"col-md-6\">")
          .Wrap(FormGroup("Username", "Your unique username"),
                components::Input("username", "text", "Enter username", username, true))
          .Raw("</div><div class=\"col-md-6\">")
          .Wrap(FormGroup("Email", "Your email address"),
                components::Input("email", "email", "Enter email", user.Email, true))
          .Raw("</div></div><div class=\"row\"><div class=\"col-md-6\">")
          .Wrap(FormGroup("Base Currency", "Default currency for fuel prices"),
                components::CurrencySelect("base_currency", user.BaseCurrency, currencies))
          .Raw("</div></div>");
      SubmitRow(x, "Save Profile", "save");
    });
  }

  // Four selects and a switch that post together to /settings/preferences. Each list marks exactly
  // one entry as selected, so the form opens on km, L, YYYY-MM-DD and English; keep a single true
  // per list when adding a choice.
  static void PreferencesForm(Html& h) {
    PostForm(h, "/settings/preferences", [](Html& x) {
      x.Raw("<div class=\"row\"><div class=\"col-md-6\">")
          .Wrap(FormGroup("Distance Unit", "Unit for distance measurements"),
                ChoiceSelect{"distance_unit",
                             {{"km", "Kilometers (km)", true}, {"mi", "Miles (mi)", false}}})
          .Raw("</div><div class=\"col-md-6\">")
          .Wrap(FormGroup("Volume Unit", "Unit for fuel volume measurements"),
                ChoiceSelect{"volume_unit",
                             {{"L", "Liters (L)", true}, {"gal", "Gallons (gal)", false}}})
          .Raw("</div></div><div class=\"row\"><div class=\"col-md-6\">")
          .Wrap(FormGroup("Date Format", "How dates are displayed"),
                ChoiceSelect{"date_format",
                             {{"DD/MM/YYYY", "DD/MM/YYYY", false},
                              {"MM/DD/YYYY", "MM/DD/YYYY", false},
                              {"YYYY-MM-DD", "YYYY-MM-DD", true}}})
          .Raw("</div><div class=\"col-md-6\">")
          .Wrap(FormGroup("Language", "Application language"),
                ChoiceSelect{"language",
                             {{"en", "English", true},
                              {"de", "Deutsch", false},
                              {"fr", "Français", false},
                              {"es", "Español", false}}})
          .Raw("</div></div><div class=\"row\"><div class=\"col-12\">")
          .Wrap(FormGroup("Notifications", "Email notification preferences"),
                components::Switch("email_notifications", "Send email notifications", false))
          .Raw("</div></div>");
      SubmitRow(x, "Save Preferences", "save");
    });
  }

  // The three field names have to differ: togglePassword in the page script looks an input up by
  // name and takes the first match, so a shared name would switch the wrong box.
  static void PasswordForm(Html& h) {
    PostForm(h, "/settings/password", [](Html& x) {
      x.Raw("<div class=\"row\"><div class=\"col-md-6\">")
          .Wrap(FormGroup("Current Password", "Enter your current password"),
                components::PasswordInput("current_password", "Current password", true))
          .Raw("</div><div class=\"col-md-6\">")
          .Wrap(FormGroup("New Password", "Choose a new password"),
                components::PasswordInput("new_password", "New password", true))
          .Raw("</div></div><div class=\"row\"><div class=\"col-md-6\">")
          .Wrap(FormGroup("Confirm New Password", "Confirm your new password"),
                components::PasswordInput("confirm_password", "Confirm new password", true))
          .Raw("</div></div>");
      SubmitRow(x, "Change Password", "lock");
    });
  }

  // Offers three kinds of action: exports are ordinary links, the import is a form post with a
  // file, and clearing goes through the page script, which asks for confirmation first.
  static void DataManagement(Html& h) {
    auto exports = [](const RenderContext& c, Writer& out) {
      return Html(c, out)
          .Raw("<a href=\"/export/csv\" class=\"btn btn-outline-primary\">")
          .Add(Icon("download", 24))
          .Raw("Export CSV</a> <a href=\"/export/json\" class=\"btn btn-outline-primary\">")
          .Add(Icon("download", 24))
          .Raw("Export JSON</a>")
          .Done();
    };
    // With type "button" a click does nothing but run its handler. The request itself is sent by
    // confirmClearData, after two confirmations.
    auto danger = [](const RenderContext& c, Writer& out) {
      return Html(c, out)
          .Raw(
              "<button type=\"button\" class=\"btn btn-outline-danger\" "
              "onclick=\"confirmClearData()\">")
          .Add(Icon("trash", 24))
          .Raw("Clear All Data</button>")
          .Done();
    };
    // This chain ends with the import column still open. PostForm takes `h` itself and can't be
    // part of the chain, so it is called in between, and the Raw after it closes the column.
    h.Raw(
         "<div class=\"row\"><div class=\"col-md-6\"><h5>Export Data</h5>"
         "<p class=\"text-muted\">Download your fuel stop data in various formats</p>")
        .Wrap(components::ButtonGroup(), exports)
        .Raw(
            "</div><div class=\"col-md-6\"><h5>Import Data</h5>"
            "<p class=\"text-muted\">Import fuel stop data from a CSV file</p>");
    // The multipart encoding is what makes the browser send the file's contents; with the default
    // form encoding it would send just the file's name.
    PostForm(
        h, "/import/csv",
        [](Html& x) {
          x.Raw(
               "<div class=\"mb-3\"><input type=\"file\" class=\"form-control\" name=\"csv_file\" "
               "id=\"csv_file\" accept=\".csv\" required></div>")
              .Add(components::PrimaryButton("Import CSV", "upload"));
        },
        "multipart/form-data");
    h.Raw(
         "</div></div><hr class=\"my-4\"><div class=\"row\"><div class=\"col-12\">"
         "<h5 class=\"text-danger\">Danger Zone</h5>"
         "<p class=\"text-muted\">These actions cannot be undone</p>")
        .Wrap(components::ButtonGroup(), danger)
        .Raw("</div></div>");
  }

  // There is no form here: confirmDeleteAccount in the page script builds and posts one to
  // /settings/delete-account once the user has confirmed twice and typed the word it asks for.
  static void AccountManagement(Html& h) {
    h.Raw(
         "<div class=\"row\"><div class=\"col-12\"><h5 class=\"text-danger\">Delete Account</h5>"
         "<p class=\"text-muted\">Permanently delete your account and all associated data. "
         "This action cannot be undone.</p>"
         "<div class=\"alert alert-danger\" role=\"alert\"><div class=\"d-flex\"><div>")
        .Add(Icon("alert-triangle", 24))
        .Raw(
            "</div><div><strong>Warning:</strong> This will permanently delete your account, "
            "all vehicles, and all fuel stop records.</div></div></div>"
            "<button type=\"button\" class=\"btn btn-danger\" onclick=\"confirmDeleteAccount()\">")
        .Add(Icon("trash", 24))
        .Raw("Delete Account</button></div></div>");
  }

  // Label and value both go through Text, so this suits plain text values and not markup.
  static void SummaryItem(Html& h, std::string_view label, std::string_view value) {
    h.Raw("<div class=\"list-group-item\"><div class=\"d-flex justify-content-between\"><span>")
        .Text(label)
        .Raw("</span> <span class=\"text-muted\">")
        .Text(value)
        .Raw("</span></div></div>");
  }

  void SideColumn(Html& h) const {
    auto summary = [this](const RenderContext& c, Writer& out) {
      Html x(c, out);
      x.Raw("<div class=\"list-group list-group-flush\">");
      // MemberSince returns a temporary string. It lives until SummaryItem returns, which is long
      // enough for the view taken of it.
      SummaryItem(x, "Member since", MemberSince(user.CreatedAt));
      SummaryItem(x, "Email", user.Email);
      SummaryItem(x, "Base currency", user.BaseCurrency);
      // Written out by hand because its value is a badge, which is markup that SummaryItem would
      // treat as text. The last closing tag ends the list opened at the top.
      return x
          .Raw(
              "<div class=\"list-group-item\"><div class=\"d-flex justify-content-between\">"
              "<span>Account status</span> <span class=\"text-muted\">"
              "<span class=\"badge bg-success\">Active</span></span></div></div></div>")
          .Done();
    };
    auto quick = [](const RenderContext& c, Writer& out) {
      // Begins with the quote that ends an href, so the piece before it must stop inside the
      // attribute: "/add" followed by this text gives a complete link start. It also leaves a span
      // open for the icon, which the next piece closes.
      constexpr std::string_view kLink =
          "\" class=\"list-group-item list-group-item-action d-flex align-items-center\">"
          "<span class=\"me-2\">";
      return Html(c, out)
          .Raw("<div class=\"list-group list-group-flush\"><a href=\"/add")
          .Raw(kLink)
          .Add(Icon("plus", 24))
          .Raw("</span> Add Fuel Stop</a> <a href=\"/vehicles")
          .Raw(kLink)
          .Add(Icon("car", 24))
          .Raw("</span> Manage Vehicles</a> <a href=\"/dashboard")
          .Raw(kLink)
          .Add(Icon("home", 24))
          .Raw("</span> Go to Dashboard</a></div>")
          .Done();
    };
    h.Raw("<div class=\"row\"><div class=\"col-12\">")
        .Wrap(Card("Account Summary", "info-circle"), summary)
        .Raw("</div></div><div class=\"row mt-4\"><div class=\"col-12\">")
        .Wrap(Card("Quick Actions", "zap"), quick)
        .Raw("</div></div>");
  }
};

}  // namespace

// `user` is copied and the rest is moved into the view, in the order of its fields.
components::ViewComponent SettingsPage(const models::User& user, std::string username,
                                       std::vector<currency::Currency> currencies,
                                       std::string successMessage, std::string errorMessage) {
  return SettingsPageView{user, std::move(username), std::move(currencies),
                          std::move(successMessage), std::move(errorMessage)};
}

}  // namespace pages
