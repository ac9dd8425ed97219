#pragma once
// One line of text measured once: its width, and where its characters lie, so that drawing hands
// cairo only the characters inside the area being drawn. The element that owns the text passes the
// same text every time and calls forget() whenever it changes it.
#include <cstdint>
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
  // start that fits with an ellipsis after it, and the ellipsis. Measures nothing once measured.
  float fitted_width(font const& f, std::string_view utf8, float room);
  // Draws what fitted_width measured for `room` (the line, or its cut start and the ellipsis), only
  // where it meets `visible`.
  void draw_fitted(cairo_t* cr, font const& f, std::string_view utf8, float room, point baseline, color c,
                   rect const& visible);
  // Draws the longest start of the line that fits in `room` with an ellipsis after it, and the
  // ellipsis, whether the whole line would fit or not (a text cut below its last line shown).
  void draw_cut(cairo_t* cr, font const& f, std::string_view utf8, float room, point baseline, color c,
                rect const& visible);
  // The length in bytes of the start that draw_cut shows for `room`.
  std::size_t cut_length(font const& f, std::string_view utf8, float room);
  // The text changed: measure it again when next asked.
  void forget();

 private:
  void measure(font const& f, std::string_view utf8);
  // Draws the characters before `end` that meet `visible`, and `tail` after them when they reach
  // `end`, in one run.
  void draw_until(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c, rect const& visible,
                  std::size_t end, std::string_view tail = {});
  // The characters that fit in `room` with `tail` more after them: how many, the width they take
  // and where they end.
  struct start {
    std::size_t characters, bytes;
    double width;
  };
  start fitting(std::string_view utf8, float room, float tail) const;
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
  float ellipsis_width_ = 0;
  std::vector<float> advances_;  // one a character (the units next_char steps over)
  std::vector<checkpoint> checkpoints_;
};

}  // namespace kit
