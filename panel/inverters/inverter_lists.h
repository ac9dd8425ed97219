#pragma once
// The inverter lists and the serial-number box; used on the UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kit { class basic_input_box; }

using inverter_id = std::array<std::uint8_t, 6>;

// The records of the server's latest known-inverter list, in the server's order.
extern std::vector<inverter_id> known_inverter_ids;
// The display serial of every inverter found by the current search, in order of arrival, each once.
extern std::vector<std::string> found_inverters;
// Display serial -> row label (serial followed by the result's name); keys are found_inverters.
extern std::unordered_map<std::string, std::string> found_inverter_labels;

// Created by the connection loop the first time a dongle is opened; placed in every panel.
extern std::shared_ptr<kit::basic_input_box> serial_input;

// Creates serial_input if it does not exist yet (one-line box, empty placeholder, text-box font).
void create_serial_input();
// Empties the three lists and the text of serial_input; the rows of the selector's list show
// "Searching..." from then on, their count unchanged (UI thread).
void clear_inverter_state();
