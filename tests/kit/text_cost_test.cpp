// Protects the cost of long texts: laying out, drawing, clicking into and typing into a line of n
// characters gives cairo O(n log n) characters to measure, never one growing prefix after another,
// for the characters that cost most (combining marks that never end a line, zero-width spaces, one
// long word, narrow letters). Nothing is timed: the characters cairo is given are counted.
#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/measuring_count.h"

namespace {

using test_support::text_of;

// Draws the whole view onto a 640 by 480 image and then frees the context and the surface, so the
// text measuring that drawing causes is counted.
void draw(kit::view& v) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  cairo_t* cr = cairo_create(surface);
  v.draw(cr, {0, 0, 640, 480});
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// One thing a user or the server does with a text: set_up shows it (not counted), act is counted.
struct operation {
  // name labels failures. set_up runs before the counter is read, and act runs while it counts.
  const char* name;
  std::function<void(kit::view&, const std::string&)> set_up, act;
};

void show(kit::view& v, kit::element_ptr e) {
  v.content(std::move(e), kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));
  kit::headless::run_posted();
}

// The box is fixed to the theme's message_textbox_size, so a long text has to be wrapped within
// that size.
kit::element_ptr message_box_of(const std::string& t) {
  return kit::align_left(kit::align_top(kit::fixed_size(kit::get_theme().message_textbox_size, kit::static_text_box(t))));
}

// Throws when no element of kind T is shown, so a missing element fails the operation instead of
// being dereferenced.
template <class T>
T& only(kit::view& v) {
  auto* e = kit::headless::find_by_kind<T>(v);
  if (!e) throw std::runtime_error("not shown");
  return *e;
}

// The caret is placed at the end before the box is shown and focused, so a typed character is
// added after the long text.
void show_input_box(kit::view& v, const std::string& t) {
  auto box = kit::input_box("");
  box->set_text(t);
  box->select(t.size(), t.size());
  show(v, kit::align_top(kit::hsize(400, box)));
  v.focus(box.get());
}

// The click at 5,5 in set-up places the caret before counting starts. act then clicks at 300,5 or
// types.
void show_text_box(kit::view& v, const std::string& t) {
  show(v, kit::vscroller(kit::text_box(t)));
  kit::headless::click_at(v, {5, 5});
}

const operation operations[] = {
    {"message text box laid out and drawn", [](kit::view&, const std::string&) {},
     [](kit::view& v, const std::string& t) {
       show(v, message_box_of(t));
       draw(v);
     }},
    {"label laid out and drawn", [](kit::view&, const std::string&) {},
     [](kit::view& v, const std::string& t) {
       show(v, kit::align_left(kit::align_top(kit::label(t))));
       draw(v);
     }},
    {"click into an input box", show_input_box,
     [](kit::view& v, const std::string&) { kit::headless::click_at(v, only<kit::basic_input_box>(v).bounds().center()); }},
    {"key typed into an input box and drawn", show_input_box,
     [](kit::view& v, const std::string&) {
       kit::headless::type(v, "x");
       kit::headless::run_posted();
       draw(v);
     }},
    {"click into a text box", show_text_box,
     [](kit::view& v, const std::string&) { kit::headless::click_at(v, {300, 5}); }},
    {"key typed into a text box and drawn", show_text_box,
     [](kit::view& v, const std::string&) {
       kit::headless::type(v, "x");
       kit::headless::run_posted();
       draw(v);
     }},
};

// A fresh session for each run keeps anything measured for one size from carrying over to the
// other. The result counts only what act measured.
std::uint64_t measured_by(const operation& op, const std::string& text) {
  kit::headless::session s;
  op.set_up(*s.view, text);
  const auto before = test_support::measured_characters();
  op.act(*s.view, text);
  return test_support::measured_characters() - before;
}

// Measuring the seven characters of "Voltage" must add exactly 7, so the counter sees what
// kit::measure_text asks cairo for.
TEST(text_cost, cairo_calls_of_the_kit_are_counted) {
  const kit::font f = kit::find_font(kit::get_theme().text_box_font);
  const auto before = test_support::measured_characters();
  kit::measure_text(f, "Voltage");
  EXPECT_EQ(test_support::measured_characters() - before, 7u) << "the count sees what the kit measures";
}

