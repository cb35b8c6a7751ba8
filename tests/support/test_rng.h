// The tests' own random numbers (splitmix64): small, fast, and the same
// sequence for the same seed on every machine and compiler, so that a
// failing seed can be run again.
#pragma once

#include <cstdint>

namespace testsupport {

class Rng {
public:
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next()
    {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; 0 when n is below 1.
    int below(int n) { return n <= 1 ? 0 : int(next() % uint64_t(n)); }
    // lo to hi, both ends included.
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }

private:
    uint64_t s;
};

} // namespace testsupport
