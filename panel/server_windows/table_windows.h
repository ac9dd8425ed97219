#pragma once
// Table windows: each table message from the server opens a top-level window of its own, or
// replaces the content of an open one that it names by identifier. The registry knows every open
// table window by the identifier drawn for it when it opened. An update that a later one of the
// same window replaces before it has run does nothing, so a flood of updates shows only the last.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kit/element/button.h"
#include "kit/element/element.h"
#include "kit/top_level.h"
#include "panel/server_windows/table_view.h"
#include "panel/view_handle.h"

// A table window: the top-level window, the part that shows its sections and its "Refresh" button.
class table_window : public kit::top_level {
 public:
  using kit::top_level::top_level;

  // Connection thread: the number of the update about to be posted, the latest from now on.
  std::uint64_t next_update() { return posted_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  // UI thread: whether no update was posted after update number.
  bool is_latest_update(std::uint64_t number) const { return posted_.load(std::memory_order_acquire) == number; }

  // UI thread only: the identifier it is registered under, what holds the scroller of the
  // sections shown, and the button (none until a message gives a command).
  std::uint32_t identifier = 0;
  std::shared_ptr<kit::proxy_base> sections_place;
  std::shared_ptr<kit::basic_button> refresh;

 private:
  std::atomic<std::uint64_t> posted_{0};
};

using table_window_ptr = std::shared_ptr<table_window>;

// Every open table window by identifier. Never emptied when a session ends: a later session's
// server may update a window by its identifier.
extern std::map<std::uint32_t, table_window_ptr> table_windows;
// Held only for one lookup, registration or removal in table_windows; no other lock is taken while
// it is held.
extern std::mutex table_windows_mutex;

// Connection thread: reads a table message and posts its opening or its update of the named window
// to the main view; returns without waiting for the UI thread, holding nothing of any window. A
// payload that is not JSON shows nothing; nothing is ever reported.
void table_viewer(const std::uint8_t* payload, std::uint16_t size, const view_handle& view);
// Replaces what table_viewer runs on the connection thread after it has posted its request, just
// before it returns (tests: the UI thread may act there); an empty hook runs nothing. Set it only
// while no table message is being read.
void set_table_viewer_return_hook(std::function<void()> hook);

// UI thread: opens a table window with the title and sections, registered under a new identifier,
// with a "Refresh" button sending command when has_refresh. Does nothing while main_app is unset;
// opens nothing while most_server_windows server windows are open, and logs that.
void open_table_window(const std::string& title, const kit::element_ptr& sections, bool has_refresh,
                       std::uint8_t command);
// UI thread: the window shows the new sections from the top, and "Refresh" sending command; title,
// size and identifier stay, and so does the button itself (hovered or pressed as it was). A
// window that the user closed meanwhile changes nothing visible.
void update_table_window(const table_window_ptr& window, const kit::element_ptr& sections, std::uint8_t command);
// UI thread: sends command with the identifier's four bytes, least significant first. Sends
// nothing while no session is active.
void send_table_refresh(std::uint8_t command, std::uint32_t identifier);
// UI thread, the close handler: takes the identifier out of table_windows (an unknown one is left
// alone); the window is released after the handler has returned.
void forget_table_window(std::uint32_t identifier);

// One draw of the identifier generator: a value from 0 to 32767.
using table_id_draw = std::function<std::uint16_t()>;
// Replaces the generator (tests); an empty draw restores the built-in one. UI thread.
void set_table_id_draw(table_id_draw draw);
// A new identifier from two draws, (first << 16) ^ second, each taken to its low 15 bits, drawn
// again while it is 0 or in_use holds. Never fails (loops until a free one is drawn).
std::uint32_t draw_table_window_id(const table_id_draw& draw, const std::function<bool(std::uint32_t)>& in_use);
