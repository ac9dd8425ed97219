/*
 * Sends the panel's commands and turns percent box text into power limit payloads. Each click
 * handler sends its own command with no data. The limit handlers parse text through
 * power_limit_value and send only when that yields a payload, so text it rejects sends nothing.
 * The two tables pair each label with its command, enabling mask and handler, and control_panel
 * builds the buttons from them.
 */
#include "panel/command_buttons.h"

#include <algorithm>

#include "kit/kit.h"
#include "panel/control_flags.h"

namespace {

// Commands without data go out with a null payload of length 0.
void send_command(command code) { send_frame(code, nullptr, 0); }

// An empty text counts as all digits, since all_of over an empty range is true.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Nothing is sent for text that power_limit_value rejects; a payload that is sent always has
// length 2.
void send_power_limit(command code, std::string_view text) {
  if (const auto payload = power_limit_value(text)) {
    send_frame(code, payload->data(), static_cast<std::uint16_t>(payload->size()));
  }
}

}  // namespace

void on_read_alarm_data(bool) { send_command(cmd_read_alarm_data); }
void on_read_system_config(bool) { send_command(cmd_read_system_config); }
void on_grid_profile_download(bool) { send_command(cmd_grid_profile_download); }
void on_firmware_info(bool) { send_command(cmd_firmware_info); }
void on_set_energy(bool) { send_command(cmd_set_energy); }
void on_update_dongle(bool) { send_command(cmd_update_dongle); }
void on_firmware_update(bool) { send_command(cmd_firmware_update); }
void on_change_power_limit(bool) { send_command(cmd_change_power_limit); }
void on_grid_profile_upload(bool) { send_command(cmd_grid_profile_upload); }
void on_run_data(bool) { send_command(cmd_run_data); }
void on_device_info(bool) { send_command(cmd_device_info); }
void on_update_dongle_bl(bool) { send_command(cmd_update_dongle_bl); }
void on_turn_on(bool) { send_command(cmd_turn_on); }
void on_turn_off(bool) { send_command(cmd_turn_off); }
void on_restart(bool) { send_command(cmd_restart); }

// Order sets the column: data_group splits this table by i / 6, so reordering entries moves
// buttons between the columns.
const std::array<command_button, 12> data_buttons{{
    {"Read alarm data", cmd_read_alarm_data, control_inverter, on_read_alarm_data},
    {"Read system config", cmd_read_system_config, control_inverter, on_read_system_config},
    {"Grid profile download", cmd_grid_profile_download, control_inverter, on_grid_profile_download},
    {"Firmware info", cmd_firmware_info, control_inverter, on_firmware_info},
    {"Set energy", cmd_set_energy, control_inverter, on_set_energy},
    {"Update dongle", cmd_update_dongle, control_update_dongle, on_update_dongle},
    {"Firmware update", cmd_firmware_update, control_firmware_update, on_firmware_update},
    {"Change power limit", cmd_change_power_limit, control_inverter, on_change_power_limit},
    {"Grid profile upload", cmd_grid_profile_upload, control_inverter, on_grid_profile_upload},
    {"Run data", cmd_run_data, control_inverter, on_run_data},
    {"Device info", cmd_device_info, control_inverter, on_device_info},
    {"Update dongle BL", cmd_update_dongle_bl, control_update_dongle_bl, on_update_dongle_bl},
}};

// Order matters: control_group pairs these by index with its colors and top margins.
const std::array<command_button, 3> control_buttons{{
    {"Turn on", cmd_turn_on, control_inverter, on_turn_on},
    {"Turn off", cmd_turn_off, control_inverter, on_turn_off},
    {"Restart", cmd_restart, control_inverter, on_restart},
}};

std::optional<power_limit_payload> power_limit_value(std::string_view text) {
  if (text.empty() || !all_digits(text)) return std::nullopt;
  // Only the low 16 bits of N * 10 go out, so N is accumulated modulo 2^16.
  std::uint16_t percent = 0;
  for (const char c : text) percent = static_cast<std::uint16_t>(percent * 10 + (c - '0'));
  // Example: "50" gives 500 = 0x01F4, sent as {0x01, 0xF4}; "7000" wraps, 70000 mod 65536 = 4464 =
  // 0x1170, sent as {0x11, 0x70}.
  const auto tenths = static_cast<std::uint16_t>(percent * 10);
  return power_limit_payload{static_cast<std::uint8_t>(tenths >> 8),
                             static_cast<std::uint8_t>(tenths & 0xFF)};
}

std::string filter_percent_text(std::string_view text) {
  // Only the first three characters are kept, then trailing characters are dropped until the rest
  // is all digits: "1a2" becomes "1", and "abc" becomes empty.
  std::string kept(text.substr(0, 3));
  while (!all_digits(kept)) kept.pop_back();
  // Empty text stays empty, so stoi never sees it; "250" is clamped to "100", while "055" stays as
  // typed.
  if (!kept.empty() && std::stoi(kept) > 100) kept = "100";
  return kept;
}

void filter_percent_input(kit::basic_input_box& box, std::string_view text) {
  box.set_text(filter_percent_text(text));
}

void on_percent_text(kit::basic_input_box& box, std::string_view text) {
  filter_percent_input(box, text);
}

void on_set_active_power_limit(const kit::basic_input_box& box) {
  send_power_limit(cmd_active_power_limit, box.get_text());
}

void on_set_reactive_power_limit(const kit::basic_input_box& box) {
  send_power_limit(cmd_reactive_power_limit, box.get_text());
}

bool on_active_power_limit_enter(std::string_view text) {
  send_power_limit(cmd_active_power_limit, text);
  return true;
}

bool on_reactive_power_limit_enter(std::string_view text) {
  send_power_limit(cmd_reactive_power_limit, text);
  return true;
}
