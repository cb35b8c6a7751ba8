/*
 * Turns a pen's size, shape, zoom and mirroring into the rows of horizontal runs it covers, placed
 * around a hot spot at (0, 0), and wraps those runs into pens and pen sets. A size first becomes a
 * whole-pixel box with an offset. Circles and squares then add their runs directly, while
 * diamonds, slanted lines and hollow lines are drawn on a small canvas that is read back as runs.
 * Gap pens go through a mask in which one-pixel holes are looked for. Finished pen sets and the
 * last outline are kept per thread, so repeated draws with equal parameters reuse them.
 */
#include "raster/PenFactories.h"

#include "core/GeometryHelpers.h"
#include "image/MaskUtils.h"
#include "raster/DrawingParameters.h"
#include "raster/EllipseRasterizer.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/Pen.h"
#include "raster/SetOfPolygonsOp.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Largest pen box side in target pixels; keeps the scratch masks bounded.
constexpr int kMaxPenPixels = 1 << 14;

// Rounds halves up and keeps the result from 1 to kMaxPenPixels: 2.5 gives 3, 0.3 gives 1. The
// negated test also sends NaN to 1, and the upper limit is compared as a double because converting
// an oversized double to int is undefined.
int penPixels(double v)
{
    if (!(v > 0))
        return 1;
    const double d = v + 0.5;
    if (d >= double(kMaxPenPixels))
        return kMaxPenPixels;
    return std::max(1, int(d));
}

struct PenBox {
    int D = 1, G = 1;
    int dx = 0, dy = 0;
    unsigned scale = 1;
};

PenBox penBox(QSizeF size, unsigned scale, bool mirrorHor, bool mirrorVert)
{
    PenBox b;
    b.scale = std::max(1u, std::min(scale, unsigned(kMaxPenPixels)));
    b.D = penPixels(size.width() * b.scale);
    b.G = penPixels(size.height() * b.scale);
    // The offset is a whole number of scale units, so the hot spot falls on the corner of a unit
    // cell. With a size of 5 and a scale of 4, D is 20, half of it is 10, which holds two whole
    // units, and dx is -8.
    b.dx = -int(b.scale * ((unsigned(b.D) / 2) / b.scale));
    b.dy = -int(b.scale * ((unsigned(b.G) / 2) / b.scale));
    // An even box has no middle pixel, so its mirror image sits one pixel over. At scale 1 a width
    // of 4 covers columns -2 to 1, and mirrored -1 to 2; an odd width of 3 covers -1 to 1 either
    // way.
    if (mirrorHor && b.D % 2 == 0)
        b.dx += 1;
    if (mirrorVert && b.G % 2 == 0)
        b.dy += 1;
    return b;
}

bool isSupported(int shape)
{
    return shape >= PenShapeCircle && shape <= PenShapeVerticalLine;
}

