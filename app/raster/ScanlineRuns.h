// Direct walks over the runs of a spans row, for the loops that read every
// sub-row of an oversampled canvas: no iterator, no slab built per run.
#pragma once

#include "raster/KanvoxSpansImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace scanline_runs {

// forEachRun for a row that holds its runs (Scanline::runsRow).
template <class F>
inline void forEachHeldRun(const KanvoxSpansImage::Scanline &row, F &&f)
{
    using Scanline = KanvoxSpansImage::Scanline;
    if (row.state == Scanline::Few) {
        for (int i = 0; i < row.fewCount; ++i)
            f(row.fewSpans[i].minx, row.fewSpans[i].maxx);
    } else if (row.state == Scanline::Many) {
        if (row.narrow)
            for (const Scanline::NarrowRun &r : row.manyNarrow)
                f(int32_t(r.minx), int32_t(r.maxx));
        else
            for (const Scanline::Run &r : row.manySpans)
                f(r.minx, r.maxx);
    }
}

// f(minx, maxx) for each run of the row, in order.
template <class F>
inline void forEachRun(const KanvoxSpansImage::Scanline &row, F &&f)
{
    forEachHeldRun(row.runsRow(), std::forward<F>(f));
}

// f(minx, maxx) for each run of the row that reaches into columns
// [lo, hi], in order: the runs before lo are stepped over by a search, not
// one by one.
template <class F>
inline void forEachRunWithin(const KanvoxSpansImage::Scanline &of, int64_t lo, int64_t hi, F &&f)
{
    using Scanline = KanvoxSpansImage::Scanline;
    const Scanline &row = of.runsRow();
    auto walk = [&](const auto *b, const auto *e) {
        using R = std::remove_reference_t<decltype(*b)>;
        for (const R *r = std::lower_bound(b, e, lo, [](const R &v, int64_t x) { return int64_t(v.maxx) < x; });
             r != e && int64_t(r->minx) <= hi; ++r)
            f(int32_t(r->minx), int32_t(r->maxx));
    };
    if (row.state == Scanline::Few) {
        for (int i = 0; i < row.fewCount; ++i)
            if (row.fewSpans[i].maxx >= lo && row.fewSpans[i].minx <= hi)
                f(row.fewSpans[i].minx, row.fewSpans[i].maxx);
    } else if (row.state == Scanline::Many) {
        if (row.narrow)
            walk(row.manyNarrow.data(), row.manyNarrow.data() + row.manyNarrow.size());
        else
            walk(row.manySpans.data(), row.manySpans.data() + row.manySpans.size());
    }
}

// sameRuns for rows not both held in place.
inline bool sameRunsOfAnyForm(const KanvoxSpansImage::Scanline &ofA, const KanvoxSpansImage::Scanline &ofB)
{
    using Scanline = KanvoxSpansImage::Scanline;
    const Scanline &a = ofA.runsRow(), &b = ofB.runsRow();
    const size_t n = a.slabCount();
    if (n != b.slabCount())
        return false;
    if (n == 0)
        return true;
    if (a.state == Scanline::Few && b.state == Scanline::Few) {
        for (size_t i = 0; i < n; ++i)
            if (a.fewSpans[i].minx != b.fewSpans[i].minx || a.fewSpans[i].maxx != b.fewSpans[i].maxx)
                return false;
        return true;
    }
    if (a.state == Scanline::Many && b.state == Scanline::Many && a.narrow == b.narrow) {
        if (a.narrow) {
            for (size_t i = 0; i < n; ++i)
                if (a.manyNarrow[i].minx != b.manyNarrow[i].minx || a.manyNarrow[i].maxx != b.manyNarrow[i].maxx)
                    return false;
        } else {
            for (size_t i = 0; i < n; ++i)
                if (!(a.manySpans[i] == b.manySpans[i]))
                    return false;
        }
        return true;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        const HorizontalSlab p = *i, q = *j;
        if (p.minx != q.minx || p.maxx != q.maxx)
            return false;
    }
    return true;
}

// Whether two rows hold the same runs, run for run, however each holds them.
// Most sub-rows of a canvas are empty or hold their runs in place, so
// those are compared here and the rest are left to sameRunsOfAnyForm.
inline bool sameRuns(const KanvoxSpansImage::Scanline &ofA, const KanvoxSpansImage::Scanline &ofB);

// sameRuns for b a row that holds runs (Scanline::runsRow). For a row a
// that holds the runs of another it is false unless b is a flat row.
inline bool sameHeldRuns(const KanvoxSpansImage::Scanline &a, const KanvoxSpansImage::Scanline &b)
{
    using Scanline = KanvoxSpansImage::Scanline;
    if (a.state == Scanline::Many || b.state == Scanline::Many)
        return sameRunsOfAnyForm(a, b);
    // A Same row's count is -1.
    const int n = a.state == Scanline::Empty ? 0 : a.fewCount;
    if (n != (b.state == Scanline::Few ? b.fewCount : 0))
        return false;
    for (int i = 0; i < n; ++i)
        if (a.fewSpans[i].minx != b.fewSpans[i].minx || a.fewSpans[i].maxx != b.fewSpans[i].maxx)
            return false;
    return true;
}

inline bool sameRuns(const KanvoxSpansImage::Scanline &ofA, const KanvoxSpansImage::Scanline &ofB)
{
    const KanvoxSpansImage::Scanline &a = ofA.runsRow(), &b = ofB.runsRow();
    return &a == &b || sameHeldRuns(a, b);
}

} // namespace scanline_runs
