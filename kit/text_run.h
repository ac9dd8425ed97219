#pragma once
// One line of text measured once: its width, its glyphs and where each of them lies, so that
// drawing hands cairo only the glyphs inside the area being drawn, each at the place it has in the
// whole line (a part of the line drawn alone gives the pixels the whole line gives there). A cut
// falls only where a cursor may stand. The element that owns the text passes the same text every
// time and calls forget() whenever it changes it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "kit/font.h"
#include "kit/support.h"

namespace kit {

class text_run {
 public:
  // The line's advance width in f; measured on first use, then again only after forget() or when
  // the font (face or size) changes. 0 for an empty text or on failure.
  float width(font const& f, std::string_view utf8);
  // Draws the line with its baseline starting at `baseline`, as draw_text does, but only the
  // characters that meet `visible` (view coordinates); nothing on failure.
  void draw(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c, rect const& visible);
  // The width the line takes in `room`: its whole width when it fits, else that of its longest
  // start that fits with an ellipsis after it, and the ellipsis (no more than the room when not
  // even the ellipsis fits). Measures nothing once measured.
  float fitted_width(font const& f, std::string_view utf8, float room);
  // Draws what fitted_width measured for `room` (the line, or its cut start and the ellipsis), only
  // where it meets `visible`.
  void draw_fitted(cairo_t* cr, font const& f, std::string_view utf8, float room, point baseline, color c,
                   rect const& visible);
  // Draws the longest start of the line that fits in `room` with an ellipsis after it, and the
  // ellipsis, whether the whole line would fit or not (a text cut below its last line shown), an
  // empty line too. In a room narrower than the ellipsis, as much of the ellipsis as the room
  // holds: nothing is drawn outside the room.
  void draw_cut(cairo_t* cr, font const& f, std::string_view utf8, float room, point baseline, color c,
                rect const& visible);
  // The length in bytes of the start that draw_cut shows for `room`.
  std::size_t cut_length(font const& f, std::string_view utf8, float room);
  // The text changed: measure it again when next asked.
  void forget();

 private:
  void measure(font const& f, std::string_view utf8);
  // Draws the glyphs of the characters before `end` that meet `visible`, and the ellipsis at
  // `ellipsis_x` from the line's start when given, in one run.
  void draw_part(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c, rect const& visible,
                 std::size_t end, std::optional<double> ellipsis_x);
  // A start of the line: how many characters, where they end and the width they take.
  struct start {
    std::size_t characters, bytes;
    double width;
  };
  // The longest start that fits in `room` with the ellipsis after it and ends where a cursor may
  // stand; kept for the last room asked.
  start fitting(std::string_view utf8, float room);
  // The longest start that fits, wherever it ends.
  start longest_fit(std::string_view utf8, float room) const;
  // The start of the first `characters` characters.
  start start_of(std::string_view utf8, std::size_t characters) const;
  // Whether a cursor may stand before character i (found on first use, for the whole text).
  bool cursor_place(std::string_view utf8, std::size_t i);
  // Every `step` characters: the byte offset and the distance from the line's start.
  static constexpr std::size_t step = 32;
  struct checkpoint {
    std::uint32_t byte;
    double x;
  };
  bool measured_ = false;
  cairo_font_face_t* face_ = nullptr;
  float size_ = 0;
  double width_ = 0;
  std::vector<float> advances_;        // one a character (the units next_char steps over)
  std::vector<std::uint32_t> glyphs_;  // one a character; none when the font gave none
  std::vector<checkpoint> checkpoints_;
  std::optional<std::uint32_t> ellipsis_glyph_;
  float ellipsis_width_ = 0;
  std::vector<bool> cursor_places_;  // before each character; empty until a cut asks
  std::optional<std::pair<float, start>> last_cut_;  // the room last asked and its start
};

}  // namespace kit
