/*
 * Writes the drop-down fields of the forms. The currency, vehicle and fuel type selects work
 * alike: each renders a Select whose child is a lambda that writes a placeholder with an empty
 * value and then one option per list entry. WriteOption produces the markup for these as well as
 * for Option.
 */
#include "internal/views/components/selects.h"

#include <string>

namespace components {

// Only "Hybrid" has a text that differs from its value. FuelTypeSelect compares the stored choice
// with the value, so a renamed value no longer matches choices made under the old one.
const std::vector<FuelTypeChoice>& FuelTypes() {
  static const std::vector<FuelTypeChoice> kTypes = {
      {"Super E5", "Super E5"},
      {"Super E10", "Super E10"},
      {"Super Plus", "Super Plus"},
      {"Diesel", "Diesel"},
      {"Premium Diesel", "Premium Diesel"},
      {"LPG", "LPG"},
      {"CNG", "CNG"},
      {"Electric", "Electric"},
      {"Hybrid", "Hybrid (Mixed)"},
  };
  return kTypes;
}

// The id repeats the name, so two selects of the same name on one page would share an id.
common::Status Select::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef child) {
    return Html(c, buf)
        .Raw("<select class=\"form-select\"")
        .Attr("name", name)
        .Attr("id", name)
        .Flag("required", required)
        .Raw(">")
        .Add(child)
        .Raw("</select>")
        .Done();
  });
}

namespace {

// The <option> markup, shared by Option and the ready-made selects.
void WriteOption(Html& h, std::string_view value, std::string_view text, bool selected) {
  h.Raw("<option")
      .Attr("value", value)
      .Flag("selected", selected)
      .Raw(">")
      .Text(text)
      .Raw("</option>");
}

}  // namespace

common::Status Option::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    WriteOption(h, value, text, selected);
    return h.Done();
  });
}

// A code that is not in the list marks no option as selected, and the browser then shows the first
// one, the placeholder.
common::Status CurrencySelect::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    const auto options = [&](const RenderContext& oc, Writer& ob) {
      Html h(oc, ob);
      WriteOption(h, "", "Select currency...", selectedCurrency.empty());
      std::string text;
      for (const currency::Currency& cur : *currencies) {
        // assign() drops the text of the previous option, so one buffer serves the whole loop.
        text.assign(cur.Symbol).append(" ").append(cur.Code).append(" - ").append(cur.Name);
        WriteOption(h, cur.Code, text, cur.Code == selectedCurrency);
      }
      return h.Done();
    };
    return RenderWrapped(c, buf, Select(name, false), options);
  });
}

// An ID of 0 stands for no choice. With `required` set, the browser does not submit the form while
// the placeholder's empty value is chosen.
common::Status VehicleSelect::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    const auto options = [&](const RenderContext& oc, Writer& ob) {
      Html h(oc, ob);
      WriteOption(h, "", "Select vehicle...", selectedVehicleID == 0);
      std::string text;
      for (const models::Vehicle& v : *vehicles) {
        text.assign(v.Name);
        if (!v.LicensePlate.empty()) text.append(" (").append(v.LicensePlate).append(")");
        WriteOption(h, std::to_string(v.ID), text, v.ID == selectedVehicleID);
      }
      return h.Done();
    };
    return RenderWrapped(c, buf, Select(name, required), options);
  });
}

common::Status FuelTypeSelect::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    const auto options = [&](const RenderContext& oc, Writer& ob) {
      Html h(oc, ob);
      WriteOption(h, "", "Select fuel type...", selectedFuelType.empty());
      for (const FuelTypeChoice& t : FuelTypes()) {
        h.Raw(" ");
        WriteOption(h, t.value, t.text, selectedFuelType == t.value);
      }
      return h.Done();
    };
    return RenderWrapped(c, buf, Select(name, required), options);
  });
}

}  // namespace components
