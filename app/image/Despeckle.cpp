// Despeckle of indexed images.
#include <algorithm>
#include <new>
#include <vector>

#include "image/ContourFilters.h"
#include "image/PendingWrites.h"

using contourdetail::FirstEnteredMode;
using contourdetail::PendingWrites;

namespace {

// Positions of a rectangle's pixels with one outer neighbour on each side:
// the rectangle's own far edge with wrap, the edge pixel itself without.
std::vector<int> bandList(int start, int len, bool wrap)
{
    // The list holds len + 2 positions, with pixel k at index k + 1. For start 2 and len 3 it is
    // 4, 2, 3, 4, 2 with wrap and 2, 2, 3, 4, 4 without.
    std::vector<int> l(size_t(len) + 2);
    for (int k = 0; k < len; ++k)
        l[size_t(k) + 1] = start + k;
    l[0] = wrap ? start + len - 1 : start;
    l[size_t(len) + 1] = wrap ? start : start + len - 1;
    return l;
}

}  // namespace

void despeckleIndexed(KanvoxImage& image, int x, int y, int w, int h, const uint8_t* protectedTable,
                      bool wrap, int colour, int threshold)
{
    KanvoxImageData* d = image.data();
    if (!d || image.isNull() || d->type != CMAP || d->width < 1 || d->height < 1)
        return;
    const int W = d->width, H = d->height;
    // Negative sizes are replaced before the clipping below, so that a negative origin still
    // shortens them: x = -3 with w = -1 leaves W - 3 columns.
    if (w < 0)
        w = W;
    if (h < 0)
        h = H;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, W - x);
    h = std::min(h, H - y);
    if (w <= 0 || h <= 0)
        return;
    // Both lists are built before any write is queued, so a failed allocation leaves the image
    // unchanged.
    std::vector<int> cl, rl;
    try {
        cl = bandList(x, w, wrap);
        rl = bandList(y, h, wrap);
    } catch (const std::bad_alloc&) {
        return;
    }
    PendingWrites pending(image, 24 * int64_t(w), protectedTable);
    if (!pending.valid())
        return;
    const int64_t bpl = d->bytesPerLine;
    for (int j = 0; j < h; ++j) {
        if (j > 0)
            pending.rowStart();
        const uint8_t* up = d->pixels + rl[size_t(j)] * bpl;
        const uint8_t* mid = d->pixels + rl[size_t(j) + 1] * bpl;
        const uint8_t* down = d->pixels + rl[size_t(j) + 2] * bpl;
        for (int k = 0; k < w; ++k) {
            const int c0 = cl[size_t(k)], c1 = cl[size_t(k) + 1], c2 = cl[size_t(k) + 2];
            const uint8_t c = mid[c1];
            // A negative colour selects pixels of every colour.
            if (colour >= 0 && c != colour)
                continue;
            // Without wrap an edge pixel is its own outer neighbour and adds to its own weight: a
            // lone corner pixel scores 1 + 2 + 2 + 1 = 6, a lone one inside just 1.
            const uint8_t block[9] = {up[c0],   up[c1],   up[c2],   mid[c0], c,
                                      mid[c2], down[c0], down[c1], down[c2]};
            // Orthogonal neighbours weigh 2, diagonal ones and the pixel 1.
            static constexpr int weight[9] = {1, 2, 1, 2, 1, 2, 1, 2, 1};
            int v = 0;
            for (int i = 0; i < 9; ++i)
                v += block[i] == c ? weight[i] : 0;
            // The score runs from 1 to 13, since the pixel counts itself. A threshold below 1
            // therefore changes nothing, and one of 13 or more lets each selected pixel through to
            // the vote.
            if (v > threshold)
                continue;
            FirstEnteredMode<uint8_t, 9> mode;
            for (uint8_t b : block)
                mode.add(b);
            const int win = mode.winner();
            // The vote counts pixels without weights. A colour found just once can't replace the
            // pixel, so nine different colours leave it alone.
            if (mode.counts[win] >= 2 && mode.keys[win] != c)
                pending.put(rl[size_t(j) + 1] * bpl + c1, mode.keys[win]);
        }
    }
    pending.finish();
}
