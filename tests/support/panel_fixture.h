#pragma once
// A headless main view for panel tests: the test thread is the UI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/view_handle.h"

namespace test_support {

class panel_view {
 public:
  panel_view();
  ~panel_view();

  const view_handle& view() const { return session_->view; }
  kit::view& v() const { return *session_->view; }
  kit::app& session_app() const { return session_->app; }

  // Runs the UI thread (posted work, 1 ms clock steps) until done() holds; false after 60 s of real
  // time, a deadline that a worker thread under a sanitizer on a loaded machine still meets (a
  // 64 MiB release takes it about 10 s under ThreadSanitizer).
  bool pump_until(const std::function<bool()>& done);
  // Runs the UI thread for `ms` of the kit's clock (and at least as long in real time, so other
  // threads get to post).
  void pump_for(std::chrono::milliseconds ms);

  kit::element* find(std::string_view text) const { return kit::headless::find_by_text(v(), text); }
  bool shown(std::string_view text) const { return find(text) != nullptr; }
  // Whether the element lies wholly inside the view, at the view's present size.
  bool in_view(const kit::element& e) const;
  // Grows the view to its content's minimum size, as the program's window does.
  void fit_to_content();
  // The top layer of the view (nullptr when it has none).
  kit::element* top_layer() const;
  // The dialogs open on the view, top first.
  std::vector<kit::basic_dialog*> dialogs() const;

 private:
  std::unique_ptr<kit::headless::session> session_;
};

}  // namespace test_support
