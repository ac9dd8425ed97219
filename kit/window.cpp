// Top-level windows.
#include "kit/window.h"

#include <algorithm>

#include "kit/app.h"
#include "kit/font.h"
#include "kit/host/host.h"
#include "kit/view.h"

namespace kit {
namespace {

// Sizes come from content the server chose: none goes beyond what the host can show.
extent within_work_area(extent s) {
  const extent area = work_area();
  return {std::min(s.x, area.x), std::min(s.y, area.y)};
}

rect within_work_area(rect b) {
  const extent s = within_work_area(b.size());
  return {b.left, b.top, b.left + s.x, b.top + s.y};
}

}  // namespace

window::window(app& a, std::string title, int style, rect bounds)
    : app_(a), title_(valid_utf8(title)), style_(style),
      backend_(host::current().make_window(*this, title_, style, within_work_area(bounds))) {}

window::~window() {
  if (auto* v = backend_->attached()) v->detach_window();
}

extent window::size() const { return backend_->size(); }
void window::size(extent s) { backend_->size(within_work_area(s)); }
void window::min_size(extent s) { backend_->min_size(within_work_area(s)); }
point window::position() const { return backend_->position(); }
void window::position(point p) { backend_->position(p); }
bool window::is_visible() const { return backend_->is_visible(); }

void window::title(std::string t) {
  title_ = valid_utf8(t);
  backend_->title(title_);
}

void window::closed_by_user() {
  // The handler may release this window (and with it on_close): run a copy, touch nothing after.
  auto handler = on_close;
  if (handler) handler();
}

}  // namespace kit