// Bits are read with the lowest bit leftmost, which setPixel matches. Coordinates outside the
// image read as clear; fillOnePixelGaps and the hot spot checks depend on this, since they probe
// past the edges.
bool pixelSet(const QImage &img, int x, int y)
{
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return false;
    return (img.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

void setPixel(QImage &img, int x, int y)
{
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return;
    img.scanLine(y)[x >> 3] |= uint8_t(1u << (x & 7));
}

QImage clearMask(int w, int h)
{
    QImage m = newMonoMask(w, h);
    m.fill(0);
    return m;
}

thread_local uint64_t scannedMaskPixels = 0;
thread_local uint64_t outlinePenBuilds = 0;

// The counter grows by the whole area of the mask, clear pixels included. Pens built with
// PenRaster::Rows leave it alone, but gap pens add to it because they go through a mask.
SetOfHorizontalSlabs fromMask(const QImage &mask, int dx, int dy, bool convex)
{
    SetOfHorizontalSlabs set;
    scannedMaskPixels += uint64_t(mask.width()) * uint64_t(mask.height());
    set.fromMonoImage(mask, QPoint(dx, dy));
    set.convex = convex;
    return set;
}

// The w x h box a pen is drawn in from polygons: row runs that the polygon
// and line rasterisers join as they go, or a cleared 1-bit mask scanned
// afterwards. Both hold the same pixels.
class PenCanvas {
public:
    PenCanvas(int w, int h, PenRaster raster) : m_raster(raster)
    {
        if (raster == PenRaster::MaskScan) {
            m_mask = clearMask(w, h);
            m_dp.initFromImage(&m_mask);
        } else {
            m_rows = KanvoxSpansImage(w, h);
            m_dp.width = w;
            m_dp.height = h;
            m_dp.currentSpansImage = &m_rows;
        }
    }
    // m_dp holds a pointer to this object's own m_mask or m_rows. A copy would go on drawing into
    // the canvas it was copied from, so copying is ruled out.
    PenCanvas(const PenCanvas &) = delete;
    PenCanvas &operator=(const PenCanvas &) = delete;

    // Plain polygons, filled or not, outlined with a round pen of penSize.
    void drawPolygons(std::vector<QPolygon> polys, bool fill, int zoom, double penSize)
    {
        // Works on a copy, so the pen, fill and zoom of one call don't carry over to the next
        // while the target stays the same. The integer pen size is cut down to whole pixels, at
        // least 1; the scaled size keeps its fraction.
        DrawingParameters p = m_dp;
        p.penWidth = p.penHeight = std::max(1, int(penSize));
        p.scaledPenWidth = p.scaledPenHeight = penSize;
        p.fill = fill;
        p.zoom = std::max(1, zoom);
        SetOfPolygonsOp<QPolygon> op;
        op.setPolygons(std::move(polys));
        op.softwareDraw(p);
    }
    const QImage &mask() const { return m_mask; }
    bool pixelSet(int x, int y) const
    {
        if (m_raster == PenRaster::MaskScan)
            return ::pixelSet(m_mask, x, y);
        return x >= 0 && y >= 0 && x < m_rows.width() && y < m_rows.height() && m_rows.pixel(x, y);
    }
    SetOfHorizontalSlabs slabs(int dx, int dy, bool convex) const
    {
        if (m_raster == PenRaster::MaskScan)
            return fromMask(m_mask, dx, dy, convex);
        SetOfHorizontalSlabs set;
        // Keeps row(y) within both the box and the rows that have storage. Rows are added from top
        // to bottom, already moved by the offset.
        const int rows = int(std::min<size_t>(size_t(m_rows.height()), m_rows.rowsAllocated()));
        for (int y = 0; y < rows; ++y)
            for (const HorizontalSlab &s : m_rows.row(y))
                set.add(y + dy, s.minx + dx, s.maxx + dx);
        set.convex = convex;
        return set;
    }

private:
    PenRaster m_raster;
    QImage m_mask;
    KanvoxSpansImage m_rows;
    DrawingParameters m_dp;
};

QPolygon segment(int x0, int y0, int x1, int y1)
{
    QPolygon p;
    p << QPoint(x0, y0) << QPoint(x1, y1);
    return p;
}

// The filled form of a line pen in scale units, with the hot spot moved onto
// a drawn pixel.
SetOfHorizontalSlabs slantedLinePen(const PenBox &b, int shape, PenRaster raster)
{
    const int s = int(b.scale);
    // The line's ends are in scale units, and the drawing is enlarged by passing s as the zoom.
    // With D = 20 and s = 4, ux is 19 / 4 = 4, so the line spans the five units 0 to 4.
    const int ux = (b.D - 1) / s, uy = (b.G - 1) / s;
    QPolygon line = shape == PenShapeSlantedLine ? segment(ux, 0, 0, uy) : segment(0, 0, ux, uy);
    PenCanvas canvas(b.D, b.G, raster);
    canvas.drawPolygons({line}, false, s, 1.0);
    const int c = s / 2;
    int dx = b.dx;
    // In canvas coordinates the hot spot is at (-dx, -dy), and adding c tests the middle of its
    // unit cell. If that is clear, the unit to the left is tried and then the one to the right,
    // and the pen is shifted a whole unit the opposite way so that the drawn cell lands on the hot
    // spot. If neither is set, the offset stays.
    if (!canvas.pixelSet(c - dx, c - b.dy)) {
        if (canvas.pixelSet(c - dx - s, c - b.dy))
            dx += s;
        else if (canvas.pixelSet(c - dx + s, c - b.dy))
            dx -= s;
    }
    return canvas.slabs(dx, b.dy, true);
}

SetOfHorizontalSlabs unsupported(const char *factory, int shape)
{
    qWarning("SetOfHorizontalSlabs::%s: penShape %d not supported", factory, shape);
    return SetOfHorizontalSlabs();
}

// Row spans of the ellipse inscribed in r, by row.
std::map<int, std::pair<int, int>> ellipseRows(const AxisParallelRect &r)
{
    std::map<int, std::pair<int, int>> rows;
    rasterizeEllipse(r, [&](const AxisParallelRect &e, int) {
        // Each rectangle from the rasteriser contributes its top and bottom rows. Rows reported
        // more than once are widened to cover all their reports, so the order of the rectangles
        // doesn't matter; when both rows are the same, the second turn changes nothing.
        for (int y : {e.ymin, e.ymax}) {
            auto it = rows.find(y);
            if (it == rows.end())
                rows.emplace(y, std::make_pair(e.xmin, e.xmax));
            else
                it->second = std::make_pair(std::min(it->second.first, e.xmin), std::max(it->second.second, e.xmax));
        }
    });
    return rows;
}

} // namespace

uint64_t SpansPen::outlinePensBuilt()
{
    return outlinePenBuilds;
}

uint64_t SpansPen::maskPixelsScanned()
{
    return scannedMaskPixels;
}

SetOfHorizontalSlabs SpansPen::CreateFilledPen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                               bool mirrorVert, PenRaster raster)
{
    if (!isSupported(shape))
        return unsupported("CreateFilledPen", shape);
    const PenBox b = penBox(size, scale, mirrorHor, mirrorVert);
    const int s = int(b.scale);
    const QPoint off(b.dx, b.dy);
    SetOfHorizontalSlabs set;
    switch (shape) {
    case PenShapeCircle:
        rasterizeEllipse(AxisParallelRect(0, 0, b.D - 1, b.G - 1), [&](const AxisParallelRect &r, int) {
            set.addRectangleRows(r.xmin, r.ymin, r.xmax, r.ymax, off);
        });
        break;
    case PenShapeSquare:
        for (int y = 0; y < b.G; ++y)
            set.add(y + b.dy, b.dx, b.D - 1 + b.dx);
        break;
    case PenShapeHorizontalLine: {
        // The bar is one unit thick and, unmirrored, starts on the hot spot's row: G = 20 and s =
        // 4 give y0 = 8 and dy = -8, so rows 0 to 3 after the offset. The test against G matters
        // for pens thinner than a unit, such as a size of 0.5 at scale 4, where G is 2.
        const int y0 = s * ((b.G / s) / 2);
        for (int y = y0; y < y0 + s && y < b.G; ++y)
            set.add(y + b.dy, b.dx, b.D - 1 + b.dx);
        break;
    }
    case PenShapeVerticalLine: {
        // Same placing as the horizontal bar, across columns: c equals the unmirrored -dx, and c2
        // is cut at the box edge when the box is narrower than one unit.
        const int c = s * ((b.D / s) / 2);
        const int c2 = std::min(c + s - 1, b.D - 1);
        for (int y = 0; y < b.G; ++y)
            set.add(y + b.dy, c + b.dx, c2 + b.dx);
        break;
    }
    case PenShapeDiamond: {
        PenCanvas canvas(b.D, b.G, raster);
        canvas.drawPolygons({diamondPolygon(AxisParallelRect(0, 0, b.D - 1, b.G - 1))}, true, 1, 1.0);
        set = canvas.slabs(b.dx, b.dy, true);
        break;
    }
    default: // slanted lines
        set = slantedLinePen(b, shape, raster);
        break;
    }
    set.convex = true;
    return set;
}

