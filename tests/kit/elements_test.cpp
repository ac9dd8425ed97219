// Protects the remaining elements: drop-down menus (position, filled at every opening, closed by an
// item or a press outside), the selection menu, the busy animation, wrapping and read-only text
// boxes, labels, and the embedded fonts with the icon code-point mapping.
#include <gtest/gtest.h>

#include <set>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

using namespace std::chrono_literals;

namespace {

// Each test gets its own headless session; `show` replaces the content over a dark box and runs
// posted work so layout is done.
struct elements_fixture : ::testing::Test {
  kit::headless::session s;
  kit::view& v = *s.view;
  void show(kit::element_ptr e) {
    v.content(std::move(e), kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));
    kit::headless::run_posted();
  }
};

// The first item's left edge matches the button's, and its top meets the button's bottom. Each
// opening refills the menu through `on_open_menu`.
TEST_F(elements_fixture, button_menu_is_filled_at_every_opening_and_opens_below_to_the_right) {
  auto menu_button = kit::button_menu(kit::icons::drop_down, kit::menu_position::bottom_right);
  int openings = 0;
  std::string chosen;
  menu_button->on_open_menu = [&](kit::basic_button_menu& self) {
    ++openings;
    std::vector<kit::element_ptr> items;
    for (auto name : {"A12345678-155", "123456789012"}) {
      auto item = kit::menu_item(name);
      // The click stores the item's literal text in the test's `chosen`.
      item->on_click = [&chosen, name] { chosen = name; };
      items.push_back(item);
    }
    self.menu(kit::layer(kit::vtile(items), kit::panel()));
  };
  // The margins move the button off the view's corner so the edge checks are not all zero.
  show(kit::margin({50, 40, 0, 0}, kit::align_left(kit::align_top(menu_button))));
  kit::headless::click(v, *menu_button);
  kit::headless::run_posted();
  EXPECT_EQ(openings, 1);
  EXPECT_TRUE(menu_button->is_menu_open());
  auto* item = kit::headless::find_by_text(v, "123456789012");
  auto* first = kit::headless::find_by_text(v, "A12345678-155");
  ASSERT_TRUE(item && first);
  EXPECT_FLOAT_EQ(first->bounds().left, menu_button->bounds().left);
  EXPECT_FLOAT_EQ(first->bounds().top, menu_button->bounds().bottom);
  EXPECT_GT(item->bounds().top, first->bounds().top) << "items stack in order";
  kit::headless::save_screen(v, "kit_menu_open");

  // Picking an item runs its action and closes the menu.
  kit::headless::click(v, *item);
  kit::headless::run_posted();
  EXPECT_EQ(chosen, "123456789012");
  EXPECT_FALSE(menu_button->is_menu_open());

  kit::headless::click(v, *menu_button);
  kit::headless::run_posted();
  EXPECT_EQ(openings, 2);
  // This point hits no item near the top left, so nothing new is chosen.
  kit::headless::click_at(v, {600, 450});  // outside: closes, chooses nothing
  kit::headless::run_posted();
  EXPECT_FALSE(menu_button->is_menu_open());
  EXPECT_EQ(chosen, "123456789012");
}

// Even without running posted work, the open menu already keeps the click from reaching `other`.
TEST_F(elements_fixture, an_open_menu_keeps_clicks_from_the_controls_under_it) {
  auto menu_button = kit::button_menu("Menu");
  menu_button->menu(kit::layer(kit::vtile(kit::menu_item("x")), kit::panel()));
  int under = 0;
  auto other = kit::button("Other");
  other->on_click = [&](bool) { ++under; };
  show(kit::align_top(kit::htile(menu_button, other)));
  kit::headless::click(v, *menu_button);
  kit::headless::click(v, *other);
  EXPECT_EQ(under, 0);
}

// The hover leaves `on` for the disabled button, which does not take it.
TEST_F(elements_fixture, the_pointer_lights_up_the_enabled_button_under_it) {
  auto on = kit::button("On"), off = kit::button("Off");
  off->enable(false);
  show(kit::align_left(kit::align_top(kit::htile(on, off))));
  kit::headless::hover(v, on->bounds().center());
  EXPECT_TRUE(on->is_hovered());
  kit::headless::hover(v, off->bounds().center());
  EXPECT_FALSE(on->is_hovered());
  EXPECT_FALSE(off->is_hovered()) << "a disabled button does not react to the pointer";
}

