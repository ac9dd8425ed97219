// Protects the fonts: the embedded fonts found by family and by resource name before fontconfig's,
// the fall-back, the icon code-point mapping onto the icon font, and malformed UTF-8.
#include <gtest/gtest.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

using namespace std::chrono_literals;

namespace {

TEST(fonts, embedded_fonts_are_found_by_family_and_by_resource_name) {
  for (auto name : {"resources/fonts/Open Sans.ttf", "resources/fonts/Roboto.ttf", "resources/fonts/elements_basic.ttf"})
    EXPECT_FALSE(kit::find_resource(name).empty()) << name;
  for (auto family : {"Open Sans", "Roboto", "elements_basic", "resources/fonts/Roboto.ttf"})
    EXPECT_TRUE(kit::has_font(family)) << family;
  EXPECT_FALSE(kit::has_font("No Such Family Anywhere"));
  EXPECT_TRUE(kit::find_font({"No Such Family Anywhere", 14}).face) << "falls back to Open Sans";
  EXPECT_FALSE(kit::find_resource("resources/icon.png").empty());
}

TEST(fonts, icon_code_points_map_onto_the_icon_font) {
  struct icon_case {
    std::uint32_t in, out;
  };
  for (auto c : std::vector<icon_case>{{0xE807, 0xF107}, {0xE849, 0xF071}, {0xE84B, 0xF057}, {0xE84C, 0xF059}, {0xF256, 0xF256}})
    EXPECT_EQ(kit::map_icon_code_point(c.in), c.out) << std::hex << c.in;
  kit::font f = kit::find_font({"elements_basic", 16});
  for (auto cp : {0xF107u, 0xF071u, 0xF057u, 0xF059u, 0xF256u})
    EXPECT_GT(kit::measure_text(f, kit::to_utf8(cp)), 5) << "the glyph exists: " << std::hex << cp;
}

TEST(fonts, malformed_utf8_is_measured_not_refused) {
  kit::font f = kit::find_font({"Open Sans", 14});
  EXPECT_GT(kit::measure_text(f, std::string("ab\xFF\xFE", 4)), kit::measure_text(f, "ab"));
}

}  // namespace
