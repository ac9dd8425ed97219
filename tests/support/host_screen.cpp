/*
 * Runs one host-style frame against a cairo image surface: posted work first, then one redraw over
 * the merged damage, then any layout still due.
 */
#include "support/host_screen.h"

#include <algorithm>

#include "kit/host/headless/headless.h"

namespace test_support {

host_screen::host_screen(kit::view& v)
    : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480)), v(v), cr(cairo_create(surface)) {}

host_screen::~host_screen() {
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void host_screen::frame() {
  kit::headless::run_posted();
  kit::rect all;
  // Folds the damage into one bounding box, and the first rectangle seeds it; for example
  // {0,0,10,10} and {20,5,30,8} give {0,0,30,10}.
  for (const auto& r : kit::headless::take_damage(*v.host_window()))
    all = all.empty() ? r
                      : kit::rect{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                                  std::max(all.bottom, r.bottom)};
  if (!all.empty()) v.draw(cr, all);
  // Layout runs after the draw, so this frame is painted with the layout that was already in
  // place.
  if (v.needs_layout()) v.layout();
}

}  // namespace test_support
