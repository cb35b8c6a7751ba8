/*
 * Converts between a spans image's local pixels and layer pixels using one offset and a mirror
 * flag per axis. The static builders work out the offset from a tile placement. The point,
 * rectangle and slab conversions then only read it, so they can run in any order.
 */
#include "raster/TileTransform.h"

#include "raster/Tile.h"

#include <algorithm>

QPoint TileTransform::toLayer(int x, int y) const
{
    int lx = mirrorHor() ? origCoordOffset.x() - x : origCoordOffset.x() + x;
    int ly = mirrorVert() ? origCoordOffset.y() - y : origCoordOffset.y() + y;
    return QPoint(lx, ly);
}

// A mirrored axis counts down from its offset, so the offset moves to the tile's last pixel. With
// corner 20, width 10 and p 0 it is 29, and local 0..9 lands on 29..20.
static TileTransform fromCorner(QPoint p, const Tile &tile, QPoint corner, QSize size)
{
    int x = p.x() + corner.x();
    int y = p.y() + corner.y();
    if (tile.mirrorHor)
        x += size.width() - 1;
    if (tile.mirrorVert)
        y += size.height() - 1;
    return TileTransform(QPoint(x, y), tile.mirrorHor, tile.mirrorVert);
}

TileTransform TileTransform::mapPoint(QPoint p, const Tile &tile, QSize size)
{
    return fromCorner(p, tile, tile.posMain.topLeft(), size);
}

TileTransform TileTransform::fromTileRect(QPoint p, const Tile &tile, const QRect &r, QSize size)
{
    return fromCorner(p, tile, r.topLeft(), size);
}

// Anchors the image's far edge to the wrapped part's bottom right: with right edge 4, width 10 and
// p 0, x is -5 and local 9 lands on 4.
TileTransform TileTransform::fromTileCorner(QPoint p, const Tile &tile, QSize size)
{
    QPoint c = tile.posSecond.bottomRight();
    int x = tile.mirrorHor ? c.x() + p.x() : c.x() + p.x() - size.width() + 1;
    int y = tile.mirrorVert ? c.y() + p.y() : c.y() + p.y() - size.height() + 1;
    return TileTransform(QPoint(x, y), tile.mirrorHor, tile.mirrorVert);
}

QRect TileTransform::layerToLocal(const QRect &r) const
{
    int x1 = mirrorHor() ? origCoordOffset.x() - r.left() : r.left() - origCoordOffset.x();
    int x2 = mirrorHor() ? origCoordOffset.x() - r.right() : r.right() - origCoordOffset.x();
    int y1 = mirrorVert() ? origCoordOffset.y() - r.top() : r.top() - origCoordOffset.y();
    int y2 = mirrorVert() ? origCoordOffset.y() - r.bottom() : r.bottom() - origCoordOffset.y();
    // Mirroring swaps the edges, so min and max restore their order.
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

HorizontalSlab TileTransform::mapSlab(const HorizontalSlab &s, bool &reversed) const
{
    QPoint a = toLayer(s.minx, s.y);
    QPoint b = toLayer(s.maxx, s.y);
    // A one-pixel slab reports false even when mirrored.
    reversed = a.x() > b.x();
    if (reversed)
        return HorizontalSlab(a.y(), b.x(), a.x());
    return HorizontalSlab(a.y(), a.x(), b.x());
}

TileTransform TileTransform::dividedOffset(int factor) const
{
    if (factor == 0)
        return *this;
    // Division truncates toward zero: -5 / 2 gives -2.
    return TileTransform(QPoint(origCoordOffset.x() / factor, origCoordOffset.y() / factor), flags);
}

std::ostream &operator<<(std::ostream &os, const TileTransform &t)
{
    return os << "TileTransform{origCoordOffset=( " << t.origCoordOffset.x() << ", " << t.origCoordOffset.y()
              << " ), mirrorHor=" << (t.mirrorHor() ? 1 : 0) << ", mirrorVert=" << (t.mirrorVert() ? 1 : 0) << "}";
}
