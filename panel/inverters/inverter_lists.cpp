/*
 * Holds the inverter lists, the found-serial labels and the serial-number box shared by the
 * panels; clearing them also drops the selector's composed rows, so no stale label is drawn.
 */
#include "panel/inverters/inverter_lists.h"

#include "kit/kit.h"
#include "panel/inverters/inverter_selector.h"

std::vector<inverter_id> known_inverter_ids;
std::vector<std::string> found_inverters;
std::unordered_map<std::string, std::string> found_inverter_labels;
std::shared_ptr<kit::basic_input_box> serial_input;

void create_serial_input() {
  // Later calls keep the existing box, along with its text and handlers.
  if (!serial_input) serial_input = kit::input_box("");
}

void clear_inverter_state() {
  found_inverter_labels.clear();
  found_inverters.clear();
  known_inverter_ids.clear();
  forget_inverter_rows();
  if (serial_input) serial_input->set_text("");
}
