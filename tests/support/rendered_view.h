#pragma once
// A view drawn into an image of its own size, for tests that compare what is on screen.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/kit.h"

namespace test_support {

struct rendered_view {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // row after row
  bool canvas_ok = false;           // the drawing context was still usable after the frame
};

// Draws the whole view once, as a frame of the host does.
rendered_view render(kit::view& v);
// Draws the view as a host does for exposes of columns `strip_width` wide, one after another from
// the left, each clipped to its column and drawn for it alone, into one image.
rendered_view render_in_strips(kit::view& v, int strip_width);
// The number of pixels in which two renderings of the same size differ (all of them when the sizes
// differ).
std::size_t differing_pixels(const rendered_view& a, const rendered_view& b);
// Expects a rendering to have kept a usable context and to match another exactly (the same content
// with '?' where the first holds a text that cairo refuses).
void expect_drawn_alike(const rendered_view& shown, const rendered_view& expected);

}  // namespace test_support
