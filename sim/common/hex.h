#pragma once
// Hex text for the stand-ins' logs and command lines.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Lower-case hex digits, two per byte, no separators.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Bytes from hex digits; blanks, ':' and '-' between digits are ignored. Empty when malformed.
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text);

}  // namespace sim
