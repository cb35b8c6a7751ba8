/*
 * Builds small layers for the fill tests, runs the fill on them and reads the result back as
 * marks, spans and a box. The marks live in the canvas's 1-bit image, lowest bit first, and the
 * code that sets, reads and counts them shares that bit order. The last functions work out the
 * expected result on their own: a queue flood asks callbacks whether a pixel passes, and the
 * colour rules can serve as such a callback. A layer's canvas must be cleared before anything is
 * marked, as leftover bits would count as marks.
 */
#include "FillTestUtil.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <deque>

namespace filltest {

std::unique_ptr<Layer> makeLayer(int w, int h, int depth)
{
    auto l = std::make_unique<Layer>();
    l->imageBuf.create(w, h, depth);
    std::memset(l->imageBuf.bits(), 0, size_t(l->imageBuf.bytesPerLine()) * size_t(h));
    l->pos = QRect(0, 0, w, h);
    l->drawingCanvas->init(w, h, 1, true, true, 1);
    // padding bits too, so that a write past the last column shows
    QImage &img = l->drawingCanvas->image;
    std::memset(img.bits(), 0, size_t(img.sizeInBytes()));
    return l;
}

void setDistinctColours(Layer &l, int n)
{
    std::vector<QRgb> table;
    // 53 is odd, so the red values alone differ for all i below 256; index 1 gives (53, 117, 231).
    for (int i = 0; i < n; ++i)
        table.push_back(qRgb((i * 53) & 255, (i * 97 + 20) & 255, (i * 31 + 200) & 255));
    l.imageBuf.setColorTable(table.data(), n);
}

std::unique_ptr<Layer> layerFromPicture(const std::vector<std::string> &rows)
{
    // The first row sets the width, so there must be at least one row and none shorter than it.
    const int h = int(rows.size()), w = int(rows[0].size());
    auto l = makeLayer(w, h, 8);
    setDistinctColours(*l, 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            l->imageBuf.scanLine(y)[x] = uint8_t(rows[size_t(y)][size_t(x)] - '0');
    return l;
}

bool marked(const Layer &l, int x, int y)
{
    const QImage &img = l.drawingCanvas->image;
    // Pixel 10 is bit 2 of byte 1, as 10 >> 3 is 1 and 10 & 7 is 2.
    return (img.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

void premark(Layer &l, int x, int y)
{
    QImage &img = l.drawingCanvas->image;
    // Sets the mark without touching the spans, so the spans can still tell what a later fill
    // took.
    img.scanLine(y)[x >> 3] |= uint8_t(1u << (x & 7));
}

std::vector<std::string> marksPicture(const Layer &l)
{
    std::vector<std::string> out;
    const QImage &img = l.drawingCanvas->image;
    for (int y = 0; y < img.height(); ++y) {
        std::string row;
        for (int x = 0; x < img.width(); ++x)
            row += marked(l, x, y) ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

int markCount(const Layer &l)
{
    int n = 0;
    const QImage &img = l.drawingCanvas->image;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += marked(l, x, y);
    return n;
}

bool paddingClear(const Layer &l)
{
    const QImage &img = l.drawingCanvas->image;
    // For a canvas 65 wide with 12-byte rows this looks at bits 65 to 95. It relies on makeLayer
    // having cleared them.
    for (int y = 0; y < img.height(); ++y)
        for (int x = img.width(); x < img.bytesPerLine() * 8; ++x)
            if ((img.constScanLine(y)[x >> 3] >> (x & 7)) & 1)
                return false;
    return true;
}

std::vector<SpanPixel> spanPixels(const Layer &l)
{
    std::vector<SpanPixel> out;
    for (const auto &entry : l.drawingCanvas->spansImageSet.images()) {
        const KanvoxSpansImage &img = *entry.second;
        for (int y = 0; y < int(img.rowsAllocated()); ++y)
            for (const HorizontalSlab &s : img.row(y).slabs())
                for (int x = s.minx; x <= s.maxx; ++x)
                    out.push_back({QPoint(x, y), entry.first});
    }
    return out;
}

AxisParallelRect FillResult::box() const
{
    if (region.isEmpty())
        return AxisParallelRect();
    // QRect's right and bottom are the last column and row inside it, so a 2 by 2 region at the
    // origin gives (0, 0, 1, 1).
    const QRect r = region.boundingRect();
    return AxisParallelRect(r.left(), r.top(), r.right(), r.bottom());
}

FillResult fill(Layer &l, QPoint seed, bool toBorder, int T, bool eight, bool whole)
{
    FillResult res;
    FillToolFields tool;
    tool.fill8way = eight;
    tool.fillWholeImage = whole;
    // The fill writes its outcome through these pointers straight into res; regionReady stays
    // false if the fill never sets it.
    tool.region = &res.region;
    tool.regionReady = &res.regionReady;
    fillNewScanline(tool, &l, seed, toBorder, T);
    return res;
}

std::vector<std::vector<bool>> referenceFlood(int w, int h, QPoint seed, bool eight,
                                              const std::function<bool(int, int)> &passes,
                                              const std::function<bool(int, int)> &premarked)
{
    std::vector<std::vector<bool>> in(size_t(h), std::vector<bool>(size_t(w), false));
    std::deque<QPoint> queue{seed};
    // The seed goes in without being tested. Pixels are marked as they enter the queue, not as
    // they leave it, so none is queued twice.
    in[size_t(seed.y())][size_t(seed.x())] = true;
    while (!queue.empty()) {
        const QPoint p = queue.front();
        queue.pop_front();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                    continue;
                const int x = p.x() + dx, y = p.y() + dy;
                if (x < 0 || y < 0 || x >= w || y >= h || in[size_t(y)][size_t(x)])
                    continue;
                // A premarked pixel acts as a wall: it is neither taken nor walked through.
                if (premarked(x, y) || !passes(x, y))
                    continue;
                in[size_t(y)][size_t(x)] = true;
                queue.push_back(QPoint(x, y));
            }
    }
    return in;
}

QRgb referenceSeedColour(const Layer &l, int x, int y)
{
    const KanvoxImage &img = l.imageBuf;
    if (img.depth() == 8)
        return img.color(img.scanLine(y)[x]);
    return img.rgbPixel(x, y);
}

bool referencePasses(const Layer &l, bool toBorder, int T, QRgb seed, int x, int y)
{
    const KanvoxImage &img = l.imageBuf;
    auto near = [&](QRgb a, QRgb b) {
        // The distance is the sum over the channels, so (50, 50, 50) and (51, 51, 51) are 3 apart.
        const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        return T == 0 ? d == 0 : d <= T;
    };
    if (img.depth() == 8) {
        const int i = img.scanLine(y)[x];
        if (!toBorder)
            return i < img.numColors() && near(img.color(i), seed);
        // Protection is looked up before the table size, so it also stops an index past the table,
        // which would otherwise be fillable.
        if (l.protectedColors[i])
            return false;
        return i >= img.numColors() || !near(img.color(i), img.color(l.bgNum));
    }
    const QRgb p = img.rgbPixel(x, y);
    const bool transparent = img.depth() == 32 && qAlpha(p) == 0;
    if (!toBorder)
        return !transparent && near(p, seed);
    // A fully transparent pixel is fillable even in the border's own colour, while the seed-colour
    // rule above refuses it.
    return transparent || !near(p, l.bgCol);
}

} // namespace filltest
