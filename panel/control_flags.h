#pragma once
// The bits of the server's control-flags byte; each set bit enables a group of panel controls.
// Bits 5 to 7 carry no meaning and are ignored.
#include <cstdint>

inline constexpr std::uint8_t control_inverter = 0x01;          // serial box, "Apply", commands, "Set"
inline constexpr std::uint8_t control_update_dongle_bl = 0x02;  // "Update dongle BL"
inline constexpr std::uint8_t control_update_dongle = 0x04;     // "Update dongle"
inline constexpr std::uint8_t control_firmware_update = 0x08;   // "Firmware update"
inline constexpr std::uint8_t control_search = 0x10;            // "Search"
// The mask of controls that no flag disables (drop-down, percent boxes, "Support" buttons).
inline constexpr std::uint8_t control_never_disabled = 0x00;

// True when a control governed by mask is enabled under flags; never fails.
constexpr bool control_enabled(std::uint8_t flags, std::uint8_t mask) {
  return mask == control_never_disabled || (flags & mask) != 0;
}
