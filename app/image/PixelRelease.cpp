#include "image/PixelRelease.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace pixelrelease {

namespace {

std::atomic<int64_t> g_elsewhere{0};
std::atomic<bool> g_on{true};
std::atomic<bool> g_largePages{true};
std::atomic<int64_t (*)()> g_freeHugeBytes{nullptr};

// The whole of a small file of /proc or /sys, or "" when it cannot be read.
std::string smallFile(const char* path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (size_t(1) << 16);)
        text.append(buf, size_t(got));
    ::close(fd);
    return text;
}

// Made once and never destroyed: images are let go until the very end of
// the program, and whatever is still queued then goes with the process.
class Releaser {
public:
    // False when the buffer is the caller's to free.
    bool take(void* p)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        try {
            m_queue.push_back(p);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_wake.notify_all();
        return true;
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_freeing; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            while (!m_queue.empty()) {
                void* p = m_queue.front();
                m_queue.pop_front();
                m_freeing = true;
                lock.unlock();
                std::free(p);
                g_elsewhere.fetch_add(1, std::memory_order_relaxed);
                lock.lock();
                m_freeing = false;
            }
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<void*> m_queue;
    bool m_freeing = false;
    std::thread m_thread;
};

Releaser& releaser()
{
    static Releaser* r = new Releaser;
    return *r;
}

}  // namespace

void release(void* p, size_t n)
{
    if (!p)
        return;
    if (n < kReleasedElsewhereFrom || !g_on.load(std::memory_order_relaxed) || !releaser().take(p))
        std::free(p);
}

#if defined(__SANITIZE_ADDRESS__)
#define PIXELRELEASE_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXELRELEASE_SANITIZED_HEAP 1
#endif
#endif

bool ownMapping(const void* p)
{
    if (!p)
        return false;
#if defined(PIXELRELEASE_SANITIZED_HEAP) || !defined(__GLIBC__)
    // the sanitizer's allocator maps every large request on its own
    return true;
#else
    // A mapped chunk ends with the mapping's last page and its header takes
    // two words of it; a chunk of the heap is a multiple of two words long
    // and gives its user one word less than that, so it never ends there.
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 && (::malloc_usable_size(const_cast<void*>(p)) + 2 * sizeof(size_t)) % size_t(page) == 0;
#endif
}

int64_t freeHugePageBytes()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const long long huge = std::atoll(smallFile("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size").c_str());
    if (page <= 0 || huge < page)
        return 0;
    int hugeOrder = 0;
    while ((int64_t(page) << hugeOrder) < huge && hugeOrder < 30)
        ++hugeOrder;
    // "Node 0, zone   Normal  <free blocks of order 0> <order 1> ..."
    const std::string info = smallFile("/proc/buddyinfo");
    int64_t bytes = 0;
    for (size_t at = 0; at < info.size();) {
        size_t end = info.find('\n', at);
        if (end == std::string::npos)
            end = info.size();
        const std::string line = info.substr(at, end - at);
        at = end + 1;
        const size_t zone = line.find("zone");
        if (zone == std::string::npos)
            continue;
        const char* c = line.c_str() + zone + 4;
        while (*c == ' ')
            ++c;
        while (*c && *c != ' ')
            ++c;  // the zone's name
        for (int order = 0; *c; ++order) {
            char* next = nullptr;
            const long long blocks = std::strtoll(c, &next, 10);
            if (next == c)
                break;
            c = next;
            if (order >= hugeOrder && blocks > 0 && order < 40)
                bytes += blocks * (int64_t(page) << order);
        }
    }
    return bytes;
}

void setFreeHugePageBytesSource(int64_t (*source)())
{
    g_freeHugeBytes.store(source, std::memory_order_relaxed);
}

void adviseLargePages(void* p, size_t n)
{
    if (!p || n < kReleasedElsewhereFrom || !g_largePages.load(std::memory_order_relaxed))
        return;
    int64_t (*source)() = g_freeHugeBytes.load(std::memory_order_relaxed);
    if ((source ? source() : freeHugePageBytes()) / 2 < int64_t(n))
        return;
    // The whole pages the buffer touches: its mapping holds nothing else.
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    const uintptr_t mask = uintptr_t(page) - 1;
    const uintptr_t first = uintptr_t(p) & ~mask;
    const uintptr_t end = (uintptr_t(p) + n + mask) & ~mask;
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void setLargePages(bool on)
{
    g_largePages.store(on, std::memory_order_relaxed);
}

void waitForReleases()
{
    releaser().wait();
}

int64_t releasedElsewhere()
{
    return g_elsewhere.load(std::memory_order_relaxed);
}

void setReleasingElsewhere(bool on)
{
    g_on.store(on, std::memory_order_relaxed);
}

bool releasingElsewhere()
{
    return g_on.load(std::memory_order_relaxed);
}

}  // namespace pixelrelease
