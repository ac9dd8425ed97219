#pragma once
// Starting the tool's detached threads.
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

// Runs f on a new detached thread. A thread that cannot be created ends the process at once with a
// non-zero status and no message.
template <class function>
void start_detached(function&& f) {
  try {
    std::thread(std::forward<function>(f)).detach();
  } catch (const std::system_error&) {
    std::_Exit(EXIT_FAILURE);
  }
}
