// Contour smoothing: disc mean, disc majority and the 3 x 3 contour rule.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "image/ContourFilters.h"
#include "image/PendingWrites.h"

using contourdetail::FirstEnteredMode;
using contourdetail::indexList;
using contourdetail::PendingWrites;
using contourdetail::wrapMod;

namespace {

// Smooths colour areas from the neighbourhood of each pixel: a channel mean over a disc for true
// colour and RGBA, the most frequent index of a disc for indexed images, and a 3 x 3 pattern rule.
// The disc filters share Disc for the shape and padded index lists for rows and columns beyond the
// border, so their inner loops need no border test. The mean writes straight into the image, row
// by row. The indexed filters hand changes to PendingWrites, calling rowStart before each row
// after the first and finish at the end.
constexpr int kMaxRadius = 30;

// The disc of offsets with |dx| <= rx, |dy| <= ry and dx^2 + dy^2 <= rx * ry,
// kept as the half width of each row dy (-1 for an empty row).
struct Disc {
    int rx, ry;
    std::vector<int> halfWidth;  // index dy + ry
    int size = 0;

    // The radii are capped here, so users must read rx and ry back from the disc. For 2 and 2 the
    // limit is 4, the half widths are 0, 1, 2, 1, 0 and the size is 13. A radius of 0 leaves just
    // the centre.
    Disc(int rx_, int ry_) : rx(std::clamp(rx_, 0, kMaxRadius)), ry(std::clamp(ry_, 0, kMaxRadius))
    {
        halfWidth.assign(size_t(2 * ry + 1), -1);
        const int r2 = rx * ry;
        for (int dy = -ry; dy <= ry; ++dy) {
            // Stays -1 when even dx = 0 is too far: radii 1 and 4 give a limit of 4, so the rows
            // at dy = 3 and 4 are empty.
            int w = -1;
            while (w < rx && (w + 1) * (w + 1) + dy * dy <= r2)
                ++w;
            halfWidth[size_t(dy + ry)] = w;
            size += w >= 0 ? 2 * w + 1 : 0;
        }
    }
};

// Channel means of C interleaved channels. Each input row enters a ring as
// per-channel prefix sums over its padded column list; a row of the disc is
// then the difference of two prefix entries.
template <int C>
void discMean(KanvoxImage& image, uint8_t type, bool wrap, int rx, int ry)
{
    KanvoxImageData* d = image.data();
    if (!d || image.isNull() || d->type != type || d->width < 1 || d->height < 1)
        return;
    const Disc disc(rx, ry);
    if (disc.size <= 1)
        return;
    rx = disc.rx;
    ry = disc.ry;
    const int W = d->width, H = d->height;
    const int64_t bpl = d->bytesPerLine;
    const int64_t padded = int64_t(W) + 2 * rx;
    // Holds the rows from y - ry to y + ry; the row entering takes the slot of the one leaving.
    const int ringRows = 2 * ry + 1;
    const int64_t prefixLen = (padded + 1) * C;
    const int64_t rowLen = int64_t(W) * C;

    std::vector<int> cl = indexList(W, rx, wrap), rl = indexList(H, ry, wrap);
    if (cl.empty() || rl.empty())
        return;
    std::vector<uint32_t> ring;
    std::vector<uint32_t> acc;
    std::vector<uint8_t> original;
    // Nothing has been written yet, so running out of memory leaves the image as it was.
    try {
        ring.resize(size_t(prefixLen * ringRows));
        acc.resize(size_t(rowLen));
        // Wrapped rows reach back to rows already written.
        if (wrap)
            original.assign(d->pixels, d->pixels + d->byteCount());
    } catch (const std::bad_alloc&) {
        return;
    } catch (const std::length_error&) {
        return;
    }
    const uint8_t* source = wrap ? original.data() : d->pixels;

    // Without wrap a row position below y never maps above row y, so the
    // image rows still read are the ones not yet written.
    auto enter = [&](int pos) {
        // With ry = 2 there are five slots: position 3, entered for y = 1, lands in slot 0, which
        // held position -2.
        uint32_t* p = ring.data() + int64_t((pos + ry) % ringRows) * prefixLen;
        const uint8_t* row = source + int64_t(rl[size_t(pos + ry)]) * bpl;
        for (int c = 0; c < C; ++c)
            p[c] = 0;
        for (int64_t k = 0; k < padded; ++k) {
            const uint8_t* px = row + int64_t(cl[size_t(k)]) * C;
            for (int c = 0; c < C; ++c)
                p[(k + 1) * C + c] = p[k * C + c] + px[c];
        }
    };

    const double inv = 1.0 / disc.size;
    for (int y = 0; y < H; ++y) {
        if (y == 0)
            for (int pos = -ry; pos <= ry; ++pos)
                enter(pos);
        else
            enter(y + ry);
        uint32_t* a = acc.data();
        std::fill(acc.begin(), acc.end(), 0u);
        for (int dy = -ry; dy <= ry; ++dy) {
            const int w = disc.halfWidth[size_t(dy + ry)];
            if (w < 0)
                continue;
            const uint32_t* p = ring.data() + int64_t((y + dy + ry) % ringRows) * prefixLen;
            // For output column x, the disc row spans padded columns x + rx - w to x + rx + w.
            // With rx = 2, w = 1 and x = 0 that is 1 to 3, the difference of prefix entries 4 and
            // 1.
            const uint32_t* hi = p + int64_t(rx + w + 1) * C;
            const uint32_t* lo = p + int64_t(rx - w) * C;
            // Unsigned wrap-around of long prefix sums cancels in the difference, as a disc sum is
            // far below 2^32.
            for (int64_t i = 0; i < rowLen; ++i)
                a[i] += hi[i] - lo[i];
        }
        // Truncating division; the half keeps exact quotients exact.
        uint8_t* out = d->pixels + y * bpl;
        // With size 5, a sum of 15 gives 15.5 / 5 = 3.1, so 3, and a sum of 14 gives 2.9, so 2.
        for (int64_t i = 0; i < rowLen; ++i)
            out[i] = uint8_t(int((double(a[i]) + 0.5) * inv));
    }
}

}  // namespace

