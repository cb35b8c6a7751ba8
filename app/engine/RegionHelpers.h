// Region shapes of the rubber-band and direct-draw cores. Inside the engine.
#pragma once

#include "raster/KanvoxRegion.h"

#include <QRect>
#include <QRegion>

#include <cstdint>

namespace engine_regions {

constexpr int kDiffusionBlock = 128;

inline int64_t floorToBlock(int64_t v)
{
    const int64_t q = v / kDiffusionBlock;
    return (v % kDiffusionBlock < 0 ? q - 1 : q) * kDiffusionBlock;
}

inline int64_t ceilToBlock(int64_t v)
{
    return -floorToBlock(-v);
}

// Whole blocks of the 128-pixel grid covering r.
inline QRect blockAligned(const QRect &r)
{
    if (r.isEmpty())
        return r;
    const int64_t x0 = floorToBlock(r.left()), y0 = floorToBlock(r.top());
    const int64_t x1 = ceilToBlock(int64_t(r.right()) + 1), y1 = ceilToBlock(int64_t(r.bottom()) + 1);
    return QRect(QPoint(int(x0), int(y0)), QPoint(int(x1 - 1), int(y1 - 1)));
}

inline QRegion blockAligned(const QRegion &r)
{
    QRegion out;
    for (const QRect &rect : r)
        out |= blockAligned(rect);
    return out;
}

inline QRegion grown(const QRegion &r, int m)
{
    QRegion out;
    for (const QRect &rect : r)
        out |= rect.adjusted(-m, -m, m, m);
    return out;
}

// The same pixels as r, intervals inclusive.
inline KanvoxRegion exactRegion(const QRegion &r)
{
    KanvoxRegion k;
    for (const QRect &rect : r)
        k.uniteRect(rect);
    return k;
}

} // namespace engine_regions
