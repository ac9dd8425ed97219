// Protects the text elements: wrapping at the width, static and read-only text boxes (a text cut
// below ends its last whole line with an ellipsis, an empty line too), editable multi-line text,
// labels sized by their text, and a gallery screenshot of every element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/drawn_texts.h"
#include "support/rendered_view.h"

using namespace std::chrono_literals;

namespace {

struct text_fixture : ::testing::Test {
  kit::headless::session s;
  kit::view& v = *s.view;
  // Swaps in the element over a dark background box, then runs the posted work so that layout has
  // settled and bounds and line counts are final before the test asserts.
  void show(kit::element_ptr e) {
    v.content(std::move(e), kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));
    kit::headless::run_posted();
  }
};

TEST_F(text_fixture, static_text_box_wraps_at_its_width) {
  std::string text = "Update failed!\n\nPlease try again, or download the update manually from "
                     "https://example.invalid if the issue persists!";
  auto box = kit::static_text_box(text);
  show(kit::align_left(kit::align_top(kit::fixed_size({300, 120}, box))));
  // The two line feeds give a first line and an empty one, so the rest of the five must come from
  // wrapping the long sentence at 300.
  EXPECT_GE(box->line_count(), 5u);
  EXPECT_EQ(box->bounds().size(), (kit::extent{300, 120})) << "the box keeps its size";
  kit::font f = kit::find_font(kit::get_theme().text_box_font);
  // Each line wrap_text gives at width 300, measured in the same theme font as the box, must fit
  // within that width.
  for (auto line : kit::wrap_text(f, text, 300)) EXPECT_LE(kit::measure_text(f, line), 300);
}

