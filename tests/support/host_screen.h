#pragma once
// The window's picture as the GTK host keeps it, for tests that count or compare what frames draw.
#include <cairo.h>

#include "kit/kit.h"

namespace test_support {

class host_screen {
 public:
  // A 640 by 480 picture of v, drawn by frame() only.
  explicit host_screen(kit::view& v);
  ~host_screen();
  host_screen(const host_screen&) = delete;
  host_screen& operator=(const host_screen&) = delete;

  // One frame as the host runs it: posted work runs, the areas asked for since the last frame are
  // drawn at once within the rectangle that covers them, and a layout still due is made.
  void frame();

  cairo_surface_t* surface;

 private:
  kit::view& v;
  cairo_t* cr;
};

}  // namespace test_support
