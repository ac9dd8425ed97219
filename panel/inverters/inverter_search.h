#pragma once
// The server's search message: a search start opens the selector, a result adds a row.
#include <cstdint>
#include <string>

#include "panel/view_handle.h"

// Connection thread. Fewer than 6 bytes: opens a selector dialog on view. Otherwise the first six
// bytes are a found inverter and the rest its name: its listed serial and label are made here, and
// the UI thread adds them to the found lists (unless that serial is listed already) and refreshes
// the selector's rows. Nothing when view is null.
void on_inverter_found(const std::uint8_t* payload, std::uint16_t size, view_handle view);

// UI thread: adds one search result (dropped when its serial is listed already) and refreshes the
// rows of inverter_list.
void add_found_inverter(const view_handle& view, const std::string& serial, const std::string& label);
