#pragma once
// The main window's control panel, rebuilt from the server's control flags.
#include <cstdint>
#include <memory>

#include "panel/view_handle.h"

namespace kit { class element; class basic_status_bar; }

// The busy bar at the bottom of every panel; made once before main, shared by every panel.
extern const std::shared_ptr<kit::basic_status_bar> busy_bar;

// UI thread: a new panel for flags (serial_input and busy_bar are placed, not created). Never fails.
std::shared_ptr<kit::element> make_controls(const view_handle& view, std::uint8_t flags);
