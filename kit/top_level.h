#pragma once
// A top-level window opened while the program runs, with a view of its own, owned together. Any
// number of them may be open beside the main window; the one UI thread runs them all.
#include <memory>
#include <string>

#include "kit/support.h"
#include "kit/view.h"
#include "kit/window.h"

namespace kit {

class app;

class top_level {
 public:
  // Opens the window (as kit::window does) and a view on it. UI thread.
  top_level(app& a, std::string title, int style = window_style::standard, rect bounds = {20, 20, 660, 500});
  top_level(top_level const&) = delete;
  top_level& operator=(top_level const&) = delete;

  kit::window& window() const { return *window_; }
  std::shared_ptr<kit::view> const& view() const { return view_; }

 private:
  std::unique_ptr<kit::window> window_;  // declared first: the view lets go of it first
  std::shared_ptr<kit::view> view_;
};

// Gives up the caller's hold on t on the UI thread once the running handler has returned and the
// work posted to t's view before has run; the window's close handler is dropped there as well, so
// a handler that holds its own window ends that hold. The window is never destroyed inside one of
// its own handlers. Once it and its view have gone, the memory they freed is handed back to the
// system. Any thread; does nothing for an empty t.
void release_later(std::shared_ptr<top_level> t);

}  // namespace kit
