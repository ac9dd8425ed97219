// The kit's clock: the system's steady clock, or a held clock moved by the headless host.
#include "kit/clock.h"

#include <atomic>

namespace kit {
namespace {
std::atomic<bool> held{false};
std::atomic<clock::rep> held_ticks{0};
}  // namespace

clock::time_point clock::now() noexcept {
  if (held.load(std::memory_order_acquire)) return time_point(duration(held_ticks.load()));
  return time_point(std::chrono::steady_clock::now().time_since_epoch());
}

void clock::set_manual(bool manual) noexcept {
  if (manual == held.load()) return;
  if (manual) held_ticks.store(std::chrono::steady_clock::now().time_since_epoch().count());
  held.store(manual, std::memory_order_release);
}

bool clock::manual() noexcept { return held.load(); }

void clock::advance(duration d) noexcept {
  if (held.load()) held_ticks.fetch_add(d.count());
}

}  // namespace kit
