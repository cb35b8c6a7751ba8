/*
 * Flood fills the area under a mouse press and puts stitches, single points at steps of the
 * panel's length, along its rows or columns. mousePressed calls beginPress to size the run data
 * and copy the canvas into the visited mask, then stitchFill, where floodArea records runs and
 * extents and stitchPattern turns them into positions. Whole-image mode repeats stitchFill from
 * probe points. Visited marks, row runs and column extents are shared by the floods of one press,
 * so beginPress has to come before the first. Release drops runs and extents; deactivation drops
 * the mask too.
 */
#include "tools/StitchTool.h"

#include "core/OutOfMemoryWarning.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/DrawOpSet.h"
#include "image/RowBands.h"
#include "raster/DrawingCanvas.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxQPainter.h"
#include "tools/StitchOptions.h"

#include <kload_helpers.h>

#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
thread_local int64_t t_stitchesPut = 0;
} // namespace

int64_t StitchTool::stitchesPutHere()
{
    return t_stitchesPut;
}

StitchTool::StitchTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, int kind, PropObject *props)
    : ToolBase(app, kind, props), ops(ops), doc(doc)
{
    toolCursor = QCursor(Qt::CrossCursor);
    setIconAndName("stitch", tr("Stitch Tool"));
    if (props && props->hasWidget()) {
        setShowsProperties(true);
        // A panel made on first use is taken when it is made.
        props->whenBuilt([this](AbstractPropWidget *made) { panel = dynamic_cast<StitchOptions *>(made); });
    }
}

void StitchTool::allocate(Layer *l)
{
    freeData();
    layer = l;
    layerW = l->pos.width();
    layerH = l->pos.height();
    // Each extent starts inverted, first at layerH and second at 0, so a column no flood has
    // reached is recognised by first > second. The clamp keeps a negative size from becoming a
    // huge size_t.
    columnExtent.assign(size_t(std::max(layerW, 0)), Extent(layerH, 0));
    rowRuns.assign(size_t(std::max(layerH, 0)), {});
    dataAllocated = true;
}

void StitchTool::freeData()
{
    // Swapping with an empty vector gives the memory back, which clear() would keep as capacity.
    std::vector<Extent>().swap(columnExtent);
    std::vector<std::vector<Run>>().swap(rowRuns);
    dataAllocated = false;
}

void StitchTool::onDeactivate()
{
    freeData();
    // visitedBits points into visited, so it is cleared before the image it belongs to is
    // released.
    visitedBits = nullptr;
    imgBits = nullptr;
    visited = QImage();
}

void StitchTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *)
{
    if (doc && doc->currentLayer() && dataAllocated)
        freeData();
}

void StitchTool::seedOf(int x, int y, QRgb &colour, int &index) const
{
    const QPoint p = DrawOpSet::layerPointToLayerImagePoint(layer, x, y);
    const KanvoxImage &img = layer->imageBuf;
    colour = 0;
    index = -1;
    if (p.x() < 0 || p.y() < 0 || p.x() >= img.width() || p.y() >= img.height())
        return;
    if (img.depth() > 8)
        colour = img.pixel(p.x(), p.y());
    else
        index = img.scanLine(p.y())[p.x()];
}

QPoint StitchTool::mapped(int x, int y) const
{
    return tiled ? DrawOpSet::layerPointToLayerImagePoint(layer, x, y) : QPoint(x, y);
}

// Tests one layer point: inside the layer, inside the image after mapping, not yet visited, and
// equal to the seed. Images deeper than 8 bits compare colours, others the stored index, so two
// palette entries of one colour stay separate.
bool StitchTool::isStitchable(int x, int y, QRgb seedColour, int seedIndex) const
{
    ++pointLookups;
    if (x < 0 || y < 0 || x >= layerW || y >= layerH)
        return false;
    const QPoint p = mapped(x, y);
    const KanvoxImage &img = layer->imageBuf;
    if (p.x() < 0 || p.y() < 0 || p.x() >= imgW || p.y() >= imgH)
        return false;
    if (visitedBits && (visitedBits[int64_t(p.y()) * visitedStride + (p.x() >> 3)] >> (p.x() & 7) & 1))
        return false;
    if (imgDepth > 8)
        return img.pixel(p.x(), p.y()) == seedColour;
    return imgBits[int64_t(p.y()) * imgStride + p.x()] == seedIndex;
}