TEST_F(elements_fixture, selection_menu_shows_the_first_item_and_then_the_chosen_one) {
  std::vector<std::string> picked;
  // The duplicate `"Low"` does not change which choice is first: the button shows index 0.
  auto menu = kit::selection_menu([&](std::string_view t) { picked.emplace_back(t); }, {"Low", "High", "Low"});
  show(kit::align_left(kit::align_top(menu)));
  EXPECT_EQ(menu->get_text(), "Low");
  kit::headless::click(v, *menu);
  kit::headless::run_posted();
  auto high = kit::headless::find_all_by_text(v, "High");
  // Only the menu item reads `"High"`; the button still shows `"Low"`.
  ASSERT_EQ(high.size(), 1u);
  kit::headless::click(v, *high.front());
  kit::headless::run_posted();
  EXPECT_EQ(menu->get_text(), "High");
  EXPECT_EQ(menu->selected(), 1u);
  EXPECT_EQ(picked, (std::vector<std::string>{"High"}));
}

TEST_F(elements_fixture, busy_bar_steps_while_animated_and_keeps_running_through_rebuilds) {
  auto bar = kit::status_bar(kit::rbox(kit::rgba(0, 0, 0, 1), 4), kit::rbox(kit::rgba(65 / 255.f, 105 / 255.f, 225 / 255.f, 0.4f), 4));
  show(kit::margin(5, kit::vsize(25, bar)));
  // Until `animate` is called there is no ticker, so 200 ms adds no steps.
  EXPECT_FALSE(bar->is_animating());
  kit::headless::advance(200ms);
  EXPECT_EQ(bar->steps(), 0);

  // A 50 ms period counts 0.05 s, and 500 ms / 50 ms = 10 steps.
  bar->animate(50ms);
  EXPECT_DOUBLE_EQ(bar->animation_period().count(), 0.05);
  kit::headless::advance(500ms);
  EXPECT_EQ(bar->steps(), 10);
  float position = bar->indicator_position();
  EXPECT_GT(position, 0);

  // With a single ticker, 100 ms gives at most 2 steps; a second ticker would have given up to 4.
  bar->animate(50ms);  // starting a running animation again does not add a second ticker
  long steps = bar->steps();
  kit::headless::advance(100ms);
  EXPECT_LE(bar->steps() - steps, 2);

  // Placing the same bar again keeps exactly one running ticker: 100 ms gives 2 steps.
  show(kit::margin(5, kit::vsize(25, bar)));  // a rebuild places the same bar
  steps = bar->steps();
  kit::headless::advance(100ms);
  EXPECT_EQ(bar->steps() - steps, 2);
  kit::headless::save_screen(v, "kit_busy_bar");

  // A zero period stops the bar: no further steps, and no pending deadline in the view.
  bar->animate(std::chrono::duration<double>(0));
  steps = bar->steps();
  kit::headless::advance(200ms);
  EXPECT_EQ(bar->steps(), steps);
  EXPECT_FALSE(v.next_deadline().has_value()) << "a stopped bar leaves no timer behind";
}

TEST_F(elements_fixture, static_text_box_wraps_at_its_width) {
  std::string text = "Update failed!\n\nPlease try again, or download the update manually from "
                     "https://example.invalid if the issue persists!";
  // The text holds a blank line and long sentences, so at a width of 300 it wraps to five lines or
  // more.
  auto box = kit::static_text_box(text);
  show(kit::align_left(kit::align_top(kit::fixed_size({300, 120}, box))));
  EXPECT_GE(box->line_count(), 5u);
  EXPECT_EQ(box->bounds().size(), (kit::extent{300, 120})) << "the box keeps its size";
  kit::font f = kit::find_font(kit::get_theme().text_box_font);
  // Every line `wrap_text` makes for width 300 measures no wider than 300.
  for (auto line : kit::wrap_text(f, text, 300)) EXPECT_LE(kit::measure_text(f, line), 300);
}

TEST_F(elements_fixture, wrap_text_breaks_between_words_and_inside_overlong_words) {
  kit::font f = kit::find_font(kit::get_theme().text_box_font);
  // A width equal to the whole text fits it on one line.
  auto lines = kit::wrap_text(f, "alpha beta", kit::measure_text(f, "alpha beta"));
  EXPECT_EQ(lines, (std::vector<std::string_view>{"alpha beta"}));
  // The width of `"alpha b"` cannot hold `"alpha beta"`, so the break falls at the space.
  lines = kit::wrap_text(f, "alpha beta", kit::measure_text(f, "alpha b"));
  EXPECT_EQ(lines, (std::vector<std::string_view>{"alpha", "beta"}));
  // A word wider than the width is split inside itself, here into two lines.
  lines = kit::wrap_text(f, "abcdefghij", kit::measure_text(f, "abcde"));
  EXPECT_EQ(lines.size(), 2u);
  // Empty text gives one empty line, and `"a\n\nb"` gives three, the blank middle line included.
  EXPECT_EQ(kit::wrap_text(f, "", 100), (std::vector<std::string_view>{""}));
  EXPECT_EQ(kit::wrap_text(f, "a\n\nb", 100).size(), 3u);
}

