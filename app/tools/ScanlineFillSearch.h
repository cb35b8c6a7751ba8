// Bodies of the flood fill's search, included only by the files that
// instantiate it for one pixel test.
#pragma once

#include "tools/ScanlineFillDriver.h"

#include "engine/DrawOpSet.h"
#include "document/Layer.h"
#include "tools/ScanlineFillBits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <class Test>
void ScanlineFill<Test>::extendBox(int y, int x1, int x2)
{
    if (!boxValid) {
        box = AxisParallelRect(x1, y, x2, y);
        boxValid = true;
        return;
    }
    box.xmin = std::min(box.xmin, int32_t(x1));
    box.xmax = std::max(box.xmax, int32_t(x2));
    box.ymin = std::min(box.ymin, int32_t(y));
    box.ymax = std::max(box.ymax, int32_t(y));
}

template <class Test>
template <bool Tiled>
bool ScanlineFill<Test>::takeSeedPoint(int &sx, int &sy)
{
    box = AxisParallelRect();
    boxValid = false;
    if (!params.bits || !test.pixels || width <= 0 || height <= 0)
        return false;
    xmax = width - 1;
    ymax = height - 1;
    QPoint p = seed;
    if (Tiled)
        p = DrawOpSet::layerPointToLayerImageQPoint(layer, seed);
    sx = p.x();
    sy = p.y();
    return sx >= 0 && sx <= xmax && sy >= 0 && sy <= ymax;
}

template <class Test>
void ScanlineFill<Test>::fillWholeImage()
{
    for (int y = 0; y <= ymax; ++y) {
        const Row q = row(y);
        int x = 0;
        while (x <= xmax) {
            if (!q.qualifies(x)) {
                ++x;
                continue;
            }
            int r = x;
            while (r < xmax && q.qualifies(r + 1))
                ++r;
            params.setSpanBits(y, x, r);
            extendBox(y, x, r);
            x = r + 2;
        }
    }
}

template <class Test>
void ScanlineFill<Test>::bufferSpan(int y, int x1, int x2)
{
    if (currentBuffer < 0)
        return;
    SpanBuffer &b = spanBuffers[size_t(currentBuffer)];
    if (size_t(y) < b.rows.size())
        b.rows[size_t(y)].emplace_back(x1, x2);
}

template <class Test>
void ScanlineFill<Test>::flushSpans()
{
    using Run = KanvoxSpansImage::Scanline::Run;
    for (SpanBuffer &b : spanBuffers) {
        for (size_t y = 0; y < b.rows.size(); ++y) {
            KanvoxSpansImage::Scanline::RunVector &v = b.rows[y];
            if (v.empty())
                continue;
            std::sort(v.begin(), v.end(), [](const Run &a, const Run &c) { return a.minx < c.minx; });
            b.image->row(int(y)).insertSorted(int(y), v.data(), v.size());
            KanvoxSpansImage::Scanline::RunVector().swap(v);
        }
    }
    spanBuffers.clear();
    currentBuffer = -1;
}

// The pixels of a fill without tiles as bit rows, 64 columns to a word
// pair (a, b) kept side by side, so that one cache line holds all of a
// column's state: free (1, 0) when the test passes, it was unmarked before
// the fill and is not yet taken; taken (0, 1); not to be taken (1, 1); not
// looked at yet (0, 0). A pair is worked out whole when the search first
// looks at it, the columns past the last one not to be taken, so that only
// an unlearnt pair is (0, 0). The canvas and the spans image get what was
// taken at the end.
template <class Test>
class FillBitRows {
public:
    FillBitRows(const FillPixelTest &t, const DrawingParameters &p, int w, int h)
        : m_test(t), m_table(t.table), m_marks(p.bits), m_marksPerLine(p.bytesPerLine), m_width(w),
          m_words(size_t(w + 63) / 64), m_pixelsEnd(t.pixels + int64_t(t.bytesPerLine) * h)
    {
        // Calloc'd, so that the pages a fill never reaches are never
        // touched, and 64 bytes over, to start the pairs on a cache line.
        const size_t rows = (size_t(h) + 3) & ~size_t(3);
        m_block.reset(static_cast<uint64_t *>(std::calloc(2 * m_words * rows + 8, sizeof(uint64_t))));
        if (!m_block)
            throw std::bad_alloc();
        m_cells = m_block.get() + (8 - (reinterpret_cast<uintptr_t>(m_block.get()) / 8) % 8) % 8;
    }

