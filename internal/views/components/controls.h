// Form input controls in the markup of the Tabler UI kit. Controls carry the
// field name as both name and id, except PasswordInput and Switch (name only).
#pragma once

#include <cstdint>
#include <string>

#include "internal/views/components/frame.h"

namespace components {

// <div class="mb-3"> with an optional label, the content, an optional hint. Wrapper.
struct FormGroup {
  FormGroup(std::string label, std::string hint) : label(std::move(label)), hint(std::move(hint)) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string label;
  std::string hint;
};

struct Input {
  Input(std::string name, std::string inputType, std::string placeholder, std::string value,
        bool required)
      : name(std::move(name)),
        inputType(std::move(inputType)),
        placeholder(std::move(placeholder)),
        value(std::move(value)),
        required(required) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::string inputType;
  std::string placeholder;
  std::string value;
  bool required;
};

// The value carries as many decimals as `step` has after its point ("1", "0.1",
// "0.01", "0.001"); `min` always two.
struct NumberInput {
  NumberInput(std::string name, std::string placeholder, double value, std::string step, double min,
              bool required)
      : name(std::move(name)),
        placeholder(std::move(placeholder)),
        value(value),
        step(std::move(step)),
        min(min),
        required(required) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::string placeholder;
  double value;
  std::string step;
  double min;
  bool required;
};

// `value` is "" or "YYYY-MM-DD", written unchanged.
struct DateInput {
  DateInput(std::string name, std::string value, bool required)
      : name(std::move(name)), value(std::move(value)), required(required) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::string value;
  bool required;
};

struct TextArea {
  TextArea(std::string name, std::string placeholder, std::string value, std::int64_t rows)
      : name(std::move(name)),
        placeholder(std::move(placeholder)),
        value(std::move(value)),
        rows(rows) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::string placeholder;
  std::string value;
  std::int64_t rows;
};

// Always empty; its show-password link calls the page's togglePassword(this).
struct PasswordInput {
  PasswordInput(std::string name, std::string placeholder, bool required)
      : name(std::move(name)), placeholder(std::move(placeholder)), required(required) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::string placeholder;
  bool required;
};

// A checkbox switch; checked posts "on", unchecked posts nothing.
struct Switch {
  Switch(std::string name, std::string label, bool checked)
      : name(std::move(name)), label(std::move(label)), checked(checked) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::string label;
  bool checked;
};

// The value text of a NumberInput for `step` (exposed for the pages' own fields).
std::string FormatStepValue(double value, std::string_view step);

}  // namespace components
