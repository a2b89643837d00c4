/*
 * Renders icons through the Icon component and compares the markup, character by character, with
 * text put together here. A rendered icon is taken as four parts in order: the start tag from
 * StartTag, the shared frame path, the drawing and the closing tag. The tests cut that text apart
 * by length, so StartTag and kFrame must match the renderer exactly, down to the space that ends
 * kFrame. The drawings are also read straight from IconDrawing, which ties the lookup to what is
 * rendered.
 */
#include "internal/views/components/icons.h"

#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/components/render_helpers.h"

namespace components {
namespace {

using ::components::testing::Count;
using ::components::testing::IconMarkup;

// The tests loop over this table, so a name missing here goes unchecked. A new icon needs an entry
// here and a higher count in the first test.
const char* const kNames[] = {
    "car",          "eye",           "zap",           "trip",           "user",
    "plus",         "save",          "home",          "lock",           "edit",
    "fuel",         "notes",         "trash",         "gauge",          "model",
    "check",        "clock",         "award",         "brand",          "status",
    "upload",       "logout",        "search",        "eye-off",        "refresh",
    "currency",     "download",      "location",      "calendar",       "database",
    "settings",     "chart-bar",     "arrow-left",    "gas-station",    "info-circle",
    "alert-circle", "dots-vertical", "license-plate", "alert-triangle",
};

// The size appears twice, as width and as height, while the viewBox stays 24 by 24, so the drawing
// scales without new coordinates.
std::string StartTag(int size) {
  const std::string n = std::to_string(size);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"icon\" width=\"" + n + "\" height=\"" +
         n +
         "\" viewBox=\"0 0 24 24\" stroke-width=\"2\" stroke=\"currentColor\" fill=\"none\" "
         "stroke-linecap=\"round\" stroke-linejoin=\"round\">";
}

const std::string kFrame = "<path stroke=\"none\" d=\"M0 0h24v24H0z\" fill=\"none\"></path> ";
const std::string kFallback = "<circle cx=\"12\" cy=\"12\" r=\"10\"></circle>";

TEST(Icon, EveryNameHasItsOwnDrawingInTheSameFrame) {
  ASSERT_EQ(std::size(kNames), 39u);
  std::set<std::string> drawings;
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const std::string svg = IconMarkup(name, 24);
    // This is a fatal check because the cut below assumes the prefix is present; on shorter text
    // its lengths would wrap around.
    ASSERT_THAT(svg, ::testing::StartsWith(StartTag(24) + kFrame));
    ASSERT_THAT(svg, ::testing::EndsWith("</svg>"));
    // The 6 is the length of the closing svg tag, so what remains is the drawing alone.
    const std::string drawing = svg.substr(StartTag(24).size() + kFrame.size(),
                                           svg.size() - StartTag(24).size() - kFrame.size() - 6);
    EXPECT_EQ(drawing, IconDrawing(name));
    EXPECT_NE(drawing, kFallback);
    // insert reports false in second when the same drawing was already stored under another name.
    EXPECT_TRUE(drawings.insert(drawing).second) << "drawing repeats";
    EXPECT_EQ(Count(svg, "<svg"), 1u);
    // Icons can appear several times on a page, where a repeated id would clash.
    EXPECT_EQ(svg.find(" id="), std::string::npos);
  }
}

TEST(Icon, DrawingElementsCarryOnlyGeometry) {
  // Matches one element that has attributes but no content and is closed at once. The names of the
  // opening and closing tags are captured apart and compared below.
  const std::regex element(R"(<(\w+)((?: [a-z0-9]+="[^"]*")*)></(\w+)>)");
  const std::regex attr(R"( ([a-z0-9]+)=")");
  const std::set<std::string> tags = {"path",    "circle", "line",   "polyline",
                                      "polygon", "rect",   "ellipse"};
  const std::set<std::string> geometry = {"d",  "cx", "cy", "r",  "rx",    "ry",     "x",     "y",
                                          "x1", "y1", "x2", "y2", "width", "height", "points"};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    std::string rest(IconDrawing(name));
    bool first = true;
    while (!rest.empty()) {
      if (!first) {
        ASSERT_EQ(rest[0], ' ') << "elements are separated by one space";
        rest.erase(0, 1);
      }
      first = false;
      std::smatch m;
      // match_continuous ties the match to the start of the rest, so unexpected text cannot be
      // skipped over.
      ASSERT_TRUE(std::regex_search(rest, m, element, std::regex_constants::match_continuous))
          << rest;
      EXPECT_EQ(m[1], m[3]);
      EXPECT_TRUE(tags.count(m[1])) << m[1];
      // The attributes are copied because the iterator needs a string that stays alive while it
      // runs.
      const std::string attrs = m[2];
      for (auto it = std::sregex_iterator(attrs.begin(), attrs.end(), attr);
           it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(geometry.count((*it)[1])) << (*it)[1];
      }
      // The captures point into rest, so they must be read before it is replaced here.
      rest = m.suffix();
    }
  }
}

TEST(Icon, SizeChangesOnlyWidthAndHeight) {
  const std::string small = IconMarkup("car", 24);
  const std::string large = IconMarkup("car", 128);
  EXPECT_THAT(large, ::testing::StartsWith(StartTag(128) + kFrame));
  // The start tags differ in length: 128 has one digit more than 24 and is written twice, so each
  // string is cut at its own offset.
  EXPECT_EQ(small.substr(StartTag(24).size()), large.substr(StartTag(128).size()));
}

// Lookup is exact: a capital letter or a leading space is enough to miss the name and get the
// circle.
TEST(Icon, UnknownNamesDrawTheFallbackCircle) {
  for (const char* name : {"Car", "", "nope", "CHECK", " car"}) {
    EXPECT_EQ(IconMarkup(name, 24), StartTag(24) + kFrame + kFallback + "</svg>") << name;
  }
}

// Pins one path literally, since comparing a rendered icon with IconDrawing would not notice
// changed coordinates.
TEST(Icon, CheckDrawingIsExact) {
  EXPECT_EQ(IconMarkup("check", 24),
            StartTag(24) + kFrame + "<path d=\"M5 12l5 5l10 -10\"></path></svg>");
}

TEST(Icon, TwoIconsOfOneNameAreIdentical) {
  const std::string html = testing::Render([](const RenderContext& ctx, Writer& out) {
    return Html(ctx, out).Add(Icon("home", 24)).Add(Icon("home", 24)).Done();
  });
  EXPECT_EQ(html, IconMarkup("home", 24) + IconMarkup("home", 24));
}

}  // namespace
}  // namespace components
