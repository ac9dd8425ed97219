#pragma once
// Attaches the inverter selection handlers to the controls of a freshly built "Settings" group.
namespace kit { class basic_button; class basic_button_menu; }
struct panel_context;

// The field's Enter and text handlers (on serial_input), "Apply", the drop-down's menu and
// "Search". The handlers hold the main view weakly. UI thread; does nothing to a missing
// serial_input.
void attach_settings_handlers(const panel_context& context, kit::basic_button_menu& drop_down,
                              kit::basic_button& apply, kit::basic_button& search);
