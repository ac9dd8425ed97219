/*
 * Draws a kit view into a cairo ARGB32 image surface with one or more clipped draw calls, then
 * copies the pixels into a tightly packed vector. render uses one strip as wide as the view;
 * render_in_strips uses narrower ones. differing_pixels and expect_drawn_alike compare two such
 * images pixel by pixel.
 */
#include "support/rendered_view.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include <cairo.h>

namespace test_support {

namespace {

// Draws the view into an image of its size, one expose (clipped to its area) after another.
rendered_view render_areas(kit::view& v, int strip_width) {
  rendered_view out;
  // The size is truncated to int and kept at least 1, so cairo gets a valid surface even for an
  // empty view.
  out.width = std::max(1, static_cast<int>(v.size().x));
  out.height = std::max(1, static_cast<int>(v.size().y));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.width, out.height);
  cairo_t* cr = cairo_create(surface);
  const auto h = static_cast<float>(out.height);
  // For example, width 250 with strip 100 gives areas 0–100, 100–200 and 200–250; min cuts the
  // last one at the width.
  for (int left = 0; left < out.width; left += strip_width) {
    const kit::rect area{static_cast<float>(left), 0, static_cast<float>(std::min(out.width, left + strip_width)), h};
    // Save and restore undo each clip, so one strip's clip does not narrow the next.
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    v.draw(cr, area);
    cairo_restore(cr);
  }
  // A cairo context keeps its first error, so one check after all strips covers every draw. It
  // must happen before cairo_destroy.
  out.canvas_ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Flushing before reading the data makes sure all drawing has reached memory.
  cairo_surface_flush(surface);
  const auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  out.argb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  // Cairo rows can be padded out to stride, so each row's width*4 bytes is copied on its own.
  for (int y = 0; y < out.height; ++y)
    std::memcpy(&out.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width)], data + y * stride,
                static_cast<std::size_t>(out.width) * 4);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace

rendered_view render(kit::view& v) { return render_areas(v, std::max(1, static_cast<int>(v.size().x))); }

rendered_view render_in_strips(kit::view& v, int strip_width) { return render_areas(v, std::max(1, strip_width)); }

std::size_t differing_pixels(const rendered_view& a, const rendered_view& b) {
  // Different sizes count as the larger pixel count, so they can never compare as equal.
  if (a.width != b.width || a.height != b.height) return std::max(a.argb.size(), b.argb.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.argb.size(); ++i) n += a.argb[i] != b.argb[i];
  return n;
}

void expect_drawn_alike(const rendered_view& shown, const rendered_view& expected) {
  EXPECT_TRUE(shown.canvas_ok);
  EXPECT_EQ(differing_pixels(shown, expected), 0u) << "drawn as with '?' in its place";
}

}  // namespace test_support
