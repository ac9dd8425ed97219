// Top-level windows.
#include "kit/window.h"

#include "kit/app.h"
#include "kit/host/host.h"
#include "kit/view.h"

namespace kit {

window::window(app& a, std::string title, int style, rect bounds)
    : app_(a), title_(std::move(title)), style_(style), backend_(host::current().make_window(*this, title_, style, bounds)) {}

window::~window() {
  if (auto* v = backend_->attached()) v->detach_window();
}

extent window::size() const { return backend_->size(); }
void window::size(extent s) { backend_->size(s); }
point window::position() const { return backend_->position(); }
void window::position(point p) { backend_->position(p); }
bool window::is_visible() const { return backend_->is_visible(); }

void window::title(std::string t) {
  title_ = std::move(t);
  backend_->title(title_);
}

void window::closed_by_user() {
  // The handler may release this window (and with it on_close): run a copy, touch nothing after.
  auto handler = on_close;
  if (handler) handler();
}

}  // namespace kit
