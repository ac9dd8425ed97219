// Memory handed back to the system.
#include "kit/memory.h"

#include <malloc.h>

#include <memory>

#include "kit/view.h"

namespace kit {

namespace {

// UI thread only.
clock::time_point quiet_until{};
bool trim_armed = false;

// Held by the timer's closure; disarms when the closure goes, whether it ran or its view dropped it.
struct armed_trim {
  explicit armed_trim(std::weak_ptr<view> v) : target(std::move(v)) { trim_armed = true; }
  armed_trim(armed_trim const&) = delete;
  armed_trim& operator=(armed_trim const&) = delete;
  ~armed_trim() { trim_armed = false; }
  std::weak_ptr<view> target;
};

void arm(view& v, clock::duration delay, std::shared_ptr<armed_trim> armed) {
  v.post_after(delay, [armed = std::move(armed)] {
    const auto now = clock::now();
    if (now >= quiet_until) {
      hand_back_memory();
    } else if (auto v = armed->target.lock()) {
      arm(*v, quiet_until - now, armed);
    }
  });
}

}  // namespace

void use_one_arena() { mallopt(M_ARENA_MAX, 1); }

void hand_back_memory() { malloc_trim(0); }

void hand_back_memory_when_quiet(view& v, clock::duration quiet) {
  quiet_until = clock::now() + quiet;
  if (!trim_armed) arm(v, quiet, std::make_shared<armed_trim>(v.weak_from_this()));
}

}  // namespace kit
