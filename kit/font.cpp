// Fonts: the embedded ones loaded from memory through FreeType, others through fontconfig; text
// measured with cached cairo scaled fonts and drawn through cairo.
#include "kit/font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kit/resource.h"

namespace kit {
namespace {

std::mutex font_mutex;
FT_Library ft_library = nullptr;
cairo_user_data_key_t ft_face_key;
// Caches made on first use (a static initialiser elsewhere may already want a font); never freed.
auto& faces() {  // by (family, bold)
  static auto* m = new std::map<std::pair<std::string, bool>, cairo_font_face_t*>();
  return *m;
}
auto& scaled() {  // by (face, size); each entry holds one reference
  static auto* m = new std::map<std::pair<cairo_font_face_t*, float>, cairo_scaled_font_t*>();
  return *m;
}

struct scaled_font_release {
  void operator()(cairo_scaled_font_t* sf) const { cairo_scaled_font_destroy(sf); }
};
using scaled_font_ref = std::unique_ptr<cairo_scaled_font_t, scaled_font_release>;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "resources/fonts/Open Sans.ttf" and "Open Sans" name the same family.
std::string family_name(std::string name) {
  constexpr std::string_view prefix = "resources/fonts/";
  if (name.starts_with(prefix)) name.erase(0, prefix.size());
  if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".ttf") name.resize(name.size() - 4);
  return name;
}

bool ensure_library() {
  if (!ft_library && FT_Init_FreeType(&ft_library) != 0) ft_library = nullptr;
  return ft_library != nullptr;
}

void done_face(void* ft) { FT_Done_Face(static_cast<FT_Face>(ft)); }

cairo_font_face_t* face_from_ft(FT_Face ft, bool bold) {
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face, &ft_face_key, ft, done_face) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    FT_Done_Face(ft);
    return nullptr;
  }
  if (bold) cairo_ft_font_face_set_synthesize(face, CAIRO_FT_SYNTHESIZE_BOLD);
  return face;
}

cairo_font_face_t* load_embedded(std::string const& family, bool bold) {
  auto bytes = find_resource("resources/fonts/" + family + ".ttf");
  if (bytes.empty() || !ensure_library()) return nullptr;
  FT_Face ft = nullptr;
  if (FT_New_Memory_Face(ft_library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft) != 0) return nullptr;
  return face_from_ft(ft, bold);
}

cairo_font_face_t* load_fontconfig(std::string const& family, bool bold) {
  if (!ensure_library()) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<FcChar8 const*>(family.c_str()));
  if (bold) FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;
  cairo_font_face_t* face = nullptr;
  FcChar8* found_family = nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  // Only a match of the family asked for counts; fontconfig's stand-ins are not that family.
  if (FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
      lower(reinterpret_cast<char const*>(found_family)) == lower(family) &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FT_Face ft = nullptr;
    if (FT_New_Face(ft_library, reinterpret_cast<char const*>(file), index, &ft) == 0) {
      int weight = 0;
      bool has_bold = FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch && weight >= FC_WEIGHT_BOLD;
      face = face_from_ft(ft, bold && !has_bold);
    }
  }
  FcPatternDestroy(match);
  return face;
}

// Caller holds font_mutex.
cairo_font_face_t* lookup(std::string const& family, bool bold) {
  auto key = std::make_pair(lower(family), bold);
  if (auto it = faces().find(key); it != faces().end()) return it->second;
  cairo_font_face_t* face = load_embedded(family, bold);
  if (!face) face = load_fontconfig(family, bold);
  if (face) faces().emplace(key, face);
  return face;
}

// A reference to the cached scaled font of f, held by the caller; null on failure. A cached font
// that cairo has put into an error state (it stays in it for good) is replaced by a new one.
scaled_font_ref scaled_font(font const& f) {
  if (!f.face) return {};
  std::lock_guard lock(font_mutex);
  auto key = std::make_pair(f.face, f.size);
  if (auto it = scaled().find(key); it != scaled().end()) {
    if (cairo_scaled_font_status(it->second) == CAIRO_STATUS_SUCCESS)
      return scaled_font_ref(cairo_scaled_font_reference(it->second));
    cairo_scaled_font_destroy(it->second);  // users still holding it keep their own reference
    scaled().erase(it);
  }
  cairo_matrix_t matrix, ctm;
  cairo_matrix_init_scale(&matrix, f.size, f.size);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(f.face, &matrix, &ctm, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(sf) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(sf);
    return {};
  }
  scaled().emplace(key, sf);
  return scaled_font_ref(cairo_scaled_font_reference(sf));
}

}  // namespace

