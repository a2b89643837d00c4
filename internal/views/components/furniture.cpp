/*
 * Renders page elements by alternating literal markup with escaped field texts on one Html chain
 * inside Frame. Nested alerts and icons receive the same buffer and render state, so their output
 * lands in place. The chain keeps its first failure, skips the writes after it and hands it back
 * through Done(). Card alone uses the child passed by Frame; the other bodies ignore it.
 */
#include "internal/views/components/furniture.h"

#include "internal/views/components/icons.h"

namespace components {
namespace {

// The icon of an alert type; empty for a type without one.
std::string_view AlertIcon(std::string_view type) {
  // Matching is exact, so "Success" gets no icon. A returned name needs an entry in the icon
  // table, otherwise the fallback circle is drawn without any error.
  if (type == "success") return "check";
  if (type == "danger") return "alert-circle";
  if (type == "warning") return "alert-triangle";
  if (type == "info") return "info-circle";
  return {};
}

}  // namespace

common::Status PageHeader::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    h.Raw(
        "<div class=\"page-header d-print-none\"><div class=\"container-xl\"><div class=\"row g-2 "
        "align-items-center\"><div class=\"col\">");
    if (!pretitle.empty()) h.Raw("<div class=\"page-pretitle\">").Text(pretitle).Raw("</div>");
    return h.Raw("<h2 class=\"page-title\">")
        .Text(title)
        .Raw("</h2></div></div></div></div>")
        .Done();
  });
}

common::Status Alert::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    // The type is escaped because it lands inside a quoted attribute: a double quote becomes
    // "&#34;" and cannot end the class value.
    h.Raw("<div role=\"alert\" class=\"alert alert-")
        .Text(alertType)
        .Raw(" alert-dismissible\"><div class=\"d-flex\"><div>");
    // The surrounding div is written even without an icon.
    if (const std::string_view icon = AlertIcon(alertType); !icon.empty()) {
      h.Add(Icon(std::string(icon), 24));
    }
    return h.Raw("</div><div>")
        .Text(message)
        .Raw(
            "</div></div><a class=\"btn-close\" data-bs-dismiss=\"alert\" "
            "aria-label=\"close\"></a></div>")
        .Done();
  });
}

common::Status OutcomeAlerts::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    // Both calls share h by reference, so a failure in the success row also keeps the danger row
    // from writing.
    const auto row = [&h](const char* type, const std::string& message) {
      if (message.empty()) return;
      h.Raw("<div class=\"row mb-3\"><div class=\"col-12\">")
          .Add(Alert(type, message))
          .Raw("</div></div>");
    };
    row("success", successMessage);
    row("danger", errorMessage);
    return h.Done();
  });
}

// Frame takes the child before this body runs, so the header icon, which empties the slot in its
// own Frame, cannot consume the card's content. Without a child the card body stays empty.
common::Status Card::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef child) {
    Html h(c, buf);
    h.Raw("<div class=\"card\">");
    if (!title.empty()) {
      h.Raw("<div class=\"card-header\"><h3 class=\"card-title\">");
      // The icon belongs to the header: Card("", "car") shows none.
      if (!icon.empty()) h.Add(Icon(icon, 24));
      h.Text(title).Raw("</h3></div>");
    }
    return h.Raw("<div class=\"card-body\">").Add(child).Raw("</div></div>").Done();
  });
}

common::Status EmptyState::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    // An empty icon name is not skipped here as in Card; it draws the fallback circle.
    h.Raw("<div class=\"empty\"><div class=\"empty-img\">")
        .Add(Icon(icon, 128))
        .Raw("</div><p class=\"empty-title\">")
        .Text(title)
        .Raw("</p><p class=\"empty-subtitle text-muted\">")
        .Text(subtitle)
        .Raw("</p>");
    if (!actionText.empty() && !actionHref.empty()) {
      // The tag is left open without a trailing space because Attr writes its own leading one.
      h.Raw("<div class=\"empty-action\"><a")
          .Attr("href", actionHref)
          .Raw(" class=\"btn btn-primary\">")
          .Add(Icon("plus", 24))
          .Text(actionText)
          .Raw("</a></div>");
    }
    return h.Raw("</div>").Done();
  });
}

}  // namespace components
