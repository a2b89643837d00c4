// Small helpers shared by the component tests.
#pragma once

#include <string>
#include <string_view>

#include "internal/views/components/components.h"

namespace components::testing {

// Renders `c` at the top of a fresh render and returns the markup; the render must succeed.
template <class C>
std::string Render(const C& c) {
  std::string out;
  StringWriter w(out);
  const common::Status s = ViewComponent(c).RenderHTML(RenderContext(), w);
  if (!s) return "RENDER FAILED: " + s.error().Message();
  return out;
}

// Renders `wrapper` around the literal `content`.
template <class W>
std::string RenderAround(const W& wrapper, std::string_view content) {
  return Render([&](const RenderContext& ctx, Writer& out) {
    return RenderWrapped(ctx, out, wrapper,
                         [&](const RenderContext&, Writer& o) { return o.Write(content); });
  });
}

inline std::size_t Count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t p = hay.find(needle); p != std::string_view::npos;
       p = hay.find(needle, p + needle.size())) {
    ++n;
  }
  return n;
}

inline std::string IconMarkup(std::string name, std::int64_t size) {
  return Render(Icon(std::move(name), size));
}

}  // namespace components::testing
