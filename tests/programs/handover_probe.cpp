// Test helper standing in for the tool at start-up: it hands its arguments to
// handle_update_arguments, as main does, and appends "<first word>\t<second word>\t<result>" to
// the file named by $KALDRION_PROBE_LOG. With "hold <ms>" it then stays alive that long; after a
// normal start it stays alive long enough for the clean-up thread to run. Exits with the result.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "update/update_handover.h"

int main(int argc, char** argv) {
  const update_arg_result result = handle_update_arguments(argc, argv);
  if (const char* log = std::getenv("KALDRION_PROBE_LOG")) {
    std::ofstream out(log, std::ios::app);
    out << (argc > 1 ? argv[1] : "-") << '\t' << (argc > 2 ? argv[2] : "-") << '\t' << static_cast<int>(result)
        << '\n';
  }
  if (argc > 2 && std::string(argv[1]) == "hold") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  } else if (result == update_arg_none) {
    std::this_thread::sleep_for(update_cleanup_delay * 3);
  }
  return static_cast<int>(result);
}