void contourAverageTrueColor(KanvoxImage& image, bool wrap, int rx, int ry)
{
    discMean<3>(image, TRUE_COL, wrap, rx, ry);
}

// Alpha is averaged as a channel of its own and does not weight the colours.
void contourAverageRgba(KanvoxImage& image, bool wrap, int rx, int ry)
{
    discMean<4>(image, RGBA, wrap, rx, ry);
}

// Slides a histogram of the disc along each row. A pixel whose index fills more than half the disc
// stays; for others the most frequent allowed index is sought. Protected indices and those from
// numColors up are counted in the histogram but are no candidates.
void contourMajorityIndexed(KanvoxImage& image, const uint8_t* protectedTable, bool wrap, int rx, int ry)
{
    KanvoxImageData* d = image.data();
    if (!d || image.isNull() || d->type != CMAP || d->width < 1 || d->height < 1)
        return;
    const Disc disc(rx, ry);
    if (disc.size <= 1)
        return;
    rx = disc.rx;
    ry = disc.ry;
    const int W = d->width, H = d->height;
    const int64_t bpl = d->bytesPerLine;
    std::vector<int> cl = indexList(W, rx, wrap), rl = indexList(H, ry, wrap);
    if (cl.empty() || rl.empty())
        return;
    PendingWrites pending(image, 32 * int64_t(W) * ry, protectedTable);
    if (!pending.valid())
        return;

    // Indices that may be chosen.
    uint64_t allowed[4] = {};
    // Index 70, say, is bit 6 of word 1. present has the same layout, so a plain AND gives the
    // candidates.
    const int numColors = std::clamp(d->numColors, 0, 256);
    for (int l = 0; l < numColors; ++l)
        if (!protectedTable || !protectedTable[l])
            allowed[l >> 6] |= uint64_t(1) << (l & 63);

    // A disc of 13 gives 6: from a count of 7 on, no other index can draw level, so the search is
    // skipped.
    const int half = disc.size / 2;
    std::vector<const uint8_t*> rows(size_t(2 * ry + 1));
    const int* col = cl.data() + rx;  // col[x] for x from -rx
    uint16_t hist[256];
    uint64_t present[4];
    for (int y = 0; y < H; ++y) {
        if (y > 0)
            pending.rowStart();
        std::memset(hist, 0, sizeof hist);
        std::memset(present, 0, sizeof present);
        for (int dy = -ry; dy <= ry; ++dy) {
            const uint8_t* row = d->pixels + int64_t(rl[size_t(y + dy + ry)]) * bpl;
            rows[size_t(dy + ry)] = row;
            const int w = disc.halfWidth[size_t(dy + ry)];
            for (int dx = -w; dx <= w; ++dx) {
                const uint8_t v = row[col[dx]];
                if (hist[v]++ == 0)
                    present[v >> 6] |= uint64_t(1) << (v & 63);
            }
        }
        const uint8_t* centre = d->pixels + y * bpl;
        for (int x = 0; x < W; ++x) {
            const int own = centre[x];
            if (hist[own] <= half) {
                int best = own;
                // Another index has to beat the pixel's own count to become best.
                int bestCount = hist[own];
                uint64_t cand[4];
                for (int i = 0; i < 4; ++i)
                    cand[i] = present[i] & allowed[i];
                for (int i = 0; i < 4; ++i)
                    for (uint64_t m = cand[i]; m; m &= m - 1) {
                        const int l = i * 64 + __builtin_ctzll(m);
                        if (hist[l] > bestCount) {
                            best = l;
                            bestCount = hist[l];
                        }
                    }
                int tied[256];
                int ties = 0;
                for (int i = 0; i < 4; ++i)
                    for (uint64_t m = cand[i]; m; m &= m - 1) {
                        const int l = i * 64 + __builtin_ctzll(m);
                        if (hist[l] == bestCount)
                            tied[ties++] = l;
                    }
                // Ties, which can include an index level with the pixel's own, are settled by
                // position, without random draws. With two tied and best = 5, pixel (3, 4) takes
                // tied[12 % 2], the first, and pixel (4, 4) the second.
                const int choice = ties <= 1 ? best : tied[(int64_t(x) + y + best) % ties];
                // Storing straight into the pixels here would let a value leave the histogram that
                // never entered it.
                if (choice != own)
                    pending.put(y * bpl + x, uint32_t(choice));
            }
            // A further slide would read past the end of the column list.
            if (x + 1 == W)
                break;
            for (int dy = -ry; dy <= ry; ++dy) {
                const int w = disc.halfWidth[size_t(dy + ry)];
                if (w < 0)
                    continue;
                const uint8_t* row = rows[size_t(dy + ry)];
                const uint8_t out = row[col[x - w]];
                const uint8_t in = row[col[x + w + 1]];
                if (out == in)
                    continue;
                // A bit in present is set exactly while the count is above 0, so it goes when the
                // last such pixel leaves.
                if (--hist[out] == 0)
                    present[out >> 6] &= ~(uint64_t(1) << (out & 63));
                if (hist[in]++ == 0)
                    present[in >> 6] |= uint64_t(1) << (in & 63);
            }
        }
    }
    pending.finish();
}

