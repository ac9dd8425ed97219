// Test access to the headless windows: which exist, the titles their host shows, closing one as
// the user does, what was redrawn.
#include "kit/host/headless/headless.h"
#include "kit/host/host.h"

namespace kit::host {
std::vector<kit::window*> headless_windows();
bool hide_headless_window(kit::window& w);
std::vector<rect> take_headless_damage(kit::window& w);
std::string headless_title(kit::window const& w);
}  // namespace kit::host

namespace kit::headless {

std::vector<kit::window*> windows() { return host::headless_windows(); }

std::vector<kit::window*> shown_windows(std::string_view title) {
  std::vector<kit::window*> found;
  for (auto* w : host::headless_windows())
    if (w->is_visible() && w->title() == title) found.push_back(w);
  return found;
}

bool close_window(kit::window& w) {
  // As the GTK host does: the window hides itself, then its owner hears of the close.
  if (!host::hide_headless_window(w)) return false;
  w.closed_by_user();
  return true;
}

std::vector<rect> take_damage(kit::window& w) { return host::take_headless_damage(w); }

kit::view* view_of(kit::window const& w) { return w.backend().attached(); }

std::string host_title(kit::window const& w) { return host::headless_title(w); }

}  // namespace kit::headless
