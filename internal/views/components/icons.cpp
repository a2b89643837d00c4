/*
 * Turns an icon name and a pixel size into one inline SVG element. The name is looked up in a
 * constant table of drawing elements, with a plain circle as the answer for an unknown name, so a
 * lookup cannot fail. Rendering then writes the opening tag with the size as width and height, the
 * shared frame path, the drawing and the closing tag into the buffer that Frame supplies. The
 * table is immutable, so concurrent renders need no locking.
 */
#include "internal/views/components/icons.h"

#include <array>
#include <charconv>

namespace components {
namespace {

// One table entry. Both views point at string literals, which live as long as the program, so
// nothing is owned or freed. The array length is written out by hand and must grow with the table:
// a surplus entry does not compile, while a length that is too large leaves blank entries at the
// end. A blank entry would match an empty name and return no drawing instead of the fallback
// circle.
struct Drawing {
  // The lookup key. It should be unique, because the search stops at the first match and a later
  // duplicate would never be reached.
  std::string_view name;
  // Markup that is written unescaped, so it must be well formed. It leaves out the frame path,
  // which the renderer adds itself. Long drawings are split over adjacent literals that join with
  // nothing in between, so any space needed between two pieces has to stand inside one of them.
  std::string_view elements;
};

// Outline drawings on the 24x24 grid; stroke, caps and fill come from the <svg>.
constexpr std::array<Drawing, 39> kDrawings{{
    {"car",
     R"(<circle cx="7" cy="17" r="2"></circle> <circle cx="17" cy="17" r="2"></circle> )"
     R"(<path d="M5 17h-2v-6l2 -5h9l4 5h1a2 2 0 0 1 2 2v4h-2m-4 0h-6m-6 -6h15m-6 0v-5"></path>)"},
    {"eye",
     R"(<circle cx="12" cy="12" r="2"></circle> )"
     R"(<path d="M22 12c-2.667 4.667 -6 7 -10 7s-7.333 -2.333 -10 -7c2.667 -4.667 6 -7 10 -7s7.333 2.333 10 7"></path>)"},
    {"zap", R"(<polygon points="13 3 13 10 19 10 11 21 11 14 5 14 13 3"></polygon>)"},
    {"trip", R"(<path d="M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0m9 -5v5l3 3"></path>)"},
    {"user", R"(<circle cx="12" cy="7" r="4"></circle> )"
             R"(<path d="M6 21v-2a4 4 0 0 1 4 -4h4a4 4 0 0 1 4 4v2"></path>)"},
    {"plus",
     R"(<line x1="12" y1="5" x2="12" y2="19"></line> <line x1="5" y1="12" x2="19" y2="12"></line>)"},
    {"save",
     R"(<path d="M6 4h10l4 4v10a2 2 0 0 1 -2 2h-12a2 2 0 0 1 -2 -2v-12a2 2 0 0 1 2 -2"></path> )"
     R"(<circle cx="12" cy="14" r="2"></circle> <polyline points="14 4 14 8 8 8 8 4"></polyline>)"},
    {"home", R"(<polyline points="5 12 3 12 12 3 21 12 19 12"></polyline> )"
             R"(<path d="M5 12v7a2 2 0 0 0 2 2h10a2 2 0 0 0 2 -2v-7"></path> )"
             R"(<path d="M9 21v-6a2 2 0 0 1 2 -2h2a2 2 0 0 1 2 2v6"></path>)"},
    {"lock",
     R"(<rect x="5" y="11" width="14" height="10" rx="2"></rect> )"
     R"(<circle cx="12" cy="16" r="1"></circle> <path d="M8 11v-4a4 4 0 0 1 8 0v4"></path>)"},
    {"edit", R"(<path d="M7 7h-1a2 2 0 0 0 -2 2v9a2 2 0 0 0 2 2h9a2 2 0 0 0 2 -2v-1"></path> )"
             R"(<path d="M20.4 6.6a2.1 2.1 0 0 0 -3 -3l-8.4 8.4v3h3l8.4 -8.4z"></path> )"
             R"(<path d="M16 5l3 3"></path>)"},
    {"fuel",
     R"(<path d="M5 20v-14a2 2 0 0 1 2 -2h5a2 2 0 0 1 2 2v14"></path> )"
     R"(<line x1="3" y1="20" x2="16" y2="20"></line> <line x1="5" y1="10" x2="14" y2="10"></line> )"
     R"(<path d="M14 12h1.5a1.5 1.5 0 0 1 1.5 1.5v3a1.5 1.5 0 0 0 3 0v-7.5l-3 -3"></path>)"},
    {"notes",
     R"(<rect x="4" y="5" width="16" height="16" rx="2"></rect> )"
     R"(<line x1="16" y1="3" x2="16" y2="7"></line> <line x1="8" y1="3" x2="8" y2="7"></line> )"
     R"(<path d="M8 12h.01m4 0h.01m4 0h.01m-8 4h.01m4 0h.01m4 0h.01"></path>)"},
    {"trash",
     R"(<line x1="4" y1="7" x2="20" y2="7"></line> <line x1="10" y1="11" x2="10" y2="17"></line> )"
     R"(<line x1="14" y1="11" x2="14" y2="17"></line> )"
     R"(<path d="M5 7l1 12a2 2 0 0 0 2 2h8a2 2 0 0 0 2 -2l1 -12"></path> )"
     R"(<path d="M9 7v-3a1 1 0 0 1 1 -1h4a1 1 0 0 1 1 1v3"></path>)"},
    {"gauge",
     R"(<circle cx="12" cy="12" r="9"></circle> )"
     R"(<path d="M14.8 9a2 2 0 0 0 -1.8 -1h-2a2 2 0 0 0 0 4h2a2 2 0 0 1 0 4h-2a2 2 0 0 1 -1.8 -1"></path> )"
     R"(<path d="M12 6v2m0 8v2"></path>)"},
    {"model", R"(<path d="M12 3l8 4.5v9l-8 4.5l-8 -4.5v-9z"></path> )"
              R"(<path d="M4 7.5l8 4.5l8 -4.5"></path> <path d="M12 12v9"></path>)"},
    {"check", R"(<path d="M5 12l5 5l10 -10"></path>)"},
    {"clock",
     R"(<circle cx="12" cy="12" r="9"></circle> <polyline points="12 7 12 12 15 15"></polyline>)"},
    {"award", R"(<circle cx="12" cy="9" r="6"></circle> )"
              R"(<path d="M9 14.2l-1.5 6.8l3 -1.5l1.5 2l1.5 -2l3 1.5l-1.5 -6.8"></path>)"},
    {"brand", R"(<path d="M18 4v7a4 4 0 0 1 -4 4h-9"></path> <path d="M9 11l-4 4l4 4"></path>)"},
    {"status",
     R"(<circle cx="12" cy="12" r="9"></circle> <line x1="12" y1="16" x2="12" y2="8"></line> )"
     R"(<polyline points="8.5 11.5 12 8 15.5 11.5"></polyline>)"},
    {"upload",
     R"(<path d="M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2 -2v-2"></path> )"
     R"(<polyline points="7 9 12 4 17 9"></polyline> <line x1="12" y1="4" x2="12" y2="16"></line>)"},
    {"logout",
     R"(<path d="M14 8v-2a2 2 0 0 0 -2 -2h-7a2 2 0 0 0 -2 2v12a2 2 0 0 0 2 2h7a2 2 0 0 0 2 -2v-2"></path> )"
     R"(<path d="M20 12h-13l3 -3m0 6l-3 -3"></path>)"},
    {"search",
     R"(<circle cx="10" cy="10" r="7"></circle> <line x1="21" y1="21" x2="15" y2="15"></line>)"},
    {"eye-off",
     R"(<line x1="3" y1="3" x2="21" y2="21"></line> )"
     R"(<path d="M10.6 10.6a2 2 0 0 0 2.8 2.8"></path> )"
     R"(<path d="M9.4 5.4a9.5 9.5 0 0 1 2.6 -.4c4 0 7.3 2.3 10 7c-.8 1.4 -1.6 2.5 -2.5 3.5m-2.1 1.9c-1.6 1.1 -3.4 1.6 -5.4 1.6c-4 0 -7.3 -2.3 -10 -7c1.4 -2.4 2.9 -4.2 4.6 -5.3"></path>)"},
    {"refresh", R"(<path d="M20 11a8.1 8.1 0 0 0 -15.5 -2m-.5 -4v4h4"></path> )"
                R"(<path d="M4 13a8.1 8.1 0 0 0 15.5 2m.5 4v-4h-4"></path>)"},
    {"currency",
     R"(<circle cx="12" cy="12" r="3"></circle> <line x1="3" y1="12" x2="9" y2="12"></line> )"
     R"(<line x1="15" y1="12" x2="21" y2="12"></line>)"},
    {"download",
     R"(<path d="M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2 -2v-2"></path> )"
     R"(<polyline points="7 11 12 16 17 11"></polyline> <line x1="12" y1="4" x2="12" y2="16"></line>)"},
    {"location", R"(<circle cx="12" cy="10" r="3"></circle> )"
                 R"(<path d="M12 21l-4.9 -5.6a7 7 0 1 1 9.8 0z"></path>)"},
    {"calendar",
     R"(<rect x="4" y="5" width="16" height="16" rx="2"></rect> )"
     R"(<line x1="16" y1="3" x2="16" y2="7"></line> <line x1="8" y1="3" x2="8" y2="7"></line> )"
     R"(<line x1="4" y1="11" x2="20" y2="11"></line>)"},
    {"database",
     R"(<ellipse cx="12" cy="6" rx="8" ry="3"></ellipse> )"
     R"(<path d="M4 6v6a8 3 0 0 0 16 0v-6"></path> <path d="M4 12v6a8 3 0 0 0 16 0v-6"></path>)"},
    {"settings",
     R"(<path d="M10.3 4.3c.4 -1.8 3 -1.8 3.4 0a1.7 1.7 0 0 0 2.6 1.1c1.5 -.9 3.3 .8 2.3 2.3a1.7 1.7 0 0 0 1.1 2.6)"
     R"(c1.8 .4 1.8 3 0 3.4a1.7 1.7 0 0 0 -1.1 2.6c.9 1.5 -.8 3.3 -2.3 2.3a1.7 1.7 0 0 0 -2.6 1.1)"
     R"(c-.4 1.8 -3 1.8 -3.4 0a1.7 1.7 0 0 0 -2.6 -1.1c-1.5 .9 -3.3 -.8 -2.3 -2.3a1.7 1.7 0 0 0 -1.1 -2.6)"
     R"(c-1.8 -.4 -1.8 -3 0 -3.4a1.7 1.7 0 0 0 1.1 -2.6c-.9 -1.5 .8 -3.3 2.3 -2.3a1.7 1.7 0 0 0 2.6 -1.1z"></path> )"
     R"(<circle cx="12" cy="12" r="3"></circle>)"},
    {"chart-bar", R"(<rect x="3" y="12" width="6" height="8" rx="1"></rect> )"
                  R"(<rect x="9" y="8" width="6" height="12" rx="1"></rect> )"
                  R"(<rect x="15" y="4" width="6" height="16" rx="1"></rect>)"},
    {"arrow-left", R"(<path d="M5 12l6 6"></path> <path d="M5 12l6 -6"></path>)"},
    {"gas-station", R"(<path d="M6 17v-6a6 6 0 0 1 12 0v6"></path> )"
                    R"(<rect x="3" y="14" width="18" height="6" rx="2"></rect>)"},
    {"info-circle",
     R"(<circle cx="12" cy="12" r="9"></circle> <line x1="12" y1="8" x2="12.01" y2="8"></line> )"
     R"(<polyline points="11 12 12 12 12 16 13 16"></polyline>)"},
    {"alert-circle",
     R"(<circle cx="12" cy="12" r="9"></circle> <line x1="12" y1="8" x2="12" y2="12"></line> )"
     R"(<line x1="12" y1="16" x2="12.01" y2="16"></line>)"},
    {"dots-vertical",
     R"(<circle cx="12" cy="5" r="1"></circle> <circle cx="12" cy="12" r="1"></circle> )"
     R"(<circle cx="12" cy="19" r="1"></circle>)"},
    {"license-plate",
     R"(<rect x="4" y="4" width="6" height="6" rx="1"></rect> )"
     R"(<rect x="4" y="14" width="6" height="6" rx="1"></rect> )"
     R"(<rect x="14" y="14" width="6" height="6" rx="1"></rect> <path d="M14 7h6m-3 -3v6"></path>)"},
    {"alert-triangle",
     R"(<path d="M10.3 3.9l-8.5 14.1a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7 -3l-8.5 -14.1a2 2 0 0 0 -3.4 0z"></path> )"
     R"(<line x1="12" y1="9" x2="12" y2="13"></line> <line x1="12" y1="17" x2="12.01" y2="17"></line>)"},
}};