    int width() const { return m_width; }
    uint64_t takenWord(int y, int w) const
    {
        const uint64_t *c = cell(y, w);
        return c[1] & ~c[0];
    }

    uint64_t freeWord(int y, int w)
    {
        uint64_t *c = cell(y, w);
        if (__builtin_expect(!(c[0] | c[1]), 0))
            learn(y, w, c);
        return c[0] & ~c[1];
    }

    // The first column of the free run through x, f being the free bits of
    // x's word (x free).
    int runStart(int y, int x, uint64_t f)
    {
        const uint64_t blocked = ~f & (~uint64_t(0) >> (63 - (x & 63)));
        if (blocked)
            return (x & ~63) + 64 - __builtin_clzll(blocked);
        for (int w = (x >> 6) - 1; w >= 0; --w)
            if (const uint64_t b = ~freeWord(y, w))
                return w * 64 + 64 - __builtin_clzll(b);
        return 0;
    }

    // The last column of the free run through x, as runStart.
    int runEnd(int y, int x, uint64_t f)
    {
        const uint64_t blocked = ~f & (~uint64_t(0) << (x & 63));
        if (blocked)
            return (x & ~63) + __builtin_ctzll(blocked) - 1;
        for (int w = (x >> 6) + 1; w < int(m_words); ++w)
            if (const uint64_t b = ~freeWord(y, w))
                return w * 64 + __builtin_ctzll(b) - 1;
        return m_width - 1;
    }

    // Takes x1..x2 of row y (the words already learnt and free there).
    void take(int y, int x1, int x2)
    {
        const int w1 = x1 >> 6, w2 = x2 >> 6;
        const uint64_t first = ~uint64_t(0) << (x1 & 63), last = ~uint64_t(0) >> (63 - (x2 & 63));
        if (w1 == w2) {
            takeBits(cell(y, w1), first & last);
            return;
        }
        takeBits(cell(y, w1), first);
        for (int w = w1 + 1; w < w2; ++w)
            takeBits(cell(y, w), ~uint64_t(0));
        takeBits(cell(y, w2), last);
    }

private:
    static void takeBits(uint64_t *c, uint64_t m)
    {
        c[0] &= ~m;
        c[1] |= m;
    }
    // The colour the equality tests compare with.
    static uint32_t rgbOf(const FillPixelTest &t)
    {
        constexpr bool border = std::is_same<Test, FillTestToBorder24>::value || std::is_same<Test, FillTestToBorder32>::value;
        return border ? uint32_t(t.borderR | t.borderG << 8 | t.borderB << 16)
                      : uint32_t(t.seedR | t.seedG << 8 | t.seedB << 16);
    }
    // The pairs of four rows lie together, so that one cache line holds 64
    // columns of four rows, about as far across as down.
    uint64_t *cell(int y, int w) const
    {
        return m_cells + 8 * ((size_t(y) >> 2) * m_words + size_t(w)) + 2 * (size_t(y) & 3);
    }

    uint64_t passing64(const uint8_t *p) const
    {
        if constexpr (std::is_same<Test, FillTestIndexed>::value || std::is_same<Test, FillTestIndexedToBorder>::value)
            return fillTablePasses64(m_table, p);
        if constexpr (std::is_same<Test, FillTestExact24>::value || std::is_same<Test, FillTestToBorder24>::value) {
            if (p + 3 * 64 + kFillRgb24Overread <= m_pixelsEnd) {
                const uint64_t equal = fillRgb24Equal64(p, m_rgb);
                return std::is_same<Test, FillTestExact24>::value ? equal : ~equal;
            }
        }
        if constexpr (std::is_same<Test, FillTestExact32>::value || std::is_same<Test, FillTestToBorder32>::value) {
            const uint64_t equal = fillRgb32Equal64(p, m_rgb);
            return std::is_same<Test, FillTestExact32>::value ? equal : ~equal;
        }
        return passingPlain(p, 64);
    }
    uint64_t passingPlain(const uint8_t *p, int n) const
    {
        const int step = Test::bytes ? Test::bytes : Test::step(m_test);
        uint64_t passing = 0;
        for (int k = 0; k < n; ++k, p += step)
            passing |= uint64_t(Test::passes(m_test, p)) << k;
        return passing;
    }

