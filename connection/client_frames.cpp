#include "connection/client_frames.h"

#include <botan/tls_client.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "connection/tls_session.h"

std::vector<std::uint8_t> build_client_frame(std::uint8_t code, const std::uint8_t* payload,
                                             std::uint16_t length) {
  const std::size_t padded = (std::size_t{length} + 15) / 16 * 16;
  std::vector<std::uint8_t> frame(4 + padded, 0);
  frame[0] = 0x01;
  frame[1] = code;
  frame[2] = static_cast<std::uint8_t>(length >> 8);
  frame[3] = static_cast<std::uint8_t>(length & 0xFF);
  if (length != 0) std::memcpy(frame.data() + 4, payload, length);
  return frame;
}

void send_frame(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length) {
  // Built before the lock so the client is held only for the test and the one write.
  const std::vector<std::uint8_t> frame = build_client_frame(code, payload, length);
  const std::lock_guard lock(tls_client_mutex);
  if (tls_client == nullptr || !tls_client->is_active()) return;
  try {
    tls_client->send(frame);
  } catch (const std::exception&) {
    // A client that fails while sending is ending; the session routine notices on its side. The
    // caller (a button on the UI thread) is never interrupted.
  }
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

void send_wide_string(const wchar_t* text) {
  const std::vector<std::uint8_t> bytes = narrow_serial(text);
  // Longer than a 16-bit length cannot come from a 17-character buffer; clamp anyway.
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
  send_frame(cmd_update_dongle, bytes.data(), length);
}
