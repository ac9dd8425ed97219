#include "protocol/client_frames.h"

#include <botan/tls_channel.h>

#include <algorithm>
#include <mutex>

#include "connection/tls_session.h"

// The sending half of the client frames: the frame is built by the pure code, written here into
// the session's TLS client.

void send_frame(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length) {
  // Built before the lock so the client is held only for the test and the encryption; the
  // records go to the session's writer, so this never waits on the network. A frame of the
  // user's own is taken even when the outgoing buffer is full.
  const std::vector<std::uint8_t> frame = build_client_frame(code, payload, length);
  const std::lock_guard lock(tls_client_mutex);
  if (!session_accepts_sends()) return;
  try {
    tls_client->send(frame);
  } catch (const std::exception&) {
    // A client that fails while sending is ending; the session routine notices on its side. The
    // caller (a button on the UI thread) is never interrupted.
  }
}

void send_wide_string(const wchar_t* text) {
  const std::vector<std::uint8_t> bytes = narrow_serial(text);
  // Longer than a 16-bit length cannot come from a 17-character buffer; clamp anyway.
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
  send_frame(cmd_update_dongle, bytes.data(), length);
}
