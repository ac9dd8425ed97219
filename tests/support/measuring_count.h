#pragma once
// How many characters cairo has been given to measure in this process: the text and glyph extents
// calls and the conversion of text into glyphs, counted where the kit calls into cairo, so a test
// sees the cost of a layout or a click whatever route the kit takes to measure; the same for the
// characters given to cairo to draw, and to Pango to find the places a cursor may stand. With it,
// the texts that cost most to lay out and the check that a cost grows no faster than n log n.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

std::uint64_t measured_characters();
// How many characters (or glyphs) cairo has been given to draw in this process.
std::uint64_t drawn_characters();
// How many characters Pango has been given to find where a cursor may stand in them.
std::uint64_t broken_characters();

// Combining marks that never end a line, zero-width spaces, one long word of wide letters, narrow
// letters.
struct costly_text {
  const char* name;
  std::string head, unit;
};
const std::vector<costly_text>& costly_texts();
// The head and then `characters` units.
std::string text_of(const costly_text& k, std::size_t characters);

// The two line lengths the cost checks compare.
constexpr std::size_t cost_small = 2000, cost_large = 8000;
// Expects the count for cost_large characters to be within what n log n allows from the count for
// cost_small (one growing prefix after another grows 16-fold), and below 8 n log2 n.
void expect_n_log_n(std::uint64_t at_small, std::uint64_t at_large, std::string_view what);

}  // namespace test_support
