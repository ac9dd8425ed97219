// Memory handed back to the system.
#include "kit/memory.h"

#include <malloc.h>

namespace kit {

void hand_back_memory() { malloc_trim(0); }

}  // namespace kit
