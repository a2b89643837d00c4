/*
 * Renders the edit link and the delete form of a table row, each as a small HTML fragment written
 * inside its own Frame call.
 */
#include "internal/views/components/row_buttons.h"

#include "internal/views/components/icons.h"

namespace components {

common::Status EditButton::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& w, ContentRef) {
    return Html(c, w)
        .Raw("<a")
        .Attr("href", href)
        .Raw(" class=\"btn btn-sm btn-outline-primary\">")
        .Add(Icon("edit", 24))
        .Raw("Edit</a>")
        .Done();
  });
}

// The `return` in onsubmit lets a false result from confirmDelete cancel the post. The item name
// goes into an attribute, not into the script text, so it never becomes part of the JavaScript.
common::Status DeleteButton::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& w, ContentRef) {
    return Html(c, w)
        .Raw("<form method=\"POST\"")
        .Attr("action", CheckURL(action))
        .Raw(" style=\"display: inline;\" onsubmit=\"return confirmDelete(this)\"")
        .Attr("data-item", itemName)
        .Raw("><button type=\"submit\" class=\"btn btn-sm btn-outline-danger\">")
        .Add(Icon("trash", 24))
        .Raw("Delete</button></form>")
        .Done();
  });
}

}  // namespace components
