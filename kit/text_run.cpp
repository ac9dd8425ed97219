// Lines measured once and drawn glyph by glyph, only where they are visible.
#include "kit/text_run.h"

#include <pango/pango.h>

#include <algorithm>
#include <climits>
#include <string>

#include "kit/ellipsis.h"

namespace kit {

void text_run::forget() {
  measured_ = false;
  advances_ = {};
  glyphs_ = {};
  checkpoints_ = {};
  width_ = 0;
  ellipsis_glyph_.reset();
  ellipsis_width_ = 0;
  cursor_places_ = {};
  last_cut_.reset();
}

void text_run::measure(font const& f, std::string_view utf8) {
  forget();
  measured_ = true;
  face_ = f.face;
  size_ = f.size;
  char_advances chars(f, utf8);
  advances_.resize(chars.size());
  if (chars.shaped()) glyphs_.resize(chars.size());
  checkpoints_.reserve(chars.size() / step + 1);
  double x = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i % step == 0) checkpoints_.push_back({static_cast<std::uint32_t>(chars.begin(i)), x});
    advances_[i] = static_cast<float>(chars.advance(i));
    if (chars.shaped()) glyphs_[i] = chars.glyph(i);
    x += advances_[i];
  }
  width_ = x;
  char_advances mark(f, ellipsis);
  if (mark.shaped() && mark.size() == 1) {
    ellipsis_glyph_ = mark.glyph(0);
    ellipsis_width_ = static_cast<float>(mark.advance(0));
  }
}

float text_run::width(font const& f, std::string_view utf8) {
  if (!measured_ || f.face != face_ || f.size != size_) measure(f, utf8);
  return static_cast<float>(width_);
}

void text_run::draw(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c, rect const& visible) {
  width(f, utf8);
  draw_part(cr, f, utf8, baseline, c, visible, advances_.size(), std::nullopt);
}

text_run::start text_run::longest_fit(std::string_view utf8, float room) const {
  // The last checkpoint that fits, then the characters after it one by one, summed as the line's
  // glyphs are placed, so the start found measures what it will draw.
  const float tail = ellipsis_width_;
  auto cp = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), room,
                             [tail](float r, checkpoint const& p) { return r < static_cast<float>(p.x) + tail; });
  if (cp == checkpoints_.begin()) return {0, 0, 0.0};
  --cp;
  std::size_t i = static_cast<std::size_t>(cp - checkpoints_.begin()) * step, n = advances_.size();
  std::size_t byte = cp->byte;
  double w = cp->x;
  for (; i < n; ++i) {
    if (static_cast<float>(w + advances_[i]) + tail > room) break;
    w += advances_[i];
    byte = next_char(utf8, byte);
  }
  return {i, byte, w};
}

text_run::start text_run::start_of(std::string_view utf8, std::size_t characters) const {
  if (characters == 0 || checkpoints_.empty()) return {0, 0, 0.0};
  auto const& cp = checkpoints_[std::min(characters / step, checkpoints_.size() - 1)];
  std::size_t i = static_cast<std::size_t>(&cp - checkpoints_.data()) * step, byte = cp.byte;
  double w = cp.x;
  for (; i < characters; ++i) {
    w += advances_[i];
    byte = next_char(utf8, byte);
  }
  return {characters, byte, w};
}

bool text_run::cursor_place(std::string_view utf8, std::size_t i) {
  if (i == 0 || i >= advances_.size()) return true;
  if (cursor_places_.empty()) {
    // Pango finds the grapheme cluster boundaries of the cleaned text, which holds one character
    // for each of ours, so its positions are ours.
    const std::string shown = valid_utf8(utf8);
    const std::size_t n = advances_.size();
    cursor_places_.assign(n, true);
    if (shown.size() > static_cast<std::size_t>(INT_MAX) || n >= static_cast<std::size_t>(INT_MAX)) return true;
    std::vector<PangoLogAttr> attrs(n + 1);
    pango_get_log_attrs(shown.data(), static_cast<int>(shown.size()), -1, pango_language_from_string("en"),
                        attrs.data(), static_cast<int>(attrs.size()));
    for (std::size_t k = 1; k < n; ++k) cursor_places_[k] = attrs[k].is_cursor_position != 0;
  }
  return cursor_places_[i];
}

