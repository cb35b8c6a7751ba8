// Flood fills of random images, repeats, seeds, settings and pre-marks.
// Every fill must keep inside the image, mark only pixels that pass (and
// the seed), record each new mark once in the spans image of the tile copy
// it was found in, and leave no passing screen neighbour of a mark unmarked.
#include "engine/DrawOpSet.h"
#include "document/Layer.h"
#include "raster/Tile.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"
#include "tools/ScanlineFill.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads the input one byte at a time and gives 0 once it is used up, so a short input still
// describes a complete image and settings.
struct Bytes {
    const uint8_t *p;
    size_t n;
    uint8_t next() { return n ? (--n, *p++) : 0; }
};

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_scanline_fill: %s\n", what);
    std::abort();
}

// Bits run from the lowest up: column 10 is bit 2 of byte 1.
bool isMarked(const QImage &img, int x, int y) { return (img.constScanLine(y)[x >> 3] >> (x & 7)) & 1; }

// Counts pixels set now but clear before; the two images must have the same size.
int newMarks(const QImage &now, const QImage &before)
{
    int n = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            n += isMarked(now, x, y) && !isMarked(before, x, y);
    return n;
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qInstallMessageHandler(quiet);
    Bytes in{data, size};
    // Each read uses up a byte, so adding or moving one changes what later bytes mean and what
    // saved inputs test. Sizes are 1 to 64.
    const int w = 1 + in.next() % 64, h = 1 + in.next() % 64;
    const int depths[3] = {8, 24, 32};
    const int depth = depths[in.next() % 3];
    const uint8_t flags = in.next();
    const bool eight = flags & 1, whole = flags & 2, toBorder = flags & 4, tiled = flags & 8;
    // Even values from 0 to 510, so some lie above the cap of 384 applied further down.
    const int T = in.next() * 2;
    const int tx = 1 + in.next() % 4, ty = 1 + in.next() % 4;
    const int offsetKind = in.next() % 4;
    const Fraction off{int64_t(in.next()), 1 + int64_t(in.next() % 3)};
    // Four bytes give 32 bits, two for each of at most 4 by 4 tiles.
    uint32_t mirrors = 0;
    for (int i = 0; i < 4; ++i)
        mirrors = mirrors << 8 | in.next();
    const int seedX = in.next(), seedY = in.next();
    const int border = in.next();
    const int premarks = in.next() % 16;

    Layer layer;
    if (!layer.imageBuf.create(w, h, depth))
        return 0;
    std::memset(layer.imageBuf.bits(), 0, size_t(layer.imageBuf.bytesPerLine()) * size_t(h));
    // Summed over the channels, the others differ from the first by 1, 30 and 210, so a threshold
    // of 0 tells the first two apart and 2 joins them.
    const QRgb colours[4] = {qRgb(10, 10, 10), qRgb(11, 10, 10), qRgb(10, 10, 40), qRgb(200, 0, 0)};
    if (depth == 8) {
        // Entry 3 repeats the colour of entry 0, so a fill that compared indices instead of
        // colours would be caught.
        const QRgb table[4] = {colours[0], colours[1], colours[2], colours[0]};
        layer.imageBuf.setColorTable(table, 4);
        layer.bgNum = border % 4;
        // The protected index is 0 to 5 and so can also lie past the four table entries. A border
        // byte of 23 gives background 3 and protected index 5.
        layer.protectedColors[border / 4 % 6] = 1;
    } else {
        layer.bgCol = colours[border % 4];
    }
    layer.pos = QRect(0, 0, w, h);
    layer.drawingCanvas->init(w, h, 1, true, true, 1);
    // A reference, so the marks the fill sets show up here.
    QImage &marks = layer.drawingCanvas->image;
    std::memset(marks.bits(), 0, size_t(marks.sizeInBytes()));
    for (int i = 0; i < premarks; ++i) {
        const int x = in.next() % w, y = in.next() % h;
        marks.scanLine(y)[x >> 3] |= uint8_t(1u << (x & 7));
    }
    // A deep copy, since the fill writes into the original.
    const QImage before = marks.copy();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t b = in.next();
            uint8_t *p = layer.imageBuf.scanLine(y) + x * (depth / 8);
            if (depth == 8) {
                // Indices 4 and 5 have no table entry, which tests pixels beyond the table.
                p[0] = uint8_t(b % 6);
                continue;
            }
            const QRgb c = colours[b & 3];
            p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c));
            if (depth == 32)
                p[3] = (b >> 2) % 3 == 0 ? 0 : 255;
        }

    bool checkClosure = true;
    if (tiled && tx * ty > 1) {
        // Kind 1 passes the first offset, kind 2 the second and kind 0 neither; kind 3 passes the
        // first and sets the second directly.
        layer.setTiles(tx, ty, offsetKind == 1 || offsetKind == 3 ? off : Fraction(),
                       offsetKind == 2 ? off : Fraction(), 0, 0);
        if (offsetKind == 3) { // both offsets, as only a layer.xml gives them
            layer.tileOffy = off;
            checkClosure = false;
        }
        for (size_t i = 0; i < layer.tileList.size(); ++i) {
            // Tile i takes bits 2i and 2i + 1, so tile 3 uses bits 6 and 7.
            layer.tileList[i].mirrorHor = (mirrors >> (2 * i)) & 1;
            layer.tileList[i].mirrorVert = (mirrors >> (2 * i + 1)) & 1;
        }
    }
    const int W = w * (layer.useTiles ? tx : 1), H = h * (layer.useTiles ? ty : 1);
    // The range is -1 to W and -1 to H, one step past each edge.
    const QPoint seed(seedX % (W + 2) - 1, seedY % (H + 2) - 1); // a step outside too

    QRegion region;
    bool ready = false;
    FillToolFields tool;
    tool.fill8way = eight;
    tool.fillWholeImage = whole;
    tool.region = &region;
    tool.regionReady = &ready;
    fillNewScanline(tool, &layer, seed, toBorder, T);
    // The flag started false, so the fill must set it even when it filled nothing.
    if (!ready)
        fail("no region");
    if (!region.isEmpty() && !QRect(0, 0, w, h).contains(region.boundingRect()))
        fail("box outside the image");

    // Which pixels pass, from the rules.
    const QPoint si = DrawOpSet::layerPointToLayerImageQPoint(&layer, seed);
    const bool seedInside = QRect(0, 0, w, h).contains(si);
    if (layer.useTiles && checkClosure && QRect(0, 0, W, H).contains(seed) && !seedInside)
        fail("seed maps outside the image");
    if (!seedInside && (newMarks(marks, before) || !region.isEmpty()))
        fail("a seed outside the image marked something");
    const KanvoxImage &img = layer.imageBuf;
    const int Tc = std::min(T, 384);
    // Closeness is the sum of the three channel differences, at most 765, against the capped
    // threshold.
    auto near = [&](QRgb a, QRgb b) {
        const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        return Tc == 0 ? d == 0 : d <= Tc;
    };
    // Stays 0 for a seed outside the image, where the check above has already ruled out new marks.
    QRgb seedColour = 0;
    if (seedInside)
        seedColour = depth == 8 ? img.color(img.scanLine(si.y())[si.x()]) : img.rgbPixel(si.x(), si.y());
    // A second statement of the fill rules, kept apart from the fill so that the two can be
    // compared. It indexes the image directly, so the point must be inside.
    auto passes = [&](QPoint q) {
        if (depth == 8) {
            const int i = img.scanLine(q.y())[q.x()];
            if (!toBorder)
                return i < img.numColors() && near(img.color(i), seedColour);
            // Filling up to the border stops at protected indices and at colours near the
            // background. With background 0, index 1 passes at threshold 0 but stops at 2, and
            // index 3 stops at both.
            return !layer.protectedColors[i] && (i >= img.numColors() || !near(img.color(i), img.color(layer.bgNum)));
        }
        const QRgb p = img.rgbPixel(q.x(), q.y());
        const bool clear = depth == 32 && qAlpha(p) == 0;
        // A clear pixel never counts as border, whatever colour it stores, and never matches the
        // seed colour.
        return toBorder ? clear || !near(p, layer.bgCol) : !clear && near(p, seedColour);
    };

    int marked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool now = isMarked(marks, x, y), was = isMarked(before, x, y);
            if (was && !now)
                fail("a pre-mark was lost");
            if (now && !was) {
                ++marked;
                // The seed is exempt because it is marked even if it fails the rule, as a clear or
                // protected one does.
                if (!passes(QPoint(x, y)) && QPoint(x, y) != si)
                    fail("a pixel that does not pass was marked");
            }
            if (whole && seedInside && !was && !now && passes(QPoint(x, y)))
                fail("whole image left a passing pixel");
        }
    // Rows are padded to whole bytes and beyond; the bits after column w - 1 must stay clear.
    for (int y = 0; y < h; ++y)
        for (int x = w; x < marks.bytesPerLine() * 8; ++x)
            if (isMarked(marks, x, y))
                fail("a bit past the last column");

    // A whole-image fill does not record spans, so the checks on connected filling end here.
    if (whole) {
        if (!layer.drawingCanvas->spansImageSet.isEmpty())
            fail("whole image touched the spans");
        return 0;
    }
    // Shared by the tile copies, so a pixel recorded in two of them fails as well as one recorded
    // twice in the same copy.
    std::vector<uint8_t> covered(size_t(w) * size_t(h), 0);
    int spanPixels = 0;
    for (const auto &entry : layer.drawingCanvas->spansImageSet.images()) {
        const KanvoxSpansImage &s = *entry.second;
        for (int y = 0; y < int(s.rowsAllocated()); ++y)
            for (const HorizontalSlab &slab : s.row(y).slabs())
                for (int x = slab.minx; x <= slab.maxx; ++x) {
                    // Must come before the lookups below, which use x and y as indices.
                    if (x < 0 || x >= w || y >= h)
                        fail("a span outside the image");
                    if (covered[size_t(y) * size_t(w) + size_t(x)]++)
                        fail("a pixel recorded twice");
                    // the seed is taken even when marked before
                    const bool again = isMarked(before, x, y) && QPoint(x, y) == si;
                    if (!isMarked(marks, x, y) || (isMarked(before, x, y) && !again))
                        fail("a span over a pixel not newly marked");
                    // A seed that was marked before is left out, because the count of new marks
                    // leaves it out too.
                    spanPixels += !again;
                    if (!checkClosure)
                        continue;
                    // Back in layer coordinates; mapping this point to the image again must return
                    // the same pixel, or the span was filed under the wrong copy.
                    const QPoint screen = entry.first.toLayer(x, y);
                    if (layer.useTiles && mapMainLayerPointToTile(&layer, screen.x(), screen.y()) != QPoint(x, y))
                        fail("a span in the wrong tile copy");
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            // Diagonal neighbours count only in an 8-way fill.
                            if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                                continue;
                            QPoint n;
                            if (layer.useTiles) {
                                // Stepping in layer coordinates lets a neighbour lie in the next
                                // tile copy, which may be mirrored or shifted. Without tiles,
                                // points off the image are skipped instead.
                                n = mapMainLayerPointToTile(&layer, screen.x() + dx, screen.y() + dy);
                            } else {
                                n = QPoint(x + dx, y + dy);
                                if (!QRect(0, 0, w, h).contains(n))
                                    continue;
                            }
                            if (passes(n) && !isMarked(marks, n.x(), n.y()))
                                fail("a passing neighbour was left");
                        }
                }
    }
    // Spans cover only newly marked pixels and none twice, so equal totals mean that each new mark
    // was recorded exactly once.
    if (spanPixels != marked)
        fail("spans and marks differ");
    return 0;
}
