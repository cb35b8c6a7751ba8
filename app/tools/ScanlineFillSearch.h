// Bodies of the flood fill's search, included only by the files that
// instantiate it for one pixel test.
#pragma once

#include "tools/ScanlineFillDriver.h"

#include "document/DrawOpSet.h"
#include "document/Layer.h"

#include <algorithm>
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

template <class Test>
void ScanlineFill<Test>::keepMarksBefore(int sx, int sy)
{
    const size_t bytes = size_t(params.bytesPerLine) * size_t(height);
    const uint8_t *b = params.bits;
    hadMarks = std::any_of(b, b + bytes, [](uint8_t v) { return v != 0; });
    if (!hadMarks)
        return;
    marksBefore.assign(b, b + bytes);
    marksBefore[size_t(sy) * size_t(params.bytesPerLine) + size_t(sx >> 3)] &= uint8_t(~(1u << (sx & 7)));
}

template <class Test>
void ScanlineFill<Test>::recordNewRuns()
{
    KanvoxSpansImage *image = params.currentSpansImage;
    if (!image || !boxValid)
        return;
    KanvoxSpansImage::Scanline::RunVector runs;
    const int b0 = box.xmin >> 3, b1 = box.xmax >> 3;
    const int last = std::min(int(box.ymax), image->height() - 1);
    for (int y = box.ymin; y <= last; ++y) {
        const size_t offset = size_t(y) * size_t(params.bytesPerLine);
        newMarkedRuns(params.bits + offset, hadMarks ? marksBefore.data() + offset : nullptr, b0, b1, runs);
        image->row(y).insertSorted(y, runs.data(), runs.size());
    }
    std::vector<uint8_t>().swap(marksBefore);
}

template <class Test>
void ScanlineFill<Test>::pushSpan(const FillSpan &r)
{
    extendBox(r.y, r.x1, r.x2);
    params.setSpanBits(r.y, r.x1, r.x2);
    if (packStack)
        packedStack.push(PackedFillSpan::pack(r));
    else
        stack.push(r);
}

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
    if (params.currentSpansImage)
        keepMarksBefore(sx, sy);
    try {
        FillSpan s;
        s.y = sy;
        s.x1 = s.x2 = sx;
        s.flags = ExtendLeft | ExtendRight | ScanAbove | ScanBelow;
        packStack = PackedFillSpan::fits(width, height);
        pushSpan(s);
        for (;;) {
            FillSpan r;
            if (!packedStack.empty())
                r = packedStack.pop().unpack();
            else if (!stack.empty())
                r = stack.pop();
            else
                break;
            if (eightConnected)
                processSpan<true>(r);
            else
                processSpan<false>(r);
        }
    } catch (...) {
        stack.release();
        packedStack.release();
        std::vector<uint8_t>().swap(marksBefore);
        throw;
    }
    stack.release();
    packedStack.release();
    recordNewRuns();
    return box;
}

template <class Test>
template <bool Eight>
void ScanlineFill<Test>::processSpan(const FillSpan &s)
{
    int left = s.x1, right = s.x2;
    const Row q = row(s.y);
    if (s.flags & ExtendLeft) {
        int x = s.x1 - 1;
        while (x >= 0 && q.qualifies(x))
            --x;
        if (x + 1 < s.x1) {
            FillSpan e;
            e.y = s.y, e.x1 = x + 1, e.x2 = s.x1 - 1, e.flags = ScanAbove | ScanBelow;
            pushSpan(e);
            left = x + 1;
        }
    }
    if (s.flags & ExtendRight) {
        int x = s.x2 + 1;
        while (x <= xmax && q.qualifies(x))
            ++x;
        if (x - 1 > s.x2) {
            FillSpan e;
            e.y = s.y, e.x1 = s.x2 + 1, e.x2 = x - 1, e.flags = ScanAbove | ScanBelow;
            pushSpan(e);
            right = x - 1;
        }
    }
    if ((s.flags & (ScanAbove | ScanAboveOutsideParent)) && s.y > 0)
        scanRowRanges<Eight, true>(s, s.y - 1, left, right);
    if ((s.flags & (ScanBelow | ScanBelowOutsideParent)) && s.y < ymax)
        scanRowRanges<Eight, false>(s, s.y + 1, left, right);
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
        if constexpr (Tiled) {
            pushTiledSpan(r);
            if (x2 == xmax)
                crossLastColumn(r);
        } else {
            pushSpan(r);
        }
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