// The mark is set on the image pixel, not the layer point, so when tiling maps two layer points to
// one pixel, the flood takes it once. Bits run from the low end: x 13 is bit 5 of byte 1.
void StitchTool::markVisited(int x, int y)
{
    const QPoint p = mapped(x, y);
    if (visitedBits && p.x() >= 0 && p.y() >= 0 && p.x() < imgW && p.y() < imgH)
        visitedBits[int64_t(p.y()) * visitedStride + (p.x() >> 3)] |= uint8_t(1u << (p.x() & 7));
}

void StitchTool::drawStitch(QPainter *painter, int x, int y)
{
    const QPoint p = DrawOpSet::layerPointToLayerImagePoint(layer, x, y);
    // the toolkit's painter drops points beyond 32767: set the canvas bit
    if (canvasParams && canvasParams->width > 0) {
        canvasParams->setSpanClipped(p.y(), p.x(), p.x());
        return;
    }
    if (painter)
        painter->drawPoints(&p, 1);
}

bool StitchTool::runsContain(const std::vector<Run> &runs, int x)
{
    for (const Run &r : runs)
        if (r.first <= x && x <= r.second)
            return true;
    return false;
}

// Counts the runs after head that continue it without a gap. With (2,5), (6,9), (11,12) and head 0
// the result is 1: 6 follows 5, but 11 does not follow 9.
int StitchTool::chainedRunCount(int row, size_t head) const
{
    const std::vector<Run> &runs = rowRuns[size_t(row)];
    int c = 0;
    for (size_t i = head + 1; i < runs.size(); ++i) {
        const int prevEnd = runs[i - 1].second;
        if (runs[i].first != prevEnd && runs[i].first != prevEnd + 1)
            break;
        ++c;
    }
    return c;
}

// Joins chained runs so that a pattern is laid over their whole width; left in pieces, each piece
// would restart the stitch spacing. Only neighbours in the list are joined, so the result depends
// on the order of the runs.
void StitchTool::mergeRow(int row)
{
    std::vector<Run> &runs = rowRuns[size_t(row)];
    std::vector<Run> merged;
    size_t head = 0;
    while (head < runs.size()) {
        const size_t c = size_t(chainedRunCount(row, head));
        merged.emplace_back(runs[head].first, runs[head + c].second);
        head += c + 1;
    }
    runs.swap(merged);
}

StitchTool::Area StitchTool::stitchFill(int x, int y, QPainter *painter)
{
    const Area area = floodArea(x, y);
    if (!area.isEmpty())
        stitchPattern(area, painter);
    return area;
}

int StitchTool::patternIndex() const
{
    needPanel();
    return panel ? std::clamp(panel->patternIndex(), 0, 7) : 0;
}

void StitchTool::beginPress(Layer *l)
{
    allocate(l);
    // Has to be known before the flood, as extents are gathered only for the column patterns 4 to
    // 7; row patterns need just the runs.
    keepsColumnExtents = patternIndex() >= 4;
    // A matching canvas is copied, so pixels already set in it count as visited and stop the
    // flood. The copy is separate because flood marks must not show up in the canvas, and new
    // stitches must not block later floods of this press.
    const DrawingCanvas *canvas = l->drawingCanvas.get();
    if (canvas && !canvas->image.isNull() && canvas->image.format() == QImage::Format_MonoLSB &&
        canvas->image.size() == QSize(l->imageWidth(), l->imageHeight()))
        visited = canvas->image.copy();
    else {
        visited = QImage(l->imageWidth(), l->imageHeight(), QImage::Format_MonoLSB);
        visited.fill(0);
    }
    tiled = l->useTiles;
    imgW = l->imageWidth();
    imgH = l->imageHeight();
    imgDepth = l->imageBuf.depth();
    imgBits = l->imageBuf.isNull() ? nullptr : l->imageBuf.scanLine(0);
    imgStride = l->imageBuf.bytesPerLine();
    if (visited.isNull() || visited.size() != QSize(imgW, imgH)) {
        visitedBits = nullptr;
    } else {
        visitedBits = visited.bits();
        visitedStride = visited.bytesPerLine();
    }
}

