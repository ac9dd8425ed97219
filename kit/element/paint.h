/*
 * Cairo helpers shared by the elements: set_color makes a color the source, round_rect adds a
 * rounded-rectangle path, and inset shrinks a rect. They only set a source or add a path, so the
 * caller still fills or strokes.
 */
#pragma once
// Small cairo helpers the elements share.
#include <cairo.h>

#include "kit/support.h"

namespace kit {

inline void set_color(cairo_t* cr, color c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

inline void round_rect(cairo_t* cr, rect const& r, float radius) {
  // The radius is capped at half the shorter side: a 10×30 rect with radius 8 gets 5; zero or less
  // draws square corners.
  float rad = std::min({radius, r.width() / 2, r.height() / 2});
  if (rad <= 0) {
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    return;
  }
  constexpr double pi = 3.14159265358979;
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right - rad, r.top + rad, rad, -pi / 2, 0);
  cairo_arc(cr, r.right - rad, r.bottom - rad, rad, 0, pi / 2);
  cairo_arc(cr, r.left + rad, r.bottom - rad, rad, pi / 2, pi);
  cairo_arc(cr, r.left + rad, r.top + rad, rad, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// Right and bottom never pass the new left and top, so insetting a rect narrower than twice dx
// yields zero width, not a negative one.
inline rect inset(rect const& r, float dx, float dy) {
  return {r.left + dx, r.top + dy, std::max(r.left + dx, r.right - dx), std::max(r.top + dy, r.bottom - dy)};
}

}  // namespace kit
