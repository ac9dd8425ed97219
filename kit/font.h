#pragma once
// Fonts and text: the embedded fonts (loaded from memory through FreeType), further fonts found by
// fontconfig, measuring, wrapping and drawing through cairo. Lookups are safe from any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "kit/support.h"
#include "kit/theme.h"

namespace kit {

// A cairo font face at a size. Cheap to copy; the face lives for the process.
struct font {
  cairo_font_face_t* face = nullptr;
  float size = 14;
  bool synthetic_bold = false;
  explicit operator bool() const { return face != nullptr; }
};

struct font_metrics {
  float ascent = 0, descent = 0, leading = 0;
  float line_height() const { return ascent + descent + leading; }
};

// The font of a family: the embedded fonts first ("Open Sans", "Roboto", "elements_basic", also by
// their names "resources/fonts/<family>.ttf"), then fontconfig's. Falls back to "Open Sans" on failure.
font find_font(font_descr const& descr);
// Whether the family can be found without falling back; false on failure.
bool has_font(std::string const& family);

// Ascent, descent and leading; zeros on failure.
font_metrics metrics(font const& f);
// Advance width of a UTF-8 text; 0 for an empty text or on failure.
float measure_text(font const& f, std::string_view utf8);
// Draws a UTF-8 text with its baseline starting at `baseline`; nothing on failure.
void draw_text(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c);
// Draws glyphs of f, each at the position it holds, only inside `area`, where each draws all of
// its ink whatever else the run holds (so a part of a line drawn alone gives there the pixels of the
// whole line); `utf8` is the text they show, one glyph a character (as char_advances finds them),
// and `frame_glyph` any glyph of f with ink. Nothing on failure.
void draw_glyphs(cairo_t* cr, font const& f, std::string_view utf8, std::span<cairo_glyph_t const> glyphs,
                 std::uint32_t frame_glyph, rect const& area, color c);

// The text as cairo accepts it: each maximal subpart of an ill-formed sequence (malformed bytes,
// surrogates, overlong forms, values above U+10FFFF, a sequence cut short), every NUL and every
// noncharacter becomes one '?'. Measuring and drawing go through it; the text itself is left as it
// came.
std::string valid_utf8(std::string_view utf8);

// The advance and the glyph of each character of a text (the units next_char steps over), measured
// in one pass, so that the width of any run of them costs no further measuring. Runs are summed in
// the order cairo sums them: a run measures what measure_text gives for it alone.
class char_advances {
 public:
  char_advances(font const& f, std::string_view utf8);
  std::size_t size() const { return advances_.size(); }
  // Byte offset where character i begins; begin(size()) is the text's length.
  std::size_t begin(std::size_t i) const { return begins_[i]; }
  double advance(std::size_t i) const { return advances_[i]; }
  // Whether the font gave each character its glyph (false on failure: no glyphs, no advances).
  bool shaped() const { return glyphs_.size() == advances_.size(); }
  // The glyph of character i in the font, when shaped().
  std::uint32_t glyph(std::size_t i) const { return glyphs_[i]; }
  // The character that holds the byte offset (size() at the text's end).
  std::size_t index_of(std::size_t byte) const;
  // The width of characters [from, to).
  float width(std::size_t from, std::size_t to) const;
  // The character boundary in [from, to] nearest to x, measured from the start of character from.
  std::size_t nearest(std::size_t from, std::size_t to, float x) const;

 private:
  std::vector<std::size_t> begins_;
  std::vector<double> advances_;
  std::vector<std::uint32_t> glyphs_;
};

// Splits a text into lines no wider than `width`: at line feeds, then between words, and inside a
// word only when it is wider than a line. Returns the lines (views into `utf8`); one empty line for "".
// Each character is measured once.
std::vector<std::string_view> wrap_text(font const& f, std::string_view utf8, float width);

// The glyph code point in the embedded icon font for an icon code point (unknown ones unchanged).
std::uint32_t map_icon_code_point(std::uint32_t code_point);
// UTF-8 encoding of one code point; empty for an invalid one.
std::string to_utf8(std::uint32_t code_point);
// Byte offset of the character before / after `pos` (clamped to the text). A character is a code
// point, or one maximal subpart of an ill-formed sequence (what valid_utf8 shows as one '?'), so a
// stray byte is a character of its own.
std::size_t prev_char(std::string_view utf8, std::size_t pos);
std::size_t next_char(std::string_view utf8, std::size_t pos);

}  // namespace kit
