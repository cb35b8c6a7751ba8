// Small images, a brush library double and a window double for the filter tests.
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/LayerFilter.h"
#include "image/MaskUtils.h"
#include "kplatform.h"

namespace fx {

// An indexed image with n grey entries, pixels from the function.
template <class F>
KanvoxImage indexed(int w, int h, int n, F f)
{
    KanvoxImage img;
    img.create(w, h, 8);
    std::vector<QRgb> table(static_cast<size_t>(n));
    // Greys rise as i * 255 / n, so four entries give 0, 63, 127 and 191; the last one stays below
    // 255.
    for (int i = 0; i < n; ++i)
        table[size_t(i)] = qRgb(i * 255 / n, i * 255 / n, i * 255 / n);
    img.setColorTable(table.data(), n);
    // Calls f row by row from left to right. noisyIndexed relies on this order, because its
    // function advances a random state on each call.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(f(x, y));
    return img;
}

// depth 24 or 32 with pseudo-random bytes from the seed.
inline KanvoxImage noisy(int w, int h, int depth, unsigned seed)
{
    KanvoxImage img;
    img.create(w, h, depth);
    // Unsigned arithmetic wraps, so a given seed yields the same bytes on every platform.
    uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < img.bytesPerLine(); ++i) {
            s = s * 1103515245u + 12345u;
            // Takes bits 16 to 23 of the state, as the low bits of such a generator repeat after
            // short periods.
            img.scanLine(y)[i] = uint8_t(s >> 16);
        }
    return img;
}

inline KanvoxImage noisyIndexed(int w, int h, int n, unsigned seed)
{
    uint32_t s = seed * 2654435761u + 7;
    return indexed(w, h, n, [&](int, int) {
        s = s * 1103515245u + 12345u;
        return int((s >> 16) % uint32_t(n));
    });
}

inline std::vector<uint8_t> bytes(const KanvoxImage& img)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < img.height(); ++y)
        v.insert(v.end(), img.scanLine(y), img.scanLine(y) + img.bytesPerLine());
    return v;
}

// Folds the bytes in row order into one number. The golden results depend on the start value, the
// multiplier and the xor coming before the multiplication, so a change here invalidates them.
inline uint64_t fnv1a(const KanvoxImage& img)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes(img)) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Reads one byte per pixel, so it suits 8-bit images.
inline std::vector<int> row(const KanvoxImage& img, int y)
{
    return std::vector<int>(img.scanLine(y), img.scanLine(y) + img.width());
}

// Brushes are indexed images; a null mask covers the whole brush.
class FakeBrushes : public BrushLibrary {
public:
    std::vector<KanvoxImage> images;
    std::vector<QImage> masks;
    int current = 0;
    // maxLocks keeps the deepest nesting seen, so 1 means the lock was taken but never nested.
    // lookupsUnlocked counts image lookups made without it; mask lookups are not counted.
    int locks = 0, maxLocks = 0, lookupsUnlocked = 0;

    KanvoxImage brushImage(int index, int) override
    {
        if (locks == 0)
            ++lookupsUnlocked;
        if (index < 0 || index >= int(images.size()))
            return KanvoxImage();
        return images[size_t(index)];
    }
    QImage brushMaskImage(int index, int) override
    {
        if (index < 0 || index >= int(masks.size()))
            return QImage();
        return masks[size_t(index)];
    }
    void iconLockRead() override { maxLocks = std::max(maxLocks, ++locks); }
    void iconUnlockRead() override { --locks; }
    int currentBrush() const override { return current; }
    int brushCount() const override { return int(images.size()); }
};

class FakeHost : public LayerFilterHost {
public:
    FakeBrushes brushes;
    bool hasLayer = true;
    int tilesX = 1, tilesY = 1;
    BrushLibrary* brushLibrary() override { return &brushes; }
    // Writes both counts even when it reports that there is no layer.
    bool currentLayerTileCounts(int& x, int& y) override
    {
        x = tilesX;
        y = tilesY;
        return hasLayer;
    }
};

// Puts the arguments that vary most first and reorders them for layerFilterWholeImage. Without a
// host the filter gets a null pointer, so brush filters have no library.
inline void run(KanvoxImage& img, uint32_t op, int fg, int bg, int a, int b, int c, const uint8_t* prot = nullptr,
                bool c1 = false, bool c2 = false, bool c3 = false, bool tiles = false,
                LayerFilterHost* host = nullptr)
{
    layerFilterWholeImage(host, img, prot, tiles, op, fg, bg, a, b, c, c1, c2, c3);
}

}  // namespace fx
