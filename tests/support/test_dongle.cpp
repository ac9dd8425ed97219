/*
 * Lets tests drive a dongle's reads from other threads. report, flood and unplug change state
 * under mutex_ and wake any read waiting on changed_. read gives, in order of precedence, the
 * unplugged failure, then a queued report, then a numbered flood report.
 */
#include "support/test_dongle.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace test_support {

int test_dongle::read(std::uint8_t* into, std::size_t size, int timeout_ms) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return unplugged_ || flooding_ || !reports_.empty(); });
  if (unplugged_) return -1;
  std::vector<std::uint8_t> report;
  if (!reports_.empty()) {
    report = std::move(reports_.front());
    reports_.pop_front();
  } else if (flooding_) {
    // Bytes 2 and 3 hold count_'s low 16 bits, high byte first: a count_ of 258 gives 1 and 2.
    report = {0x10, 4, static_cast<std::uint8_t>(count_ >> 8), static_cast<std::uint8_t>(count_), 0, 0};
    ++count_;
  } else {
    return 0;
  }
  // A report longer than size is cut, and its remaining bytes are lost.
  const std::size_t n = std::min(size, report.size());
  std::copy_n(report.begin(), n, into);
  return static_cast<int>(n);
}

void test_dongle::report(std::vector<std::uint8_t> r) {
  const std::lock_guard lock(mutex_);
  reports_.push_back(std::move(r));
  changed_.notify_all();
}

void test_dongle::flood(bool on) {
  const std::lock_guard lock(mutex_);
  flooding_ = on;
  changed_.notify_all();
}

void test_dongle::unplug() {
  const std::lock_guard lock(mutex_);
  unplugged_ = true;
  changed_.notify_all();
}

}  // namespace test_support
