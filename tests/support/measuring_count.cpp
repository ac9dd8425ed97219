// Stands in front of cairo's measuring calls in the test executable: each call counts the
// characters (or glyphs) it was given, then goes on to cairo's own function.
#include "support/measuring_count.h"

#include <dlfcn.h>

#include <atomic>
#include <cairo.h>

namespace {

std::atomic<std::uint64_t> measured{0};

std::uint64_t characters(const char* utf8, int length) {
  if (!utf8) return 0;
  std::uint64_t n = 0;
  for (int i = 0; length < 0 ? utf8[i] != 0 : i < length; ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
  return n;
}

template <class F>
F next_of(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace test_support {
std::uint64_t measured_characters() { return measured.load(); }
}  // namespace test_support

extern "C" {

void cairo_scaled_font_text_extents(cairo_scaled_font_t* font, const char* utf8, cairo_text_extents_t* extents) {
  static auto next = next_of<void (*)(cairo_scaled_font_t*, const char*, cairo_text_extents_t*)>(
      "cairo_scaled_font_text_extents");
  measured += characters(utf8, -1);
  next(font, utf8, extents);
}

void cairo_scaled_font_glyph_extents(cairo_scaled_font_t* font, const cairo_glyph_t* glyphs, int count,
                                     cairo_text_extents_t* extents) {
  static auto next = next_of<void (*)(cairo_scaled_font_t*, const cairo_glyph_t*, int, cairo_text_extents_t*)>(
      "cairo_scaled_font_glyph_extents");
  measured += count > 0 ? static_cast<std::uint64_t>(count) : 0;
  next(font, glyphs, count, extents);
}

cairo_status_t cairo_scaled_font_text_to_glyphs(cairo_scaled_font_t* font, double x, double y, const char* utf8,
                                                int length, cairo_glyph_t** glyphs, int* count,
                                                cairo_text_cluster_t** clusters, int* cluster_count,
                                                cairo_text_cluster_flags_t* flags) {
  static auto next = next_of<cairo_status_t (*)(cairo_scaled_font_t*, double, double, const char*, int,
                                                cairo_glyph_t**, int*, cairo_text_cluster_t**, int*,
                                                cairo_text_cluster_flags_t*)>("cairo_scaled_font_text_to_glyphs");
  measured += characters(utf8, length);
  return next(font, x, y, utf8, length, glyphs, count, clusters, cluster_count, flags);
}

void cairo_text_extents(cairo_t* cr, const char* utf8, cairo_text_extents_t* extents) {
  static auto next = next_of<void (*)(cairo_t*, const char*, cairo_text_extents_t*)>("cairo_text_extents");
  measured += characters(utf8, -1);
  next(cr, utf8, extents);
}

}  // extern "C"
