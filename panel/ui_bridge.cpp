#include "panel/ui_bridge.h"

#include <chrono>
#include <memory>
#include <semaphore>

#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/control_panel.h"
#include "panel/message_boxes.h"
#include "panel/dialogs/server_notices.h"
#include "panel/thread_start.h"

std::mutex ui_post_mutex;
std::atomic<bool> rebuild_pending{false};
std::atomic<std::uint8_t> pending_control_flags{0};

namespace {

constexpr std::uint32_t icon_status = 0xF256;
constexpr std::chrono::duration<double> busy_step{0.05};

// Every content of the main view lies over the window background; setting it removes every layer
// that was there, dialogs included.
void set_main_content(kit::view& view, const kit::element_ptr& content) {
  view.content({content, window_background});
  view.refresh();
}

kit::element_ptr make_status_element(const std::string& text) {
  const auto& theme = kit::get_theme();
  auto message = kit::margin(
      20.0f, kit::htile(kit::align_top(kit::icon(icon_status, 2.5f)),
                        kit::left_margin(20, kit::fixed_size(theme.message_textbox_size,
                                                             kit::static_text_box(text)))));
  return kit::layer(message, kit::panel());
}

void post_pending_rebuild(const view_handle& view) {
  std::lock_guard lock(ui_post_mutex);
  view->post([view] { rebuild_controls_pending(view); });
}

}  // namespace

void rebuild_controls(const view_handle& view, std::uint8_t flags) {
  set_main_content(*view, make_controls(view, flags));
}

void rebuild_controls_pending(const view_handle& view) {
  rebuild_pending = false;
  rebuild_controls(view, pending_control_flags.load());
}

void post_status_overlay(const view_handle& view, const std::string& text) {
  auto element = make_status_element(text);
  std::lock_guard lock(ui_post_mutex);
  view->post([view, element] { set_main_content(*view, element); });
}

void on_control_flags(const view_handle& view, std::uint8_t flags) {
  std::unique_lock lock(ui_post_mutex, std::try_to_lock);
  // The rebuild that follows removes an open server notice without running its "OK".
  server_msg_shown = false;
  // Stored on both paths, so a deferred rebuild that runs after a direct one applies the newest flags.
  pending_control_flags = flags;
  if (lock.owns_lock()) {
    view->post([view, flags] { rebuild_controls(view, flags); });
    return;
  }
  // A blocking dialog is open: one deferred rebuild waits for it and then reads the newest flags.
  if (!rebuild_pending.exchange(true)) start_detached([view] { post_pending_rebuild(view); });
}

int confirm_from_worker(const view_handle& view, const std::string& text) {
  std::lock_guard lock(ui_post_mutex);
  auto result = std::make_shared<int>(0);
  std::binary_semaphore answered{0};
  view->post([view, &text, &answered, result] {
    make_alert_confirm_lock(view, text, answered, result);
  });
  answered.acquire();
  return *result;
}

void alert_from_worker(const view_handle& view, const std::string& text) {
  std::lock_guard lock(ui_post_mutex);
  std::binary_semaphore answered{0};
  view->post([view, &text, &answered] { make_alert_lock(view, text, answered); });
  answered.acquire();
}

void post_busy_state(const view_handle& view, bool on) {
  view->post([view, on] {
    if (busy_bar->is_animating() == on) return;
    busy_bar->animate(on ? busy_step : std::chrono::duration<double>::zero());
    view->refresh();
  });
}

bool wait_for_ui_room(const view_handle& view, const std::stop_token& session_end) {
  return view->wait_for_room({ui_backlog_closures, ui_backlog_weight}, session_end);
}
