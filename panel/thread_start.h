#pragma once
// Starting the tool's threads. A thread that cannot be created ends the process at once with a
// non-zero status and no message.
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

// Runs f on a new thread and returns it (to be joined); never returns without a thread.
template <class function>
std::thread start_thread_or_exit(function&& f) {
  try {
    return std::thread(std::forward<function>(f));
  } catch (const std::system_error&) {
    std::_Exit(EXIT_FAILURE);
  }
}

// Runs f on a new detached thread.
template <class function>
void start_detached(function&& f) {
  start_thread_or_exit(std::forward<function>(f)).detach();
}
