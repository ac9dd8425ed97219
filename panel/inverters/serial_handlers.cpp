/*
 * Connects the serial-number field to the protocol. Every path ends in parse_inverter_serial,
 * which sends the decoded record or shows an alert, while filter_serial_input rewrites the field
 * through filtered_serial_text.
 */
#include "panel/inverters/serial_handlers.h"

#include "kit/element/input_box.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_serial.h"
#include "panel/message_boxes.h"
#include "protocol/client_frames.h"

void parse_inverter_serial(view_handle view, std::string_view text) {
  if (const auto id = read_inverter_serial(text)) {
    // A record is always 6 bytes, so the narrowing cast cannot truncate.
    send_frame(cmd_select_inverter, id->data(), static_cast<std::uint16_t>(id->size()));
    return;
  }
  if (view) make_alert(view, "Invalid serial number!");
}

void filter_serial_input(std::string text) {
  if (serial_input) serial_input->set_text(filtered_serial_text(text));
}

bool on_serial_enter(const view_handle& view, std::string_view text) {
  parse_inverter_serial(view, text);
  // The key is reported as taken even when the text was invalid and an alert was shown.
  return true;
}

void on_serial_text(std::string_view text) { filter_serial_input(std::string(text)); }

void on_apply(const view_handle& view) {
  // Without a field, the empty text names no record, so only the alert appears.
  parse_inverter_serial(view, serial_input ? serial_input->get_text() : std::string());
}
