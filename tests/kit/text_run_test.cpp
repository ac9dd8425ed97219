// Protects the drawing of long lines: a label, a button, a menu item or a selection menu showing a
// line far wider than the window hands cairo only the characters inside the area drawn (counted,
// not timed), and the part it draws lands exactly where the whole line would have put it: a line
// exposed in narrow columns or any rectangle gives the pixels of the line drawn whole, in the
// heading font as in the label font. A cut line draws nothing outside its room, however narrow,
// and an empty line cut shows the ellipsis.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <random>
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

// How many of the widest letter fit across `width`, with a few for glyphs that reach into the area
// and the three glyphs that frame each run drawn.
std::uint64_t fitting(float width, kit::font_descr const& d) {
  const float w = kit::measure_text(kit::find_font(d), "W");
  return static_cast<std::uint64_t>(std::ceil(width / w)) + 6 + 3;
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

// The ways a line is drawn: whole, and cut to a room with the ellipsis after it (a room narrower
// than the line, and one wider, where the ellipsis follows the whole line).
struct draw_mode {
  const char* name;
  std::function<void(kit::text_run&, cairo_t*, const kit::font&, const std::string&, kit::point, kit::rect)> draw;
};
const kit::color white = kit::rgb(1, 1, 1);
const draw_mode draw_modes[] = {
    {"whole", [](auto& run, auto* cr, auto& f, auto& t, auto at, auto area) { run.draw(cr, f, t, at, white, area); }},
    {"cut", [](auto& run, auto* cr, auto& f, auto& t, auto at, auto area) { run.draw_cut(cr, f, t, 180, at, white, area); }},
    {"cut after the whole line",
     [](auto& run, auto* cr, auto& f, auto& t, auto at, auto area) { run.draw_cut(cr, f, t, 1000, at, white, area); }},
};

// Draws a line as an expose of `area` does: clipped to it and for it alone.
void draw_exposed(canvas& c, const draw_mode& mode, kit::text_run& run, const kit::font& f, const std::string& line,
                  kit::point at, kit::rect area) {
  cairo_save(c.cr);
  cairo_rectangle(c.cr, area.left, area.top, area.width(), area.height());
  cairo_clip(c.cr);
  mode.draw(run, c.cr, f, line, at, area);
  cairo_restore(c.cr);
}

struct font_case {
  const char* name;
  kit::font_descr font;
};

std::vector<font_case> drawn_fonts() {
  const auto& t = kit::get_theme();
  return {{"heading (Roboto Bold)", t.heading_font},
          {"heading at 21 px", t.heading_font.with_size(21)},
          {"label (Open Sans)", t.label_font},
          {"button (Open Sans 12)", t.button_font}};
}

const std::string heading_line = "Settings Control Support Data AVAWfij 0123456789 Werte fin";
// Starts that cairo's current point cannot hold exactly, and whole ones.
constexpr float starts[] = {26.098388671875f, 3.3f, 0.5f, 10.f, 10.25f};
constexpr int canvas_w = 480, canvas_h = 40;

TEST(text_run, a_line_exposed_in_narrow_columns_equals_the_line_drawn_whole) {
  for (const auto& fc : drawn_fonts()) {
    const kit::font f = kit::find_font(fc.font);
    for (const auto& mode : draw_modes)
      for (const float x : starts) {
        kit::text_run run;
        canvas whole(canvas_w, canvas_h), columns(canvas_w, canvas_h);
        draw_exposed(whole, mode, run, f, heading_line, {x, 28}, {0, 0, canvas_w, canvas_h});
        for (int left = 0; left < canvas_w; left += 7)
          draw_exposed(columns, mode, run, f, heading_line, {x, 28},
                       {static_cast<float>(left), 0, static_cast<float>(std::min(canvas_w, left + 7)), canvas_h});
        EXPECT_TRUE(whole.pixels() == columns.pixels()) << fc.name << ", " << mode.name << ", line starting at " << x;
      }
  }
}

TEST(text_run, a_line_exposed_in_any_rectangle_shows_there_what_the_whole_line_shows) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> column(0, canvas_w - 1), row(0, canvas_h - 1);
  for (const auto& fc : drawn_fonts()) {
    const kit::font f = kit::find_font(fc.font);
    for (const auto& mode : draw_modes) {
      kit::text_run run;
      const kit::point at{starts[0], 28};
      canvas whole(canvas_w, canvas_h);
      draw_exposed(whole, mode, run, f, heading_line, at, {0, 0, canvas_w, canvas_h});
      const auto expected = whole.pixels();
      const int stride = cairo_image_surface_get_stride(whole.surface);
      int differing = 0;
      for (int n = 0; n < 150; ++n) {
        int x0 = column(random), x1 = column(random), y0 = row(random), y1 = row(random);
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        canvas part(canvas_w, canvas_h);
        draw_exposed(part, mode, run, f, heading_line, at,
                     {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 + 1), static_cast<float>(y1 + 1)});
        const auto got = part.pixels();
        bool same = true;
        for (int y = y0; y <= y1; ++y)
          same = same && std::equal(&got[y * stride + x0 * 4], &got[y * stride + (x1 + 1) * 4], &expected[y * stride + x0 * 4]);
        differing += !same;
      }
      EXPECT_EQ(differing, 0) << fc.name << ", " << mode.name << ": rectangles of 150 that differ";
    }
  }
}

