#pragma once
// Handlers of the panel's command buttons and of its two percent (power limit) boxes.
// All of them run on the UI thread and send through send_frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/client_frames.h"

namespace kit { class basic_input_box; }

// One command button: its text, the command its click sends, the control-flags bit that enables it
// and the click handler (which ignores its argument).
struct command_button {
  std::string_view text;
  command code;
  std::uint8_t enable_mask;
  void (*on_click)(bool);
};

void on_read_alarm_data(bool);
void on_read_system_config(bool);
void on_grid_profile_download(bool);
void on_firmware_info(bool);
void on_set_energy(bool);
void on_update_dongle(bool);
void on_firmware_update(bool);
void on_change_power_limit(bool);
void on_grid_profile_upload(bool);
void on_run_data(bool);
void on_device_info(bool);
void on_update_dongle_bl(bool);
void on_turn_on(bool);
void on_turn_off(bool);
void on_restart(bool);

// The twelve "Data" buttons in panel order (left column top to bottom, then the right column).
extern const std::array<command_button, 12> data_buttons;
// "Turn on", "Turn off", "Restart".
extern const std::array<command_button, 3> control_buttons;

using power_limit_payload = std::array<std::uint8_t, 2>;

// The power limit payload for a box text: percent times 10, low 16 bits, big-endian.
// Returns nullopt when the text is empty or holds anything but decimal digits.
std::optional<power_limit_payload> power_limit_value(std::string_view text);

// The text a percent box keeps after a change: at most 3 digits and never above 100; never fails.
std::string filter_percent_text(std::string_view text);
// Writes filter_percent_text(text) back as the box's whole text (without calling its text handler).
void filter_percent_input(kit::basic_input_box& box, std::string_view text);
// Text handler of both percent boxes.
void on_percent_text(kit::basic_input_box& box, std::string_view text);

// "Set" of each limit box: sends the box's current text as a power limit; an empty box sends nothing.
void on_set_active_power_limit(const kit::basic_input_box& box);
void on_set_reactive_power_limit(const kit::basic_input_box& box);
// Enter in each limit box: as its "Set"; always returns true.
bool on_active_power_limit_enter(std::string_view text);
bool on_reactive_power_limit_enter(std::string_view text);
