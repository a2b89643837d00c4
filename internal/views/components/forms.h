// The frame of a form and its buttons. Icons are drawn at size 24; an empty
// icon name means no icon.
#pragma once

#include <string>

#include "internal/views/components/frame.h"

namespace components {

// <form method action [enctype]> holding its fields; the action goes through
// CheckURL. Wrapper.
struct Form {
  Form(std::string method, std::string action, std::string enctype = "")
      : method(std::move(method)), action(std::move(action)), enctype(std::move(enctype)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string method;
  std::string action;
  std::string enctype;  // "" writes none
};

// The card footer with a "Cancel" link and the submit button.
struct FormButtons {
  FormButtons(std::string cancelHref, std::string submitText, std::string submitIcon)
      : cancelHref(std::move(cancelHref)),
        submitText(std::move(submitText)),
        submitIcon(std::move(submitIcon)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string cancelHref;
  std::string submitText;
  std::string submitIcon;
};

// <div class="btn-list"> holding its buttons. Wrapper.
struct ButtonGroup {
  ButtonGroup() = default;
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;
};

struct PrimaryButton {
  PrimaryButton(std::string text, std::string icon)
      : text(std::move(text)), icon(std::move(icon)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string text;
  std::string icon;
};

}  // namespace components