namespace {

// Same-index diagonal sets (bit 0 NW, 1 NE, 2 SW, 3 SE) that make a pixel a
// candidate, for each set of same-index orthogonal neighbours (bit 0 N,
// 1 W, 2 E, 3 S).
constexpr uint16_t diagonalSet(std::initializer_list<int> sets)
{
    uint16_t m = 0;
    for (int s : sets)
        m = uint16_t(m | (1u << s));
    return m;
}
constexpr int NW = 1, NE = 2, SW = 4, SE = 8;
// No diagonal, a single one, or two along one side; opposite corners and sets of three or more are
// left out.
constexpr uint16_t kNine = diagonalSet({0, SE, SW, SW | SE, NE, NE | SE, NW, NW | SW, NW | NE});
// Opposite neighbours of the same index (W E or N S) give 0, so a pixel inside a line is kept.
constexpr uint16_t kCandidates[16] = {
    kNine,                                              // none
    diagonalSet({0, NE, NW, NW | NE}),                  // N
    diagonalSet({0, SW, NW, NW | SW}),                  // W
    diagonalSet({0}),                                   // N W
    kNine,                                              // E
    diagonalSet({0, NW}),                               // N E
    0,                                                  // W E
    0,                                                  // N W E
    kNine,                                              // S
    0,                                                  // N S
    diagonalSet({0, NW}),                               // W S
    0,                                                  // N W S
    diagonalSet({0, SW, NE, NW, NW | SW, NW | NE}),     // E S
    0, 0, 0,
};

}  // namespace

