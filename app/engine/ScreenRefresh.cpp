// Repaint of changed layer areas in view-contents coordinates, in every
// repeat copy of a tiled layer.
#include "engine/EngineHost.h"
#include "engine/KanvoxDraw.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"

#include <algorithm>

namespace {

// QRect's right edge is inclusive, so column c maps to W - 1 - c and the two edges swap roles.
// With W = 10, columns 2..4 become 5..7.
QRect mirroredX(const QRect &r, int W)
{
    return QRect(QPoint(W - 1 - r.right(), r.top()), QPoint(W - 1 - r.left(), r.bottom()));
}

QRect mirroredY(const QRect &r, int H)
{
    return QRect(QPoint(r.left(), H - 1 - r.bottom()), QPoint(r.right(), H - 1 - r.top()));
}

// The layer-image rectangles that show the main-layer rectangle r.
QList<QRect> layerImageRectsOf(const Layer *layer, const QRect &r)
{
    // A tile can contribute two rectangles, and tiles showing the same image area add it again, so
    // the result may hold duplicates. It is empty when r touches no tile.
    QList<QRect> out;
    const QPoint p = layer->pos.topLeft();
    if (!layer->useTiles) {
        out.append(r.translated(-p));
        return out;
    }
    const int W = layer->imageWidth(), H = layer->imageHeight();
    for (const Tile &t : layer->tileList) {
        const QRect F = t.posMain.translated(p);
        const QRect S = t.posSecond.translated(p);
        QList<QRect> parts;
        const QRect inF = r & F;
        if (!inF.isEmpty())
            parts.append(inF.translated(-F.topLeft()));
        const QRect inS = S.isEmpty() ? QRect() : (r & S);
        if (!inS.isEmpty()) {
            // The second rectangle shows the far end of the image, so its last column (or row)
            // lines up with W - 1 (or H - 1). With W = 10 and S three columns wide, its columns
            // map to 7..9.
            if (t.secondHor)
                parts.append(inS.translated(W - 1 - S.right(), -S.top()));
            else
                parts.append(inS.translated(-S.left(), H - 1 - S.bottom()));
        }
        // The parts are still measured as if the tile were unmirrored. Flipping inside the whole
        // image size gives the real pixels: with W = 10, the first three columns of a mirrored
        // tile show image columns 7..9.
        for (QRect q : parts) {
            if (t.mirrorHor)
                q = mirroredX(q, W);
            if (t.mirrorVert)
                q = mirroredY(q, H);
            out.append(q);
        }
    }
    return out;
}

} // namespace

QRect KanvoxDraw::imageRectToScreen(int x, int y, int w, int h) const
{
    const int xmin = int(x * zoomX), ymin = int(y * zoomY);
    // The right edge is inclusive. At zoom 2, x = 3 and w = 4 give 6..13. Zoomed out, truncation
    // could leave nothing, so the edge is widened instead: at zoom 0.5, x = 2 and w = 1 give 1..2,
    // where subtracting one would give an empty rectangle.
    const int xmax = int((x + w) * zoomX) + (zoomX < 1.0 ? 1 : -1);
    const int ymax = int((y + h) * zoomY) + (zoomY < 1.0 ? 1 : -1);
    return QRect(QPoint(xmin, ymin), QPoint(xmax, ymax));
}

QRect KanvoxDraw::imageRectToScreen(const QRect &r) const
{
    return imageRectToScreen(r.x(), r.y(), r.width(), r.height());
}

QRegion KanvoxDraw::regionToScreen(const QRegion &mainLayerRegion) const
{
    QRegion out;
    for (const QRect &r : mainLayerRegion)
        out += imageRectToScreen(r);
    return out;
}

QRect KanvoxDraw::visibleRectInImageCoords()
{
    return view->visibleRectInImageCoords();
}

// The border is in screen pixels and is added after scaling, so its width does not depend on the
// zoom. With the crosshair view on, the given area is ignored and the visible area is repainted.
// This method does not test active; its callers do.
void KanvoxDraw::refreshScreenRect(int x, int y, int w, int h, int border)
{
    if (app && app->crosshairView()) {
        refreshEverything();
        return;
    }
    const QRect s = imageRectToScreen(x, y, w, h);
    view->refresh(s.left() - border, s.top() - border, s.width() + 2 * border, s.height() + 2 * border);
}

