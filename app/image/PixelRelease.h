// Large pixel buffers are given back to the system on a thread of their own:
// unmapping the pages of a photo-sized picture takes the thread that does it
// 15-25 ms, which the end of a transform, letting the old picture go,
// would otherwise spend on the main thread before it can paint.
//
// They are also laid in huge pages where the kernel has them: the first
// write to a fresh photo-sized buffer otherwise takes a page fault every
// 4 KiB (about 12,000 for a 4000 x 3000 RGBA picture), half of the time of
// the bands that fill it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixelrelease {

// Buffers of at least this many bytes go to the releasing thread.
constexpr size_t kReleasedElsewhereFrom = size_t(32) << 20;

// Frees p, a buffer of n bytes from malloc: at once when small or when the
// releasing thread cannot be had, else on that thread, soon.
void release(void* p, size_t n);

// Returns once every buffer handed over so far is freed. A large new
// buffer is asked for after this, so that a picture let go just before is
// gone before the next is made, as when it was freed at once: the heap's
// peak is what it was.
void waitForReleases();

// Asks for huge pages under p, a buffer of n bytes just had from malloc
// and not yet written, when n is at least kReleasedElsewhereFrom: a
// request that large has a mapping of its own. Only advice: without huge
// pages the buffer stays an ordinary one.
void adviseLargePages(void* p, size_t n);

// Benchmarks: false gives every buffer ordinary pages, as before.
void setLargePages(bool on);

// Buffers freed on the releasing thread since the program started.
int64_t releasedElsewhere();

// Benchmarks: false frees every buffer where it is let go, and buffers of
// another size are never resized for a copy (as before either existed).
void setReleasingElsewhere(bool on);
bool releasingElsewhere();

}  // namespace pixelrelease
