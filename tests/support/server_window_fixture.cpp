/*
 * Extends panel_view by pointing the program's global main_app at the session's app. It tells
 * other windows from the main one by comparing each window's view with v().
 */
#include "support/server_window_fixture.h"

#include "panel/app_globals.h"

namespace test_support {

server_window_view::server_window_view() {
  // main_app is the application of this view's session, without owning it.
  main_app = std::shared_ptr<kit::app>(std::shared_ptr<kit::app>{}, &session_app());
}

// Posted work runs before closing windows and again after, so work queued by the closes completes.
// main_app is reset before the base destructor destroys the session.
server_window_view::~server_window_view() {
  kit::headless::run_posted();
  for (auto* w : other_windows()) kit::headless::close_window(*w);
  kit::headless::run_posted();
  main_app.reset();
}

std::vector<kit::window*> server_window_view::windows_titled(const std::string& title) const {
  std::vector<kit::window*> found;
  for (auto* w : kit::headless::shown_windows(title))
    if (kit::headless::view_of(*w) != &v()) found.push_back(w);
  return found;
}

std::vector<kit::window*> server_window_view::other_windows() const {
  std::vector<kit::window*> found;
  for (auto* w : kit::headless::windows())
    if (kit::headless::view_of(*w) != &v()) found.push_back(w);
  return found;
}

}  // namespace test_support
