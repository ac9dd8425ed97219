#pragma once
// The inverter lists and the serial-number box; used on the UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kit { class basic_input_box; }

using inverter_id = std::array<std::uint8_t, 6>;

extern std::vector<inverter_id> known_inverter_ids;
extern std::vector<inverter_id> found_inverters;
extern std::vector<std::string> found_inverter_labels;

// Created by the connection loop the first time a dongle is opened; placed in every panel.
extern std::shared_ptr<kit::basic_input_box> serial_input;

// Creates serial_input if it does not exist yet (one-line box, empty placeholder, text-box font).
void create_serial_input();
// Empties the three lists and the text of serial_input (UI thread).
void clear_inverter_state();
