#include "connection/dongle_link.h"

#include <botan/tls_channel.h>

#include <array>
#include <mutex>

#include "connection/tls_session.h"

namespace {

// Whether the session can take a report now (tls_client_mutex held by the caller).
bool session_active() { return tls_client != nullptr && tls_client->is_active(); }

}  // namespace

void relay_dongle_reports(std::binary_semaphore& session_ready, const report_reader& read) {
  session_ready.acquire();
  // Zeroed once: a read writes only the bytes it delivers, the rest keep their earlier values,
  // and byte 66 is never written.
  std::array<std::uint8_t, dongle_frame_size> frame{};
  frame[0] = origin_dongle;
  try {
    {
      const std::lock_guard lock(tls_client_mutex);
      if (!session_active()) return;
    }
    for (;;) {
      // Never holding the client's mutex during the read.
      const int n = read(frame.data() + 1, dongle_report_size, dongle_read_timeout_ms);
      // One hold of the mutex and one session test per read: the test after this read is also
      // the one before the next, so a report costs no more than its send.
      const std::lock_guard lock(tls_client_mutex);
      if (n < 0) {
        // Unplugged or broken: end the session; the connection loop cleans up.
        close_tls_client();
        return;
      }
      if (!session_active()) return;
      if (n > 0) tls_client->send(frame.data(), dongle_frame_send_size(frame[2]));
    }
  } catch (const std::exception&) {
    // A client that failed while sending or closing is ending anyway; the reader just stops.
  }
}

void dongle_reader(std::binary_semaphore& session_ready, hid_device* dongle) {
  relay_dongle_reports(session_ready, [dongle](std::uint8_t* into, std::size_t size, int timeout_ms) {
    return hid_read_timeout(dongle, into, size, timeout_ms);
  });
}

std::size_t prepare_dongle_output(std::uint8_t type, std::uint8_t length, std::uint8_t* frame) {
  frame[0] = type;
  frame[1] = length;
  return dongle_output_size(length);
}

bool write_dongle_frame(hid_device* dongle, std::uint8_t type, std::uint8_t length, std::uint8_t* frame) {
  return hid_write(dongle, frame, prepare_dongle_output(type, length, frame)) > 0;
}
