// Lines measured once and drawn only where they are visible.
#include "kit/text_run.h"

#include <algorithm>

namespace kit {

void text_run::forget() {
  measured_ = false;
  advances_ = {};
  checkpoints_ = {};
  width_ = 0;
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
}

float text_run::width(font const& f, std::string_view utf8) {
  if (!measured_ || f.face != face_ || f.size != size_) measure(f, utf8);
  return static_cast<float>(width_);
}

void text_run::draw(cairo_t* cr, font const& f, std::string_view utf8, point baseline, color c, rect const& visible) {
  width(f, utf8);
  if (advances_.empty() || visible.empty()) return;
  // A glyph's ink may reach beyond its advance (overhangs, combining marks): one em of room on each side.
  double from = visible.left - baseline.x - f.size, to = visible.right - baseline.x + f.size;
  if (to <= 0 || from >= width_) return;
  // The last checkpoint at or before `from`, then the characters that end before it are passed over.
  auto cp = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), from,
                             [](double x, checkpoint const& p) { return x < p.x; });
  if (cp != checkpoints_.begin()) --cp;
  std::size_t i = static_cast<std::size_t>(cp - checkpoints_.begin()) * step, n = advances_.size();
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
  draw_text(cr, f, utf8.substr(first_byte, byte - first_byte), {baseline.x + static_cast<float>(first_x), baseline.y}, c);
}

}  // namespace kit