TEST_F(text_fixture, static_text_box_cut_below_ends_its_last_whole_line_with_an_ellipsis) {
  const kit::font f = kit::find_font(kit::get_theme().text_box_font);
  // Only whole lines count: a line height of 17, for example, gives 120 / 17 = 7.05, cut down to
  // 7.
  const auto whole_lines = static_cast<std::size_t>(120 / kit::metrics(f).line_height());
  ASSERT_GE(whole_lines, 2u) << "the font measures";
  std::string long_text;
  // Forty repeats make a text far taller than 120, so the box must cut it below.
  for (int i = 0; i < 40; ++i) long_text += "wrapping words ";
  struct cut_case {
    const char* name;
    std::string text;
    bool cut;
  };
  const cut_case cases[] = {
      {"text that fits", "Connecting to server...", false},
      {"words below the box", long_text, true},
      {"one long word", std::string(400, 'W'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = kit::static_text_box(c.text);
    show(kit::align_left(kit::align_top(kit::fixed_size({300, 120}, box))));
    // Set up before the render, so what it collects comes from this one render of the view.
    test_support::drawn_texts drawn;
    test_support::render(v);
    const auto texts = drawn.texts();
    ASSERT_FALSE(texts.empty());
    const auto cut = drawn.cut();
    // Exactly one drawn text carries the ellipsis when the text overflows, and none when it fits.
    EXPECT_EQ(cut.size(), c.cut ? 1u : 0u);
    EXPECT_EQ(!cut.empty() && cut.back() == texts.back(), c.cut) << "the last line drawn ends with the ellipsis";
    if (!c.cut) continue;
    EXPECT_EQ(texts.size(), whole_lines) << "only whole lines are drawn";
    // The 0.01 allows for float rounding in the measured width.
    for (const auto& t : texts) EXPECT_LE(kit::measure_text(f, t), 300.01f) << t;
    // Cutting happens only when drawing: the text held and the box's size stay unchanged.
    EXPECT_EQ(box->get_text(), c.text) << "the box keeps the whole text";
    EXPECT_EQ(box->bounds().size(), (kit::extent{300, 120}));
  }
}

TEST_F(text_fixture, static_text_box_cut_at_an_empty_line_shows_the_ellipsis_on_it) {
  const kit::font f = kit::find_font(kit::get_theme().text_box_font);
  // Rounding the line height up and adding one leaves room for exactly two whole lines; a height
  // of 16.4, for example, gives 2 * 17 + 1 = 35.
  const float two_lines = 2 * std::ceil(kit::metrics(f).line_height()) + 1;
  ASSERT_GT(two_lines, 10) << "the font measures";
  struct empty_cut_case {
    const char* text;
    std::vector<std::string> drawn;
  };
  const std::string mark(kit::ellipsis);
  // In a box two lines high, "a\n\nb\nc" shows "a" and then its empty second line, which becomes
  // the ellipsis alone; when the second line is "x", the ellipsis follows it.
  const empty_cut_case cases[] = {
      {"a\n\nb\nc", {"a", mark}},
      {"a\nx\nb\nc", {"a", "x" + mark}},
      {"\n\n\n", {mark}},  // the first line, empty, is the last shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto box = kit::static_text_box(c.text);
    // A case with one line drawn gets half that height, room for one whole line only.
    const float height = c.drawn.size() == 1 ? two_lines / 2 : two_lines;
    show(kit::align_left(kit::align_top(kit::fixed_size({300, height}, box))));
    test_support::drawn_texts drawn;
    test_support::render(v);
    EXPECT_EQ(drawn.texts(), c.drawn);
  }
}

TEST_F(text_fixture, wrap_text_breaks_between_words_and_inside_overlong_words) {
  kit::font f = kit::find_font(kit::get_theme().text_box_font);
  // A width of exactly "alpha beta" keeps one line; the width of "alpha b" leaves no room for
  // "beta", so the break falls at the blank and the blank is dropped.
  auto lines = kit::wrap_text(f, "alpha beta", kit::measure_text(f, "alpha beta"));
  EXPECT_EQ(lines, (std::vector<std::string_view>{"alpha beta"}));
  lines = kit::wrap_text(f, "alpha beta", kit::measure_text(f, "alpha b"));
  EXPECT_EQ(lines, (std::vector<std::string_view>{"alpha", "beta"}));
  lines = kit::wrap_text(f, "abcdefghij", kit::measure_text(f, "abcde"));
  EXPECT_EQ(lines.size(), 2u);
  // Empty text still gives one empty line, and each line feed starts a line, so "a\n\nb" gives
  // three lines, the middle one empty.
  EXPECT_EQ(kit::wrap_text(f, "", 100), (std::vector<std::string_view>{""}));
  EXPECT_EQ(kit::wrap_text(f, "a\n\nb", 100).size(), 3u);
}

// A stray byte is a character of its own: one after a blank or a line feed is kept, never skipped
// with them.
TEST_F(text_fixture, wrap_text_keeps_stray_bytes_after_blanks_and_line_feeds) {
  kit::font f = kit::find_font(kit::get_theme().text_box_font);
  float one = 0;  // the widest single character here: no two fit on a line
  for (const char* c : {"a", "b", "?", "\xC3\xA4"}) one = std::max(one, kit::measure_text(f, c));
  struct wrap_case {
    std::string text;
    float width;
    std::vector<std::string_view> lines;
  };
  const wrap_case cases[] = {
      {"a \x80" "b", one, {"a", "\x80", "b"}},
      {"a \x80\x80" "b", one, {"a", "\x80", "\x80", "b"}},
      {"a \xC3\xA4" "b", one, {"a", "\xC3\xA4", "b"}},
      {"a\n\x80" "b", 100, {"a", "\x80" "b"}},
      {"a\n\x80", 100, {"a", "\x80"}},
      {"a\n\n\x80" "b", 100, {"a", "", "\x80" "b"}},
      {"ab \x80" "cd", 100, {"ab \x80" "cd"}},
  };
  // PrintToString shows the raw bytes of the case when it fails.
  for (const auto& c : cases) EXPECT_EQ(kit::wrap_text(f, c.text, c.width), c.lines) << testing::PrintToString(c.text);
}

TEST_F(text_fixture, read_only_text_box_in_a_scroller_wraps_to_the_scroller_and_ignores_typing) {
  std::string licence;
  for (int i = 0; i < 40; ++i) licence += "Permission is hereby granted, free of charge, to any person obtaining a copy. ";
  auto box = kit::text_box(licence);
  box->read_only();
  auto scroller = kit::vscroller(box);
  show(kit::margin(20, kit::hmin_size(600, scroller)));
  EXPECT_GT(box->line_count(), 10u);
  // Equal widths show that the box wraps to the scroller's width and not to its own text.
  EXPECT_FLOAT_EQ(box->bounds().width(), scroller->bounds().width());
  EXPECT_GT(scroller->content_height(), scroller->bounds().height());
  // The click gives focus; the typing and the backspace after it must leave the text as it was.
  kit::headless::click(v, *scroller);
  kit::headless::type(v, "xyz");
  kit::headless::press(v, kit::key_code::backspace);
  EXPECT_EQ(box->get_text(), licence);
  // Control+A selects all and Control+C copies it, so the clipboard must hold the whole text.
  kit::headless::press(v, kit::key_code::a, kit::mod_control);
  kit::headless::press(v, kit::key_code::c, kit::mod_control);
  EXPECT_EQ(kit::headless::clipboard_text(), licence) << "a read-only text can still be copied";
}

TEST_F(text_fixture, editable_text_box_takes_lines) {
  auto box = kit::text_box("");
  show(kit::margin(20, box));
  kit::headless::click(v, *box);
  kit::headless::type(v, "one");
  kit::headless::press(v, kit::key_code::enter);
  kit::headless::type(v, "two");
  EXPECT_EQ(box->get_text(), "one\ntwo");
  // The caret is at column 3 at the end of "two"; Up moves it to column 3 of "one", its end, so
  // "!" lands after "one".
  kit::headless::press(v, kit::key_code::up);
  kit::headless::type(v, "!");
  EXPECT_EQ(box->get_text(), "one!\ntwo");
}

TEST_F(text_fixture, labels_are_as_large_as_their_text_and_scale_with_font_size) {
  auto plain = kit::label("Inverter serial number");
  auto bigger = kit::label("Inverter serial number")->font_size(2.0f);
  // Limits are asked of the view's measuring canvas, without drawing.
  auto lp = plain->limits({v, v.measure_canvas()});
  auto lb = bigger->limits({v, v.measure_canvas()});
  EXPECT_GT(lp.min.x, 100);
  // min equal to max: a label is exactly its text's size, neither growing nor shrinking.
  EXPECT_EQ(lp.min, lp.max);
  // A font size of 2 doubles the width, within 2 pixels.
  EXPECT_NEAR(lb.min.x, 2 * lp.min.x, 2);
}

TEST_F(text_fixture, gallery_of_every_element_renders) {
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
  // Fifty milliseconds of animation, with 250 ms advanced, lets the bar finish moving before the
  // screen is saved.
  bar->animate(50ms);
  kit::headless::advance(250ms);
  // The returned path is empty when nothing could be saved.
  auto png = kit::headless::save_screen(v, "kit_gallery");
  ASSERT_FALSE(png.empty());

  // Not blank: the picture holds many colours.
  cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
  auto* data = cairo_image_surface_get_data(img);
  int stride = cairo_image_surface_get_stride(img), h = cairo_image_surface_get_height(img);
  std::set<std::uint32_t> colours;
  // Sampling every third pixel in both directions is enough to count colours.
  for (int y = 0; y < h; y += 3)
    for (int x = 0; x < cairo_image_surface_get_width(img); x += 3)
      colours.insert(*reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4));
  cairo_surface_destroy(img);
  // More than 50 colours show that the elements were drawn, not just the background.
  EXPECT_GT(colours.size(), 50u);
}

}  // namespace
