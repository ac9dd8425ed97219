/*
 * Builds the known-inverter drop-down and sends the search start. A menu item's text goes through
 * the field filter, then through the serial reader, which either selects the inverter or raises an
 * alert.
 */
#include "panel/inverters/inverter_menu.h"

#include <vector>

#include "kit/kit.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_serial.h"
#include "panel/inverters/serial_handlers.h"
#include "protocol/client_frames.h"

void on_search() {
  const std::uint8_t start = 1;
  send_frame(cmd_search, &start, 1);
}

void on_open_inverter_menu(kit::basic_button_menu& button, const std::weak_ptr<kit::view>& view) {
  fill_inverter_menu(button, view);
}

void fill_inverter_menu(kit::basic_button_menu& button, const std::weak_ptr<kit::view>& view) {
  std::vector<kit::element_ptr> items;
  items.reserve(known_inverter_ids.size());
  for (const auto& id : known_inverter_ids) {
    std::string text = listed_inverter_serial(id);
    auto item = kit::menu_item(text);
    // The item holds the view weakly. If the view is gone at click time, lock() yields null and an
    // invalid serial raises no alert.
    item->on_click = [text = std::move(text), view] { on_inverter_menu_item(view.lock(), text); };
    items.push_back(std::move(item));
  }
  button.menu(kit::layer(kit::vtile(std::move(items)), kit::panel()));
}

void on_inverter_menu_item(const view_handle& view, const std::string& text) {
  filter_serial_input(text);
  // The text read is the filtered one, not the item's own text. An all-digit hex item such as
  // "280012345678" passes unchanged and, read as decimal pairs, names the same record.
  parse_inverter_serial(view, serial_input ? serial_input->get_text() : filtered_serial_text(text));
}
