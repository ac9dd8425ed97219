#pragma once
// The stand-in server's answer to the tool's inverter search: cmd_search 1 gets the search-start
// message, then found inverters a moment apart (one with a name). Other commands get no answer
// here; cmd_search 0 and cmd_select_inverter are logged like every client frame.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

// The command lines (frame commands and waits) that answer one client frame; empty for frames
// that need no search answer.
std::vector<std::string> inverter_search_answer(std::uint8_t code, std::span<const std::uint8_t> payload);

}  // namespace sim