TEST_F(elements_fixture, read_only_text_box_in_a_scroller_wraps_to_the_scroller_and_ignores_typing) {
  std::string licence;
  // Forty repetitions make the text far taller than the scroller.
  for (int i = 0; i < 40; ++i) licence += "Permission is hereby granted, free of charge, to any person obtaining a copy. ";
  auto box = kit::text_box(licence);
  box->read_only();
  auto scroller = kit::vscroller(box);
  show(kit::margin(20, kit::hmin_size(600, scroller)));
  EXPECT_GT(box->line_count(), 10u);
  // The box takes the scroller's width, so it wraps to the scroller rather than to its own text.
  EXPECT_FLOAT_EQ(box->bounds().width(), scroller->bounds().width());
  EXPECT_GT(scroller->content_height(), scroller->bounds().height());
  // Clicking focuses the scroller's box; typing and Backspace must leave the read-only text
  // unchanged.
  kit::headless::click(v, *scroller);
  kit::headless::type(v, "xyz");
  kit::headless::press(v, kit::key_code::backspace);
  EXPECT_EQ(box->get_text(), licence);
  // Ctrl+A then Ctrl+C puts the whole text on the clipboard.
  kit::headless::press(v, kit::key_code::a, kit::mod_control);
  kit::headless::press(v, kit::key_code::c, kit::mod_control);
  EXPECT_EQ(kit::headless::clipboard_text(), licence) << "a read-only text can still be copied";
}

TEST_F(elements_fixture, editable_text_box_takes_lines) {
  auto box = kit::text_box("");
  show(kit::margin(20, box));
  kit::headless::click(v, *box);
  kit::headless::type(v, "one");
  // Enter inserts a newline in this box.
  kit::headless::press(v, kit::key_code::enter);
  kit::headless::type(v, "two");
  EXPECT_EQ(box->get_text(), "one\ntwo");
  // Up moves the caret from the end of `"two"`, column 3, to column 3 of `"one"`, its end, so
  // `"!"` is appended there.
  kit::headless::press(v, kit::key_code::up);
  kit::headless::type(v, "!");
  EXPECT_EQ(box->get_text(), "one!\ntwo");
}

TEST_F(elements_fixture, labels_are_as_large_as_their_text_and_scale_with_font_size) {
  auto plain = kit::label("Inverter serial number");
  auto bigger = kit::label("Inverter serial number")->font_size(2.0f);
  auto lp = plain->limits({v, v.measure_canvas()});
  auto lb = bigger->limits({v, v.measure_canvas()});
  EXPECT_GT(lp.min.x, 100);
  // Equal min and max mean the label asks for exactly its text's size.
  EXPECT_EQ(lp.min, lp.max);
  // A font size of 2 doubles the width, within 2.
  EXPECT_NEAR(lb.min.x, 2 * lp.min.x, 2);
}

