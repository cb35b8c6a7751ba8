// Large pixel buffers are given back to the system on a thread of their own:
// unmapping the pages of a photo-sized picture takes the thread that does it
// 15-25 ms, which the end of a transform, letting the old picture go,
// would otherwise spend on the main thread before it can paint.
//
// They are also laid in huge pages when the kernel has them free: the first
// write to a fresh photo-sized buffer otherwise takes a page fault every
// 4 KiB (about 12,000 for a 4000 x 3000 RGBA picture), half of the time of
// the bands that fill it. When free memory lies in smaller pieces the
// buffer keeps ordinary pages: asked for then, a huge page is made by
// moving pages at each fault, which costs the bands more than it saves.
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
// and not yet written, when n is at least kReleasedElsewhereFrom (a
// request that large has a mapping of its own) and the kernel holds twice
// n bytes in free huge pages. Only advice: without huge
// pages the buffer stays an ordinary one.
void adviseLargePages(void* p, size_t n);

// Whether p, a buffer from malloc, lies in a mapping of its own, which
// realloc resizes without copying a byte. A large request is given one
// unless a free piece of the heap holds it (pictures let go side by side
// leave such pieces): resized there, the buffer is copied whole to its new
// place when the piece cannot grow where it lies.
bool ownMapping(const void* p);

// Bytes the kernel could give now in huge pages without moving a page
// (its free blocks of a huge page's size or more, from /proc/buddyinfo);
// 0 when that cannot be read.
int64_t freeHugePageBytes();

// Tests: where adviseLargePages learns the free huge-page bytes (null:
// freeHugePageBytes).
void setFreeHugePageBytesSource(int64_t (*source)());

// Benchmarks: false gives every buffer ordinary pages, as before.
void setLargePages(bool on);

// Buffers freed on the releasing thread since the program started.
int64_t releasedElsewhere();

// Benchmarks: false frees every buffer where it is let go, and buffers of
// another size are never resized for a copy (as before either existed).
void setReleasingElsewhere(bool on);
bool releasingElsewhere();

}  // namespace pixelrelease
