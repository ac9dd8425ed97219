#include "protocol/client_frames.h"

#include <cstring>

#include "protocol/padding.h"

std::vector<std::uint8_t> build_client_frame(std::uint8_t code, const std::uint8_t* payload,
                                             std::uint16_t length) {
  const std::size_t padded = padded_payload_size(length);
  std::vector<std::uint8_t> frame(4 + padded, 0);
  frame[0] = 0x01;
  frame[1] = code;
  frame[2] = static_cast<std::uint8_t>(length >> 8);
  frame[3] = static_cast<std::uint8_t>(length & 0xFF);
  if (length != 0) std::memcpy(frame.data() + 4, payload, length);
  return frame;
}

std::vector<std::uint8_t> narrow_serial(const wchar_t* text) {
  std::vector<std::uint8_t> bytes;
  if (text == nullptr) return bytes;
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    // The serial number is plain ASCII; anything else becomes '?' so the length still counts
    // one byte per wide character.
    const auto code = static_cast<std::uint32_t>(*c);
    bytes.push_back(code < 0x80 ? static_cast<std::uint8_t>(code) : std::uint8_t{'?'});
  }
  return bytes;
}
