#pragma once
// How many characters cairo has been given to measure in this process: the text and glyph extents
// calls and the conversion of text into glyphs, counted where the kit calls into cairo, so a test
// sees the cost of a layout or a click whatever route the kit takes to measure.
#include <cstdint>

namespace test_support {

std::uint64_t measured_characters();

}  // namespace test_support
