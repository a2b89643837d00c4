// The two actions of a table row: an edit link and a delete form that asks the
// page's confirmDelete(form) before it posts.
#pragma once

#include <string>

#include "internal/views/components/frame.h"

namespace components {

// <a class="btn btn-sm btn-outline-primary"> to `href` (escaped, not checked).
struct EditButton {
  explicit EditButton(std::string href) : href(std::move(href)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;
  std::string href;
};

// A field-less POST form to `action` (checked); `itemName` travels in
// data-item for the confirmation text.
struct DeleteButton {
  DeleteButton(std::string action, std::string itemName)
      : action(std::move(action)), itemName(std::move(itemName)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;
  std::string action;
  std::string itemName;
};

}  // namespace components
