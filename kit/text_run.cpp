// Lines measured once and drawn only where they are visible.
#include "kit/text_run.h"

#include <algorithm>
#include <string>

#include "kit/ellipsis.h"

namespace kit {

void text_run::forget() {
  measured_ = false;
  advances_ = {};
  checkpoints_ = {};
  width_ = 0;
  ellipsis_width_ = 0;
}

void text_run::measure(font const& f, std::string_view utf8) {
  forget();
  measured_ = true;
  face_ = f.face;
  size_ = f.size;
  char_advances chars(f, utf8);
  advances_.resize(chars.size());
  checkpoints_.reserve(chars.size() / step + 1);
  double x = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i % step == 0) checkpoints_.push_back({static_cast<std::uint32_t>(chars.begin(i)), x});
    advances_[i] = static_cast<float>(chars.advance(i));
    x += chars.advance(i);
  }
  width_ = x;
  ellipsis_width_ = measure_text(f, ellipsis);
}

float text_run::width(font const& f, std::string_view utf8) {
  if (!measured_ || f.face != face_ || f.size != size_) measure(f, utf8);
  return static_cast<float>(width_);
}

void text_run::draw(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c, rect const& visible) {
  draw_until(cr, f, utf8, baseline, c, visible, static_cast<std::size_t>(-1));
}

text_run::start text_run::fitting(std::string_view utf8, float room, float tail) const {
  // The last checkpoint that fits, then the characters after it one by one, summed in the order
  // cairo sums a run, so the start found measures what it will draw.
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

std::size_t text_run::cut_length(font const& f, std::string_view utf8, float room) {
  width(f, utf8);
  return fitting(utf8, room, ellipsis_width_).bytes;
}

float text_run::fitted_width(font const& f, std::string_view utf8, float room) {
  if (width(f, utf8) <= room) return static_cast<float>(width_);
  return static_cast<float>(fitting(utf8, room, ellipsis_width_).width) + ellipsis_width_;
}

void text_run::draw_fitted(cairo_t* cr, font const& f, std::string_view utf8, float room, point baseline, color c,
                           rect const& visible) {
  if (width(f, utf8) <= room) return draw(cr, f, utf8, baseline, c, visible);
  draw_cut(cr, f, utf8, room, baseline, c, visible);
}

void text_run::draw_cut(cairo_t* cr, font const& f, std::string_view utf8, float room, point baseline, color c,
                        rect const& visible) {
  width(f, utf8);
  auto cut = fitting(utf8, room, ellipsis_width_);
  draw_until(cr, f, utf8, baseline, c, visible, cut.characters, ellipsis);
}

void text_run::draw_until(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c, rect const& visible,
                          std::size_t end, std::string_view tail) {
  width(f, utf8);
  if (advances_.empty() || visible.empty()) return;
  // A glyph's ink may reach beyond its advance (overhangs, combining marks): one em of room on each side.
  double from = visible.left - baseline.x - f.size, to = visible.right - baseline.x + f.size;
  if (to <= 0 || from >= width_) return;
  // The last checkpoint at or before `from`, then the characters that end before it are passed over.
  auto cp = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), from,
                             [](double x, checkpoint const& p) { return x < p.x; });
  if (cp != checkpoints_.begin()) --cp;
  std::size_t i = static_cast<std::size_t>(cp - checkpoints_.begin()) * step, n = std::min(end, advances_.size());
  std::size_t byte = cp->byte;
  double x = cp->x;
  while (i < n && x + advances_[i] < from) {
    x += advances_[i++];
    byte = next_char(utf8, byte);
  }
  std::size_t first_byte = byte;
  double first_x = x;
  while (i < n && x < to) {
    x += advances_[i++];
    byte = next_char(utf8, byte);
  }
  point at{baseline.x + static_cast<float>(first_x), baseline.y};
  if (i < n || tail.empty()) return draw_text(cr, f, utf8.substr(first_byte, byte - first_byte), at, c);
  std::string shown(utf8.substr(first_byte, byte - first_byte));
  shown += tail;
  draw_text(cr, f, shown, at, c);
}

}  // namespace kit