font find_font(font_descr const& descr) {
  // The names asked for most, as given, before any normalising.
  static auto* by_name = new std::map<std::pair<std::string, bool>, cairo_font_face_t*>();
  std::lock_guard lock(font_mutex);
  auto key = std::make_pair(descr.family, descr.bold);
  if (auto it = by_name->find(key); it != by_name->end()) return font{it->second, descr.size, descr.bold};
  cairo_font_face_t* face = lookup(family_name(descr.family), descr.bold);
  if (!face) face = lookup("Open Sans", descr.bold);
  if (face) by_name->emplace(key, face);
  return font{face, descr.size, descr.bold};
}

bool has_font(std::string const& family) {
  std::lock_guard lock(font_mutex);
  return lookup(family_name(family), false) != nullptr;
}

font_metrics metrics(font const& f) {
  auto sf = scaled_font(f);
  if (!sf) return {};
  cairo_font_extents_t e;
  cairo_scaled_font_extents(sf.get(), &e);
  float leading = static_cast<float>(e.height - e.ascent - e.descent);
  return {static_cast<float>(e.ascent), static_cast<float>(e.descent), leading > 0 ? leading : 0};
}

float measure_text(font const& f, std::string_view utf8) {
  if (utf8.empty()) return 0;
  auto sf = scaled_font(f);
  if (!sf) return 0;
  cairo_text_extents_t e;
  cairo_scaled_font_text_extents(sf.get(), valid_utf8(utf8).c_str(), &e);
  return cairo_scaled_font_status(sf.get()) == CAIRO_STATUS_SUCCESS ? static_cast<float>(e.x_advance) : 0;
}

namespace {

// Sets the font and colour the kit draws text with.
void use_font(cairo_t* cr, font const& f, color c) {
  cairo_set_font_face(cr, f.face);
  cairo_set_font_size(cr, f.size);
  // Unrounded advances, as the text was measured with: a line drawn in parts lands where it would
  // whole, and a text takes the width its layout gave it.
  static cairo_font_options_t* const unhinted_metrics = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    return o;
  }();
  cairo_set_font_options(cr, unhinted_metrics);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

}  // namespace

void draw_text(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c) {
  if (utf8.empty() || !f.face) return;
  use_font(cr, f, c);
  cairo_move_to(cr, baseline.x, baseline.y);
  cairo_show_text(cr, valid_utf8(utf8).c_str());
}

