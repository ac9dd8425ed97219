#pragma once
// Frames the stand-in server sends: to the tool (0x00, type, 16-bit big-endian length, payload
// padded to a multiple of 16) and to the dongle (0x01, type, 8-bit length, payload padded).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

std::vector<std::uint8_t> program_frame(std::uint8_t type, std::span<const std::uint8_t> payload);

// Empty when the payload is longer than 255 bytes.
std::optional<std::vector<std::uint8_t>> dongle_frame(std::uint8_t type,
                                                     std::span<const std::uint8_t> payload);

// The answer to a relayed dongle report: a dongle frame with the report's first byte as type and
// the report's data bytes (as many as L says and the relayed frame carries) as payload.
std::vector<std::uint8_t> echo_answer(std::span<const std::uint8_t> relayed);

}  // namespace sim
