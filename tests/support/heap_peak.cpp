/*
 * Keeps a running total of heap bytes and the highest value it reaches between start() and stop().
 * Allocations arrive at added() and releases at removed(), through the sanitizer's hooks in one
 * build and through replacements of malloc and friends that forward to glibc in the other. The
 * totals are atomic because threads allocate concurrently.
 */
#include "heap_peak.h"
#include "sanitizers.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<long long> current{0}, peak{0};

void added(size_t size)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    long long now = current += (long long)size;
    long long high = peak.load();
    // A failed exchange reloads high, so with now at 300 a rival peak of 250 is retried and one of
    // 400 ends the loop.
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
}

// The total may drop below zero: freeing a 100-byte block from before start() gives -100, and 150
// bytes allocated next bring it to 50.
void removed(size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        current -= (long long)size;
}

} // namespace

#if defined(DESSINOVA_ASAN)
// The sanitizer allocator's interface (its header comes with clang only).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *);

namespace {

void onMalloc(const volatile void *, size_t size) { added(size); }
void onFree(const volatile void *p) { removed(__sanitizer_get_allocated_size(p)); }

void install()
{
    static bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    if (!installed)
        std::abort();
}

} // namespace
#else
// glibc's own entry points, under this program's malloc and friends.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *__libc_memalign(size_t, size_t);
extern "C" void __libc_free(void *);

namespace {

// Counts the usable size, not the requested one, because free() has just the pointer to work from
// and must subtract the same number.
void *counted(void *p)
{
    if (p)
        added(malloc_usable_size(p));
    return p;
}

void install() {}

} // namespace

extern "C" {
void *malloc(size_t n) { return counted(__libc_malloc(n)); }
void *calloc(size_t n, size_t m) { return counted(__libc_calloc(n, m)); }
void *memalign(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
void *aligned_alloc(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
int posix_memalign(void **out, size_t a, size_t n)
{
    void *p = counted(__libc_memalign(a, n));
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void *p)
{
    if (p)
        removed(malloc_usable_size(p));
    __libc_free(p);
}
void *realloc(void *p, size_t n)
{
    // Read first, since the old block may be gone after the call. A null result for a nonzero n
    // leaves that block allocated, so the totals stay as they are.
    size_t before = p ? malloc_usable_size(p) : 0;
    void *q = __libc_realloc(p, n);
    if (q || n == 0) {
        removed(before);
        counted(q);
    }
    return q;
}
}
#endif

namespace heappeak {

void start()
{
    install();
    current = 0;
    peak = 0;
    counting = true;
}

long long stop()
{
    counting = false;
    return peak.load();
}

} // namespace heappeak
