// Protects cutting a text to a width: a text that fits is left whole, one that does not keeps its
// longest start that fits with "…" after it, cut only between characters, and finding the cut
// measures each character once (never one growing start after another).
#include <gtest/gtest.h>

#include <string>

#include "kit/kit.h"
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
