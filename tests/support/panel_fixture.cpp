/*
 * Drives a headless kit session from the test thread. The constructor activates the headless host
 * before it creates the session. pump_until and pump_for alternate running posted work with 1 ms
 * steps of the kit clock, so timers fire and work posted by other threads is handled. The
 * remaining helpers read the view's size and layers.
 */
#include "support/panel_fixture.h"

#include <algorithm>
#include <thread>

namespace test_support {

panel_view::panel_view() {
  kit::headless::activate();
  session_ = std::make_unique<kit::headless::session>();
}

panel_view::~panel_view() {
  kit::headless::run_posted();
}

// done() is checked again right after run_posted, so a condition met by the posted work returns
// without one more clock step. The 200 µs sleep gives worker threads real time to post.
bool panel_view::pump_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    kit::headless::run_posted();
    if (done()) break;
    kit::headless::advance(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void panel_view::pump_for(std::chrono::milliseconds ms) {
  // Each pass moves the kit clock 1 ms and sleeps 1 ms of real time, so 50 ms means 50 passes. The
  // final run_posted handles work posted during the last step.
  for (auto i = ms.count(); i > 0; --i) {
    kit::headless::run_posted();
    kit::headless::advance(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kit::headless::run_posted();
}

bool panel_view::in_view(const kit::element& e) const {
  const auto& b = e.bounds();
  const auto size = v().size();
  // The slack absorbs float rounding, so an element ending at 300.004 still counts as inside a
  // 300-wide view.
  constexpr float slack = 0.01f;
  return b.left >= -slack && b.top >= -slack && b.right <= size.x + slack && b.bottom <= size.y + slack;
}

// The view only grows: each axis takes the larger of the present size and every layer's minimum.
// For example, a 300x200 view with a layer needing 400x150 becomes 400x200.
void panel_view::fit_to_content() {
  kit::extent need = v().size();
  for (const auto& layer : v().layers()) {
    const auto limits = layer->limits(kit::basic_context{v(), v().measure_canvas()});
    need = {std::max(need.x, limits.min.x), std::max(need.y, limits.min.y)};
  }
  v().resize(need);
  kit::headless::run_posted();
}

kit::element* panel_view::top_layer() const {
  const auto& layers = v().layers();
  return layers.empty() ? nullptr : layers.back().get();
}

std::vector<kit::basic_dialog*> panel_view::dialogs() const {
  std::vector<kit::basic_dialog*> found;
  const auto& layers = v().layers();
  // Layers are walked from the back, so the last-added dialog comes first.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    if (auto* d = dynamic_cast<kit::basic_dialog*>(it->get())) found.push_back(d);
  }
  return found;
}

}  // namespace test_support
