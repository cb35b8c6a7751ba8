// Removal, pruning and thinning of the areas of one colour.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "image/ContourFilters.h"
#include "image/PendingWrites.h"

using contourdetail::FirstEnteredMode;
using contourdetail::indexList;
using contourdetail::PendingWrites;

namespace {

// Neighbours in the order NW, N, NE, W, E, SW, S, SE.
constexpr int kNbDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNbDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
enum { NW, N, NE, W, E, SW, S, SE };

bool validImage(const KanvoxImage& image)
{
    const KanvoxImageData* d = image.data();
    return d && !image.isNull() && d->width >= 1 && d->height >= 1;
}

uint32_t keyAt(const KanvoxImageData* d, int64_t offset)
{
    const uint8_t* p = d->pixels + offset;
    return d->type == CMAP ? p[0] : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

thread_local int64_t pixelsScanned = 0;

// Where each row still holds the colour the prune passes shorten: first to
// last column that held it when the row was last scanned. The passes only
// ever write other colours over it, so a later pass finds it nowhere else
// and scans only these stretches; an empty row is skipped.
class ColourSpans {
public:
    ColourSpans(int width, int height) : first(size_t(height), 0), last(size_t(height), width - 1) {}

    // Runs hit(x) for the columns of row y that may hold the colour; hit
    // answers whether x holds it, and the row's stretch becomes the
    // columns that did.
    template <class Hit> void scan(int y, const Hit& hit)
    {
        int lo = -1, hi = -1;
        const int from = first[size_t(y)], to = last[size_t(y)];
        if (to >= from)
            pixelsScanned += to - from + 1;
        for (int x = from; x <= to; ++x)
            if (hit(x)) {
                if (lo < 0)
                    lo = x;
                hi = x;
            }
        first[size_t(y)] = lo < 0 ? 0 : lo;
        last[size_t(y)] = lo < 0 ? -1 : hi;
    }

private:
    std::vector<int> first, last;
};

// The columns of one row a pass must read, or the whole row once they
// would be more than a sixteenth of it and 64 (or cannot be held).
struct RowCandidates {
    explicit RowCandidates(int width) : limit(size_t(std::max(64, width / 16))) {}

    void add(int x)
    {
        if (whole || (!xs.empty() && xs.back() == x))
            return;
        if (xs.size() >= limit) {
            takeWholeRow();
            return;
        }
        try {
            xs.push_back(x);
        } catch (const std::bad_alloc&) {
            takeWholeRow();
        }
    }
    // Ascending, each column once.
    void sort()
    {
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    }
    void clear()
    {
        xs.clear();
        whole = false;
    }
    void takeWholeRow()
    {
        whole = true;
        std::vector<int>().swap(xs);
    }

    size_t limit;
    std::vector<int> xs;
    bool whole = false;
};

}  // namespace

void contourRemove(KanvoxImage& image, int colour, const uint8_t* protectedTable, bool wrap)
{
    if (!validImage(image))
        return;
    KanvoxImageData* d = image.data();
    const int depthBytes = d->type == CMAP ? 1 : d->type == TRUE_COL ? 3 : d->type == RGBA ? 4 : 0;
    if (!depthBytes)
        return;
    if (d->type == CMAP && protectedTable && colour >= 0 && colour < 256 && protectedTable[colour])
        return;
    const int Wd = d->width, H = d->height;
    std::vector<int> cl = indexList(Wd, 1, wrap), rl = indexList(H, 1, wrap);
    if (cl.empty() || rl.empty())
        return;
    PendingWrites pending(image, 24 * int64_t(Wd), protectedTable);
    if (!pending.valid())
        return;
    const int64_t bpl = d->bytesPerLine;
    const uint32_t key = uint32_t(colour);
    // The first pass reads every pixel. After it a pixel of the colour can
    // only be eaten once a neighbour of it has been written: a pass reads
    // the neighbours of what the pass before wrote and, since its own
    // writes may reach the image at a row start, of what it writes itself
    // in the rows still to come.
    // Without the memory for the lists every pass reads every pixel.
    std::vector<RowCandidates> now, next;
    bool track = true;
    try {
        now.assign(size_t(H), RowCandidates(Wd));
        next = now;
    } catch (const std::bad_alloc&) {
        track = false;
        std::vector<RowCandidates>().swap(now);
        std::vector<RowCandidates>().swap(next);
    }
    bool everyPixel = true;
    for (;;) {
        now.swap(next);
        for (RowCandidates& r : next)
            r.clear();
        for (int y = 0; y < H; ++y) {
            if (y > 0)
                pending.rowStart();
            auto eat = [&](int x) {
                const int64_t off = y * bpl + int64_t(x) * depthBytes;
                if (keyAt(d, off) != key)
                    return;
                FirstEnteredMode<uint32_t, 8> mode;
                for (int i = 0; i < 8; ++i) {
                    const int64_t o = int64_t(rl[size_t(y + 1 + kNbDy[i])]) * bpl +
                                      int64_t(cl[size_t(x + 1 + kNbDx[i])]) * depthBytes;
                    const uint32_t k = keyAt(d, o);
                    if (k != key)
                        mode.add(k);
                }
                const int win = mode.winner();
                if (win < 0)
                    return;
                // The pixel keeps its own alpha.
                const uint32_t alpha = d->type == RGBA ? uint32_t(d->pixels[off + 3]) << 24 : 0;
                pending.put(off, mode.keys[win] | alpha);
                for (int i = 0; i < 8 && track; ++i) {
                    const int ny = rl[size_t(y + 1 + kNbDy[i])], nx = cl[size_t(x + 1 + kNbDx[i])];
                    next[size_t(ny)].add(nx);
                    if (ny > y && !everyPixel)
                        now[size_t(ny)].add(nx);
                }
            };
            if (everyPixel || now[size_t(y)].whole) {
                pixelsScanned += Wd;
                for (int x = 0; x < Wd; ++x)
                    eat(x);
            } else {
                RowCandidates& row = now[size_t(y)];
                row.sort();
                pixelsScanned += int64_t(row.xs.size());
                for (int x : row.xs)
                    eat(x);
            }
            if (track)
                now[size_t(y)].clear();
        }
        everyPixel = !track;
        if (pending.takeQueued() == 0 || pending.failed())
            break;
        pending.flushAll();
    }
    pending.finish();
}

int64_t contourPixelsScanned()
{
    return pixelsScanned;
}

namespace {

struct PruneTemplate {
    int same;
    uint8_t differ;  // bits in neighbour order
    int take;
};

constexpr uint8_t bits(std::initializer_list<int> l)
{
    uint8_t m = 0;
    for (int i : l)
        m = uint8_t(m | 1u << i);
    return m;
}

constexpr PruneTemplate kPrune[8] = {
    {W, bits({N, NE, E, SE, S}), E},
    {N, bits({E, SE, S, SW, W}), S},
    {E, bits({S, SW, W, NW, N}), W},
    {S, bits({W, NW, N, NE, E}), N},
    {NW, bits({N, NE, W, E, SW, S, SE}), SE},
    {NE, bits({NW, N, W, E, SW, S, SE}), SW},
    {SE, bits({NW, N, NE, W, E, SW, S}), NW},
    {SW, bits({NW, N, NE, W, E, S, SE}), NE},
};

}  // namespace

void contourPrune(KanvoxImage& image, int colour, const uint8_t* protectedTable, bool wrap)
{
    if (!validImage(image) || image.data()->type != CMAP)
        return;
    KanvoxImageData* d = image.data();
    const int Wd = d->width, H = d->height;
    std::vector<int> cl = indexList(Wd, 1, wrap), rl = indexList(H, 1, wrap);
    if (cl.empty() || rl.empty())
        return;
    PendingWrites pending(image, 24 * int64_t(Wd), protectedTable);
    if (!pending.valid())
        return;
    const int64_t bpl = d->bytesPerLine;
    ColourSpans spans(Wd, H);
    // Whether a pixel goes depends on which of its neighbours hold the
    // colour and on the pass's template, and the templates come back every
    // 8 passes: from the ninth pass on, a pass reads only the pixels
    // written, or next to one written, in the 8 passes before it or in the
    // rows of its own that came before. Slot pass % 9 gathers a pass's.
    constexpr int kRound = 8;
    std::vector<std::vector<RowCandidates>> written;
    bool track = true;
    try {
        written.assign(kRound + 1, std::vector<RowCandidates>(size_t(H), RowCandidates(Wd)));
    } catch (const std::bad_alloc&) {
        track = false;
        std::vector<std::vector<RowCandidates>>().swap(written);
    }
    std::vector<int> columns;
    for (int pass = 0; pass < 40; ++pass) {
        const PruneTemplate& tp = kPrune[pass % 8];
        std::vector<RowCandidates>* mine = track ? &written[size_t(pass % (kRound + 1))] : nullptr;
        if (mine)
            for (RowCandidates& r : *mine)
                r.clear();
        const bool everyRow = !track || pass < kRound;
        for (int y = 0; y < H; ++y) {
            if (y > 0)
                pending.rowStart();
            const uint8_t* row = d->pixels + y * bpl;
            auto prune = [&](int x) {
                if (row[x] != colour)
                    return false;
                uint8_t nb[8];
                uint8_t same = 0;
                for (int i = 0; i < 8; ++i) {
                    nb[i] = d->pixels[int64_t(rl[size_t(y + 1 + kNbDy[i])]) * bpl + cl[size_t(x + 1 + kNbDx[i])]];
                    same = uint8_t(same | (nb[i] == colour) << i);
                }
                if (((same >> tp.same) & 1) && !(same & tp.differ)) {
                    pending.put(y * bpl + x, nb[tp.take]);
                    if (mine) {
                        (*mine)[size_t(y)].add(x);
                        for (int i = 0; i < 8; ++i)
                            (*mine)[size_t(rl[size_t(y + 1 + kNbDy[i])])].add(cl[size_t(x + 1 + kNbDx[i])]);
                    }
                }
                return true;
            };
            bool whole = everyRow;
            if (!whole) {
                columns.clear();
                try {
                    for (const std::vector<RowCandidates>& slot : written) {
                        const RowCandidates& r = slot[size_t(y)];
                        whole = whole || r.whole;
                        if (!whole)
                            columns.insert(columns.end(), r.xs.begin(), r.xs.end());
                    }
                } catch (const std::bad_alloc&) {
                    whole = true;
                }
            }
            if (whole) {
                spans.scan(y, prune);
                continue;
            }
            std::sort(columns.begin(), columns.end());
            columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
            pixelsScanned += int64_t(columns.size());
            for (int x : columns)
                prune(x);
        }
        if (pending.failed())
            break;
        pending.flushAll();
    }
    pending.finish();
}

namespace {

// Neighbourhood codes (bit 8 NW, 7 N, 6 NE, 5 W, 4 centre, 3 E, 2 SW, 1 S,
// 0 SE) whose centre may be removed.
constexpr uint16_t kDeletable[] = {
    19,  22,  23,  25,  26,  27,  30,  31,  50,  51,  52,  54,  55,  58,  59,  62,  63,  88,  89,  90,  91,
    94,  95,  122, 123, 126, 127, 152, 153, 154, 155, 158, 159, 176, 178, 179, 180, 182, 183, 184, 185, 186,
    187, 188, 189, 190, 191, 208, 216, 217, 218, 219, 222, 223, 240, 242, 243, 244, 246, 247, 248, 249, 250,
    251, 252, 253, 254, 255, 304, 306, 307, 308, 310, 311, 314, 315, 318, 319, 378, 379, 382, 383, 400, 408,
    409, 410, 411, 414, 415, 432, 434, 435, 436, 438, 439, 440, 441, 442, 443, 444, 445, 446, 447, 464, 472,
    473, 474, 475, 478, 479, 496, 498, 499, 500, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511,
};
static_assert(sizeof kDeletable / sizeof kDeletable[0] == 124, "thinning table");

// Sub-pass masks N, S, W, E.
constexpr int kThinMasks[4] = {128, 2, 32, 8};

}  // namespace

namespace {

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;

uint64_t load8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The high bit of each byte of v that is zero, and of no other.
uint64_t zeroBytes(uint64_t v)
{
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

}  // namespace

void contourThin(KanvoxImage& image, int colour)
{
    // An index no pixel holds changes nothing.
    if (!validImage(image) || image.data()->type != CMAP || colour < 0 || colour > 255)
        return;
    KanvoxImageData* d = image.data();
    const int Wd = d->width, H = d->height;
    const int64_t bpl = d->bytesPerLine;
    bool deletable[512] = {};
    for (uint16_t c : kDeletable)
        deletable[c] = true;
    std::vector<uint8_t> up, cur, out;
    std::vector<int> left, right;
    try {
        up.resize(size_t(Wd));
        cur.resize(size_t(Wd));
        out.resize(size_t(Wd));
        left.resize(size_t(Wd));
        right.resize(size_t(Wd));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int x = 0; x < Wd; ++x) {
        left[size_t(x)] = x == 0 ? Wd - 1 : x - 1;
        right[size_t(x)] = x == Wd - 1 ? 0 : x + 1;
    }
    const uint8_t key = uint8_t(colour);
    const uint64_t keys = 0x0101010101010101ull * key;
    for (int cycle = 0; cycle < 10; ++cycle) {
        bool changed = false;
        for (int mask : kThinMasks) {
            // Row 0's upper neighbour is the last row before any change; the
            // last row's lower neighbour is row 0 as already changed.
            std::memcpy(up.data(), d->pixels + (H - 1) * bpl, size_t(Wd));
            for (int y = 0; y < H; ++y) {
                uint8_t* row = d->pixels + y * bpl;
                std::memcpy(cur.data(), row, size_t(Wd));
                std::memcpy(out.data(), row, size_t(Wd));
                const uint8_t* down = d->pixels + (y + 1 == H ? 0 : y + 1) * bpl;
                // A pixel is removed only where the neighbour on the pass's
                // side is open: only those of the colour are looked at whole.
                auto visit = [&](int x) {
                    const size_t l = size_t(left[size_t(x)]), r = size_t(right[size_t(x)]), m = size_t(x);
                    ++pixelsScanned;
                    const int code = (up[l] == colour) << 8 | (up[m] == colour) << 7 | (up[r] == colour) << 6 |
                                     (cur[l] == colour) << 5 | 1 << 4 | (cur[r] == colour) << 3 |
                                     (down[l] == colour) << 2 | (down[m] == colour) << 1 | (down[r] == colour);
                    if ((code & mask) || !deletable[code])
                        return;
                    out[m] = mask == 128 ? up[m] : mask == 2 ? down[m] : mask == 32 ? cur[l] : cur[r];
                    changed = true;
                };
                // side[x + shift] is the neighbour the pass removes towards,
                // for x in [from, to); the wrapped column is visited on its own.
                const uint8_t* side = mask == 128 ? up.data() : mask == 2 ? down : cur.data();
                const int shift = mask == 32 ? -1 : mask == 8 ? 1 : 0;
                int from = 0, to = Wd;
                if (mask == 32) {
                    if (cur[0] == key && cur[size_t(Wd - 1)] != key)
                        visit(0);
                    from = 1;
                } else if (mask == 8) {
                    if (cur[size_t(Wd - 1)] == key && cur[0] != key)
                        visit(Wd - 1);
                    to = Wd - 1;
                }
                int x = from;
                for (; x + 8 <= to; x += 8) {
                    uint64_t hits = zeroBytes(load8(cur.data() + x) ^ keys) & ~zeroBytes(load8(side + x + shift) ^ keys);
                    while (hits) {
                        visit(x + (__builtin_ctzll(hits) >> 3));
                        hits &= hits - 1;
                    }
                }
                for (; x < to; ++x)
                    if (cur[size_t(x)] == key && side[x + shift] != key)
                        visit(x);
                std::memcpy(row, out.data(), size_t(Wd));
                std::swap(up, cur);
            }
        }
        if (!changed)
            break;
    }
}
