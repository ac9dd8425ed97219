#pragma once
// What an element is given while it is measured, laid out, drawn or handles an event.
#include <cairo.h>

#include "kit/support.h"

namespace kit {

class view;
class element;

// Measuring: the view and a canvas that may only be used for text metrics.
struct basic_context {
  kit::view& vw;
  cairo_t* canvas;
};

// Layout, drawing and events: the element's bounds and the part of the view that is visible
// (both in view coordinates).
struct context : basic_context {
  context(kit::view& v, cairo_t* cr, element* e, rect b, rect visible)
      : basic_context{v, cr}, elem(e), bounds(b), clip(visible) {}

  // The context of a child with its own bounds, inside the same visible area.
  context sub(element* child, rect const& child_bounds) const {
    context c{vw, canvas, child, child_bounds, clip};
    c.parent = this;
    return c;
  }
  // The context of a child that is only visible inside `visible` (a scroller's viewport).
  context sub(element* child, rect const& child_bounds, rect const& visible) const {
    context c{vw, canvas, child, child_bounds, intersection(clip, visible)};
    c.parent = this;
    return c;
  }

  element* elem;
  context const* parent = nullptr;
  rect bounds;
  rect clip;
};

}  // namespace kit
