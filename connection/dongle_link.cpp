#include "connection/dongle_link.h"

#include <botan/tls_channel.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string>

#include "connection/tls_session.h"
#include "platform/log.h"

namespace {

// Whether the session can take a report now (tls_client_mutex held by the caller). The reader is
// let go only once the opening frames are in the outgoing buffer, so it need not wait for the
// opening to be marked done.
bool session_active() { return tls_client != nullptr && tls_client->is_active(); }

}  // namespace

void report_drops::dropped(std::chrono::steady_clock::time_point now) {
  ++unlogged;
  ++total;
  if (lines == 0 || now - last_logged >= report_drop_log_interval) log(now);
}

void report_drops::flush(std::chrono::steady_clock::time_point now) {
  if (unlogged > 0) log(now);
}

void report_drops::log(std::chrono::steady_clock::time_point now) {
  platform::log_line("dongle reports dropped, the server is not reading: " + std::to_string(unlogged) +
                     " (" + std::to_string(total) + " this session)");
  ++lines;
  unlogged = 0;
  last_logged = now;
}

void relay_dongle_reports(std::binary_semaphore& session_ready, const report_reader& read) {
  session_ready.acquire();
  // Zeroed once: a read writes only the bytes it delivers, the rest keep their earlier values,
  // and byte 66 is never written.
  std::array<std::uint8_t, dongle_frame_size> frame{};
  frame[0] = origin_dongle;
  report_drops drops;
  struct log_rest {
    report_drops& drops;
    ~log_rest() { drops.flush(std::chrono::steady_clock::now()); }
  } at_end{drops};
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
      if (n == 0) continue;
      // While the server reads nothing the reports are dropped, not queued without end; the
      // user's own frames still go into the buffer.
      if (send_buffer_full()) {
        drops.dropped(std::chrono::steady_clock::now());
        continue;
      }
      tls_client->send(frame.data(), dongle_frame_send_size(frame[2]));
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
