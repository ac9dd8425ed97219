#include "panel/server_windows/table_windows.h"

#include <array>
#include <chrono>
#include <random>
#include <utility>

#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/server_windows/table_message.h"
#include "panel/server_windows/table_view.h"
#include "panel/server_windows/window_cap.h"
#include "protocol/client_frames.h"

std::map<std::uint32_t, table_window_ptr> table_windows;
std::mutex table_windows_mutex;

namespace {

constexpr int window_style = kit::window_style::standard;  // 15, as the main window
constexpr kit::rect window_bounds{20, 20, 660, 500};
constexpr auto trim_after_updates = std::chrono::milliseconds(250);

// The built-in generator, unseeded (the same sequence every run); used under table_windows_mutex.
std::uint16_t built_in_draw() {
  static std::minstd_rand generator;
  return static_cast<std::uint16_t>(generator() % 32768);
}

table_id_draw id_draw;  // empty: built_in_draw; changed and used on the UI thread only
std::function<void()> viewer_return_hook;  // empty: nothing runs

// What "Refresh" sends for the window registered under identifier.
std::function<void()> refresh_action(std::uint8_t command, std::uint32_t identifier) {
  return [command, identifier] { send_table_refresh(command, identifier); };
}

// Puts the sections into the window's content, a new scroller shown from its top; the content
// around them is built once, and again only when the button comes with an update.
void show_table_content(table_window& window, const kit::element_ptr& sections, bool has_refresh, std::uint8_t command) {
  auto scroller = make_sections_scroller(sections);
  if (window.sections_place && (window.refresh || !has_refresh)) {
    window.sections_place->subject(std::move(scroller));
    if (window.refresh) {
      window.refresh->on_click = [action = refresh_action(command, window.identifier)](bool) { action(); };
    }
    window.view()->refresh();
    return;
  }
  window.sections_place = std::make_shared<kit::proxy_base>(std::move(scroller));
  if (has_refresh) window.refresh = make_refresh_button(refresh_action(command, window.identifier));
  window.view()->content(make_table_content(window.sections_place, window.refresh), window_background);
}

}  // namespace

std::uint32_t draw_table_window_id(const table_id_draw& draw, const std::function<bool(std::uint32_t)>& in_use) {
  while (true) {
    const std::uint32_t high = draw() & 0x7FFFu;
    const std::uint32_t low = draw() & 0x7FFFu;
    const std::uint32_t id = (high << 16) ^ low;
    if (id != 0 && !in_use(id)) return id;
  }
}

void set_table_id_draw(table_id_draw draw) { id_draw = std::move(draw); }

void set_table_viewer_return_hook(std::function<void()> hook) { viewer_return_hook = std::move(hook); }

void table_viewer(const std::uint8_t* payload, std::uint16_t size, const view_handle& view) {
  auto message = read_table_message(payload, size);
  if (!message || !view) return;
  // What the request weighs while it waits: the reading of the server waits on it.
  const std::size_t weight = sections_content_weight(message->sections);
  // The sections go as read; the UI thread builds their content only if it shows them.
  shared_sections sections = std::make_shared<const std::vector<table_section>>(std::move(message->sections));

  // Only an update looks the identifier up. Its hold on the found window goes into the request,
  // posted to the main view (which the caller holds across the post), so the window and its view
  // are released on the UI thread even when the user closes the window meanwhile.
  table_window_ptr found;
  if (message->refresh_command && message->identifier != 0) {
    const std::lock_guard lock(table_windows_mutex);
    if (auto it = table_windows.find(message->identifier); it != table_windows.end()) found = it->second;
  }

  // Posted without the UI-posting mutex: a blocking dialog elsewhere does not hold it back.
  if (found) {
    // Numbered as posted: an update that finds a later one of its window posted after it leaves
    // the window to that one, building and laying out nothing.
    const std::uint64_t number = found->next_update();
    view->post([view, found = std::move(found), number, sections = std::move(sections),
                command = *message->refresh_command] {
      if (!found->is_latest_update(number)) return;
      update_table_window(found, make_sections_content(sections), command);
    }, weight);
  } else {
    view->post([view, title = std::move(message->title), sections = std::move(sections),
                has_refresh = message->refresh_command.has_value(),
                command = message->refresh_command.value_or(0)] {
      open_table_window(title, make_sections_content(sections), has_refresh, command);
    }, weight);
  }
  if (viewer_return_hook) viewer_return_hook();
}

void open_table_window(const std::string& title, const kit::element_ptr& sections, bool has_refresh,
                       std::uint8_t command) {
  if (!main_app) return;
  auto slot = take_server_window_slot("a table window");
  if (!slot) return;
  auto window = std::make_shared<table_window>(*main_app, title, window_style, window_bounds);
  std::uint32_t id = 0;
  {
    const std::lock_guard lock(table_windows_mutex);
    id = draw_table_window_id(id_draw ? id_draw : table_id_draw(built_in_draw),
                              [](std::uint32_t candidate) { return table_windows.count(candidate) != 0; });
    table_windows.emplace(id, window);
  }
  window->identifier = id;
  show_table_content(*window, sections, has_refresh, command);
  // The window's place in the count goes when the user closes it (or with the window).
  window->window().on_close = [id, slot = std::move(slot)] {
    slot->release();
    forget_table_window(id);
  };
  // The height of a full-screen window's client area; the view's content sets the least size.
  window->window().size({window->window().size().x, static_cast<float>(kit::work_area_height())});
}

void update_table_window(const table_window_ptr& window, const kit::element_ptr& sections, std::uint8_t command) {
  show_table_content(*window, sections, true, command);
  // The old content has gone with the scroller it was in. A flood of updates reuses what each one
  // frees, so the memory goes back once they pause.
  kit::hand_back_memory_when_quiet(*window->view(), trim_after_updates);
}

void send_table_refresh(std::uint8_t command, std::uint32_t identifier) {
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(identifier), static_cast<std::uint8_t>(identifier >> 8),
      static_cast<std::uint8_t>(identifier >> 16), static_cast<std::uint8_t>(identifier >> 24)};
  send_frame(command, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

void forget_table_window(std::uint32_t identifier) {
  table_window_ptr window;
  {
    const std::lock_guard lock(table_windows_mutex);
    if (auto it = table_windows.find(identifier); it != table_windows.end()) {
      window = std::move(it->second);
      table_windows.erase(it);
    }
  }
  // This runs inside the window's own close handler: the window goes after it has returned.
  kit::release_later(std::move(window));
}