SetOfHorizontalSlabs SpansPen::CreateHollowPen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                               bool mirrorVert, PenRaster raster)
{
    if (!isSupported(shape))
        return unsupported("CreateHollowPen", shape);
    const PenBox b = penBox(size, scale, mirrorHor, mirrorVert);
    const double s = double(b.scale);
    const QPoint off(b.dx, b.dy);
    SetOfHorizontalSlabs set;
    switch (shape) {
    case PenShapeCircle:
        rasterizeEllipse(AxisParallelRect(0, 0, b.D - 1, b.G - 1), [&](const AxisParallelRect &r, int) {
            set.addHollowRectangleRows(r.xmin, r.ymin, r.xmax, r.ymax, off, b.G - 1);
        });
        set.convex = false;
        return set;
    case PenShapeSquare:
        for (int y = 0; y < b.G; ++y) {
            // The border is three pixels thick whatever the scale. For D = 10 the runs are columns
            // 0 to 2 and 7 to 9. Boxes up to 8 wide are solid, and so are those under 7 high,
            // since no row then satisfies both limits on y.
            if (b.D > 8 && y >= 3 && y <= b.G - 4) {
                set.add(y + b.dy, b.dx, 2 + b.dx);
                set.add(y + b.dy, b.D - 3 + b.dx, b.D - 1 + b.dx);
            } else {
                set.add(y + b.dy, b.dx, b.D - 1 + b.dx);
            }
        }
        set.convex = false;
        return set;
    case PenShapeDiamond: {
        std::vector<QPolygon> polys{diamondPolygon(AxisParallelRect(0, 0, b.D - 1, b.G - 1))};
        // The inner diamond needs a box of at least 10 by 10; at 10 its own box runs from 2 to 7.
        // Smaller pens are drawn from the outer diamond alone.
        if (b.D - 1 > 8 && b.G - 1 > 8)
            polys.push_back(diamondPolygon(AxisParallelRect(2, 2, b.D - 3, b.G - 3)));
        PenCanvas canvas(b.D, b.G, raster);
        canvas.drawPolygons(std::move(polys), true, 1, s);
        return canvas.slabs(b.dx, b.dy, false);
    }
    default:
        break;
    }
    QPolygon line;
    // Unlike the filled line pens, these ends are in pixels at zoom 1, and the thickness comes
    // from a drawing pen of size s. The straight lines run through -dy or -dx, so the offset
    // brings them to row or column 0.
    if (shape == PenShapeHorizontalLine)
        line = segment(0, -b.dy, b.D - 1, -b.dy);
    else if (shape == PenShapeVerticalLine)
        line = segment(-b.dx, 0, -b.dx, b.G - 1);
    else if (shape == PenShapeSlantedLine)
        line = segment(b.D - 1, 0, 0, b.G - 1);
    else
        line = segment(0, 0, b.D - 1, b.G - 1);
    PenCanvas canvas(b.D, b.G, raster);
    canvas.drawPolygons({line}, false, 1, s);
    int dx = b.dx;
    // Rounding can leave a slanted line beside the hot spot. The canvas is tested where the hot
    // spot falls, and if that is clear the pen moves one pixel to the right.
    if ((shape == PenShapeSlantedLine || shape == PenShapeBackSlantedLine) && !canvas.pixelSet(-b.dx, -b.dy))
        dx += 1;
    return canvas.slabs(dx, b.dy, true);
}