// The seed's pixel in an untiled layer's rows, compared as stored: one byte
// of index, three of RGB or four of RGBA.
template <int Bpp>
struct StitchTool::SeedPixel {
    uint8_t bytes[Bpp > 0 ? Bpp : 1] = {};
    bool same(const uint8_t *row, int x) const
    {
        const uint8_t *p = row + int64_t(x) * Bpp;
        if constexpr (Bpp == 1)
            return p[0] == bytes[0];
        else if constexpr (Bpp == 3)
            return p[0] == bytes[0] && p[1] == bytes[1] && p[2] == bytes[2];
        else {
            uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, bytes, 4);
            return a == b;
        }
    }
};

// Checks the seed, then picks the floodFrom version. The direct versions index image rows with
// layer coordinates, so the image has to cover the layer in both directions.
StitchTool::Area StitchTool::floodArea(int x, int y)
{
    if (x < 0 || y < 0 || x >= layerW || y >= layerH)
        return Area();
    QRgb seedColour;
    int seedIndex;
    seedOf(x, y, seedColour, seedIndex);
    if (!isStitchable(x, y, seedColour, seedIndex))
        return Area();
    // Untiled layers read their rows directly.
    if (!tiled && imgBits && visitedBits && imgW >= layerW && imgH >= layerH) {
        if (imgDepth == 8)
            return floodFrom<1>(x, y, seedColour, seedIndex);
        if (imgDepth == 24 && layer->imageBuf.type() == TRUE_COL)
            return floodFrom<3>(x, y, seedColour, seedIndex);
        if (imgDepth == 32 && layer->imageBuf.type() == RGBA)
            return floodFrom<4>(x, y, seedColour, seedIndex);
    }
    return floodFrom<0>(x, y, seedColour, seedIndex);
}

