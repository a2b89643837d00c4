/*
 * Renders the form element and its buttons. Wrappers put the child content between their own tags,
 * while the footer and the submit button build everything from their fields. Optional parts are
 * tested before they are written, which is why those methods keep a named Html and break the
 * chain.
 */
#include "internal/views/components/forms.h"

#include "internal/views/components/icons.h"

namespace components {

common::Status Form::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef child) {
    Html h(c, buf);
    // CheckURL may replace the action with an inert URL, so a target with a scheme outside its
    // list is not written.
    h.Raw("<form").Attr("method", method).Attr("action", CheckURL(action));
    if (!enctype.empty()) h.Attr("enctype", enctype);
    return h.Raw(">").Add(child).Raw("</form>").Done();
  });
}

common::Status FormButtons::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    h.Raw(
         "<div class=\"card-footer bg-transparent mt-auto\"><div class=\"btn-list "
         "justify-content-end\"><a")
        .Attr("href", cancelHref)
        .Raw(" class=\"btn\">")
        .Add(Icon("arrow-left", 24))
        .Raw("Cancel</a> <button type=\"submit\" class=\"btn btn-primary ms-auto\">");
    // An empty name must be tested here, before an Icon is made; the button then holds its text
    // alone.
    if (!submitIcon.empty()) h.Add(Icon(submitIcon, 24));
    return h.Text(submitText).Raw("</button></div></div>").Done();
  });
}

common::Status ButtonGroup::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef child) {
    return Html(c, buf).Raw("<div class=\"btn-list\">").Add(child).Raw("</div>").Done();
  });
}

common::Status PrimaryButton::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    h.Raw("<button type=\"submit\" class=\"btn btn-primary\">");
    // The icon is added before the text and so stands to its left.
    if (!icon.empty()) h.Add(Icon(icon, 24));
    return h.Text(text).Raw("</button>").Done();
  });
}

}  // namespace components