void draw_glyphs(cairo_t* cr, font const& f, std::string_view utf8, std::span<cairo_glyph_t const> glyphs,
                 std::uint32_t frame_glyph, rect const& area, color c) {
  constexpr std::size_t frame_glyphs = 3;
  if (glyphs.empty() || !f.face || area.empty() || glyphs.size() > static_cast<std::size_t>(INT_MAX) - frame_glyphs)
    return;
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
  cairo_clip(cr);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  if (x1 >= x2 || y1 >= y2) return cairo_restore(cr);
  use_font(cr, f, c);
  // How cairo draws a run depends on the run as a whole: it keeps the glyphs inside the box of the
  // run when the area cuts that box and lets them draw whole when the area holds it (a glyph's ink,
  // synthesised bold or hinted, may reach past its own box), and it adds up glyphs whose boxes
  // overlap where it lays others one over the other. Frame glyphs just outside the area, two
  // overlapping above and to the left and one below and to the right, make every run reach beyond
  // the area and overlap, so each glyph draws all its ink there the same way, whatever the area.
  const double em = f.size;
  std::vector<cairo_glyph_t> run;
  run.reserve(glyphs.size() + frame_glyphs);
  run.push_back({frame_glyph, x1 - 2 * em, y1 - 2 * em});
  run.push_back({frame_glyph, x1 - 2 * em, y1 - 2 * em});
  run.insert(run.end(), glyphs.begin(), glyphs.end());
  run.push_back({frame_glyph, x2 + 2 * em, y2 + 2 * em});
  // The text goes with the glyphs (one cluster a character, none for the frame glyphs) for
  // surfaces that keep it; cairo refuses a text whose clusters do not cover it, so a text that
  // does not match is left out.
  const std::string shown = valid_utf8(utf8);
  std::vector<cairo_text_cluster_t> clusters;
  clusters.reserve(run.size());
  clusters.push_back({0, 2});
  std::size_t i = 0;
  for (; i < shown.size() && clusters.size() <= glyphs.size(); i = next_char(shown, i))
    clusters.push_back({static_cast<int>(next_char(shown, i) - i), 1});
  clusters.push_back({0, 1});
  const int count = static_cast<int>(run.size());
  const bool matches = i == shown.size() && clusters.size() == glyphs.size() + 2;
  if (!matches || shown.size() > static_cast<std::size_t>(INT_MAX))
    cairo_show_glyphs(cr, run.data(), count);
  else
    cairo_show_text_glyphs(cr, shown.data(), static_cast<int>(shown.size()), run.data(), count, clusters.data(),
                           static_cast<int>(clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
  cairo_restore(cr);
}

namespace {

// The first character at i: its length and code point, or, for an ill-formed sequence, the length
// of its maximal subpart (the longest start of a well-formed sequence there, at least one byte)
// and no code point.
struct decoded {
  std::size_t length;
  std::optional<std::uint32_t> code_point;
};

decoded decode_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c0 = byte(0);
  if (c0 < 0x80) return {1, c0};
  // The length a lead byte starts and the range its second byte must lie in (which leaves out
  // overlong forms, surrogates and values above U+10FFFF).
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) length = 2;
  else if (c0 >= 0xE0 && c0 <= 0xEF) length = 3, low = c0 == 0xE0 ? 0xA0 : 0x80, high = c0 == 0xED ? 0x9F : 0xBF;
  else if (c0 >= 0xF0 && c0 <= 0xF4) length = 4, low = c0 == 0xF0 ? 0x90 : 0x80, high = c0 == 0xF4 ? 0x8F : 0xBF;
  else return {1, std::nullopt};
  std::uint32_t cp = c0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return {k, std::nullopt};
    unsigned char c = byte(k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return {k, std::nullopt};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {length, cp};
}

// cairo refuses the noncharacters as well: U+FDD0 to U+FDEF and the last two of every plane.
bool drawable(std::uint32_t cp) { return cp != 0 && !(cp >= 0xFDD0 && cp <= 0xFDEF) && (cp & 0xFFFE) != 0xFFFE; }

}  // namespace

std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [length, cp] = decode_at(s, i);
    if (cp && drawable(*cp)) out.append(s.substr(i, length));
    else out.push_back('?');
    i += length;
  }
  return out;
}