void KanvoxDraw::screenRefresh(int x, int y, int w, int h, int border)
{
    if (active)
        refreshScreenRect(x, y, w, h, border);
}

void KanvoxDraw::screenRefresh(int x, int y, int w, int h)
{
    // The document grows a layer's area by 2 picture pixels for the
    // outline drawn around it, 2 screen pixels wide. Zoomed out those are
    // less than one screen pixel: the outline's reach is added on the
    // screen instead.
    const int outlineReach = zoomX < 1.0 || zoomY < 1.0 ? 2 : 0;
    screenRefresh(x, y, w, h, outlineReach);
}

void KanvoxDraw::screenRefresh(QRect r, int border)
{
    screenRefresh(r.x(), r.y(), r.width(), r.height(), border);
}

// Repaints the new rectangle whole, then strips of the old one that stick out past it. With old
// columns 0..9 and new columns 3..12, the left strip starts at 0 and is 3 wide. If the two don't
// overlap, a strip also spans the gap between them, so the old area is still covered.
void KanvoxDraw::screenRefresh(QRect oldRec, QRect newRec, int border)
{
    if (!active)
        return;
    const int ox0 = oldRec.left(), ox1 = oldRec.right(), oy0 = oldRec.top(), oy1 = oldRec.bottom();
    const int nx0 = newRec.left(), nx1 = newRec.right(), ny0 = newRec.top(), ny1 = newRec.bottom();
    refreshScreenRect(newRec.x(), newRec.y(), newRec.width(), newRec.height(), border);
    if (ox0 < nx0)
        refreshScreenRect(ox0, oy0, nx0 - ox0, oldRec.height(), border);
    if (oy0 < ny0)
        refreshScreenRect(ox0, oy0, oldRec.width(), ny0 - oy0, border);
    if (nx1 < ox1)
        refreshScreenRect(nx1 + 1, oy0, ox1 - nx1, oldRec.height(), border);
    if (ny1 < oy1)
        refreshScreenRect(ox0, ny1 + 1, oldRec.width(), oy1 - ny1, border);
}

// Takes a rectangle in layer-image pixels and returns where the tiles show it, in screen
// coordinates. A null or untiled layer gives an empty region, so callers must place an untiled
// layer themselves.
QRegion KanvoxDraw::computeScreenRefreshRepeatRegion(Layer *layer, int x, int y, int w, int h)
{
    QRegion out;
    if (!layer || !layer->useTiles)
        return out;
    const int lx = layer->pos.left(), ly = layer->pos.top();
    const int W = layer->imageWidth(), H = layer->imageHeight();
    for (const Tile &t : layer->tileList) {
        const int tx = lx + t.posMain.left(), ty = ly + t.posMain.top();
        // One past the tile's last column and row, so that u + w and v + h can be compared with
        // them directly.
        const int rx = lx + t.posMain.right() + 1, by = ly + t.posMain.bottom() + 1;
        // Mirroring turns the rectangle's right edge into its left one: with W = 10, x = 2 and w =
        // 3, it starts 5 columns into the tile. This is the reverse of the flip in
        // layerImageRectsOf and must stay in step with it.
        const int u = t.mirrorHor ? tx + (W - x - w) : tx + x;
        const int v = t.mirrorVert ? ty + (H - y - h) : ty + y;
        out += imageRectToScreen(u, v, w, h);
        if (t.posSecond.isEmpty())
            continue;
        // The parts beyond the right and bottom edges continue at the
        // document's left and top edges; both together also at its corner.
        const bool right = u + w > rx, bottom = v + h > by;
        // With u = 95, w = 10 and rx = 100, the strip is columns 0..4. If the rectangle starts
        // beyond the edge, as with u = 105 and w = 4, the strip 0..8 still contains the changed
        // columns 5..8.
        if (right)
            out += imageRectToScreen(0, v, (u + w) - rx, h);
        if (bottom)
            out += imageRectToScreen(u, 0, w, (v + h) - by);
        if (right && bottom)
            out += imageRectToScreen(0, 0, (u + w) - rx, (v + h) - by);
    }
    return out;
}