SetOfHorizontalSlabs SpansPen::CreateOutlinePen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                                bool mirrorVert, PenRaster raster)
{
    // Counted before the shape is checked, so a call with an unsupported shape counts too.
    ++outlinePenBuilds;
    if (!isSupported(shape))
        return unsupported("CreateFilledPen", shape);
    const PenBox b = penBox(size, scale, mirrorHor, mirrorVert);
    const int s = int(b.scale);
    SetOfHorizontalSlabs set;
    switch (shape) {
    case PenShapeCircle: {
        // The inner ellipse needs a box more than one pixel across after losing s on each side.
        // With s = 4, D = 12 leaves 4 to 7, but D = 8 leaves nothing, and the pen is then the
        // filled one, convex flag included.
        if (!(2 * s < b.D - 1 && 2 * s < b.G - 1))
            return CreateFilledPen(size, shape, scale, mirrorHor, mirrorVert, raster);
        // The outer ellipse less the one shrunk by s on every side.
        const auto outer = ellipseRows(AxisParallelRect(0, 0, b.D - 1, b.G - 1));
        const auto inner = ellipseRows(AxisParallelRect(s, s, b.D - 1 - s, b.G - 1 - s));
        // Rows above and below the inner ellipse are kept whole. Elsewhere, an outer run of 0 to
        // 19 around an inner one of 4 to 15 leaves 0 to 3 and 16 to 19; the two tests below drop a
        // side where nothing is left. The map is ordered by row, so runs are added from top to
        // bottom.
        for (const auto &row : outer) {
            const int y = row.first, a = row.second.first, e = row.second.second;
            auto it = inner.find(y);
            if (it == inner.end()) {
                set.add(y + b.dy, a + b.dx, e + b.dx);
                continue;
            }
            if (it->second.first - 1 >= a)
                set.add(y + b.dy, a + b.dx, it->second.first - 1 + b.dx);
            if (e >= it->second.second + 1)
                set.add(y + b.dy, it->second.second + 1 + b.dx, e + b.dx);
        }
        set.convex = false;
        return set;
    }
    case PenShapeSquare:
        for (int y = 0; y < b.G; ++y) {
            // When two borders of s would meet or overlap, the row is added as one run, so no
            // pixel is covered twice: D = 8 with s = 4 is solid, D = 20 gives 0 to 3 and 16 to 19.
            if (y < s || y >= b.G - s || 2 * s >= b.D) {
                set.add(y + b.dy, b.dx, b.D - 1 + b.dx);
            } else {
                set.add(y + b.dy, b.dx, s - 1 + b.dx);
                set.add(y + b.dy, b.D - s + b.dx, b.D - 1 + b.dx);
            }
        }
        set.convex = false;
        return set;
    case PenShapeDiamond: {
        std::vector<QPolygon> polys{diamondPolygon(AxisParallelRect(0, 0, b.D - 1, b.G - 1))};
        // Shrinking a square diamond's box by q moves its 45 degree edges inward by only q /
        // sqrt(2), so the inset is s times sqrt(2) to make the band about s thick. It is cut to a
        // whole number: s = 4 gives 5.
        const int q = int(s * 1.4142135623730951);
        if (2 * q < b.D - 1 && 2 * q < b.G - 1)
            polys.push_back(diamondPolygon(AxisParallelRect(q, q, b.D - 1 - q, b.G - 1 - q)));
        PenCanvas canvas(b.D, b.G, raster);
        canvas.drawPolygons(std::move(polys), true, 1, 1.0);
        return canvas.slabs(b.dx, b.dy, false);
    }
    case PenShapeSlantedLine:
    case PenShapeBackSlantedLine:
        // Has the same runs as the filled pen but is marked as not convex, whereas the horizontal
        // and vertical lines below keep the filled pen's flag.
        set = CreateFilledPen(size, shape, scale, mirrorHor, mirrorVert, raster);
        set.convex = false;
        return set;
    default: // horizontal and vertical lines
        return CreateFilledPen(size, shape, scale, mirrorHor, mirrorVert, raster);
    }
}