// Bpp 0 looks each pixel up through the layer's tiling; 1, 3 and 4 read
// the rows of an untiled layer of that many bytes a pixel.
template <int Bpp>
StitchTool::Area StitchTool::floodFrom(int x, int y, QRgb seedColour, int seedIndex)
{
    constexpr bool fast = Bpp > 0;
    SeedPixel<Bpp> seed;
    // 64 seed pixels: a byte of marks (a word of eight bytes) is taken at
    // once where none of its pixels is taken and all are the seed's
    uint8_t sixtyFour[64 * (Bpp > 0 ? Bpp : 1)];
    const uint8_t *const eight = sixtyFour;
    if constexpr (fast) {
        std::memcpy(seed.bytes, imgBits + int64_t(y) * imgStride + int64_t(x) * Bpp, size_t(Bpp));
        for (int k = 0; k < 64; ++k)
            std::memcpy(sixtyFour + k * Bpp, seed.bytes, size_t(Bpp));
    }
    const auto wordAt = [](const uint8_t *marks) {
        uint64_t w;
        std::memcpy(&w, marks, 8);
        return w;
    };
    Area area;
    // A segment says that columns xl..xr of row y are dealt with and row y + dy is to be scanned
    // next to them. If the parent spans 10..20 and the new run reaches 7..24, the run is pushed
    // onward with dy, and the overhangs 7..9 and 21..24 go back with -dy, since the parent's
    // segment covered only 10..20.
    struct Segment {
        int32_t y, xl, xr, dy;
    };
    std::vector<Segment> stack;
    stack.reserve(256);
    auto push = [&](int sy, int xl, int xr, int dy) {
        if (int(stack.size()) < maxSegments && sy + dy >= 0 && sy + dy < layerH)
            stack.push_back({sy, xl, xr, dy});
    };
    // ymin and ymax are inclusive and also move for scanned rows that took nothing, so the area
    // can be taller than the fill. xmin and xend come only from recorded runs, and xend is one
    // past the last column.
    int ymin = layerH, ymax = -1, xmin = layerW, xend = 0;
    auto inside = [&](int cx, int cy) {
        if constexpr (fast) {
            if (visitedBits[int64_t(cy) * visitedStride + (cx >> 3)] >> (cx & 7) & 1)
                return false;
            return seed.same(imgBits + int64_t(cy) * imgStride, cx);
        } else {
            return isStitchable(cx, cy, seedColour, seedIndex);
        }
    };
    auto take = [&](int px, int py) {
        markVisited(px, py);
        if (keepsColumnExtents) {
            extendRange(columnExtent[size_t(px)], py);
            ++columnExtentUpdates;
        }
    };
    auto run = [&](int py, int a, int b) {
        appendRun(py, a, b);
        xmin = std::min(xmin, a);
        xend = std::max(xend, b + 1);
    };
    int64_t taken = 0;
    // The stack is last in, first out: the second segment scans row y itself first and marks the
    // seed, and the first goes on to y + 1 later. Rows above are reached through the run pushed
    // onward with dy -1.
    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!stack.empty()) {
        const Segment s = stack.back();
        stack.pop_back();
        const int sy = s.y + s.dy, x1 = s.xl, x2 = s.xr, dy = s.dy;
        ymin = std::min(ymin, sy);
        ymax = std::max(ymax, sy);
        int cx = x1;
        const uint8_t *pixelRow = fast ? imgBits + int64_t(sy) * imgStride : nullptr;
        uint8_t *markRow = fast ? visitedBits + int64_t(sy) * visitedStride : nullptr;
        Extent *extents = columnExtent.data();
        // one pixel of a fast row: untaken and of the seed's pixel
        auto takeFast = [&](int px) {
            ++pixelTests;
            uint8_t &m = markRow[px >> 3];
            const uint8_t bit = uint8_t(1u << (px & 7));
            if ((m & bit) || !seed.same(pixelRow, px))
                return false;
            m |= bit;
            return true;
        };
        // the eight pixels of mark byte px >> 3, when all are untaken and
        // the seed's
        auto takeEight = [&](int px) {
            uint8_t &m = markRow[px >> 3];
            // The mark byte must be exactly 0: one taken pixel in it leads to the single-pixel
            // path, where the run ends at that pixel.
            if (m || std::memcmp(pixelRow + int64_t(px & ~7) * Bpp, eight, size_t(8 * Bpp)) != 0)
                return false;
            m = 0xFF;
            return true;
        };
        // the same for the 64 pixels of mark word px >> 6
        auto takeSixtyFour = [&](int px) {
            uint8_t *m = markRow + ((px & ~63) >> 3);
            if (wordAt(m) != 0 || std::memcmp(pixelRow + int64_t(px & ~63) * Bpp, sixtyFour, size_t(64 * Bpp)) != 0)
                return false;
            std::memset(m, 0xFF, 8);
            return true;
        };
        // the columns a..b of a fast row reach this row
        auto extendColumns = [&](int a, int b) {
            if (!keepsColumnExtents || b < a)
                return;
            for (int px = a; px <= b; ++px)
                extendRange(extents[px], sy);
            columnExtentUpdates += b - a + 1;
        };
        const int start = cx;
        if constexpr (fast) {
            // Leftwards, a block fits only when cx is its last column. From 130 the scan takes
            // 130, 129 and 128 singly, then tries 64..127 as one word, since 127 & 63 is 63. A
            // block that is not wholly free falls back to eight, then to one.
            while (cx >= 0) {
                if ((cx & 63) == 63 && takeSixtyFour(cx))
                    cx -= 64;
                else if ((cx & 7) == 7 && takeEight(cx))
                    cx -= 8;
                else if (takeFast(cx))
                    --cx;
                else
                    break;
            }
            extendColumns(cx + 1, start);
        } else {
            for (; cx >= 0 && inside(cx, sy); --cx)
                take(cx, sy);
        }
        taken += start - cx;
        int l = x1;
        // cx still at x1 means the first pixel could not be taken, so there is no run yet and the
        // loop below goes straight to the search for the next start.
        bool skip = cx >= x1;
        if (!skip) {
            l = cx + 1;
            if (l < x1)
                push(sy, l, x1 - 1, -dy);
            cx = x1 + 1;
        }
        do {
            if (!skip) {
                const int from = cx;
                if constexpr (fast) {
                    while (cx < layerW) {
                        if ((cx & 63) == 0 && cx + 63 < layerW && takeSixtyFour(cx))
                            cx += 64;
                        else if ((cx & 7) == 0 && cx + 7 < layerW && takeEight(cx))
                            cx += 8;
                        else if (takeFast(cx))
                            ++cx;
                        else
                            break;
                    }
                    extendColumns(from, cx - 1);
                } else {
                    for (; cx < layerW && inside(cx, sy); ++cx)
                        take(cx, sy);
                }
                taken += cx - from;
                run(sy, l, cx - 1);
                push(sy, l, cx - 1, dy);
                if (cx > x2 + 1)
                    push(sy, x2 + 1, cx - 1, -dy);
            }
            skip = false;
            const uint8_t *marks = fast ? visitedBits + int64_t(sy) * visitedStride : nullptr;
            // cx stands on a blocked pixel or past the edge, so the search begins one further. It
            // stops at x2, where the parent's segment ends, and only tests: the next pass of the
            // outer loop takes the pixel found.
            for (++cx; cx <= x2;) {
                // whole words and bytes of taken pixels at once
                if (marks && (cx & 63) == 0 && cx + 63 <= x2 && wordAt(marks + (cx >> 3)) == ~uint64_t(0)) {
                    cx += 64;
                    continue;
                }
                if (marks && (cx & 7) == 0 && cx + 7 <= x2 && marks[cx >> 3] == 0xFF) {
                    cx += 8;
                    continue;
                }
                if (inside(cx, sy))
                    break;
                ++cx;
            }
            l = cx;
        } while (cx <= x2);
        if (taken >= waitCursorPixels && !waitCursor)
            waitCursor = std::make_unique<WaitCursor>();
    }
    if (ymax < ymin || xend <= xmin)
        return area;
    area.xmin = xmin;
    area.xend = xend;
    area.ymin = ymin;
    area.ymax = ymax;
    return area;
}

