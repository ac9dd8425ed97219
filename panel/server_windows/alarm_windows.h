#pragma once
// Alarm windows: each alarm message opens a new top-level window "Alarm-Viewer" listing its rows;
// nothing is kept or sent back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/element/element.h"
#include "panel/server_windows/alarm_list.h"
#include "panel/view_handle.h"

// Connection thread: reads the alarm list and posts the opening of its window to the main view;
// returns without waiting. A payload that is not JSON opens nothing; nothing is ever reported.
void alarm_viewer(const std::uint8_t* payload, std::uint16_t size, const view_handle& view);

// Line index of rows: the "s" text at the left taking the spare width, then the "e" and "m" texts
// each 50 to the right of the text before. index must be below rows.size(). UI thread.
kit::element_ptr compose_alarm_row(const std::vector<alarm_row>& rows, std::size_t index);

// The list element of an alarm window: one lazily composed line per row, 20 clear on every side.
// Any thread (the result is not shown yet).
kit::element_ptr make_alarm_list(std::vector<alarm_row> rows);
// About how many bytes the list of these rows takes once built. Any thread.
std::size_t alarm_list_weight(const std::vector<alarm_row>& rows);

// UI thread: opens an "Alarm-Viewer" window showing the list; the window lives until the user
// closes it. Does nothing while main_app is unset; opens nothing while most_server_windows server
// windows are open, and logs that.
void open_alarm_window(const kit::element_ptr& list);