static SetOfHorizontalSlabs gapPen(const DrawingParameters &params, bool zMove)
{
    const int shape = params.penShape;
    if (!isSupported(shape)) {
        SetOfHorizontalSlabs none = unsupported("CreatefillGapsFromDiagnonalZMovePen", shape);
        return none;
    }
    // Each move direction goes with one slant. The other supported shapes get an empty set without
    // a warning, which lets PenSet ask for both gap pens whichever way its line slants.
    if (shape != (zMove ? PenShapeBackSlantedLine : PenShapeSlantedLine))
        return SetOfHorizontalSlabs();
    const int L = penPixels(params.scaledPenWidth), H = penPixels(params.scaledPenHeight);
    const int ox = zMove ? -(L / 2) : ((L % 2 != 0 || H % 2 != 0) ? -(L / 2) - 1 : -(L / 2));
    const int oy = -(H / 2);
    std::vector<QPolygon> lines;
    // Draws the pen's line twice, one diagonal step apart; the clear pixels caught between the
    // copies are the gaps. For a back-slanted 3 by 3 pen, row 1 has pixels at 0 and 2 and row 2 at
    // 1 and 3, so (1, 1) and (2, 2) are found, and the offset of -1 makes them (0, 0) and (1, 1).
    if (zMove) {
        lines.push_back(segment(1, 0, L, H - 1));
        lines.push_back(segment(0, 1, L - 1, H));
    } else {
        lines.push_back(segment(L - 1, 0, 0, H - 1));
        lines.push_back(segment(L, 1, 1, H));
    }
    // Gaps are found pixel by pixel, in a mask.
    PenCanvas src(L + 1, H + 1, PenRaster::MaskScan);
    src.drawPolygons(std::move(lines), false, 1, 1.0);
    QImage dst = clearMask(L + 2, H + 2);
    fillOnePixelGaps(src.mask(), dst);
    SetOfHorizontalSlabs set = fromMask(dst, ox, oy, false);
    return set;
}