    __attribute__((noinline)) void learn(int y, int w, uint64_t *c)
    {
        const int x0 = w * 64, n = std::min(64, m_width - x0);
        const int step = Test::bytes ? Test::bytes : Test::step(m_test);
        const uint8_t *p = m_test.pixels + int64_t(y) * m_test.bytesPerLine + int64_t(x0) * step;
        uint64_t free = n == 64 ? passing64(p) : passingPlain(p, n) & ~(~uint64_t(0) << n);
        const uint8_t *m = m_marks + int64_t(y) * m_marksPerLine + 8 * w;
        uint64_t marked = 0;
        if (m_marksPerLine - 8 * w >= 8) {
            std::memcpy(&marked, m, 8);
        } else {
            for (int k = m_marksPerLine - 8 * w - 1; k >= 0; --k)
                marked = (marked << 8) | m[k];
        }
        free &= ~marked;
        c[0] = ~uint64_t(0);
        c[1] = ~free;
    }

    struct FreeCells {
        void operator()(uint64_t *p) const { std::free(p); }
    };

    const FillPixelTest m_test;
    const FillTableBits m_table;
    const uint8_t *m_marks;
    int m_marksPerLine;
    int m_width;
    size_t m_words;
    const uint8_t *m_pixelsEnd;
    const uint32_t m_rgb = rgbOf(m_test);
    std::unique_ptr<uint64_t[], FreeCells> m_block;
    uint64_t *m_cells = nullptr;
};

template <class Test>
AxisParallelRect ScanlineFill<Test>::run(bool eightConnected, bool wholeImage)
{
    int sx = 0, sy = 0;
    if (!takeSeedPoint<false>(sx, sy))
        return box;
    Test::takeSeed(test, sx, sy);
    if (wholeImage) {
        fillWholeImage();
        return box;
    }
    const bool packed = PackedFillSpan::fits(width, height);
    if (eightConnected)
        packed ? searchBits<true, PackedFillSpan>(sx, sy) : searchBits<true, FillSpan>(sx, sy);
    else
        packed ? searchBits<false, PackedFillSpan>(sx, sy) : searchBits<false, FillSpan>(sx, sy);
    return box;
}

namespace scanlinefill {
inline FillSpan unpack(const FillSpan &s) { return s; }
inline FillSpan unpack(const PackedFillSpan &s) { return s.unpack(); }
inline void pack(const FillSpan &s, FillSpan &out) { out = s; }
inline void pack(const FillSpan &s, PackedFillSpan &out) { out = PackedFillSpan::pack(s); }
} // namespace scanlinefill

