// Where the local coordinates of a spans image lie in the layer image.
#pragma once

#include "raster/HorizontalSlab.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <ostream>

struct Tile;

class TileTransform {
public:
    enum Flags : uint32_t { MirrorHor = 1, MirrorVert = 2 };

    QPoint origCoordOffset;
    uint32_t flags = 0;

    TileTransform() = default;
    TileTransform(QPoint offset, uint32_t flags_) : origCoordOffset(offset), flags(flags_ & 3u) {}
    TileTransform(QPoint offset, bool mirrorHor, bool mirrorVert)
        : origCoordOffset(offset), flags((mirrorHor ? 1u : 0u) | (mirrorVert ? 2u : 0u))
    {
    }

    bool mirrorHor() const { return flags & MirrorHor; }
    bool mirrorVert() const { return flags & MirrorVert; }

    // Key order of spans image sets: offset as one unsigned 64-bit number
    // (y high, x low), then the flags.
    uint64_t offsetKey() const
    {
        return (uint64_t(uint32_t(origCoordOffset.y())) << 32) | uint32_t(origCoordOffset.x());
    }
    bool operator<(const TileTransform &o) const
    {
        uint64_t a = offsetKey(), b = o.offsetKey();
        if (a != b)
            return a < b;
        return flags < o.flags;
    }
    bool operator==(const TileTransform &o) const
    {
        return origCoordOffset == o.origCoordOffset && flags == o.flags;
    }
    bool operator!=(const TileTransform &o) const { return !(*this == o); }

    // A local point in layer coordinates.
    QPoint toLayer(int x, int y) const;

    // Transforms of one tile placement; size is the layer image's size.
    static TileTransform mapPoint(QPoint p, const Tile &tile, QSize size);
    static TileTransform fromTileRect(QPoint p, const Tile &tile, const QRect &r, QSize size);
    static TileTransform fromTileCorner(QPoint p, const Tile &tile, QSize size);

    // A layer rectangle in local coordinates (normalised).
    QRect layerToLocal(const QRect &r) const;
    // The slab in layer coordinates with its ends in order.
    HorizontalSlab mapSlab(const HorizontalSlab &s, bool &reversed) const;
    TileTransform dividedOffset(int factor) const;
};

std::ostream &operator<<(std::ostream &os, const TileTransform &t);