text_run::start text_run::fitting(std::string_view utf8, float room) {
  if (last_cut_ && last_cut_->first == room) return last_cut_->second;
  start s = longest_fit(utf8, room);
  if (!cursor_place(utf8, s.characters)) {
    // Back to the place before the cluster the cut fell in.
    std::size_t i = s.characters;
    while (i > 0 && !cursor_places_[i]) --i;
    s = start_of(utf8, i);
  }
  last_cut_.emplace(room, s);
  return s;
}

std::size_t text_run::cut_length(font const& f, std::string_view utf8, float room) {
  width(f, utf8);
  return fitting(utf8, room).bytes;
}

float text_run::fitted_width(font const& f, std::string_view utf8, float room) {
  if (width(f, utf8) <= room) return static_cast<float>(width_);
  if (ellipsis_width_ > room) return std::max(room, 0.f);
  return static_cast<float>(fitting(utf8, room).width) + ellipsis_width_;
}

void text_run::draw_fitted(cairo_t* cr, font const& f, std::string_view utf8, float room, point baseline, color c,
                           rect const& visible) {
  if (width(f, utf8) <= room) return draw(cr, f, utf8, baseline, c, visible);
  draw_cut(cr, f, utf8, room, baseline, c, visible);
}

void text_run::draw_cut(cairo_t* cr, font const& f, std::string_view utf8, float room, point baseline, color c,
                        rect const& visible) {
  width(f, utf8);
  if (ellipsis_width_ > room) {
    // Not even the ellipsis fits: the part of it inside the room.
    if (!(room > 0) || visible.empty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, baseline.x, visible.top, room, visible.height());
    cairo_clip(cr);
    draw_part(cr, f, utf8, baseline, c, visible, 0, 0.0);
    cairo_restore(cr);
    return;
  }
  auto cut = fitting(utf8, room);
  draw_part(cr, f, utf8, baseline, c, visible, cut.characters, cut.width);
}

void text_run::draw_part(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c,
                         rect const& visible, std::size_t end, std::optional<double> ellipsis_x) {
  if (visible.empty()) return;
  // A glyph's ink may reach beyond its advance (overhangs, combining marks): one em of room on each side.
  const double from = visible.left - baseline.x - f.size, to = visible.right - baseline.x + f.size;
  std::vector<cairo_glyph_t> glyphs;
  std::string shown;
  const std::size_t n = std::min(end, glyphs_.size());
  if (n > 0 && to > 0 && from < width_) {
    // The last checkpoint at or before `from`, then the characters that end before it are passed over.
    auto cp = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), from,
                               [](double x, checkpoint const& p) { return x < p.x; });
    if (cp != checkpoints_.begin()) --cp;
    std::size_t i = static_cast<std::size_t>(cp - checkpoints_.begin()) * step;
    std::size_t byte = cp->byte;
    double x = cp->x;
    while (i < n && x + advances_[i] < from) {
      x += advances_[i++];
      byte = next_char(utf8, byte);
    }
    const std::size_t first_byte = byte;
    // Each glyph where the whole line places it: the line's start plus the sum of the advances
    // before it, the same sum whatever part is drawn.
    while (i < n && x < to) {
      glyphs.push_back({glyphs_[i], baseline.x + x, baseline.y});
      x += advances_[i++];
      byte = next_char(utf8, byte);
    }
    shown.assign(utf8.substr(first_byte, byte - first_byte));
  }
  if (ellipsis_x && ellipsis_glyph_ && *ellipsis_x < to && *ellipsis_x + ellipsis_width_ > from) {
    glyphs.push_back({*ellipsis_glyph_, baseline.x + *ellipsis_x, baseline.y});
    shown += ellipsis;
  }
  if (ellipsis_glyph_) draw_glyphs(cr, f, shown, glyphs, *ellipsis_glyph_, visible, c);
}

}  // namespace kit