// Calls f(position) for each stitch of one run or column extent, in the
// pattern's order.
template <class F>
static void forEachPatternPosition(int pattern, int a, int b, int L, F &&f)
{
    // A length below 1 would keep the loops below from ever reaching their end.
    if (L < 1)
        return;
    const int d = b - a;
    // The low two bits choose the layout. For a 0, b 16 and L 5 the cases give 4, 9, 14; then 12,
    // 7, 2; then 8, 5, 11; then 8, 3, 13. The 64-bit counters do not overflow when the last step
    // passes an end near the int limits.
    switch (pattern & 3) {
    case 0:
        for (int64_t c = int64_t(a) + L - 1; c < b; c += L)
            f(int(c));
        break;
    case 1:
        for (int64_t c = int64_t(b) - L + 1; c > a; c -= L)
            f(int(c));
        break;
    case 2:
        // The middle stitch is added only when the gap left between the innermost pair is over L:
        // 16 % 10 is 6, above 5. With d 10 the rest is 0, and the pair meets at a + 5 instead.
        if (L < d && L < d % (2 * L))
            f(a + d / 2);
        for (int64_t k = 1;; ++k) {
            const int64_t lo = a + k * L, hi = b - k * L;
            // rows keep a meeting pair, columns need them apart
            if (pattern < 4 ? lo > hi : lo >= hi)
                break;
            f(int(lo));
            f(int(hi));
        }
        break;
    case 3:
        if (L < d) {
            const int m = a + d / 2;
            f(m);
            for (int64_t c = int64_t(m) - L; c > a; c -= L)
                f(int(c));
            for (int64_t c = int64_t(m) + L; c < b; c += L)
                f(int(c));
        }
        break;
    }
}

