#pragma once
// The server's notices: one of eight built-in texts by number, shown in a one-button box, at most
// one box at a time.
#include <atomic>
#include <cstdint>

#include "panel/view_handle.h"

// True from the moment a notice box is requested until its "OK" or the next control-flags message.
extern std::atomic<bool> server_msg_shown;

// Connection thread: shows the notice text of code (0 to 7) unless a notice is already shown or on
// its way; other codes are ignored. Never blocks and takes no UI lock. The extra byte is unused.
void show_server_msg(const view_handle& view, std::uint16_t code, std::uint8_t extra);

// UI thread: builds the notice box (warning icon, "OK" clears server_msg_shown) and shows it.
void open_server_msg_box(const view_handle& view, const char* text, std::uint32_t icon);