char_advances::char_advances(font const& f, std::string_view utf8) {
  begins_.push_back(0);
  for (std::size_t i = 0; i < utf8.size(); i = next_char(utf8, i)) begins_.push_back(next_char(utf8, i));
  advances_.assign(begins_.size() - 1, 0.0);
  auto sf = scaled_font(f);
  if (!sf || utf8.empty()) return;
  // The cleaned text: each of our characters is one of its characters (a kept one or a '?').
  const std::string shown = valid_utf8(utf8);
  // FreeType faces, the only ones here, give one glyph a character; a font in error gives none, and
  // the text then measures as nothing, as measure_text has it.
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  if (cairo_scaled_font_text_to_glyphs(sf.get(), 0, 0, shown.data(), static_cast<int>(shown.size()), &glyphs, &count,
                                       nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS ||
      static_cast<std::size_t>(count) != size()) {
    cairo_glyph_free(glyphs);
    return;
  }
  // One glyph a character: each glyph's advance is measured once, however often it occurs.
  std::map<unsigned long, double> advance_of;
  glyphs_.resize(size());
  for (std::size_t i = 0; i < size(); ++i) {
    glyphs_[i] = static_cast<std::uint32_t>(glyphs[i].index);
    auto [it, added] = advance_of.try_emplace(glyphs[i].index, 0.0);
    if (added) {
      cairo_glyph_t one{glyphs[i].index, 0, 0};
      cairo_text_extents_t e;
      cairo_scaled_font_glyph_extents(sf.get(), &one, 1, &e);
      it->second = e.x_advance;
    }
    advances_[i] = it->second;
  }
  cairo_glyph_free(glyphs);
  if (cairo_scaled_font_status(sf.get()) != CAIRO_STATUS_SUCCESS) {
    advances_.assign(size(), 0.0);
    glyphs_.clear();
  }
}

std::size_t char_advances::index_of(std::size_t byte) const {
  return static_cast<std::size_t>(std::upper_bound(begins_.begin(), begins_.end(), byte) - begins_.begin()) - 1;
}

float char_advances::width(std::size_t from, std::size_t to) const {
  double w = 0;
  for (std::size_t i = from; i < to; ++i) w += advances_[i];
  return static_cast<float>(w);
}

std::size_t char_advances::nearest(std::size_t from, std::size_t to, float x) const {
  double after = 0;
  float before = 0;
  std::size_t i = from;
  for (; i < to; ++i) {
    after += advances_[i];
    if (x < (before + static_cast<float>(after)) / 2) break;
    before = static_cast<float>(after);
  }
  return i;
}

std::vector<std::string_view> wrap_text(font const& f, std::string_view text, float width) {
  char_advances chars(f, text);
  auto at = [&](std::size_t i) { return text[chars.begin(i)]; };
  std::vector<std::string_view> lines;
  std::size_t para = 0, n = chars.size();
  while (true) {
    std::size_t para_end = para;
    while (para_end < n && at(para_end) != '\n') ++para_end;
    if (para == para_end) lines.push_back(text.substr(chars.begin(para), 0));
    // Greedy: take words while they fit; a word wider than the line is cut between characters. The
    // width of the line so far grows by each character's advance, as cairo sums it.
    std::size_t begin = para;
    while (begin < para_end) {
      std::size_t end = begin, last_break = std::string_view::npos;
      double w = 0;
      while (end < para_end) {
        w += chars.advance(end);
        if (static_cast<float>(w) > width && end > begin) break;
        if (at(end) == ' ') last_break = end;
        ++end;
      }
      if (end < para_end && last_break != std::string_view::npos && last_break > begin) end = last_break;
      std::string_view line = text.substr(chars.begin(begin), chars.begin(end) - chars.begin(begin));
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      lines.push_back(line);
      begin = end;
      while (begin < para_end && at(begin) == ' ') ++begin;
    }
    if (para_end == n) break;
    para = para_end + 1;
  }
  return lines;
}

std::uint32_t map_icon_code_point(std::uint32_t code_point) {
  switch (code_point) {
    case 0xE807: return 0xF107;  // drop-down: angle down
    case 0xE849: return 0xF071;  // warning: exclamation triangle
    case 0xE84B: return 0xF057;  // error: times circle
    case 0xE84C: return 0xF059;  // question: question circle
    default: return code_point;  // 0xF256 (open hand) and the rest are the font's own
  }
}

std::string to_utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp < 0xE000) return {};
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x110000) {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

// A character is what valid_utf8 keeps or turns into one '?': a well-formed sequence, or a maximal
// subpart of an ill-formed one. None spans a byte that is not a continuation byte, so every such
// byte starts a character.
std::size_t prev_char(std::string_view s, std::size_t pos) {
  if (pos > s.size()) pos = s.size();
  if (pos == 0) return 0;
  // The nearest start byte within a sequence's length: the character before pos is the one it
  // starts when that reaches pos, else the byte before pos on its own (a stray continuation byte).
  for (std::size_t back = 1; back <= 4 && back <= pos; ++back) {
    const std::size_t start = pos - back;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80)
      return start + decode_at(s, start).length >= pos ? start : pos - 1;
  }
  return pos - 1;
}

std::size_t next_char(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return s.size();
  return pos + decode_at(s, pos).length;
}

}  // namespace kit
