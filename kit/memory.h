#pragma once
// Memory that the program has freed, handed back to the system.
#include "kit/clock.h"

namespace kit {

class view;

// Makes every thread allocate from the one main arena. Content that another thread built and the
// UI thread frees then ends in that arena, where hand_back_memory reaches all of it (the
// allocator gives back the free top of only the main arena). Call it first thing in main, before
// any thread starts. Never fails.
void use_one_arena();

// Gives the pages that the allocator holds free back to the system: a big content freed as many
// small blocks would otherwise stay resident for good. Costs a walk of the free blocks, so call
// it once something big has gone. Never fails.
void hand_back_memory();

// hand_back_memory once `quiet` has passed on the kit's clock since the last call, on a timer of v
// (dropped with v): a burst of big changes costs one walk, after its last change. UI thread.
void hand_back_memory_when_quiet(view& v, clock::duration quiet);

}  // namespace kit