// Each record is a taken run whose neighbour rows are still to be looked
// at, both of them over the run's columns (and one more each side when
// 8-connected). The run it was found from lies in one of them, but it is
// taken, so going over it again costs a word read per 64 columns, less
// than keeping its columns with each record.
template <class Test>
template <bool Eight, class Record>
void ScanlineFill<Test>::searchBits(int sx, int sy)
{
    FillBitRows<Test> bits(test, params, width, height);
    BlockStack<Record> stack;
    const int wmax = xmax, hmax = ymax;
    int bx1 = sx, bx2 = sx, by1 = sy, by2 = sy;
    // The run found last is looked at next, without going through the stack.
    int nextY = 0, nextX1 = 0, nextX2 = 0;
    bool haveNext = false;
    auto takeRun = [&](int y, int l, int r) __attribute__((always_inline)) {
        bits.take(y, l, r);
        bx1 = std::min(bx1, l);
        bx2 = std::max(bx2, r);
        by1 = std::min(by1, y);
        by2 = std::max(by2, y);
        if (haveNext) {
            FillSpan s;
            s.y = nextY, s.x1 = nextX1, s.x2 = nextX2;
            Record rec;
            scanlinefill::pack(s, rec);
            stack.push(rec);
        }
        nextY = y, nextX1 = l, nextX2 = r;
        haveNext = true;
    };
    // The free runs meeting lo..hi of row y.
    auto scan = [&](int y, int lo, int hi) __attribute__((always_inline)) {
        int w = lo >> 6;
        const int lastWord = hi >> 6;
        uint64_t f = bits.freeWord(y, w);
        uint64_t found = f & (~uint64_t(0) << (lo & 63));
        for (;;) {
            if (w == lastWord)
                found &= ~uint64_t(0) >> (63 - (hi & 63));
            if (!found) {
                if (++w > lastWord)
                    return;
                found = f = bits.freeWord(y, w);
                continue;
            }
            const int x = w * 64 + __builtin_ctzll(found);
            const int l = x == lo ? bits.runStart(y, x, f) : x;
            const int r = bits.runEnd(y, x, f);
            takeRun(y, l, r);
            if (r + 2 > hi)
                return;
            w = (r + 2) >> 6;
            f = bits.freeWord(y, w);
            found = f & (~uint64_t(0) << ((r + 2) & 63));
        }
    };

    // The seed is taken whatever it holds, with the free columns beside it.
    bits.freeWord(sy, sx >> 6);
    int l = sx, r = sx;
    if (sx > 0) {
        const uint64_t f = bits.freeWord(sy, (sx - 1) >> 6);
        if ((f >> ((sx - 1) & 63)) & 1)
            l = bits.runStart(sy, sx - 1, f);
    }
    if (sx < wmax) {
        const uint64_t f = bits.freeWord(sy, (sx + 1) >> 6);
        if ((f >> ((sx + 1) & 63)) & 1)
            r = bits.runEnd(sy, sx + 1, f);
    }
    takeRun(sy, l, r);

    for (;;) {
        int y, x1, x2;
        if (haveNext) {
            y = nextY, x1 = nextX1, x2 = nextX2;
        } else if (!stack.empty()) {
            const FillSpan s = scanlinefill::unpack(stack.pop());
            y = s.y, x1 = s.x1, x2 = s.x2;
        } else {
            break;
        }
        haveNext = false;
        const int lo = Eight ? std::max(x1 - 1, 0) : x1;
        const int hi = Eight ? std::min(x2 + 1, wmax) : x2;
        if (y > 0)
            scan(y - 1, lo, hi);
        if (y < hmax)
            scan(y + 1, lo, hi);
    }
    stack.release();

    box = AxisParallelRect(bx1, by1, bx2, by2);
    boxValid = true;
    // Into the canvas, then the taken runs row by row into the spans image.
    const int w1 = bx1 >> 6, w2 = bx2 >> 6;
    for (int y = by1; y <= by2; ++y) {
        uint8_t *m = params.bits + int64_t(y) * params.bytesPerLine;
        for (int w = w1; w <= w2; ++w) {
            const uint64_t t = bits.takenWord(y, w);
            if (!t)
                continue;
            if (params.bytesPerLine - 8 * w >= 8) {
                uint64_t old;
                std::memcpy(&old, m + 8 * w, 8);
                old |= t;
                std::memcpy(m + 8 * w, &old, 8);
                continue;
            }
            for (int k = 0; k < params.bytesPerLine - 8 * w; ++k)
                m[8 * w + k] |= uint8_t(t >> (8 * k));
        }
    }
    KanvoxSpansImage *image = params.currentSpansImage;
    if (!image)
        return;
    using Scanline = KanvoxSpansImage::Scanline;
    Scanline::RunVector runs;
    const bool narrow = Scanline::NarrowRun::fits(0, 64 * w2 + 63);
    // Room for the most runs a row can hold: one in every other column.
    Scanline::NarrowRunVector narrowRuns(narrow ? size_t(w2 - w1 + 1) * 32 + 1 : 0);
    const int last = std::min(by2, image->height() - 1);
    for (int y = by1; y <= last; ++y) {
        Scanline &row = image->row(y);
        if (narrow && row.isEmpty()) {
            // A set bit of e marks a column where a run starts or the one
            // after a run; a run may go on across words.
            Scanline::NarrowRun *out = narrowRuns.data();
            uint64_t carry = 0;
            bool open = false;
            int start = 0;
            for (int w = w1; w <= w2; ++w) {
                const uint64_t t = bits.takenWord(y, w);
                uint64_t e = t ^ ((t << 1) | carry);
                carry = t >> 63;
                const int base = 64 * w;
                if (open && e) {
                    *out++ = Scanline::NarrowRun(start, base + __builtin_ctzll(e) - 1);
                    e &= e - 1;
                    open = false;
                }
                while (e) {
                    const int a = base + __builtin_ctzll(e);
                    e &= e - 1;
                    if (!e) {
                        start = a;
                        open = true;
                        break;
                    }
                    *out++ = Scanline::NarrowRun(a, base + __builtin_ctzll(e) - 1);
                    e &= e - 1;
                }
            }
            if (open)
                *out++ = Scanline::NarrowRun(start, 64 * w2 + 63);
            row.assignNarrow(y, narrowRuns.data(), size_t(out - narrowRuns.data()));
            continue;
        }
        BitRunCollector collect(runs);
        for (int w = w1; w <= w2; ++w)
            collect.add(bits.takenWord(y, w), 64 * w);
        collect.finish(64 * w2 + 63);
        row.insertSorted(y, runs.data(), runs.size());
    }
}

