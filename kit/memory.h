#pragma once
// Memory that the program has freed, handed back to the system.

namespace kit {

// Gives the pages that the allocator holds free, in every arena, back to the system: a big
// content freed as many small blocks would otherwise stay resident for good. Costs a walk of the
// free blocks, so call it once something big has gone. Never fails.
void hand_back_memory();

}  // namespace kit
