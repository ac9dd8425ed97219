#pragma once
// The serial-number field's handlers: the reader that selects an inverter from a typed or chosen
// serial, and the filter that keeps the field to what can become a serial. UI thread.
#include <string>
#include <string_view>

#include "panel/view_handle.h"

// Sends cmd_select_inverter with the record the text names; when it names none, shows "Invalid
// serial number!" over view (nothing when view is null) and sends nothing.
void parse_inverter_serial(view_handle view, std::string_view text);

// Writes the filtered text into serial_input, whether it changed or not (its text handler does not
// run again). Does nothing before serial_input exists.
void filter_serial_input(std::string text);

// Enter in the field: reads the field's text; returns true (the key is taken).
bool on_serial_enter(const view_handle& view, std::string_view text);
// Every change of the field's text: filters it.
void on_serial_text(std::string_view text);
// "Apply": reads the current text of serial_input.
void on_apply(const view_handle& view);
