// Protects the drawing of long lines: a label, a button, a menu item or a selection menu showing a
// line far wider than the window hands cairo only the characters inside the area drawn (counted,
// not timed), and the part it draws lands exactly where the whole line would have put it.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/measuring_count.h"

namespace {

const std::string long_line(65520, 'W');

struct canvas {
  canvas(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {}
  ~canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  std::vector<std::uint8_t> pixels() {
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    return {data, data + cairo_image_surface_get_stride(surface) * cairo_image_surface_get_height(surface)};
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

// The characters drawn while the view draws the area.
std::uint64_t drawn_in(kit::view& v, kit::rect area) {
  canvas c(640, 480);
  const auto before = test_support::drawn_characters();
  v.draw(c.cr, area);
  return test_support::drawn_characters() - before;
}

// How many of the widest letter fit across `width`, with a few for glyphs that reach into the area.
std::uint64_t fitting(float width, kit::font_descr const& d) {
  const float w = kit::measure_text(kit::find_font(d), "W");
  return static_cast<std::uint64_t>(std::ceil(width / w)) + 6;
}

struct line_case {
  const char* name;
  std::function<kit::element_ptr()> make;
  kit::font_descr font;
};

TEST(text_run, a_line_wider_than_the_window_hands_cairo_only_its_visible_characters) {
  const auto& t = kit::get_theme();
  const line_case cases[] = {
      {"label", [] { return kit::label(long_line); }, t.label_font},
      {"button (centred, far beyond both edges)", [] { return kit::button(long_line); }, t.button_font},
      {"menu item", [] { return kit::menu_item(long_line); }, t.label_font},
      {"selection menu", [] { return kit::selection_menu(nullptr, {long_line}); }, t.button_font},
  };
  // Held to a width the window has, so that the window keeps its own size and the line runs past it.
  const auto held = [](kit::element_ptr e) { return kit::align_top(kit::hsize(600, kit::align_left(std::move(e)))); };
  kit::headless::session s;
  for (const auto& c : cases) {
    s.view->content(held(c.make()));
    kit::headless::run_posted();
    ASSERT_EQ(s.window.size(), (kit::extent{640, 480})) << c.name;
    EXPECT_LE(drawn_in(*s.view, {0, 0, 640, 480}), fitting(640, c.font)) << c.name << ": the whole window";
    const auto in_strip = drawn_in(*s.view, {300, 0, 340, 480});
    EXPECT_GT(in_strip, 0u) << c.name;
    EXPECT_LE(in_strip, fitting(40, c.font)) << c.name << ": a strip 40 wide";
  }
}

TEST(text_run, a_line_drawn_in_part_lands_where_the_whole_line_would) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  const std::string line = "Werte " + std::string(400, 'W') + " fin";
  for (const float x : {0.f, 3.25f, -1234.5f}) {
    canvas whole(640, 40), part(640, 40);
    kit::draw_text(whole.cr, f, line, {x, 30}, kit::rgb(1, 1, 1));
    kit::text_run run;
    run.draw(part.cr, f, line, {x, 30}, kit::rgb(1, 1, 1), {0, 0, 640, 40});
    EXPECT_TRUE(whole.pixels() == part.pixels()) << "line starting at " << x;
  }
}

TEST(text_run, the_width_is_measured_once_until_the_text_or_font_changes) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  kit::text_run run;
  const float w = run.width(f, long_line);
  EXPECT_NEAR(w, kit::measure_text(f, long_line), 0.5f);
  auto before = test_support::measured_characters();
  EXPECT_FLOAT_EQ(run.width(f, long_line), w);
  EXPECT_EQ(test_support::measured_characters(), before) << "measured again";
  EXPECT_NEAR(run.width(f.face ? kit::font{f.face, f.size * 2} : f, long_line), 2 * w, w * 0.01) << "a new size measures again";
  run.forget();
  EXPECT_NEAR(run.width(f, "WW"), kit::measure_text(f, "WW"), 0.01f);
}

}  // namespace
