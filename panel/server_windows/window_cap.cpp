/*
 * Counts the server windows open in the process: constructing a slot adds one, and release or
 * destruction gives it back once. take_server_window_slot refuses a new slot once the count
 * reaches most_server_windows.
 */
#include "panel/server_windows/window_cap.h"

#include <string>

#include "platform/log.h"

namespace {
std::size_t open_count = 0;  // UI thread only
}  // namespace

server_window_slot::server_window_slot() { ++open_count; }

server_window_slot::~server_window_slot() { release(); }

void server_window_slot::release() {
  // held_ keeps release from decrementing twice when it is called before the destructor.
  if (!held_) return;
  held_ = false;
  --open_count;
}

std::shared_ptr<server_window_slot> take_server_window_slot(std::string_view what) {
  if (open_count >= most_server_windows) {
    platform::log_line(std::string(what) + " not opened: " + std::to_string(most_server_windows) +
                       " server windows are open");
    return nullptr;
  }
  return std::make_shared<server_window_slot>();
}

std::size_t open_server_windows() { return open_count; }
