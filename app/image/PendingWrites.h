// Internal: queued pixel writes of the neighbourhood filters and the
// index lists they read their neighbours through.
#ifndef DSN_IMAGE_PENDINGWRITES_H
#define DSN_IMAGE_PENDINGWRITES_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "core/OutOfMemoryWarning.h"
#include "image/KanvoxImage.h"

namespace contourdetail {

// Non-negative remainder.
inline int64_t wrapMod(int64_t k, int64_t n)
{
    const int64_t m = k % n;
    return m < 0 ? m + n : m;
}

// Image positions for the list positions -pad to n + pad - 1, stored from
// index 0: wrapped modulo n, or clamped onto 0 and n - 1. Empty when the
// list cannot be allocated.
inline std::vector<int> indexList(int n, int pad, bool wrap)
{
    std::vector<int> list;
    try {
        list.resize(size_t(int64_t(n) + 2 * int64_t(pad)));
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    for (int64_t k = -pad; k < int64_t(n) + pad; ++k) {
        int64_t v = wrap ? wrapMod(k, n) : k < 0 ? 0 : k >= n ? n - 1 : k;
        list[size_t(k + pad)] = int(v);
    }
    return list;
}

// Largest number of entries the pending-write lists of any call have held,
// and a bound on the entries they may hold (a stand-in for memory that runs
// out); both for tests.
inline std::atomic<int64_t> pendingWritesPeak{0};
inline std::atomic<int64_t> pendingWritesLimit{std::numeric_limits<int32_t>::max()};

// The image's pending-write lists for one call. The rule of the queue is
// that of a list of 2n entries: partially flushed at a row start when more
// than n writes wait, flushed completely when full and at the end. The
// lists start small and grow with the writes queued; before the first
// write reaches the image they take their whole size, so that a call that
// cannot get the memory it needs fails before it has changed anything:
// it then queues no more, finish() drops the queue, shows the
// out-of-memory warning (images with an owner) and the image stays as it
// was.
class PendingWrites {
public:
    PendingWrites(KanvoxImage& image, int64_t capacity, const uint8_t* protectedTable)
        : img(image), d(image.data()), n(capacity), table(protectedTable)
    {
        if (!d || image.isNull() || n < 0)
            return;
        full = std::max<int64_t>(1, std::min<int64_t>(2 * n, std::numeric_limits<int32_t>::max()));
        // Byte offsets are 32-bit: larger buffers cannot be queued.
        ok = d->byteCount() <= std::numeric_limits<int32_t>::max() &&
             image.allocSavedPixels(int(std::min<int64_t>(n, kFirstEntries / 2)));
        if (ok)
            notePeak();
        else
            warn();
    }
    ~PendingWrites()
    {
        if (ok)
            img.freeSavedPixels();
    }
    PendingWrites(const PendingWrites&) = delete;
    PendingWrites& operator=(const PendingWrites&) = delete;

    bool valid() const { return ok; }
    bool failed() const { return lost; }

    // False once the queue has failed: the caller may stop early.
    bool rowStart()
    {
        if (lost)
            return false;
        if (d->savedCount > n) {
            if (!reserve(full))
                return false;
            img.flushSavedPixels(table, false);
        }
        return true;
    }

    void put(int64_t offset, uint32_t colour)
    {
        if (lost)
            return;
        // A queue that fills up anyway is applied rather than overrun.
        if (d->savedCount >= full)
            img.flushSavedPixels(table, true);
        else if (d->savedCount >= d->savedCapacity &&
                 !reserve(std::min(full, std::max<int64_t>(2 * d->savedCapacity, kFirstEntries))))
            return;
        const int position = d->savedCount++;
        img.setSavedPixel(position, int32_t(offset), colour);
        ++queued;
    }

    // Writes queued since the last call.
    int64_t takeQueued()
    {
        const int64_t q = queued;
        queued = 0;
        return q;
    }

    // Applies every queued write in the middle of a call.
    void flushAll()
    {
        if (!lost && reserve(full))
            img.flushSavedPixels(table, true);
    }

    // The last flush of a call; false, with the warning shown and nothing
    // applied, when the queue has failed.
    bool finish()
    {
        if (lost) {
            d->savedCount = 0;
            warn();
            return false;
        }
        img.flushSavedPixels(table, true);
        return true;
    }

private:
    static constexpr int64_t kFirstEntries = 4096;

    bool reserve(int64_t entries)
    {
        if (entries > d->savedCapacity && (entries > pendingWritesLimit.load() || !grow(entries))) {
            lost = true;
            return false;
        }
        notePeak();
        return true;
    }
    // Enlarges both lists, keeping the queued entries. Entries are read
    // only once written, so the new ones are left untouched: a queue given
    // its whole size costs the memory of the writes it holds.
    bool grow(int64_t entries)
    {
        const int vb = d->type == TRUE_COL ? 3 : d->type == RGBA ? 4 : 1;
        auto* offsets = static_cast<int32_t*>(std::realloc(d->savedOffsets, size_t(entries) * sizeof(int32_t)));
        if (!offsets)
            return false;
        d->savedOffsets = offsets;
        auto* values = static_cast<uint8_t*>(std::realloc(d->savedValues, size_t(entries) * size_t(vb)));
        if (!values)
            return false;  // the longer offset list keeps the same entries
        d->savedValues = values;
        d->savedCapacity = entries;
        return true;
    }
    // Images without a window have no one to tell.
    void warn()
    {
        if (d->owner)
            showOutOfMemoryWarning(d->owner);
    }
    void notePeak()
    {
        int64_t seen = pendingWritesPeak.load();
        while (d->savedCapacity > seen && !pendingWritesPeak.compare_exchange_weak(seen, d->savedCapacity)) {
        }
    }

    KanvoxImage& img;
    KanvoxImageData* d;
    int64_t n;
    int64_t full = 0;  // entries of the whole queue
    const uint8_t* table;
    bool ok = false;
    bool lost = false;
    int64_t queued = 0;
};

// Distinct values in order of first appearance, with counts; the winner is
// the most frequent, the earliest on equal counts.
template <typename T, int Max>
struct FirstEnteredMode {
    T keys[Max];
    int counts[Max];
    int size = 0;

    void add(T k)
    {
        for (int i = 0; i < size; ++i)
            if (keys[i] == k) {
                ++counts[i];
                return;
            }
        keys[size] = k;
        counts[size++] = 1;
    }
    // Index of the winner; -1 when empty.
    int winner() const
    {
        int best = -1;
        for (int i = 0; i < size; ++i)
            if (best < 0 || counts[i] > counts[best])
                best = i;
        return best;
    }
};

}  // namespace contourdetail

#endif