std::vector<int> StitchTool::patternPositions(int pattern, int a, int b, int L)
{
    std::vector<int> out;
    forEachPatternPosition(pattern, a, b, L, [&](int c) { out.push_back(c); });
    return out;
}

int StitchTool::probeCount(int64_t pixels)
{
    // Ten probes at least, one per thousand pixels in between, 5000 at most: 640 by 480 is 307200
    // pixels and gives 307.
    return pixels <= 10999 ? 10 : pixels < 5000000 ? int(pixels / 1000) : 5000;
}

void StitchTool::stitchPattern(const Area &area, QPainter *painter)
{
    const int pattern = patternIndex();
    const int L = panel ? panel->stitchLength() : 5;
    const bool stagger = panel && panel->stagger();
    // An untiled layer's stitch is its canvas bit, set here, each row (or
    // each byte of columns) by one thread; other layers and canvases go
    // through drawStitch on this thread.
    DrawingParameters *const dp = canvasParams;
    const bool direct = !tiled && dp && dp->width > 0 && dp->bits && !dp->currentSpansImage;
    const auto put = [&](int x, int y) {
        if (!direct) {
            drawStitch(painter, x, y);
            return;
        }
        if (x >= 0 && y >= 0 && x < dp->width && y < dp->height)
            dp->bits[int64_t(y) * dp->bytesPerLine + (x >> 3)] |= uint8_t(1u << (x & 7));
    };
    const int64_t pixels = int64_t(area.xend - area.xmin) * (area.ymax - area.ymin + 1);
    if (pattern < 4) {
        // A position inside a run is a pixel the floods took: its column's
        // rows hold this one.
        const auto rows = [&](int first, int end) {
            int64_t n = 0;
            for (int y = area.ymin + first; y < area.ymin + end; ++y) {
                mergeRow(y);
                for (const Run &r : rowRuns[size_t(y)]) {
                    forEachPatternPosition(pattern, r.first, r.second, L, [&](int c) {
                        if (c < 0 || c >= layerW)
                            return;
                        // Stagger moves stitches with an odd c + y one to the right, so that they
                        // land on an even sum: c 14 in row 3 goes to 15.
                        put(stagger && ((c + y) & 1) ? c + 1 : c, y);
                        ++n;
                    });
                }
            }
            t_stitchesPut += n;
        };
        if (direct)
            rowbands::forEachBand(area.ymax - area.ymin + 1, pixels, rows);
        else
            rows(0, area.ymax - area.ymin + 1);
        return;
    }
    // Columns in groups of eight, the columns of one byte of the canvas.
    const int group0 = area.xmin >> 3, groups = ((area.xend - 1) >> 3) + 1 - group0;
    const auto columns = [&](int first, int end) {
        int64_t n = 0;
        const int x0 = std::max(area.xmin, (group0 + first) * 8), x1 = std::min(area.xend, (group0 + end) * 8);
        for (int x = x0; x < x1; ++x) {
            const Extent &e = columnExtent[size_t(x)];
            if (e.first > e.second)
                continue;
            forEachPatternPosition(pattern, e.first, e.second, L, [&](int r) {
                // An extent holds just the first and last row of a column and may span gaps, so
                // the row's runs decide whether x was really filled at r.
                if (r < 0 || r >= layerH || !runsContain(rowRuns[size_t(r)], x))
                    return;
                put(x, stagger && ((x + r) & 1) ? r + 1 : r);
                ++n;
            });
        }
        t_stitchesPut += n;
    };
    if (direct)
        rowbands::forEachBand(groups, pixels, columns);
    else
        columns(0, groups);
}

void StitchTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *kp)
{
    QPainter *painter = kp ? kp->painter : nullptr;
    button = e && e->event ? int(e->event->button()) : 0;
    if (button == Qt::MiddleButton || !e)
        return;
    Layer *l = doc ? doc->currentLayer() : nullptr;
    if (!l)
        return;
    // A layer a failed copy left without pixels has nothing to flood: the
    // press is refused, as the copy that could not be made.
    if (l->imageBuf.isNull()) {
        showOutOfMemoryWarning(l->imageBuf.owner());
        return;
    }
    beginPress(l);
    DrawingParameters dp;
    dp.initFromDrawingCanvas(l->drawingCanvas);
    canvasParams = dp.bits ? &dp : nullptr;
    // canvasParams points at the local dp, so it has to be cleared on each way out, early returns
    // included; the destructor does that and ends the wait cursor.
    struct Reset {
        DrawingParameters *&p;
        std::unique_ptr<WaitCursor> &wait;
        ~Reset()
        {
            p = nullptr;
            wait.reset();
        }
    } reset{canvasParams, waitCursor};
    if (painter) {
        QPen pen = painter->pen();
        pen.setWidth(1);
        painter->setPen(pen);
        painter->translate(l->bboxInMainLayerCoords().topLeft());
    }
    const int lx = l->pos.left(), ly = l->pos.top();
    // The zoom is divided out and the result truncated before the layer offset is subtracted: 250
    // at zoom 2 with lx 100 gives 25.
    const int px = toolTruncToInt(e->x / zoomX) - lx, py = toolTruncToInt(e->y / zoomY) - ly;
    const bool fg = button == Qt::LeftButton;
    needPanel();
    if (!(panel && panel->wholeImage())) {
        const Area r = stitchFill(px, py, painter);
        if (!r.isEmpty() && ops)
            ops->refreshDirectDrawArea(r.xmin + lx, r.ymin + ly, r.xend - r.xmin, r.ymax - r.ymin + 1, fg, true, true,
                                       true, true, true);
        return;
    }
    if (px < 0 || py < 0 || px >= layerW || py >= layerH)
        return;
    QRgb seedColour;
    int seedIndex;
    // The probes below compare against this one seed, so areas of other colours are passed over.
    seedOf(px, py, seedColour, seedIndex);
    if (!isStitchable(px, py, seedColour, seedIndex))
        return;
    const int w = l->imageWidth(), h = l->imageHeight();
    const int64_t pixels = int64_t(w) * h;
    const int n = probeCount(pixels);
    if (pixels >= waitCursorPixels && !waitCursor)
        waitCursor = std::make_unique<WaitCursor>();
    stitchFill(px, py, painter);
    // The table holds n pairs of x and y and belongs to this caller, which frees it. If it is
    // null, only the area under the press is stitched.
    if (unsigned short *table = selfAvoidTable(n, w, h)) {
        for (int i = 0; i < n; ++i) {
            const int x0 = table[2 * i], y = table[2 * i + 1];
            if (y >= layerH)
                continue;
            // Searches the probe's row from x0 to the right edge, then from 0 up to x0, for a
            // matching pixel not yet visited. With x0 5 and layerW 8 the order is 5, 6, 7, then 0
            // to 4.
            int found = -1;
            for (int x = std::max(x0, 0); x < layerW && found < 0; ++x)
                if (isStitchable(x, y, seedColour, seedIndex))
                    found = x;
            for (int x = 0; x < std::min(x0, layerW) && found < 0; ++x)
                if (isStitchable(x, y, seedColour, seedIndex))
                    found = x;
            if (found >= 0)
                stitchFill(found, y, painter);
        }
        std::free(table);
    }
    if (ops)
        ops->refreshDirectDrawArea(lx, ly, w, h, fg, true, true, true, true, true);
}
