// Shared frame of the layer filter operations (inside the image library).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/KanvoxImage.h"

class LayerFilterHost;

namespace layerfilter {

struct Args {
    LayerFilterHost* host;
    KanvoxImage& image;
    int W, H;  // processed area, from the top-left corner
    const uint8_t* prot;
    bool tiles;
    uint32_t op;
    int32_t fg, bg, a, b, c;
    bool check1, check2, check3;
};

inline int64_t wrapMod(int64_t v, int64_t n)
{
    int64_t r = v % n;
    return r < 0 ? r + n : r;
}

inline int bytesPerPixel(uint8_t type)
{
    switch (type) {
    case CMAP: return 1;
    case TRUE_COL: return 3;
    case RGBA: return 4;
    default: return 0;
    }
}

// A malloc'd array freed on scope exit; null when the allocation failed.
template <class T>
class Buffer {
public:
    explicit Buffer(int64_t n)
        : p_(n > 0 && uint64_t(n) <= SIZE_MAX / sizeof(T) ? static_cast<T*>(std::malloc(size_t(n) * sizeof(T)))
                                                           : nullptr)
    {
    }
    ~Buffer() { std::free(p_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T& operator[](int64_t i) const { return p_[i]; }

private:
    T* p_;
};

// Pending-write capacity for a filter: n as computed, capped so that the
// lists can be allocated, yet never below one line of writes; the partial
// flush starts above half of it. -1 when the image is too large for the
// 32-bit offsets of the lists.
int64_t pendingCapacity(const KanvoxImage& image, int64_t n, int lineWrites);

// Painting operations.
void shortRuns(const Args& g);
void randomPatterns(const Args& g);
void fillWithForeground(const Args& g);
void stickingWalkers(const Args& g);
void contourBand(const Args& g);
void gradient(const Args& g);
void scatter(const Args& g);

}  // namespace layerfilter
