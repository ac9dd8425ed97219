// Windows opened at run time, and their release after the user closed them.
#include "kit/top_level.h"

#include "kit/host/host.h"
#include "kit/memory.h"

namespace kit {

top_level::top_level(app& a, std::string title, int style, rect bounds)
    : window_(std::make_unique<kit::window>(a, std::move(title), style, bounds)),
      view_(kit::make_view(*window_)) {}

void release_later(std::shared_ptr<top_level> t) {
  if (!t) return;
  auto v = t->view();
  // The closure runs inside the view's own queue, which keeps the view alive while it runs: the
  // window goes with the closure's hold, the view and the content it holds only once the queue has
  // returned. The trim waits for that: a big window frees megabytes of small blocks that the
  // allocator would otherwise keep for good.
  v->post([t = std::move(t)]() mutable {
    t->window().on_close = nullptr;
    t.reset();
    host::current().when_idle([] { hand_back_memory(); });
  });
}

}  // namespace kit
