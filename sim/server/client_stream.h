#pragma once
// Cuts the tool's byte stream into its two kinds of frame, whatever the chunking:
// client frames (0x01, command, 16-bit big-endian length N, N bytes padded to a multiple of 16)
// and dongle frames (0x00, report byte 0, L, then min(L rounded up to 16, 64) bytes).
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace sim {

struct client_frame_seen {
  std::uint8_t code;
  std::vector<std::uint8_t> payload;  // the N payload bytes
  bool padding_zero;                  // every padding byte was 0
};

class client_stream {
 public:
  std::function<void(const client_frame_seen&)> on_client;
  // The whole dongle frame, from its 0x00 on.
  std::function<void(std::span<const std::uint8_t>)> on_dongle;
  // A frame starting with a byte other than 0x00 or 0x01: the stream cannot be followed further.
  std::function<void(std::uint8_t)> on_unknown;

  // Feeds bytes; false once the stream is out of step (after on_unknown), and nothing more is read.
  bool feed(std::span<const std::uint8_t> bytes);
  void reset();

 private:
  std::vector<std::uint8_t> frame;
  std::size_t wanted = 1;  // bytes of the current frame known so far to be needed
  bool broken = false;
  void complete();
};

}  // namespace sim