QRegion KanvoxDraw::computeScreenRefreshRepeatRegion(int x, int y, int w, int h)
{
    return computeScreenRefreshRepeatRegion(currentLayer(), x, y, w, h);
}

QRegion KanvoxDraw::computeScreenRefreshRepeatRegion(Layer *layer, QRect r)
{
    return computeScreenRefreshRepeatRegion(layer, r.x(), r.y(), r.width(), r.height());
}

QRegion KanvoxDraw::computeScreenRefreshRepeatRegion(Layer *layer, QRegion region)
{
    QRegion out;
    for (const QRect &r : region)
        out += computeScreenRefreshRepeatRegion(layer, r);
    return out;
}

void KanvoxDraw::screenRefreshRepeat(Layer *layer, int x, int y, int w, int h)
{
    screenRefreshRaw(computeScreenRefreshRepeatRegion(layer, x, y, w, h));
}

void KanvoxDraw::screenRefreshRepeat(int x, int y, int w, int h)
{
    screenRefreshRepeat(currentLayer(), x, y, w, h);
}

// The areas are united first, so overlapping copies lead to a single refresh call.
void KanvoxDraw::screenRefreshRepeat(Layer *layer, QList<QRect> rects)
{
    QRegion out;
    for (const QRect &r : rects)
        out += computeScreenRefreshRepeatRegion(layer, r);
    screenRefreshRaw(out);
}

void KanvoxDraw::screenRefreshRepeat(QList<QRect> rects)
{
    screenRefreshRepeat(currentLayer(), rects);
}

void KanvoxDraw::screenRefreshRepeat(Layer *layer, QRegion region)
{
    screenRefreshRaw(computeScreenRefreshRepeatRegion(layer, region));
}

void KanvoxDraw::screenRefreshRepeat(QRegion region)
{
    screenRefreshRepeat(currentLayer(), region);
}

void KanvoxDraw::screenRefreshRaw(QRegion reg)
{
    if (!reg.isEmpty())
        view->refresh(reg);
}

// The two regions use different coordinates: the first is in layer-image pixels and is moved or
// repeated to where the layer shows it, the second is already in main-layer pixels and is just
// scaled. Without a current layer, neither is repainted.
void KanvoxDraw::refreshLayerRegionAndExtra(const QRegion &layerImageRegion, const QRegion &mainLayerRegion)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    QRegion part = layer->useTiles ? computeScreenRefreshRepeatRegion(layer, layerImageRegion)
                                   : regionToScreen(layerImageRegion.translated(layer->pos.topLeft()));
    view->refresh(part + regionToScreen(mainLayerRegion));
}

// For a tiled layer the rectangle is traced back to the image pixels shown there, then forward to
// the places where the tiles repeat them. A change made in one copy thus also repaints the others.
void KanvoxDraw::refreshMainLayerRectRepeat(int x, int y, int w, int h)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    if (!layer->useTiles) {
        view->refresh(imageRectToScreen(x, y, w, h));
        return;
    }
    QRegion out;
    // The corner points are inclusive, hence the - 1.
    for (const QRect &r : layerImageRectsOf(layer, QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1))))
        out += computeScreenRefreshRepeatRegion(layer, r);
    view->refresh(out);
}

void KanvoxDraw::refreshMainLayerRectRepeat(const QRect &r)
{
    refreshMainLayerRectRepeat(r.x(), r.y(), r.width(), r.height());
}

void KanvoxDraw::refreshMainLayerRectRepeat(const QRegion &region)
{
    for (const QRect &r : region)
        refreshMainLayerRectRepeat(r);
}

// Goes straight to the view: refreshScreenRect calls this method while the crosshair view is on,
// so routing it back through there would recurse without end.
void KanvoxDraw::refreshEverything()
{
    view->refresh(imageRectToScreen(view->visibleRectInImageCoords()));
}
