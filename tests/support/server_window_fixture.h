#pragma once
// A headless main view with main_app set to its application, for tests of the windows that the
// server's messages open beside the main window. Closes every other window at the end.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "support/panel_fixture.h"

namespace test_support {

class server_window_view : public panel_view {
 public:
  server_window_view();
  ~server_window_view();

  // The shown windows titled title other than the main window, oldest first.
  std::vector<kit::window*> windows_titled(const std::string& title) const;
  // Every window other than the main window that exists (shown or hidden).
  std::vector<kit::window*> other_windows() const;
  // The view of a window (it must have one).
  static kit::view& view_in(const kit::window& w) { return *kit::headless::view_of(w); }
};

// The bounds of the element that shows text in a view; an empty rectangle when none shows it.
inline kit::rect bounds_of_text(kit::view& v, const std::string& text) {
  auto* e = kit::headless::find_by_text(v, text);
  return e ? e->bounds() : kit::rect{};
}

// The payload bytes of a text.
inline std::vector<std::uint8_t> payload_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace test_support