TEST(text_cost, a_long_line_is_measured_in_n_log_n) {
  // For every costly text kind and every operation, the counts for the small and large sizes are
  // passed to expect_n_log_n.
  for (const auto& kind : test_support::costly_texts())
    for (const auto& op : operations)
      test_support::expect_n_log_n(measured_by(op, text_of(kind, test_support::cost_small)),
                                   measured_by(op, text_of(kind, test_support::cost_large)),
                                   std::string(op.name) + ", " + kind.name);
}

TEST(text_cost, wrapping_a_long_line_measures_each_character_a_bounded_number_of_times) {
  const kit::font f = kit::find_font(kit::get_theme().text_box_font);
  for (const auto& kind : test_support::costly_texts()) {
    SCOPED_TRACE(kind.name);
    const std::string text = text_of(kind, 8000);
    const auto before = test_support::measured_characters();
    const auto lines = kit::wrap_text(f, text, 300);
    // Wrapping may measure each of the 8000 characters at most twice, plus 64. The measure_text
    // calls that check widths come after the count is taken.
    EXPECT_LE(test_support::measured_characters() - before, 2 * 8000u + 64);
    std::size_t bytes = 0;
    for (auto line : lines) {
      EXPECT_LE(kit::measure_text(f, line), 300) << "a line fits unless it is one character";
      bytes += line.size();
    }
    EXPECT_EQ(bytes, text.size()) << "no blanks here, so the lines hold every byte";
  }
}

// The lines of measuring every prefix anew, character by character, as a reference for ordinary
// text: one-pass measuring must break at the same places.
std::vector<std::string_view> wrap_by_prefixes(const kit::font& f, std::string_view text, float width) {
  // Each newline ends a paragraph, and an empty paragraph gives one empty line. A line grows while
  // its text from begin fits the width and then falls back to the last space after begin. Trailing
  // spaces are dropped, and the spaces after the line are skipped.
  std::vector<std::string_view> lines;
  for (std::size_t para_begin = 0;;) {
    const std::size_t para_end = text.find('\n', para_begin);
    const std::string_view para = text.substr(para_begin, para_end == text.npos ? text.npos : para_end - para_begin);
    if (para.empty()) lines.push_back(para);
    for (std::size_t begin = 0; begin < para.size();) {
      std::size_t end = begin, last_break = para.npos;
      for (; end < para.size(); end = kit::next_char(para, end)) {
        // The end > begin test always takes the first character of a line, even when it alone is
        // wider than the width, so each line moves begin forward.
        if (kit::measure_text(f, para.substr(begin, kit::next_char(para, end) - begin)) > width && end > begin) break;
        if (para[end] == ' ') last_break = end;
      }
      // The line falls back to a space only when the paragraph goes on past end and the space lies
      // after begin. Otherwise it ends at the character that overflowed, in the middle of a word.
      if (end < para.size() && last_break != para.npos && last_break > begin) end = last_break;
      std::string_view line = para.substr(begin, end - begin);
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      lines.push_back(line);
      for (begin = end; begin < para.size() && para[begin] == ' ';) ++begin;
    }
    if (para_end == text.npos) return lines;
    para_begin = para_end + 1;
  }
}

// Two fonts and widths from 0 to 420 in steps of 7.25 are each compared line for line with the
// prefix reference. The texts include blank paragraphs, runs of spaces, a word wider than most
// widths, and multi-byte sequences.
TEST(text_cost, ordinary_text_wraps_where_measuring_every_prefix_wraps) {
  const std::string texts[] = {
      "Update failed!\n\nPlease try again, or download the update manually from https://example.invalid if "
      "the issue persists!",
      "Do you really want to change the power limit of the inverter to 50 %?  It takes effect at once.",
      "Grenzwert f\xC3\xBCr die Einspeisung \xE2\x80\x94 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 12,50   trailing   \n\n",
      "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa b WWWWWWWWWWWWWWWWWWWWWWWWW",
      "one\ntwo  three\n   four\xFF\xC3\xA9\x80 five",
  };
  for (const char* family : {"Open Sans", "Roboto"}) {
    const kit::font f = kit::find_font({family, 14});
    for (const auto& text : texts)
      for (float width = 0; width <= 420; width += 7.25f)
        EXPECT_EQ(kit::wrap_text(f, text, width), wrap_by_prefixes(f, text, width)) << family << " at " << width << ": " << text;
  }
}

}  // namespace
