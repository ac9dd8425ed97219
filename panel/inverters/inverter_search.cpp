/*
 * Turns the server's search messages into selector actions. The connection thread decodes each
 * result and posts it to the UI thread, which deduplicates it by serial and resizes the selector's
 * list.
 */
#include "panel/inverters/inverter_search.h"

#include <algorithm>

#include "kit/view.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_selector.h"
#include "panel/inverters/inverter_serial.h"

void on_inverter_found(const std::uint8_t* payload, std::uint16_t size, view_handle view) {
  if (!view) return;
  if (size < 6) {
    inverter_selector(std::move(view), false);
    return;
  }
  inverter_id id{};
  std::copy_n(payload, id.size(), id.begin());
  std::string serial = listed_inverter_serial(id);
  std::string label = serial;
  // The name bytes follow the serial directly, with no separator; a payload of exactly 6 bytes
  // gives a label equal to the serial.
  label.append(reinterpret_cast<const char*>(payload) + 6, size - 6);
  // The found lists and the row count belong to the UI thread.
  kit::view& target = *view;
  // target is taken before view is moved into the capture, so *view is never read after the move.
  target.post([view = std::move(view), serial = std::move(serial), label = std::move(label)] {
    add_found_inverter(view, serial, label);
  });
}

void add_found_inverter(const view_handle& view, const std::string& serial, const std::string& label) {
  // Keying on the display serial drops a repeated result, so each serial gets one row.
  if (found_inverter_labels.contains(serial)) return;
  found_inverters.push_back(serial);
  found_inverter_labels.emplace(serial, label);
  inverter_selector(view, true);
}