SetOfHorizontalSlabs CreatefillGapsFromDiagnonalZMovePen(const DrawingParameters &params)
{
    return gapPen(params, true);
}

SetOfHorizontalSlabs CreateFillGapsFromDiagonalSMovePen(const DrawingParameters &params)
{
    return gapPen(params, false);
}

void fillOnePixelGaps(const QImage &src, QImage &dst)
{
    // A line wider than it is tall can have several pixels side by side in a row, so its two
    // copies are told apart down the columns instead. The direction and the scan length both come
    // from dst, which may be larger than src.
    const bool columns = dst.width() > dst.height();
    const int lines = columns ? dst.width() : dst.height();
    const int length = columns ? dst.height() : dst.width();
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) { return columns ? pixelSet(src, l, i) : pixelSet(src, i, l); };
        int i = 0;
        while (i < length && !at(i))
            ++i;
        if (i >= length)
            continue;
        while (i < length && at(i))
            ++i;
        // A row of 0 1 1 0 1 gets pixel 3 set; 1 0 0 1 gets nothing, as its hole is two wide. Near
        // the end i and i + 1 may lie outside src, where they read as clear.
        if (!at(i) && at(i + 1)) {
            if (columns)
                setPixel(dst, l, i);
            else
                setPixel(dst, i, l);
        }
    }
}

// ---- Pens ----

static QSizeF scaledSize(const DrawingParameters &p)
{
    return QSizeF(p.scaledPenWidth, p.scaledPenHeight);
}

static unsigned zoomOf(const DrawingParameters &p)
{
    // The lower limit comes before the cast, because a negative zoom would turn into a huge
    // unsigned scale.
    return unsigned(std::max(1, p.zoom));
}

Pen Pen::createFilled(const DrawingParameters &p)
{
    return Pen(p, SpansPen::CreateFilledPen(scaledSize(p), p.penShape, zoomOf(p), p.tileTransform.mirrorHor(),
                                            p.tileTransform.mirrorVert()));
}

Pen Pen::createHollow(const DrawingParameters &p)
{
    const bool mh = p.tileTransform.mirrorHor(), mv = p.tileTransform.mirrorVert();
    return Pen(p, SpansPen::CreateHollowPen(scaledSize(p), p.penShape, zoomOf(p), mh, mv),
               SpansPen::CreateFilledPen(scaledSize(p), p.penShape, zoomOf(p), mh, mv));
}

Pen Pen::createZMoveGapPen(const DrawingParameters &p)
{
    return Pen(p, CreatefillGapsFromDiagnonalZMovePen(p));
}

Pen Pen::createSMoveGapPen(const DrawingParameters &p)
{
    return Pen(p, CreateFillGapsFromDiagonalSMovePen(p));
}

Pen Pen::createFilledForShape(const DrawingParameters &p, QSizeF size, int shape)
{
    return Pen(p, SpansPen::CreateFilledPen(size, shape, zoomOf(p), false, false));
}

