// The heap a stretch of a test takes at its peak, counted from the
// process's own allocations: through the sanitizer allocator's hooks when
// the address sanitizer runs, through malloc and friends of this program
// otherwise. Link the dessinova_heappeak object library to have it.
#pragma once

#include <cstddef>

namespace heappeak {

// Starts counting on every thread: the peak is reset to the heap in use now.
void start();
// Stops counting; the most heap in use beyond what was in use at start().
long long stop();

} // namespace heappeak
