// Protects cutting a text to a width: a text that fits is left whole, one that does not keeps its
// longest start that fits with "…" after it, cut only where a cursor may stand (never inside a
// letter and its marks, a joined emoji, a flag or a Hangul syllable), drawn as it was found, and
// finding the cut measures each character once (never one growing start after another) and finds
// the places a cursor may stand once per text, not once per frame.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "kit/kit.h"
#include "support/drawn_texts.h"
#include "support/measuring_count.h"

namespace {

std::string repeated(std::string_view unit, std::size_t n) {
  std::string t;
  for (std::size_t i = 0; i < n; ++i) t += unit;
  return t;
}

bool ends_with_ellipsis(std::string_view t) {
  return t.size() >= kit::ellipsis.size() && t.substr(t.size() - kit::ellipsis.size()) == kit::ellipsis;
}

struct fit_case {
  const char* name;
  std::string text;
  float width;
  bool cut;
};

TEST(fit_text, keeps_a_text_that_fits_and_cuts_one_that_does_not_to_its_width) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  const float ellipsis_w = kit::measure_text(f, kit::ellipsis);
  ASSERT_GT(ellipsis_w, 2) << "the font measures the ellipsis";
  const fit_case cases[] = {
      {"short text", "OK", 100, false},
      {"exactly as wide as the room", "WWW", kit::measure_text(f, "WWW"), false},
      {"empty text", "", 0, false},
      {"wide letters", repeated("W", 100), 300, true},
      {"two-byte letters", repeated("\xC3\xA9", 200), 120, true},
      {"wide letters in too little room for one", repeated("W", 10), ellipsis_w + 1, true},
      {"no room at all", repeated("W", 10), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shown = kit::fit_text(f, c.text, c.width);
    if (!c.cut) {
      EXPECT_EQ(shown, c.text);
      continue;
    }
    ASSERT_TRUE(ends_with_ellipsis(shown)) << shown;
    const auto head = std::string_view(shown).substr(0, shown.size() - kit::ellipsis.size());
    EXPECT_EQ(c.text.compare(0, head.size(), head), 0) << "a start of the text";
    EXPECT_EQ(kit::valid_utf8(head), head) << "cut between characters";
    const float w = kit::measure_text(f, shown);
    if (!head.empty()) EXPECT_LE(w, c.width + 0.01f) << "fits in the room";
    // One more character would not have fitted.
    const auto longer = c.text.substr(0, kit::next_char(c.text, head.size()));
    EXPECT_GT(kit::measure_text(f, longer) + ellipsis_w, c.width - 0.01f) << "the longest start that fits";
  }
}

TEST(fit_text, cut_with_ellipsis_marks_even_a_text_that_fits) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  EXPECT_EQ(kit::cut_with_ellipsis(f, "Short", 300), std::string("Short") + std::string(kit::ellipsis));
  const auto cut = kit::cut_with_ellipsis(f, repeated("W", 100), 300);
  EXPECT_TRUE(ends_with_ellipsis(cut));
  EXPECT_LE(kit::measure_text(f, cut), 300.01f);
}

TEST(fit_text, finds_the_cut_measuring_each_character_once) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  // Narrow letters in a wide room: hundreds of characters fit, so re-measuring a growing start
  // would cost far more than the text's length.
  for (std::size_t n : {test_support::cost_small, test_support::cost_large}) {
    const auto text = repeated("i", n);
    const auto before = test_support::measured_characters();
    const auto shown = kit::fit_text(f, text, 2000);
    const auto measured = test_support::measured_characters() - before;
    EXPECT_TRUE(ends_with_ellipsis(shown));
    EXPECT_GT(shown.size(), 200u);
    EXPECT_LE(measured, n + 16) << n << " characters";
  }
}

}  // namespace

