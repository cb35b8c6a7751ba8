// Internal: queued pixel writes of the neighbourhood filters and the
// index lists they read their neighbours through.
#ifndef DSN_IMAGE_PENDINGWRITES_H
#define DSN_IMAGE_PENDINGWRITES_H

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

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

// The image's pending-write lists for one call: allocated with capacity n,
// partially flushed at a row start when more than n writes wait, flushed
// completely and freed at the end.
class PendingWrites {
public:
    PendingWrites(KanvoxImage& image, int64_t capacity, const uint8_t* protectedTable)
        : img(image), d(image.data()), n(capacity), table(protectedTable)
    {
        // Byte offsets are 32-bit: larger buffers cannot be queued.
        ok = d && !image.isNull() && d->byteCount() <= std::numeric_limits<int32_t>::max() &&
             n >= 0 && n <= std::numeric_limits<int32_t>::max() / 2 && image.allocSavedPixels(int(n));
    }
    ~PendingWrites()
    {
        if (ok)
            img.freeSavedPixels();
    }
    PendingWrites(const PendingWrites&) = delete;
    PendingWrites& operator=(const PendingWrites&) = delete;

    bool valid() const { return ok; }

    void rowStart()
    {
        if (d->savedCount > n)
            img.flushSavedPixels(table, false);
    }

    void put(int64_t offset, uint32_t colour)
    {
        // The capacities leave room for a full row; a queue that fills up
        // anyway is applied rather than overrun.
        if (d->savedCount >= d->savedCapacity)
            img.flushSavedPixels(table, true);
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

    void flushAll() { img.flushSavedPixels(table, true); }

private:
    KanvoxImage& img;
    KanvoxImageData* d;
    int64_t n;
    const uint8_t* table;
    bool ok = false;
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
