/*
 * Estimates how many more bytes the process can get and tests requests against that figure. The
 * machine's estimate is the smaller of the system's free memory and the room under the
 * address-space limit, with -1 for unknown. The checks read it through a replaceable atomic
 * function pointer.
 */
#include "core/MemoryBudget.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace memorybudget {

namespace {

// MemAvailable of /proc/meminfo, else the free pages; -1 when neither.
int64_t systemAvailable()
{
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        long long kib = -1;
        while (std::fgets(line, sizeof line, f)) {
            // The prefix is 13 characters long, so the number is read right after the colon.
            if (std::strncmp(line, "MemAvailable:", 13) == 0) {
                if (std::sscanf(line + 13, "%lld", &kib) != 1)
                    kib = -1;
                break;
            }
        }
        std::fclose(f);
        // The file counts in KiB; the bound keeps the shift from overflowing. For example, 2048
        // becomes 2097152 bytes.
        if (kib >= 0 && kib < (INT64_MAX >> 10))
            return int64_t(kib) << 10;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0 && pages < INT64_MAX / pageSize)
        return int64_t(pages) * pageSize;
    return -1;
}

// What the address-space limit leaves beside the address space in use; -1
// without a limit.
int64_t addressSpaceLeft()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    long long pagesInUse = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the total program size in pages.
        if (std::fscanf(f, "%lld", &pagesInUse) != 1)
            pagesInUse = 0;
        std::fclose(f);
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    const int64_t inUse = pageSize > 0 && pagesInUse > 0 ? int64_t(pagesInUse) * pageSize : 0;
    const int64_t cap = limit.rlim_cur > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(limit.rlim_cur);
    // A limit already used up gives 0, which refuses requests, whereas -1 would mean no limit.
    return cap > inUse ? cap - inUse : 0;
}

std::atomic<Source> current{&machineAvailable};

} // namespace

int64_t machineAvailable()
{
    const int64_t system = systemAvailable();
    const int64_t left = addressSpaceLeft();
    // The unknown cases go first, since -1 would otherwise win as the smaller value.
    if (system < 0)
        return left;
    if (left < 0)
        return system;
    return left < system ? left : system;
}

Source setSource(Source source)
{
    return current.exchange(source ? source : &machineAvailable);
}

int64_t available()
{
    return current.load()();
}

bool fits(int64_t bytes)
{
    if (bytes < 0)
        return false;
    const int64_t have = available();
    return have < 0 || bytes <= have;
}

} // namespace memorybudget