TEST_F(elements_fixture, gallery_of_every_element_renders) {
  auto box = kit::input_box("placeholder");
  box->set_text("A12345678-155");
  auto bar = kit::status_bar(kit::rbox(kit::rgba(0, 0, 0, 1), 4), kit::rbox(kit::rgba(65 / 255.f, 105 / 255.f, 225 / 255.f, 0.4f), 4));
  auto rows = kit::list(30, [](std::size_t i) {
    return kit::margin({20, 2, 20, 2}, kit::htile(kit::align_left(kit::label("Name " + std::to_string(i))),
                                                   kit::align_right(kit::label(std::to_string(i * 11)))));
  });
  auto table = kit::layer(kit::vtile(kit::layer(kit::margin({10, 4, 10, 4}, kit::align_center(kit::heading("Section"))), kit::title_bar()),
                                     kit::vsize(120, kit::vscroller(rows))),
                          kit::panel(1.0f));
  auto disabled = kit::button("Disabled", 1.0f, kit::rgba(0, 0, 1, 0.4f));
  disabled->enable(false);
  auto licence = kit::text_box("A read-only text box wraps its long lines at the width of its scroller, "
                               "which scrolls vertically only.");
  licence->read_only();
  auto left = kit::vtile(
      kit::margin(10, kit::heading("Heading")), kit::margin(10, kit::label("Label")),
      kit::margin(10, kit::htile(kit::hmin_size(200, box), kit::icon_button(kit::icons::drop_down),
                                 kit::left_margin(5, kit::button("Apply", 1.0f, kit::rgba(0, 0, 1, 0.4f))))),
      kit::margin(10, kit::htile(kit::button("Turn on", 1.0f, kit::rgba(0, 0.7f, 0, 0.4f)), kit::left_margin(10, disabled))),
      kit::margin(10, kit::selection_menu(nullptr, {"First choice", "Second"})),
      kit::margin(10, kit::htile(kit::icon(kit::icons::warning, 2.5f), kit::icon(kit::icons::error, 2.5f),
                                 kit::icon(kit::icons::question, 2.5f), kit::icon(kit::icons::open_hand, 2.5f))));
  auto right = kit::vtile(kit::margin(10, kit::group("Group", kit::margin({10, 38, 10, 10}, kit::vsize(60, kit::vscroller(licence))))),
                          kit::margin(10, table));
  show(kit::vtile(kit::htile(left, right), kit::margin(5, kit::vsize(25, bar))));
  // The bar animates for 250 ms before the capture.
  bar->animate(50ms);
  kit::headless::advance(250ms);
  auto png = kit::headless::save_screen(v, "kit_gallery");
  // `save_screen` returns the PNG's path; an empty path means nothing was saved.
  ASSERT_FALSE(png.empty());

  // Not blank: the picture holds many colours.
  cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
  auto* data = cairo_image_surface_get_data(img);
  int stride = cairo_image_surface_get_stride(img), h = cairo_image_surface_get_height(img);
  std::set<std::uint32_t> colours;
  for (int y = 0; y < h; y += 3)
    for (int x = 0; x < cairo_image_surface_get_width(img); x += 3)
      colours.insert(*reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4));
  cairo_surface_destroy(img);
  EXPECT_GT(colours.size(), 50u);
}

TEST(fonts, embedded_fonts_are_found_by_family_and_by_resource_name) {
  // The font resources are found by their paths.
  for (auto name : {"resources/fonts/Open Sans.ttf", "resources/fonts/Roboto.ttf", "resources/fonts/elements_basic.ttf"})
    EXPECT_FALSE(kit::find_resource(name).empty()) << name;
  // `has_font` accepts either a family name or a resource path.
  for (auto family : {"Open Sans", "Roboto", "elements_basic", "resources/fonts/Roboto.ttf"})
    EXPECT_TRUE(kit::has_font(family)) << family;
  EXPECT_FALSE(kit::has_font("No Such Family Anywhere"));
  // An unknown family is not reported by `has_font`, yet `find_font` still returns a face.
  EXPECT_TRUE(kit::find_font({"No Such Family Anywhere", 14}).face) << "falls back to Open Sans";
  EXPECT_FALSE(kit::find_resource("resources/icon.png").empty());
}

TEST(fonts, icon_code_points_map_onto_the_icon_font) {
  struct icon_case {
    std::uint32_t in, out;
  };
  // Each input code point must map to its paired value; in the last pair input and output are
  // equal.
  for (auto c : std::vector<icon_case>{{0xE807, 0xF107}, {0xE849, 0xF071}, {0xE84B, 0xF057}, {0xE84C, 0xF059}, {0xF256, 0xF256}})
    EXPECT_EQ(kit::map_icon_code_point(c.in), c.out) << std::hex << c.in;
  kit::font f = kit::find_font({"elements_basic", 16});
  // Each mapped code point must measure wider than 5 in the icon font, so a glyph exists for it.
  for (auto cp : {0xF107u, 0xF071u, 0xF057u, 0xF059u, 0xF256u})
    EXPECT_GT(kit::measure_text(f, kit::to_utf8(cp)), 5) << "the glyph exists: " << std::hex << cp;
}

TEST(fonts, malformed_utf8_is_measured_not_refused) {
  kit::font f = kit::find_font({"Open Sans", 14});
  // Two invalid bytes after `"ab"` still add width instead of making the measurement fail.
  EXPECT_GT(kit::measure_text(f, std::string("ab\xFF\xFE", 4)), kit::measure_text(f, "ab"));
}

}  // namespace