// The columns of the canvas in which anything was drawn, as [first, last]; {-1, -1} for none.
std::pair<int, int> drawn_columns(canvas& c) {
  const auto px = c.pixels();
  const int stride = cairo_image_surface_get_stride(c.surface), h = cairo_image_surface_get_height(c.surface);
  int first = -1, last = -1;
  for (int x = 0; x < stride / 4; ++x)
    for (int y = 0; y < h; ++y)
      if (px[y * stride + x * 4 + 3] != 0) {  // alpha of the pixel (little-endian ARGB)
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

TEST(text_run, a_cut_line_draws_nothing_outside_its_room_however_narrow) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  ASSERT_GT(kit::measure_text(f, kit::ellipsis), 6) << "the ellipsis is wider than the narrow rooms";
  const std::string texts[] = {"WWWWWWWW", "", "i"};
  constexpr float left = 40;
  for (const float room : {5.f, 2.5f, 0.f, -5.f}) {
    for (const auto& text : texts) {
      for (const bool fitted : {false, true}) {
        canvas c(120, 40);
        kit::text_run run;
        if (fitted) run.draw_fitted(c.cr, f, text, room, {left, 28}, white, {0, 0, 120, 40});
        else run.draw_cut(c.cr, f, text, room, {left, 28}, white, {0, 0, 120, 40});
        const auto [first, last] = drawn_columns(c);
        if (first < 0) continue;
        const std::string what = std::string(fitted ? "draw_fitted" : "draw_cut") + " of \"" + text + "\" in a room of " +
                                 std::to_string(room);
        EXPECT_GE(first, left) << what;
        EXPECT_LT(last, std::ceil(left + std::max(room, 0.f))) << what;
        EXPECT_LE(run.fitted_width(f, text, room), std::max(room, 0.f)) << what << ": the width it takes";
      }
    }
  }
}

TEST(text_run, an_empty_line_cut_shows_the_ellipsis) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  canvas c(120, 40), expected(120, 40);
  kit::text_run run;
  run.draw_cut(c.cr, f, "", 100, {10, 28}, white, {0, 0, 120, 40});
  kit::draw_text(expected.cr, f, kit::ellipsis, {10, 28}, white);
  EXPECT_NE(drawn_columns(c).first, -1) << "something is drawn";
  EXPECT_TRUE(c.pixels() == expected.pixels()) << "the ellipsis where the line starts";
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
