// Draws the window icon (64 x 64 PNG): a rounded dark square with a lightning bolt, at build time.
#include <cairo.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <icon.png>\n", argv[0]);
    return 2;
  }
  constexpr int size = 64;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  constexpr double r = 12;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -1.5708, 0);
  cairo_arc(cr, size - r, size - r, r, 0, 1.5708);
  cairo_arc(cr, r, size - r, r, 1.5708, 3.14159);
  cairo_arc(cr, r, r, r, 3.14159, 4.71239);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 35 / 255.0, 35 / 255.0, 37 / 255.0);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 127 / 255.0, 1, 0.9);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_move_to(cr, 36, 8);
  cairo_line_to(cr, 18, 36);
  cairo_line_to(cr, 31, 36);
  cairo_line_to(cr, 26, 56);
  cairo_line_to(cr, 46, 26);
  cairo_line_to(cr, 33, 26);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 0.8, 0.1);
  cairo_fill(cr);
  cairo_destroy(cr);
  int status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
