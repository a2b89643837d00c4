/*
 * Renders form controls as HTML. Each RenderHTML hands a lambda to Frame, and the lambda builds
 * the markup as one chain of Html calls whose Done() gives the status. Fixed markup goes through
 * Raw, while field values go through Attr or Text, which escape them. FormGroup alone places child
 * content; the other controls ignore the child they are handed. Number fields first turn their
 * value into text with the decimals of their step.
 */
#include "internal/views/components/controls.h"

#include <cstdio>

#include "internal/views/components/icons.h"

namespace components {
namespace {

// printf-style fixed notation: exact binary value, ties to even.
std::string FormatFixed(double value, int decimals) {
  // Enough for every double at up to 20 decimals: the longest text has a sign, 309 digits, the
  // point and 20 decimals, 331 characters in all.
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  if (n < 0) return {};
  // The test is strict because snprintf's count leaves out the terminating zero, which needs a
  // byte too; a count of 512 would mean a cut text.
  if (static_cast<std::size_t>(n) < sizeof buf)
    return std::string(buf, static_cast<std::size_t>(n));
  // One byte more than the text, for the zero that snprintf writes; the resize below drops it
  // again.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// Digits after the decimal point of a step text; none without a point.
int StepDecimals(std::string_view step) {
  // "0.01" gives 2 and "1" gives 0. Counting stops at the first character that is not a digit, so
  // "0.5x" gives 1 and a word without a point, such as "any", gives 0.
  const std::size_t dot = step.find('.');
  if (dot == std::string_view::npos) return 0;
  int n = 0;
  for (std::size_t i = dot + 1; i < step.size() && step[i] >= '0' && step[i] <= '9'; ++i) ++n;
  // The cap keeps a very long step text from asking for an equally long number.
  return n > 20 ? 20 : n;
}

}  // namespace

// With step "0.01" the value 12.5 becomes "12.50"; with step "1" it becomes "12", since the tie
// goes to the even digit.
std::string FormatStepValue(double value, std::string_view step) {
  return FormatFixed(value, StepDecimals(step));
}

common::Status FormGroup::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef child) {
    Html h(c, buf);
    h.Raw("<div class=\"mb-3\">");
    // An empty label or hint leaves out its whole element, so no empty tag takes up space in the
    // group.
    if (!label.empty()) h.Raw("<label class=\"form-label\">").Text(label).Raw("</label>");
    h.Add(child);
    if (!hint.empty()) h.Raw("<div class=\"form-hint\">").Text(hint).Raw("</div>");
    return h.Raw("</div>").Done();
  });
}

common::Status Input::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw("<input")
        .Attr("type", inputType)
        .Raw(" class=\"form-control\"")
        .Attr("name", name)
        .Attr("id", name)
        .Attr("placeholder", placeholder)
        .Attr("value", value)
        .Flag("required", required)
        .Raw(">")
        .Done();
  });
}

// The value is formatted by its own step so that the text shown has the precision the field
// accepts. The minimum does not follow the step: 0 is written as "0.00" even when the step is "1".
common::Status NumberInput::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw("<input type=\"number\" class=\"form-control\"")
        .Attr("name", name)
        .Attr("id", name)
        .Attr("placeholder", placeholder)
        .Attr("value", FormatStepValue(value, step))
        .Attr("step", step)
        .Attr("min", FormatFixed(min, 2))
        .Flag("required", required)
        .Raw(">")
        .Done();
  });
}

common::Status DateInput::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw("<input type=\"date\" class=\"form-control\"")
        .Attr("name", name)
        .Attr("id", name)
        .Attr("value", value)
        .Flag("required", required)
        .Raw(">")
        .Done();
  });
}

// A textarea has no value attribute, so its content goes between the tags, escaped by Text.
common::Status TextArea::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw("<textarea class=\"form-control\"")
        .Attr("name", name)
        .Attr("id", name)
        .Attr("rows", std::to_string(rows))
        .Attr("placeholder", placeholder)
        .Raw(">")
        .Text(value)
        .Raw("</textarea>")
        .Done();
  });
}

// The input gets no id here; the link carries the field name in data-target, for the script
// function its onclick calls.
common::Status PasswordInput::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw(
            "<div class=\"input-group input-group-flat\"><input type=\"password\" "
            "class=\"form-control\"")
        .Attr("name", name)
        .Attr("placeholder", placeholder)
        .Raw(" autocomplete=\"off\"")
        .Flag("required", required)
        .Raw(
            "> <span class=\"input-group-text\"><a href=\"#\" class=\"link-secondary\" "
            "onclick=\"togglePassword(this)\" title=\"Show password\"")
        .Attr("data-target", name)
        .Raw(">")
        .Add(Icon("eye", 24))
        .Raw("</a></span></div>")
        .Done();
  });
}

// The label element encloses the checkbox, so a click on the text toggles it without an id to tie
// them together.
common::Status Switch::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    return Html(c, buf)
        .Raw(
            "<label class=\"form-check form-switch\"><input class=\"form-check-input\" "
            "type=\"checkbox\"")
        .Attr("name", name)
        .Flag("checked", checked)
        .Raw("> <span class=\"form-check-label\">")
        .Text(label)
        .Raw("</span></label>")
        .Done();
  });
}

}  // namespace components
