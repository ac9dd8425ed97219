#pragma once
// The link between libhidsim (inside the tool) and kaldrion-sim-dongle: a UNIX SOCK_SEQPACKET
// socket, one packet a message, the first byte telling its kind.
//
// A query connection: the library sends {enumerate} and gets {device_list, plugged, vendor (2,
// little-endian), product (2), generation (4, little-endian), serial number (UTF-8)}, or
// {device_list, 0} when no dongle is plugged in. To open, the library sends {open, generation}
// and gets {opened, serial number} (the connection is from then on the device's) or {refused}.
// On a device connection the dongle sends {input_report, bytes} and the library sends
// {output_report, bytes}. Unplugging closes every device connection.
#include <cstdint>

namespace hidsim {

inline constexpr const char* socket_variable = "KALDRION_HIDSIM_SOCKET";

enum message : std::uint8_t {
  msg_enumerate = 'E',
  msg_device_list = 'e',
  msg_open = 'O',
  msg_opened = 'o',
  msg_refused = 'x',
  msg_input_report = 'R',
  msg_output_report = 'W',
};

inline constexpr std::size_t max_packet = 4096;

}  // namespace hidsim
