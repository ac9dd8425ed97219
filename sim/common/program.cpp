/*
 * Holds the stop flag that the signal handler sets, and the check that turns "--tell" arguments
 * into a tell call.
 */
#include "common/program.h"

#include <string>
#include <vector>

#include "common/control_channel.h"

namespace sim {

volatile std::sig_atomic_t stop_requested = 0;

namespace {
void on_stop_signal(int) { stop_requested = 1; }
}  // namespace

void install_stop_signals() {
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool run_tell_command(int argc, char** argv, void (*usage)(), int& status) {
  if (argc < 2 || std::string(argv[1]) != "--tell") return false;
  if (argc < 4) {
    usage();
    status = 2;
  } else {
    // argv[2] is the socket path, and every later argument is one command line.
    status = tell(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  return true;
}

}  // namespace sim
