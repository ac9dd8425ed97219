#pragma once
// A dongle for the relay's tests: it delivers the input reports the test hands out, or, while
// flooding, a numbered report on every read as fast as it is read; once unplugged every read fails.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace test_support {

class test_dongle {
 public:
  // As hid_read_timeout: the bytes of one report, 0 when none came within timeout_ms, -1 unplugged.
  int read(std::uint8_t* into, std::size_t size, int timeout_ms);
  // Queues one report for a later read.
  void report(std::vector<std::uint8_t> r);
  // While on, every read delivers a report of type 0x10 whose bytes 2-3 count the reports sent.
  void flood(bool on);
  void unplug();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> reports_;
  bool flooding_ = false;
  bool unplugged_ = false;
  unsigned count_ = 0;
};

}  // namespace test_support