// The pattern of same-index neighbours decides through kCandidates whether a pixel may change;
// then the winning index of its block must differ from its own and occur at least three times.
void contourFilterIndexed(KanvoxImage& image, int x, int y, int w, int h, const uint8_t* protectedTable,
                          bool wrap, int radius, double xScale, double yScale)
{
    KanvoxImageData* d = image.data();
    if (!d || image.isNull() || d->type != CMAP || d->width < 1 || d->height < 1)
        return;
    const int W = d->width, H = d->height;
    // Filled in before the clipping: at width 100, x = -10 and w = -1 give w = 100, then 90 from
    // column 0.
    if (w < 0)
        w = W;
    if (h < 0)
        h = H;
    if (!wrap) {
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
    }
    if (w < 1 || h < 1)
        return;
    PendingWrites pending(image, 24 * int64_t(w), protectedTable);
    if (!pending.valid())
        return;
    std::vector<int> cl, rl;
    try {
        cl.resize(size_t(w) + 2);
        rl.resize(size_t(h) + 2);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Without wrap the rectangle's edge columns repeat, so pixels outside it are not read: x = 10
    // and w = 5 give 10, 10, 11, 12, 13, 14, 14.
    for (int64_t k = 0; k < int64_t(w) + 2; ++k)
        cl[size_t(k)] = wrap ? int(wrapMod(x + k, W)) : int(x + std::clamp<int64_t>(k - 1, 0, w - 1));
    for (int64_t k = 0; k < int64_t(h) + 2; ++k)
        rl[size_t(k)] = wrap ? int(wrapMod(y + k, H)) : int(y + std::clamp<int64_t>(k - 1, 0, h - 1));
    const int64_t bpl = d->bytesPerLine;
    const double r2 = double(radius) * radius;
    for (int j = 0; j < h; ++j) {
        if (j > 0)
            pending.rowStart();
        const uint8_t* up = d->pixels + rl[size_t(j)] * bpl;
        const uint8_t* mid = d->pixels + rl[size_t(j) + 1] * bpl;
        const uint8_t* down = d->pixels + rl[size_t(j) + 2] * bpl;
        // A larger scale makes distances count as longer, which narrows the ellipse along that
        // axis.
        const double J = double(j - h / 2 + 1) * yScale;
        for (int k = 0; k < w; ++k) {
            if (radius != 0) {
                const double I = double(k - w / 2 + 1) * xScale;
                if (I * I + J * J > r2)
                    continue;
            }
            const int c0 = cl[size_t(k)], c1 = cl[size_t(k) + 1], c2 = cl[size_t(k) + 2];
            const uint8_t block[9] = {up[c0],   up[c1],   up[c2],   mid[c0], mid[c1],
                                      mid[c2], down[c0], down[c1], down[c2]};
            const uint8_t c = block[4];
            // The bit order has to match kCandidates. The same index at N and W gives 3, whose
            // entry admits pattern 0 alone, so one same-index diagonal keeps the pixel.
            const int orth = (block[1] == c) | (block[3] == c) << 1 | (block[5] == c) << 2 | (block[7] == c) << 3;
            const int diag = (block[0] == c) | (block[2] == c) << 1 | (block[6] == c) << 2 | (block[8] == c) << 3;
            if (!((kCandidates[orth] >> diag) & 1))
                continue;
            FirstEnteredMode<uint8_t, 9> mode;
            for (uint8_t v : block)
                mode.add(v);
            const int win = mode.winner();
            // Asking for three of nine keeps a block of scattered indices from recolouring its
            // centre.
            if (mode.keys[win] != c && mode.counts[win] >= 3)
                pending.put(rl[size_t(j) + 1] * bpl + c1, mode.keys[win]);
        }
    }
    pending.finish();
}
