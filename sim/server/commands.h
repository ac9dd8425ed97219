#pragma once
// The stand-in server's frame commands, one line each (used by scripts and the control socket):
//   send <hex>                raw bytes, exactly as given
//   message <type> [<hex>]    a frame for the tool with that payload
//   text <type> <text>        a frame for the tool whose payload is the text's bytes (JSON messages)
//   dongle <type> [<hex>]     a frame for the dongle
//   flags <hex byte>          control flags
//   busy <0|1>                busy indicator
//   updating <0|1>            dongle-updating announcement
//   notice <code> <byte>      server notice: 16-bit code, then byte 3
//   inverters [<hex ids>]     known-inverter list, 6 bytes an inverter
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The bytes to send for a frame command. Empty with error set when the line is malformed;
// empty with error empty when the line is no frame command.
std::optional<std::vector<std::uint8_t>> frame_for_command(const std::string& line,
                                                           std::string& error);

}  // namespace sim