// Centred on the grid with radius 10, the circle runs from 2 to 22. The stroke of width 2 adds 1
// on each side, giving 1 to 23, which still fits the 24-unit view box without being clipped.
constexpr std::string_view kFallback = R"(<circle cx="12" cy="12" r="10"></circle>)";

// Ends inside the open width attribute: whoever writes it must follow with the number and the
// closing quote.
constexpr std::string_view kSvgOpen =
    R"(<svg xmlns="http://www.w3.org/2000/svg" class="icon" width=")";

}  // namespace

// Scans the table from the front, at most 39 comparisons for an unknown name. The result views a
// literal and not the argument, so it stays valid after the caller's name is gone.
std::string_view IconDrawing(std::string_view name) {
  for (const Drawing& d : kDrawings) {
    // Compares the whole name, so "eye" does not match "eye-off" and "Car" does not match "car".
    if (d.name == name) return d.elements;
  }
  // An unknown or empty name is not reported as an error; a misspelt icon shows up only as a
  // circle on the page.
  return kFallback;
}

// Inside another component the icon writes into that component's buffer; rendered alone, Frame
// leases one from the pool. The name serves only as a lookup key and never reaches the output,
// which is why it needs no escaping.
common::Status Icon::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 always suffice
    // and the conversion has no error to check.
    char digits[24];
    // The conversion writes no terminating zero; the returned pointer is the only mark of where
    // the digits stop. For size 24 it writes '2' and '4' and returns digits + 2, so the view below
    // has length 2.
    const auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
    // Views the local array, so it must be used before this body returns. The chain below does so,
    // since each Raw passes its bytes to the buffer at once.
    const std::string_view n(digits, static_cast<std::size_t>(end - digits));
    // The same digits serve as width and height, so the icon is square. The view box stays 24
    // units whatever the size, so the stroke scales with the drawing: at size 48 a unit covers 2
    // pixels and the stroke of 2 becomes 4 pixels wide, unless a stylesheet overrides these
    // values. Raw is enough throughout because every piece is either a constant or converted
    // digits.
    return Html(c, buf)
        .Raw(kSvgOpen)
        .Raw(n)
        .Raw("\" height=\"")
        .Raw(n)
        .Raw(
            "\" viewBox=\"0 0 24 24\" stroke-width=\"2\" stroke=\"currentColor\" fill=\"none\" "
            "stroke-linecap=\"round\" stroke-linejoin=\"round\">")
        .Raw(kIconFrame)
        .Raw(" ")
        .Raw(IconDrawing(name))
        .Raw("</svg>")
        .Done();
  });
}

}  // namespace components
