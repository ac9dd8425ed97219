#pragma once
// Bytes between the USB dongle and the server. Upwards: each input report goes to the server as a
// dongle frame (0x00, the report, a zero byte; 3 + min(R, 64) bytes sent). Downwards: a dest-1
// server frame becomes one output report of R + 2 bytes (type, length, payload area).
#include <hidapi/hidapi.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <semaphore>

#include "protocol/padding.h"

inline constexpr unsigned short dongle_vendor_id = 0x1902;
inline constexpr unsigned short dongle_product_id = 0x0002;
inline constexpr std::size_t dongle_report_size = 65;
inline constexpr int dongle_read_timeout_ms = 500;
inline constexpr std::size_t dongle_frame_size = 67;
inline constexpr std::uint8_t origin_dongle = 0x00;

// Bytes of the 67-byte dongle frame sent for a report whose length byte is L: 3 + min(R, 64),
// R = L rounded up to a multiple of 16.
constexpr std::size_t dongle_frame_send_size(std::uint8_t length) {
  const std::size_t padded = padded_payload_size(length);
  return 3 + (padded < 64 ? padded : 64);
}

// Bytes written to the dongle for a dest-1 frame whose length byte is L: R + 2.
constexpr std::size_t dongle_output_size(std::uint8_t length) {
  return std::size_t{padded_payload_size(length)} + 2;
}

// Reads one input report into `into` (at most `size` bytes), waiting at most timeout_ms: the
// count of bytes read, 0 on time-out, -1 on failure (hid_read_timeout's contract).
using report_reader = std::function<int(std::uint8_t* into, std::size_t size, int timeout_ms)>;

// One log line at most per interval while reports are being dropped.
inline constexpr auto report_drop_log_interval = std::chrono::seconds(1);

// Counts the reports dropped because the outgoing buffer was full, and says so in the log in a
// bounded way: the first drop of a session and then at most one line per interval, each with the
// count since the line before; flush logs what is left.
struct report_drops {
  std::uint64_t unlogged = 0;
  std::uint64_t total = 0;
  std::uint64_t lines = 0;  // lines written
  std::chrono::steady_clock::time_point last_logged{};

  void dropped(std::chrono::steady_clock::time_point now);
  void flush(std::chrono::steady_clock::time_point now);

 private:
  void log(std::chrono::steady_clock::time_point now);
};

// The reader thread's work over any report source: waits for session_ready, then relays every
// report while the TLS session is active, dropping (and counting) reports while the session's
// outgoing buffer is full. Returns when the session is gone; a failed read closes the session
// first.
void relay_dongle_reports(std::binary_semaphore& session_ready, const report_reader& read);

// The dongle reader thread procedure: relay_dongle_reports over hid_read_timeout of the dongle.
void dongle_reader(std::binary_semaphore& session_ready, hid_device* dongle);

// Puts type and length at offsets 0 and 1 of frame; returns the number of bytes to write (R + 2).
std::size_t prepare_dongle_output(std::uint8_t type, std::uint8_t length, std::uint8_t* frame);

// Puts type and length at offsets 0 and 1 of frame (R + 2 bytes, the payload area from offset 2)
// and writes the R + 2 bytes with one hid_write. Returns false when the write failed (the frame is
// lost; nothing is retried).
bool write_dongle_frame(hid_device* dongle, std::uint8_t type, std::uint8_t length, std::uint8_t* frame);