Pen Pen::createHollowForShape(const DrawingParameters &p, QSizeF size, int shape)
{
    return Pen(p, SpansPen::CreateHollowPen(size, shape, zoomOf(p), false, false),
               SpansPen::CreateFilledPen(size, shape, zoomOf(p), false, false));
}

Pen Pen::createForShape(const DrawingParameters &p, QSizeF size, int shape)
{
    return Pen(p, SpansPen::CreateOutlinePen(size, shape, zoomOf(p), false, false));
}

namespace {

// What an outline pen is built from: its size, shape and zoom, and the
// target row length its word lists are laid out for.
struct OutlineKey {
    double width = 0, height = 0;
    int shape = 0;
    unsigned zoom = 1;
    int rowBytes = 0;
    bool bits = false;

    bool operator==(const OutlineKey &o) const
    {
        // Sizes compared as bits: a NaN size keys itself.
        return std::memcmp(&width, &o.width, sizeof width) == 0 && std::memcmp(&height, &o.height, sizeof height) == 0 &&
               shape == o.shape && zoom == o.zoom && rowBytes == o.rowBytes && bits == o.bits;
    }
};

// The outline last shown on this thread: the preview under a hovering
// pointer stamps the same outline at every move.
thread_local OutlineKey keptOutlineKey;
thread_local std::shared_ptr<const Pen> keptOutline;

} // namespace

std::shared_ptr<const Pen> Pen::outlineForShape(const DrawingParameters &p, QSizeF size, int shape)
{
    OutlineKey key;
    key.width = size.width();
    key.height = size.height();
    key.shape = shape;
    key.zoom = zoomOf(p);
    key.rowBytes = p.bits ? p.bytesPerLine : 0;
    key.bits = p.bits != nullptr;
    // The old pen is let go before the new one is built, and the key is stored last. If building
    // throws, keptOutline is empty and the next call builds again instead of matching a stale key.
    // Callers that still hold the old pointer keep that pen alive.
    if (!keptOutline || !(keptOutlineKey == key)) {
        keptOutline.reset();
        keptOutline = std::make_shared<const Pen>(p, SpansPen::CreateOutlinePen(size, shape, key.zoom, false, false));
        keptOutlineKey = key;
    }
    return keptOutline;
}

namespace {

thread_local uint64_t penSetBuilds = 0;

// What a pen set is built from.
struct PenSetKey {
    double width = 0, height = 0;
    int shape = 0, zoom = 1, rowBytes = 0;
    bool mirrorHor = false, mirrorVert = false, thickLines = false, bits = false;

    explicit PenSetKey(const DrawingParameters &p)
        : width(p.scaledPenWidth), height(p.scaledPenHeight), shape(p.penShape), zoom(p.zoom),
          rowBytes(p.bits ? p.bytesPerLine : 0), mirrorHor(p.tileTransform.mirrorHor()),
          mirrorVert(p.tileTransform.mirrorVert()), thickLines(p.thickLines), bits(p.bits != nullptr)
    {
    }
    bool operator==(const PenSetKey &o) const
    {
        // Sizes compared as bits: a NaN size keys itself.
        return std::memcmp(&width, &o.width, sizeof width) == 0 && std::memcmp(&height, &o.height, sizeof height) == 0 &&
               shape == o.shape && zoom == o.zoom && rowBytes == o.rowBytes && mirrorHor == o.mirrorHor &&
               mirrorVert == o.mirrorVert && thickLines == o.thickLines && bits == o.bits;
    }
};

// The last pen sets used on this thread, the latest first. A drag redraws
// its shape with one pen at every move; a tiled draw may switch between the
// mirrored forms of that pen; a line pen's mask is drawn with pens of its
// own. The kept pens of the largest sizes take a few megabytes each; those
// past the budget go, the latest always stays.
constexpr size_t kKeptPenSets = 8;
constexpr size_t kKeptPenBytes = size_t(64) << 20;
thread_local std::vector<std::pair<PenSetKey, std::shared_ptr<const PenSet>>> keptPenSets;

// Counts the elements in use, not the reserved capacity, so the budget check works on an estimate.
size_t penBytes(const Pen &pen)
{
    size_t n = (pen.bitSlabs.slabs.size() + pen.spanSlabs.slabs.size()) * sizeof(HorizontalSlab);
    for (const std::vector<WordMask> &list : pen.wordMasks)
        n += list.size() * sizeof(WordMask);
    return n;
}

size_t penSetBytes(const PenSet &set)
{
    return penBytes(set.filledPen) + penBytes(set.hollowPen) + (set.extraPen ? penBytes(*set.extraPen) : 0) +
           penBytes(set.zMovePen) + penBytes(set.sMovePen);
}

} // namespace

