#pragma once
// Frames the tool itself sends to the server: 0x01, command, 16-bit big-endian length, payload
// padded with zeros to a multiple of 16.
#include <cstdint>
#include <vector>

enum command : std::uint8_t {
  cmd_turn_on = 1,
  cmd_turn_off = 2,
  cmd_restart = 3,
  cmd_grid_profile_download = 4,
  cmd_read_system_config = 6,
  cmd_read_alarm_data = 8,
  cmd_firmware_update = 9,
  cmd_change_power_limit = 10,
  cmd_grid_profile_upload = 11,
  cmd_firmware_info = 12,
  cmd_active_power_limit = 13,
  cmd_run_data = 14,
  cmd_set_energy = 15,
  cmd_reactive_power_limit = 17,
  cmd_device_info = 18,
  cmd_search = 247,
  cmd_update_dongle_bl = 250,
  cmd_update_dongle = 252,
  cmd_client_report = 253,
  cmd_select_inverter = 255,
};

// The complete frame for a command and its payload (payload may be null when length is 0).
std::vector<std::uint8_t> build_client_frame(std::uint8_t code, const std::uint8_t* payload,
                                             std::uint16_t length);

// The two senders below are defined by the connection side (connection/frame_sender.cpp), which
// owns the TLS client; callers need only this header.

// Sends one frame while a TLS session is active; otherwise drops it. Reports nothing.
void send_frame(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length);

// The serial number's wide characters as bytes, one per character (non-ASCII becomes '?');
// empty for a null pointer.
std::vector<std::uint8_t> narrow_serial(const wchar_t* text);

// Sends a terminated wide string (the dongle's serial number) as command 252, one byte per character.
void send_wide_string(const wchar_t* text);
