// Protects the fonts: the embedded fonts found by family and by resource name before fontconfig's,
// the fall-back, the icon code-point mapping onto the icon font, and text that cairo refuses
// (malformed bytes, surrogates, overlong forms, values above U+10FFFF, noncharacters): it is shown
// as one '?' for each maximal ill-formed subpart and leaves the shared fonts and the drawing context
// working for every later text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <cairo.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/refused_text.h"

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

TEST(fonts, only_scalar_values_that_cairo_draws_pass_and_each_maximal_ill_formed_subpart_becomes_one_question_mark) {
  struct utf8_case {
    std::string in, shown;
  };
  const utf8_case cases[] = {
      {"Voltage", "Voltage"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € and an emoji
      {"\xE0\xA0\x80 \xF0\x90\x80\x80", "\xE0\xA0\x80 \xF0\x90\x80\x80"},  // the shortest 3- and 4-byte forms
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},            // U+D7FF and U+E000 beside the surrogates
      {"\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBD", "\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBD"},  // U+FDCF, U+FDF0, U+FFFD
      {"\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD"},                            // U+10FFFD
      // A stray continuation byte after a character costs only itself.
      {"\xC3\xA9\x80", "\xC3\xA9?"},
      {"\xC3\xA9\xA9", "\xC3\xA9?"},
      {"a\xE2\x82\xAC\x80\x80z", "a\xE2\x82\xAC??z"},
      // Surrogates, overlong forms and values above U+10FFFF: their lead byte is a subpart of its
      // own, and so is each continuation byte after it.
      {"\xED\xA0\x80", "???"},
      {"a\xED\xBF\xBFz", "a???z"},
      {"\xC0\xAF", "??"},
      {"a\xE0\x80\x80z", "a???z"},
      {"\xC1\xBF\xF0\x8F\xBF\xBF", "??????"},
      {"\xF4\x90\x80\x80", "????"},
      {"\xF5\x80\x80\x80", "????"},
      // A sequence cut short is one subpart, however much of it is there.
      {"\xE2\x82", "?"},
      {"\xE2\x82z", "?z"},
      {"\xF0\x9F\x98", "?"},
      {"\xF0\x9F\x98\xC3\xA9", "?\xC3\xA9"},
      {"\xE1\x80\xE2\x82\xAC", "?\xE2\x82\xAC"},
      // Well formed, but refused by cairo: the whole character.
      {"\xEF\xB7\x90\xEF\xB7\xAF", "??"},                                  // U+FDD0 and U+FDEF
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xF0\x9F\xBF\xBE\xF4\x8F\xBF\xBF", "????"},  // plane ends
      {std::string("a\0b", 3), "a?b"},
      {std::string("a\xFF\xFE", 3), "a??"},                                // bytes that never start a sequence
  };
  for (const auto& c : cases) EXPECT_EQ(kit::valid_utf8(c.in), c.shown) << testing::PrintToString(c.in);
}

// The characters the kit steps over (caret moves, measuring, wrapping) are the ones valid_utf8 shows:
// a code point, or one maximal ill-formed subpart, so a stray byte is a character of its own.
TEST(fonts, next_and_prev_char_step_over_what_valid_utf8_shows_as_one_character) {
  struct step_case {
    std::string in;
    std::vector<std::size_t> boundaries;
  };
  const step_case cases[] = {
      {"ab", {0, 1, 2}},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0, 2, 5, 9}},
      {"a\x80" "b", {0, 1, 2, 3}},
      {" \x80" "b", {0, 1, 2, 3}},
      {"\n\x80", {0, 1, 2}},
      {"\xC3\xA9\x80\x80", {0, 2, 3, 4}},
      {"\x80\x80\x80\x80\x80" "a", {0, 1, 2, 3, 4, 5, 6}},
      {"\xF0\x9F\x98\x80\x80", {0, 4, 5}},
      {"\xED\xA0\x80", {0, 1, 2, 3}},
      {"\xC0\xAF", {0, 1, 2}},
      {"\xE2\x82", {0, 2}},
      {"\xE2\x82z", {0, 2, 3}},
      {"\xF0\x9F\x98\xC3\xA9", {0, 3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::vector<std::size_t> forward{0};
    for (std::size_t i = 0; i < c.in.size(); i = kit::next_char(c.in, i)) forward.push_back(kit::next_char(c.in, i));
    EXPECT_EQ(forward, c.boundaries);
    std::vector<std::size_t> backward{c.in.size()};
    for (std::size_t i = c.in.size(); i > 0; i = kit::prev_char(c.in, i)) backward.insert(backward.begin(), kit::prev_char(c.in, i));
    EXPECT_EQ(backward, c.boundaries);
    EXPECT_EQ(kit::char_advances(kit::find_font({"Open Sans", 14}), c.in).size(), c.boundaries.size() - 1);
  }
}

TEST(fonts, refused_text_measures_as_question_marks_and_later_texts_measure_as_before) {
  const kit::font f = kit::find_font({"Open Sans", 14});
  const float voltage = kit::measure_text(f, "Voltage");
  ASSERT_GT(voltage, 40);
  for (const auto& form : test_support::refused_texts()) {
    EXPECT_FLOAT_EQ(kit::measure_text(f, "a" + form.bytes + "b"), kit::measure_text(f, "a" + form.shown + "b")) << form.name;
    EXPECT_FLOAT_EQ(kit::measure_text(f, "Voltage"), voltage) << "after " << form.name;
    EXPECT_GT(kit::metrics(f).ascent, 0) << "after " << form.name;
  }
}

TEST(fonts, refused_text_is_drawn_as_question_marks_and_what_follows_is_drawn) {
  const kit::font f = kit::find_font({"Open Sans", 14});
  const auto draw_two = [&](const std::string& first) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 60);
    cairo_t* cr = cairo_create(surface);
    kit::draw_text(cr, f, first, {5, 20}, kit::rgb(1, 1, 1));
    kit::draw_text(cr, f, "Voltage", {5, 50}, kit::rgb(1, 1, 1));
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << cairo_status_to_string(cairo_status(cr));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    std::vector<std::uint8_t> pixels(data, data + cairo_image_surface_get_stride(surface) * 60);
    cairo_surface_destroy(surface);
    return pixels;
  };
  for (const auto& form : test_support::refused_texts()) {
    const auto expected = draw_two("a" + form.shown + "b");
    ASSERT_NE(std::count(expected.begin(), expected.end(), 0), static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_TRUE(draw_two("a" + form.bytes + "b") == expected) << form.name;
  }
}

TEST(fonts, a_cached_font_that_cairo_put_into_an_error_state_is_replaced) {
  const kit::font f = kit::find_font({"Open Sans", 14});
  const float voltage = kit::measure_text(f, "Voltage");
  // The same face, size and options as the kit's cached font give cairo's shared instance of it;
  // refused bytes put that instance into an error state for good.
  cairo_matrix_t matrix, ctm;
  cairo_matrix_init_scale(&matrix, f.size, f.size);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* shared = cairo_scaled_font_create(f.face, &matrix, &ctm, options);
  cairo_font_options_destroy(options);
  cairo_text_extents_t e;
  cairo_scaled_font_text_extents(shared, "\xFF", &e);
  ASSERT_NE(cairo_scaled_font_status(shared), CAIRO_STATUS_SUCCESS);
  cairo_scaled_font_destroy(shared);
  EXPECT_FLOAT_EQ(kit::measure_text(f, "Voltage"), voltage);
  EXPECT_GT(kit::metrics(f).ascent, 0);
}

}  // namespace
