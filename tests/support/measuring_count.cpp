// Stands in front of cairo's measuring and text drawing calls in the test executable: each call
// counts the characters (or glyphs) it was given, then goes on to cairo's own function.
#include "support/measuring_count.h"

#include "support/drawn_texts.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cairo.h>
#include <pango/pango-break.h>

#include <cmath>
#include <string>

namespace {

// These counters are process-wide and atomic, because cairo and Pango may be called from several
// threads. Nothing here resets them, so tests compare values taken before and after.
std::atomic<std::uint64_t> measured{0};
std::atomic<std::uint64_t> drawn{0};
std::atomic<std::uint64_t> broken{0};

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte sequence
// counts once. A negative length means reading up to the terminating zero.
std::uint64_t characters(const char* utf8, int length) {
  if (!utf8) return 0;
  std::uint64_t n = 0;
  for (int i = 0; length < 0 ? utf8[i] != 0 : i < length; ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
  return n;
}

// RTLD_NEXT finds the next definition of the symbol after this one, which is the library's own
// function that the wrapper forwards to.
template <class F>
F next_of(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace test_support {

std::uint64_t measured_characters() { return measured.load(); }
std::uint64_t drawn_characters() { return drawn.load(); }
std::uint64_t broken_characters() { return broken.load(); }

// Each kind is a head followed by a unit that text_of repeats.
const std::vector<costly_text>& costly_texts() {
  static const std::vector<costly_text> kinds = {
      {"combining marks", "a", "\xCC\x81"},
      {"zero-width spaces", "", "\xE2\x80\x8B"},
      {"one long word", "", "W"},
      {"narrow letters", "", "i"},
  };
  return kinds;
}

std::string text_of(const costly_text& k, std::size_t characters) {
  std::string t = k.head;
  for (std::size_t i = 0; i < characters; ++i) t += k.unit;
  return t;
}

void expect_n_log_n(std::uint64_t at_small, std::uint64_t at_large, std::string_view what) {
  // growth = 4 · log2(8000) / log2(2000) ≈ 4 · 12.97 / 10.97 ≈ 4.73, which is what n log n allows
  // when n grows fourfold. The +64 absorbs small fixed costs.
  const double growth = 4.0 * std::log2(double(cost_large)) / std::log2(double(cost_small));
  static_assert(cost_large == 4 * cost_small);
  EXPECT_LE(double(at_large), growth * double(at_small) + 64) << what << ": " << at_small << " then " << at_large;
  // The absolute bound is 8 · 8000 · log2 8000 ≈ 830,000 characters.
  EXPECT_LE(double(at_large), 8 * double(cost_large) * std::log2(double(cost_large))) << what << ": characters measured";
}

}  // namespace test_support

extern "C" {

// Each wrapper resolves the real function once into a static, then counts and forwards the
// unchanged arguments.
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
  // A zero or negative glyph count adds nothing.
  measured += count > 0 ? static_cast<std::uint64_t>(count) : 0;
  next(font, glyphs, count, extents);
}

// Converting text to glyphs counts as measuring; a length of −1 means a zero-terminated string,
// which characters() handles.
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

// Besides counting, the text also goes to note_drawn_text.
void cairo_show_text(cairo_t* cr, const char* utf8) {
  static auto next = next_of<void (*)(cairo_t*, const char*)>("cairo_show_text");
  drawn += characters(utf8, -1);
  test_support::note_drawn_text(utf8);
  next(cr, utf8);
}

void cairo_show_glyphs(cairo_t* cr, const cairo_glyph_t* glyphs, int count) {
  static auto next = next_of<void (*)(cairo_t*, const cairo_glyph_t*, int)>("cairo_show_glyphs");
  drawn += count > 0 ? static_cast<std::uint64_t>(count) : 0;
  next(cr, glyphs, count);
}

// Drawing is counted in glyphs here, not characters. note_drawn_text gets a zero-terminated copy
// of exactly utf8_len bytes, or of the whole string when the length is negative.
void cairo_show_text_glyphs(cairo_t* cr, const char* utf8, int utf8_len, const cairo_glyph_t* glyphs, int num_glyphs,
                            const cairo_text_cluster_t* clusters, int num_clusters,
                            cairo_text_cluster_flags_t cluster_flags) {
  static auto next = next_of<void (*)(cairo_t*, const char*, int, const cairo_glyph_t*, int,
                                      const cairo_text_cluster_t*, int, cairo_text_cluster_flags_t)>(
      "cairo_show_text_glyphs");
  drawn += num_glyphs > 0 ? static_cast<std::uint64_t>(num_glyphs) : 0;
  if (utf8) test_support::note_drawn_text(std::string(utf8, utf8_len < 0 ? std::char_traits<char>::length(utf8)
                                                                         : static_cast<std::size_t>(utf8_len))
                                              .c_str());
  next(cr, utf8, utf8_len, glyphs, num_glyphs, clusters, num_clusters, cluster_flags);
}

// Text Pango scans for cursor positions is counted separately, as broken characters.
void pango_get_log_attrs(const char* text, int length, int level, PangoLanguage* language, PangoLogAttr* attrs,
                         int attrs_len) {
  static auto next = next_of<void (*)(const char*, int, int, PangoLanguage*, PangoLogAttr*, int)>(
      "pango_get_log_attrs");
  broken += characters(text, length);
  next(text, length, level, language, attrs, attrs_len);
}

}  // extern "C"
