// The program's entry: hand-over check, the main window, the worker threads and the message loop.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "connection/connection_loop.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/panel_context.h"
#include "panel/thread_start.h"
#include "panel/update_failed_box.h"
#include "panel/view_handle.h"
#include "update/update_check.h"
#include "update/update_handover.h"

namespace {

constexpr int main_window_style = kit::window_style::standard;  // 15: all four style bits
constexpr kit::rect main_window_bounds{20, 20, 660, 500};

void start_workers(const view_handle& view) {
  // The quiet update check first; a check that cannot be started is left out, the tool goes on.
  start_update_check(view, true);
  start_detached([view] { connloop_thread(view); });
}

}  // namespace

int main(int argc, char** argv) {
  // Table and alarm content is built on the connection thread and freed on the UI thread.
  kit::use_one_arena();
  const auto handover = handle_update_arguments(argc, argv);
  if (handover == update_arg_done) return 0;

  try {
    main_app = std::make_shared<kit::app>("Kaldrion");
  } catch (const std::exception& e) {
    // No window can be opened (no display): say so instead of ending with an unhandled exception.
    std::fprintf(stderr, "Kaldrion cannot open its window: %s\n", e.what());
    return 1;
  }
  set_panel_entries(on_check_for_updates);
  {
    kit::window window(*main_app, main_app->name(), main_window_style, main_window_bounds);
    auto view = kit::make_view(window);
    if (handover < update_arg_copy_failed) {
      start_workers(view);
    } else {
      show_update_failed(view);
    }
    window.on_close = [] { main_app->stop(); };
    main_app->run();
  }
  // Detached threads may still be running and use the process-wide objects (application, serial
  // box, lists), so the process ends without destroying them.
  std::fflush(nullptr);
  std::_Exit(0);
}
