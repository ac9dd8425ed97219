/*
 * Builds the byte frames sent to the tool and to the dongle. Each frame is a short header followed
 * by the payload, zero-filled up to the padded size. echo_answer turns a relayed dongle report
 * back into a dongle frame with the same type and data.
 */
#include "server/server_frames.h"

#include <algorithm>

#include "protocol/padding.h"

namespace sim {

namespace {
// Frames here are at most 65540 bytes, so the 32-bit rule holds.
constexpr std::size_t rounded16(std::size_t n) { return padded_payload_size(static_cast<std::uint32_t>(n)); }

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> head,
                                 std::span<const std::uint8_t> payload) {
  head.insert(head.end(), payload.begin(), payload.end());
  // Zeros fill the gap between the payload and its rounded size. For example, a 5-byte payload
  // rounded to 16 gets 11 zero bytes after it.
  head.resize(head.size() + rounded16(payload.size()) - payload.size(), 0);
  return head;
}
}  // namespace

std::vector<std::uint8_t> program_frame(std::uint8_t type, std::span<const std::uint8_t> payload) {
  const auto n = payload.size();
  // The length goes out big-endian in two bytes, so a 300-byte payload gives 0x01 then 0x2C.
  return padded({0x00, type, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)},
                payload);
}

std::optional<std::vector<std::uint8_t>> dongle_frame(std::uint8_t type,
                                                     std::span<const std::uint8_t> payload) {
  if (payload.size() > 255) return std::nullopt;
  return padded({0x01, type, static_cast<std::uint8_t>(payload.size())}, payload);
}

std::vector<std::uint8_t> echo_answer(std::span<const std::uint8_t> relayed) {
  if (relayed.size() < 3) return {};
  const std::size_t carried = relayed.size() - 3;
  // The payload is cut to what the frame actually carries. Because n is at most relayed[2], which
  // is at most 255, dongle_frame always has a value here.
  const std::size_t n = std::min<std::size_t>(relayed[2], carried);
  return *dongle_frame(relayed[1], relayed.subspan(3, n));
}

}  // namespace sim
