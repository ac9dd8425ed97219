#pragma once
// The known-inverter drop-down beside the serial-number field, and "Search". UI thread.
#include <memory>
#include <string>

#include "panel/view_handle.h"

namespace kit { class basic_button_menu; class view; }

// "Search": sends cmd_search with the one byte 1.
void on_search();

// The drop-down's open handler: fills the menu afresh from known_inverter_ids.
void on_open_inverter_menu(kit::basic_button_menu& button, const std::weak_ptr<kit::view>& view);
// Installs as the button's menu one item per known record, in order (its symbol serial or its
// hexadecimal form), over a panel at the theme's panel alpha; no records give only the panel.
void fill_inverter_menu(kit::basic_button_menu& button, const std::weak_ptr<kit::view>& view);
// A chosen item: its text goes through the field's filter into serial_input, then the field's text
// through the reader (cmd_select_inverter, or "Invalid serial number!" over view).
void on_inverter_menu_item(const view_handle& view, const std::string& text);
