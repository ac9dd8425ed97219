/*
 * Wires a new Settings group's controls to the inverter handlers. Each handler resolves the view
 * only when it fires, so a closed view yields null rather than being kept alive.
 */
#include "panel/inverters/settings_handlers.h"

#include "kit/kit.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_menu.h"
#include "panel/inverters/serial_handlers.h"
#include "panel/panel_context.h"

void attach_settings_handlers(const panel_context& context, kit::basic_button_menu& drop_down,
                              kit::basic_button& apply, kit::basic_button& search) {
  // The view owns these controls: a strong handle in their handlers would keep it alive.
  const std::weak_ptr<kit::view> view = context.view;
  // Without the box, only the buttons and the drop-down get handlers.
  if (serial_input) {
    serial_input->on_enter = [view](std::string_view text) { return on_serial_enter(view.lock(), text); };
    serial_input->on_text = on_serial_text;
  }
  apply.on_click = [view](bool) { on_apply(view.lock()); };
  drop_down.on_open_menu = [view](kit::basic_button_menu& button) { on_open_inverter_menu(button, view); };
  // Search sends a frame and shows nothing, so it needs no view.
  search.on_click = [](bool) { on_search(); };
}
