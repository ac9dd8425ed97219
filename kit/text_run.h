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
  // The text changed: measure it again when next asked.
  void forget();

 private:
  void measure(font const& f, std::string_view utf8);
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
  std::vector<float> advances_;  // one a character (the units next_char steps over)
  std::vector<checkpoint> checkpoints_;
};

}  // namespace kit
