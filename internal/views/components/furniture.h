// Recurring page elements: page header, dismissible alert, card, empty state.
#pragma once

#include <string>

#include "internal/views/components/frame.h"

namespace components {

struct PageHeader {
  PageHeader(std::string pretitle, std::string title)
      : pretitle(std::move(pretitle)), title(std::move(title)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string pretitle;
  std::string title;
};

// alertType "success", "danger", "warning" or "info" picks the icon; any other
// type gets none but still the class "alert-<type>".
struct Alert {
  Alert(std::string alertType, std::string message)
      : alertType(std::move(alertType)), message(std::move(message)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string alertType;
  std::string message;
};

// The outcome texts a redirect carries: a success alert above a danger alert,
// each in a row of its own; an empty text writes nothing.
struct OutcomeAlerts {
  OutcomeAlerts(std::string successMessage, std::string errorMessage)
      : successMessage(std::move(successMessage)), errorMessage(std::move(errorMessage)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string successMessage;
  std::string errorMessage;
};

// A card with a header only when `title` is set; the content is its body. Wrapper.
struct Card {
  Card(std::string title, std::string icon) : title(std::move(title)), icon(std::move(icon)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string title;
  std::string icon;
};

// The placeholder of an empty list; the button shows only when both action
// text and target are set.
struct EmptyState {
  EmptyState(std::string icon, std::string title, std::string subtitle, std::string actionText,
             std::string actionHref)
      : icon(std::move(icon)),
        title(std::move(title)),
        subtitle(std::move(subtitle)),
        actionText(std::move(actionText)),
        actionHref(std::move(actionHref)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string icon;
  std::string title;
  std::string subtitle;
  std::string actionText;
  std::string actionHref;
};

}  // namespace components
