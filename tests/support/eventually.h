#pragma once
// Waiting in tests for a state that another thread brings: polled every millisecond, never a fixed
// sleep, with a deadline so a state that never comes fails the test instead of hanging it.
#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Waits until done() holds, at most `timeout` of real time; false when it never did.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