template <class Test>
template <bool Eight, bool Up, class Span>
void ScanlineFill<Test>::scanRowRanges(const Span &s, int y, int extentLeft, int extentRight)
{
    const uint16_t whole = Up ? ScanAbove : ScanBelow;
    if (s.flags & whole) {
        scanRow<Eight, Up>(s, y, 0, xmax, extentLeft, extentRight);
        return;
    }
    if (s.px1 > 0)
        scanRow<Eight, Up>(s, y, 0, std::min(s.px1 - 1, xmax), extentLeft, extentRight);
    if (s.px2 < xmax)
        scanRow<Eight, Up>(s, y, std::max(s.px2 + 1, 0), xmax, extentLeft, extentRight);
}

template <class Test>
template <bool Eight, bool Up, class Span>
void ScanlineFill<Test>::scanRow(const Span &s, int y, int lo, int hi, int extentLeft, int extentRight)
{
    constexpr bool Tiled = std::is_same<Span, TiledFillSpan>::value;
    const uint16_t D = Up ? ScanAbove : ScanBelow;
    const uint16_t B = Up ? ScanBelowOutsideParent : ScanAboveOutsideParent;
    auto push = [&](int x1, int x2) {
        Span r = s;
        r.y = y;
        r.x1 = x1;
        r.x2 = x2;
        if (x1 < extentLeft || x2 > extentRight) {
            r.flags = D | B;
            r.px1 = extentLeft;
            r.px2 = extentRight;
        } else {
            r.flags = D;
        }
        pushTiledSpan(r);
        if (x2 == xmax)
            crossLastColumn(r);
    };
    auto crossing = [&](bool first) {
        if constexpr (Tiled) {
            Span c = s;
            c.y = y;
            if (first)
                crossFirstColumn(c);
            else
                crossLastColumn(c);
        } else {
            (void)first;
        }
    };

    const int start = Eight ? s.x1 - 1 : s.x1;
    if (start > hi)
        return;
    const Row q = row(y);
    const int last = Eight ? std::min(hi, s.x2 + 1) : std::min(hi, int(s.x2));
    int x = start + 1;
    if (start >= lo && q.qualifies(start)) {
        int l = start;
        while (l > lo && q.qualifies(l - 1))
            --l;
        int r = start;
        while (r < hi && q.qualifies(r + 1))
            ++r;
        push(l, r);
        if (Tiled && l == 0)
            crossing(true);
        x = r + 2;
    }
    x = std::max(x, lo);
    while (x <= last) {
        if (q.marked(x)) {
            x = q.nextUnmarked(x, last);
            continue;
        }
        if (!q.passes(x)) {
            ++x;
            continue;
        }
        int r = x;
        while (r < hi && q.qualifies(r + 1))
            ++r;
        push(x, r);
        x = r + 2;
    }
    if (Tiled && Eight) {
        if (s.x1 == 0)
            crossing(true);
        if (s.x2 == xmax)
            crossing(false);
    }
}

#define DESSINOVA_SCANLINE_FILL_UNTILED(Test)                                                                   \
    template AxisParallelRect ScanlineFill<Test>::run(bool, bool);                                           \
    template void runScanlineFill<Test>(FillToolFields &, Layer *, QPoint, const FillPixelTest &);
