#pragma once
// The kit's clock: steady time for timers and animations. The headless host can hold it still and
// move it forward by hand, so tests control every timer.
#include <chrono>

namespace kit {

struct clock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<clock, duration>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;

  // Holds the clock (manual) or lets it follow the system's steady clock; the headless host holds it.
  static void set_manual(bool manual) noexcept;
  static bool manual() noexcept;
  // Moves a held clock forward; does nothing to a running one.
  static void advance(duration d) noexcept;
};

}  // namespace kit
