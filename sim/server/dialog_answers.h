#pragma once
// The stand-in server's side of the tool's server dialogs: the commands that open one ("Change
// power limit" a choice with a warning, "Set energy" an input request of a number and a text,
// "Firmware info" a notice) and a log line, in hex, for every answer frame those dialogs send back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/client_stream.h"

namespace sim {

// The codes the dialogs' answers come back under.
inline constexpr std::uint8_t power_choice_answer = 0x30;
inline constexpr std::uint8_t energy_answer = 0x31;

// The server message that answers a command without payload opening a dialog; nullopt for every
// other frame.
std::optional<std::vector<std::uint8_t>> dialog_for_command(const client_frame_seen& frame);

// "answer <the whole client frame in hex>" for a frame under an answer code; nullopt otherwise.
std::optional<std::string> answer_log_line(const client_frame_seen& frame);

}  // namespace sim