std::shared_ptr<const PenSet> PenSet::forParams(const DrawingParameters &p)
{
    const PenSetKey key(p);
    auto &kept = keptPenSets;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].first == key) {
            // Moves the entry found to the front and keeps the order of the rest: with i = 2, A B
            // C becomes C A B. The list thus stays in order of last use, which the trimming below
            // relies on.
            std::rotate(kept.begin(), kept.begin() + long(i), kept.begin() + long(i) + 1);
            return kept.front().second;
        }
    }
    // Built before the list is changed, so a build that throws leaves no half-made entry behind.
    auto made = std::make_shared<const PenSet>(p);
    kept.insert(kept.begin(), std::make_pair(key, made));
    size_t bytes = 0, keep = 0;
    // Counts from the latest set and stops at the first one that passes the byte budget; that one
    // and all older ones are dropped, even if a smaller one would still fit. The first is exempt,
    // so a set larger than the whole budget is still kept.
    while (keep < kept.size() && keep < kKeptPenSets) {
        bytes += penSetBytes(*kept[keep].second);
        if (keep > 0 && bytes > kKeptPenBytes)
            break;
        ++keep;
    }
    kept.erase(kept.begin() + long(keep), kept.end());
    return made;
}

uint64_t PenSet::buildCount()
{
    return penSetBuilds;
}

static SetOfHorizontalSlabs normalized(SetOfHorizontalSlabs set)
{
    set.normalize();
    return set;
}

// The normalized slabs are a temporary that lives until the constructor delegated to has finished,
// so both pens can read it by reference.
PenSet::PenSet(const DrawingParameters &p)
    : PenSet(p, normalized(SpansPen::CreateFilledPen(scaledSize(p), p.penShape, zoomOf(p),
                                                     p.tileTransform.mirrorHor(), p.tileTransform.mirrorVert())))
{
}

// The filled pen's slabs are built and put in order once, for the filled
// pen and as the spans of the hollow one.
PenSet::PenSet(const DrawingParameters &p, const SetOfHorizontalSlabs &filled)
    : filledPen(p, filled),
      hollowPen(p,
                SpansPen::CreateHollowPen(scaledSize(p), p.penShape, zoomOf(p), p.tileTransform.mirrorHor(),
                                          p.tileTransform.mirrorVert()),
                filled)
{
    ++penSetBuilds;
    // For zoomed pens of about one pixel, adds a filled square of the same size whatever the pen's
    // shape: size 1 at zoom 4 gives a 4 by 4 block. Otherwise extraPen stays null, which its users
    // must check, as penSetBytes does.
    if (p.zoom > 1 && p.scaledPenWidth <= 1.1 && p.scaledPenHeight <= 1.1)
        extraPen = std::make_unique<Pen>(p, SpansPen::CreateFilledPen(scaledSize(p), PenShapeSquare, zoomOf(p),
                                                                      p.tileTransform.mirrorHor(),
                                                                      p.tileTransform.mirrorVert()));
    // One of the two comes out empty: a back-slanted line fills zMovePen and a slanted one fills
    // sMovePen.
    if ((p.penShape == PenShapeSlantedLine || p.penShape == PenShapeBackSlantedLine) && p.thickLines) {
        zMovePen = Pen::createZMoveGapPen(p);
        sMovePen = Pen::createSMoveGapPen(p);
    }
}