namespace {

// Texts made of one cluster repeated: a cut may fall only between two of them.
struct cluster_case {
  const char* name;
  std::string cluster;
};
const cluster_case cluster_cases[] = {
    {"a letter and an enclosing circle", "a\u20DD"},
    {"a letter and two marks", "e\u0301\u0323"},
    {"a family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
    {"a flag of two regional indicators", "\U0001F1E9\U0001F1EA"},
    {"a Hangul syllable of conjoining letters", "\u1100\u1161\u11A8"},
};

TEST(fit_text, cuts_only_where_a_cursor_may_stand) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  const float ellipsis_w = kit::measure_text(f, kit::ellipsis);
  for (const auto& c : cluster_cases) {
    const auto text = repeated(c.cluster, 30);
    const float whole = kit::measure_text(f, text);
    ASSERT_GT(whole, 30) << c.name << ": the font measures the text";
    const int canvas_w = static_cast<int>(whole) + 40;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvas_w, 40);
    cairo_t* cr = cairo_create(surface);
    // Rooms that cut inside a cluster, that leave out a cluster that would fit, and whose cut is
    // drawn otherwise than it was found; the first of each.
    int inside = 0, short_of_room = 0, drawn_otherwise = 0, rooms = 0;
    std::string first_inside, first_short, first_drawn;
    kit::text_run run;
    for (float room = ellipsis_w; room < whole; room += 0.75f, ++rooms) {
      const auto shown = kit::fit_text(f, text, room);
      ASSERT_TRUE(ends_with_ellipsis(shown)) << c.name << " in " << room;
      const auto head = shown.substr(0, shown.size() - kit::ellipsis.size());
      const auto where = std::to_string(head.size()) + " bytes in a room of " + std::to_string(room);
      if (head.size() % c.cluster.size() != 0) {
        if (!inside++) first_inside = where;
        continue;
      }
      EXPECT_LE(kit::measure_text(f, shown), room + 0.01f) << c.name << ": fits in " << room;
      if (kit::measure_text(f, head + c.cluster) + ellipsis_w <= room - 0.01f && !short_of_room++) first_short = where;
      test_support::drawn_texts recorder;
      run.draw_cut(cr, f, text, room, {0, 28}, kit::rgb(1, 1, 1), {0, 0, static_cast<float>(canvas_w), 40});
      if (recorder.texts() != std::vector<std::string>{shown} && !drawn_otherwise++) first_drawn = where;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    EXPECT_EQ(inside, 0) << c.name << ": of " << rooms << " rooms, cut inside a cluster in (" << first_inside << ")";
    EXPECT_EQ(short_of_room, 0) << c.name << ": a cluster more would have fitted (" << first_short << ")";
    EXPECT_EQ(drawn_otherwise, 0) << c.name << ": draw_cut drew another text (" << first_drawn << ")";
  }
}

TEST(fit_text, finds_where_a_cursor_may_stand_once_for_a_text_drawn_cut_frame_after_frame) {
  const kit::font f = kit::find_font(kit::get_theme().label_font);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 40);
  cairo_t* cr = cairo_create(surface);
  // 64 KB of the characters that cost most to cut: marks on one letter, joined emoji, flags.
  const std::string texts[] = {"a" + repeated("\u0301", 32767), repeated(cluster_cases[2].cluster, 3640),
                               repeated(cluster_cases[3].cluster, 8190)};
  for (const auto& text : texts) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); i = kit::next_char(text, i)) ++characters;
    kit::text_run run;
    const auto measured = test_support::measured_characters(), broken = test_support::broken_characters();
    for (int frame = 0; frame < 10; ++frame) {
      run.draw_cut(cr, f, text, 300, {0, 28}, kit::rgb(1, 1, 1), {0, 0, 640, 40});
      run.draw_fitted(cr, f, text, 300, {0, 28}, kit::rgb(1, 1, 1), {0, 0, 640, 40});
    }
    run.cut_length(f, text, 200);  // a new room: the places found stay
    EXPECT_LE(test_support::broken_characters() - broken, characters + 1) << text.size() << " bytes: cursor places found once";
    EXPECT_LE(test_support::measured_characters() - measured, characters + 16) << text.size() << " bytes: measured once";
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
