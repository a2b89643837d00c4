// Inline SVG icons: 39 named outline drawings on a 24x24 grid, stroked in the
// colour of the surrounding text; any other name draws a plain circle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/views/components/frame.h"

namespace components {

// Icon(name, size): one <svg> of `size` pixels; names compare byte for byte.
struct Icon {
  Icon(std::string name, std::int64_t size) : name(std::move(name)), size(size) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::int64_t size;
};

// The invisible frame path every icon starts with.
inline constexpr std::string_view kIconFrame =
    "<path stroke=\"none\" d=\"M0 0h24v24H0z\" fill=\"none\"></path>";

// The drawing elements of `name` (without the frame), or the fallback circle.
// Browser scripts that swap icons in place use the same texts.
std::string_view IconDrawing(std::string_view name);

}  // namespace components
