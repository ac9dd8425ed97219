#pragma once
// The tool's log: one line per event on standard error, for what the user is not shown (dropped
// reports, refused windows, ended sessions).
#include <string_view>

namespace platform {

// Writes "kaldrion: " and text and a newline to standard error in one write, so lines from
// several threads never interleave. A failed write is ignored.
void log_line(std::string_view text);

}  // namespace platform
