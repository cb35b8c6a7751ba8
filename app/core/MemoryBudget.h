// The memory a command may still ask for before it makes a larger picture:
// what the system reports available, and no more than the address-space
// limit leaves. A command that grows a picture checks its result against it
// before it allocates, so that it can refuse with a message instead of
// running until an allocation fails.
#pragma once

#include <cstdint>

namespace memorybudget {

// Bytes the process can still be given; -1 when nothing is known.
using Source = int64_t (*)();

// The machine's estimate.
int64_t machineAvailable();

// The estimate the checks use. Installs another source (a test's limit);
// null restores the machine's. Returns the previous source.
Source setSource(Source source);
int64_t available();

// Whether bytes more fit what available() reports; true when nothing is
// known, false for a negative request (an overflowed size).
bool fits(int64_t bytes);

} // namespace memorybudget
