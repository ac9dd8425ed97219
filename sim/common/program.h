#pragma once
// Start-up shared by the stand-in programs: the "--tell" client mode and the stop signals.
#include <csignal>

namespace sim {

// Set by SIGTERM and SIGINT once install_stop_signals has run.
extern volatile std::sig_atomic_t stop_requested;

// SIGTERM and SIGINT set stop_requested; SIGPIPE is ignored so a vanished peer ends only its socket.
void install_stop_signals();

// Handles "<program> --tell SOCKET LINE...": returns true when argv is such a call, with the exit
// status in status (2 and the usage printed when SOCKET or the lines are missing).
bool run_tell_command(int argc, char** argv, void (*usage)(), int& status);

}  // namespace sim
