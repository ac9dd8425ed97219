/*
 * Reassembles the tool's byte stream into whole frames, however it is chunked. feed adds bytes to
 * frame and uses the first header bytes to raise wanted to the full frame length. complete then
 * passes the frame to on_client or on_dongle and starts the next one. A first byte other than 0x00
 * or 0x01 sets broken, and no further bytes are read until reset.
 */
#include "server/client_stream.h"

#include <algorithm>

#include "protocol/padding.h"

namespace sim {

namespace {
// Frames here are at most 65540 bytes, so the 32-bit rule holds.
constexpr std::size_t rounded16(std::size_t n) { return padded_payload_size(static_cast<std::uint32_t>(n)); }
}  // namespace

// Called for each new connection so that no partial frame or broken state carries over.
void client_stream::reset() {
  frame.clear();
  wanted = 1;
  broken = false;
}

bool client_stream::feed(std::span<const std::uint8_t> bytes) {
  for (const auto b : bytes) {
    if (broken) return false;
    frame.push_back(b);
    if (frame.size() < wanted) continue;
    const std::uint8_t origin = frame[0];
    if (origin == 0x01) {
      if (frame.size() == 1) {
        wanted = 4;
        continue;
      }
      const std::size_t n = static_cast<std::size_t>(frame[2]) << 8 | frame[3];
      // For example, N=20 pads to 32, so the whole frame is 36 bytes; N=0 needs only the 4 header
      // bytes and completes at once.
      wanted = 4 + rounded16(n);
    } else if (origin == 0x00) {
      if (frame.size() == 1) {
        wanted = 3;
        continue;
      }
      wanted = 3 + std::min<std::size_t>(rounded16(frame[2]), 64);
    } else {
      broken = true;
      if (on_unknown) on_unknown(origin);
      return false;
    }
    if (frame.size() >= wanted) complete();
  }
  return !broken;
}

void client_stream::complete() {
  if (frame[0] == 0x01) {
    const std::size_t n = static_cast<std::size_t>(frame[2]) << 8 | frame[3];
    client_frame_seen seen{frame[1], {frame.begin() + 4, frame.begin() + 4 + static_cast<long>(n)},
                           std::all_of(frame.begin() + 4 + static_cast<long>(n), frame.end(),
                                       [](std::uint8_t v) { return v == 0; })};
    if (on_client) on_client(seen);
  } else if (on_dongle) {
    on_dongle(frame);
  }
  frame.clear();
  wanted = 1;
}

}  // namespace sim
