#pragma once
// The link between libhidsim (inside the tool) and kaldrion-sim-dongle: a UNIX stream socket
// carrying messages of {kind (1 byte), length (2 bytes, little-endian), that many bytes}.
//
// A query connection: the library sends {enumerate} and gets {device_list: plugged (1), vendor
// (2, little-endian), product (2), generation (4, little-endian), serial number (UTF-8)}, or
// {device_list: 0} when no dongle is plugged in. To open, the library sends {open: generation}
// and gets {opened: serial number} (the connection is from then on the device's) or {refused}.
// On a device connection the dongle sends {input_report: bytes} and the library sends
// {output_report: bytes}. Unplugging closes every device connection.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hidsim {

inline constexpr const char* socket_variable = "KALDRION_HIDSIM_SOCKET";

enum kind : std::uint8_t {
  msg_enumerate = 'E',
  msg_device_list = 'e',
  msg_open = 'O',
  msg_opened = 'o',
  msg_refused = 'x',
  msg_input_report = 'R',
  msg_output_report = 'W',
};

inline constexpr std::size_t header_size = 3;
inline constexpr std::size_t max_body = 4096;

struct message {
  std::uint8_t kind;
  std::vector<std::uint8_t> body;
};

// The bytes of one message (the body is cut at max_body).
inline std::vector<std::uint8_t> encode(std::uint8_t kind, const std::uint8_t* body, std::size_t size) {
  if (size > max_body) size = max_body;
  std::vector<std::uint8_t> out(header_size + size);
  out[0] = kind;
  out[1] = static_cast<std::uint8_t>(size & 0xFF);
  out[2] = static_cast<std::uint8_t>(size >> 8);
  for (std::size_t i = 0; i < size; ++i) out[header_size + i] = body[i];
  return out;
}

// Takes one complete message off the front of buffer; empty while it is incomplete. Sets bad
// when the stream cannot be a message stream (an oversized body).
inline std::optional<message> take_message(std::vector<std::uint8_t>& buffer, bool& bad) {
  if (buffer.size() < header_size) return std::nullopt;
  const std::size_t size = buffer[1] | static_cast<std::size_t>(buffer[2]) << 8;
  if (size > max_body) {
    bad = true;
    return std::nullopt;
  }
  if (buffer.size() < header_size + size) return std::nullopt;
  message m{buffer[0], {buffer.begin() + header_size, buffer.begin() + static_cast<long>(header_size + size)}};
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(header_size + size));
  return m;
}

}  // namespace hidsim
