/*
 * Renders a zoomed part of a document into one reusable ARGB buffer and paints it from there.
 * renderArea cuts the area into pieces no larger than the buffer, and renderBand cuts those into
 * bands: each gets the layers from index 0 up, the brush stamp, the chequered ground and the grid,
 * then goes to drawBuffer. Every band starts at the buffer's top row, so it must be painted before
 * the next one is rendered. renderFixedImage takes the same path for a single image without a
 * document. The buffer's size has to be set by updateSize before createImage allocates it.
 */
#include "view/KanvoxIO.h"

#include "view/ViewHost.h"
#include "view/ZoomedRegion_p.h"

#include "core/ConfigFile.h"
#include "document/DocumentHost.h"
#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/KanvoxImage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace {

using zoomedregion::argb;
using zoomedregion::bufferRow;
using zoomedregion::imageRequest;

// ---- display buffers -------------------------------------------------------

// The display buffer spans the whole screen and a render writes a band of
// it at that stride: on small pages the first render of a window takes a
// page fault for almost every row it writes, a good part of the window's
// first paint. Where the system gives huge pages on request the buffer asks
// for them and a few faults cover it. Small buffers (icons) stay as they are.
constexpr size_t kHugePage = size_t(2) << 20;

// Travels with the QImage as its cleanup argument, because munmap needs the length as well as the
// address.
struct BufferMapping {
    void *base;
    size_t length;
};

// QImage calls this when the last copy sharing the pixels goes away, so the mapping lives as long
// as any such copy.
void unmapBuffer(void *info)
{
    auto *m = static_cast<BufferMapping *>(info);
    munmap(m->base, m->length);
    delete m;
}

// Each failure falls back to an ordinary QImage, which may itself be null. Callers must not count
// on cleared pixels: a fresh mapping is zeroed, but the fallback's pixels are uninitialised.
QImage displayBuffer(int width, int height)
{
    const QImage::Format format = QImage::Format_ARGB32;
    const size_t stride = size_t(width) * 4;
    const size_t bytes = stride * size_t(height);
    // The order matters: the size tests come first, so the division never sees a zero stride. The
    // division then catches an overflowed product, and the INT_MAX test protects the int(stride)
    // cast below. Anything under 1 MiB is left to QImage.
    if (width <= 0 || height <= 0 || stride > size_t(INT_MAX) || bytes / stride != size_t(height) ||
        bytes < kHugePage / 2 || bytes > (size_t(1) << 40))
        return QImage(width, height, format);
    // For 1920 x 1080 the 8294400 bytes round up to four huge pages, 8388608 bytes. One more huge
    // page is mapped so that an aligned start is sure to lie inside.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *mapped = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return QImage(width, height, format);
    // Trimmed to whole huge pages on a huge page boundary.
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    // Head and tail together make up the one extra huge page: a mapping that starts 1 MiB past a
    // boundary loses 1 MiB at each end. Unmapping both leaves exactly the rounded bytes, the
    // length that unmapBuffer later releases.
    const size_t tail = kHugePage - (aligned - start);
    if (tail > 0)
        munmap(reinterpret_cast<void *>(aligned + rounded), tail);
    void *memory = reinterpret_cast<void *>(aligned);
    // Only advice: without huge pages the buffer is an ordinary one.
    (void)madvise(memory, rounded, MADV_HUGEPAGE);
    auto *mapping = new (std::nothrow) BufferMapping{memory, rounded};
    if (!mapping) {
        munmap(memory, rounded);
        return QImage(width, height, format);
    }
    QImage image(static_cast<uchar *>(memory), width, height, int(stride), format, &unmapBuffer, mapping);
    // No image has taken over the mapping here, so it is released by hand before falling back.
    if (image.isNull()) {
        unmapBuffer(mapping);
        return QImage(width, height, format);
    }
    return image;
}

} // namespace

void KanvoxIOPrivate::createImage()
{
    displayImage = displayBuffer(bufferWidth, bufferHeight);
    // Zero marks a missing buffer; renderFixedImage tests this value, while renderBand asks the
    // image itself.
    bytesPerPixel = displayImage.isNull() ? 0 : displayImage.depth() / 8;
}

KanvoxIOPrivateForFullScreenImages::KanvoxIOPrivateForFullScreenImages()
{
    updateSize();
    createImage();
}

// Takes the rectangle around all screens, so two 1920 x 1080 screens side by side give 3840 x
// 1080. The lower limits keep the buffer usable when no screen is reported.
void KanvoxIOPrivateForFullScreenImages::updateSize()
{
    QRect all;
    for (QScreen *s : QGuiApplication::screens())
        all |= s->geometry();
    bufferWidth = std::max(1, all.width());
    bufferHeight = std::max(512, all.height());
}

KanvoxIOPrivateForIcons::KanvoxIOPrivateForIcons()
{
    updateSize();
    createImage();
}

void KanvoxIOPrivateForIcons::updateSize()
{
    // An icon size of 128 gives 320 x 320 pixels, 409600 bytes, which displayBuffer leaves to an
    // ordinary QImage.
    bufferWidth = bufferHeight = 2 * std::max(1, getBrowseIconSize()) + 64;
}

// ---- renderer base ---------------------------------------------------------

KanvoxIOBase::KanvoxIOBase(ViewWindow *window, KanvoxIOPrivate *priv) : app(window), d(priv)
{
    const QColor colours[3] = {Qt::red, Qt::black, Qt::gray};
    const int widths[3] = {2, 1, 1};
    for (int i = 0; i < 3; ++i)
        pens[i] = QPen(QBrush(colours[i]), widths[i], Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // Half the width of the widest pen above: how far its line reaches to either side of its path.
    penMargin = 2 / 2;
}

KanvoxIOBase::~KanvoxIOBase() = default;

// Copies the table, so the caller need not keep it. Exactly 256 entries are read, even when a null
// imageRecord switches the override off.
void KanvoxIOBase::setColorTableOverride(const void *imageRecord, const uint32_t *table)
{
    overrideImage = imageRecord;
    std::copy(table, table + 256, overrideTable);
}

const uint32_t *KanvoxIOBase::colorTableFor(const KanvoxImage &image) const
{
    // The image is matched by the address of its data, not by its contents. Only the layers in
    // renderBand ask here; the stamp and renderFixedImage use their image's own table.
    return overrideImage && image.data() == overrideImage ? overrideTable : image.colorTable();
}

bool KanvoxIOBase::antialiased() const { return app && app->antialiasView(); }

void KanvoxIOBase::clearCoverMask(int rows)
{
    if (!coverMask || coverMask->isNull())
        return;
    // A band is rendered from the buffer's top row down: only its rows are read.
    const int h = std::clamp(rows, 0, coverMask->height());
    std::memset(coverMask->bits(), 0, size_t(coverMask->bytesPerLine()) * size_t(h));
}

// Gives the rows to render at a time, so that at whole zooms a band holds whole image rows: a
// buffer of 1080 rows at zoom 7 gives 154 * 7 = 1078. When reducing, it keeps to a height that
// matches whole zoomed rows: 1001 at 0.25 gives 250 / 0.25 = 1000. The result is at least 1 for a
// positive H, which keeps the callers' loops advancing.
int renderBandHeight(int H, double zoomY)
{
    if (zoomY >= H)
        return H;
    int h = zoomY <= 1.0 ? int(int(H * zoomY) / zoomY) : int(H / zoomY) * int(zoomY);
    return std::max(1, std::min(h, H));
}

void KanvoxIOBase::renderZoomedRegion(int bufferX, int bufferY, int imageWidth, int imageHeight, int imageType,
                                      int imageDepth, const uint8_t *pixels, int bytesPerLine,
                                      const uint32_t *colorTable, int colorCount, int zoomedX, int zoomedY, int width,
                                      int height, bool mirrorX, bool mirrorY, double zoomX, double zoomY,
                                      bool useMask, const QImage *mask, const uint8_t *transparentColors,
                                      const uint8_t *protectedColors, int blendMode, bool isBase,
                                      bool compositeAlpha)
{
    // Filled by position, so this list must follow the field order of ZoomedRegionRequest; two
    // swapped ints would still compile.
    renderZoomedRegion(ZoomedRegionRequest{bufferX, bufferY, imageWidth, imageHeight, imageType, imageDepth, pixels,
                                           bytesPerLine, colorTable, colorCount, zoomedX, zoomedY, width, height,
                                           mirrorX, mirrorY, zoomX, zoomY, useMask, mask, transparentColors,
                                           protectedColors, blendMode, isBase, compositeAlpha});
}

const zoomedregion::RegionPath *KanvoxIOBase::renderZoomedRegion(const ZoomedRegionRequest &request)
{
    // One reduced axis is enough: 0.5 by 2 is smoothed when the window asks for it, 1 by 2 is not.
    const bool reduced = request.zoomX < 1 || request.zoomY < 1;
    return zoomedregion::renderRegion(request, d->displayImage, coverMask, reduced && antialiased());
}

// Draws over the band already in the buffer, in opaque grey. bandX and bandY are the band's place
// in the zoomed image, which keeps the lines in step from one band to the next. Thin lines need a
// whole step of 4 or more; at step 3 only thick boundaries are marked, with a single column or
// row.
void KanvoxIOBase::drawGridLines(int bandX, int bandY, int width, int height, double zoomX, double zoomY,
                                 int zoomedImageHeight, bool thickLines, int zoomedImageWidth)
{
    QImage &buf = d->displayImage;
    const int stepX = int(zoomX), stepY = int(zoomY);
    if (stepX <= 2 || stepY <= 2 || width / stepX == 0 || buf.isNull())
        return;
    width = std::min(width, buf.width());
    height = std::min(height, buf.height());
    // The multiplication repeats the grey level in all three channels: 127 becomes 0xFF7F7F7F.
    const uint32_t colour = 0xFF000000u + uint32_t(std::clamp(gridColor, 0, 255)) * 0x010101u;
    const int periodX = std::max(1, meshPeriodX), periodY = std::max(1, meshPeriodY);

    // Vertical boundaries k * zoomX from the image's zoomed origin.
    const long long k0 = (long long)std::ceil(bandX / zoomX);
    // With bandX 100, zoomX 8 and a width of 40, k0 is 13 and n is 5. Boundaries 104 to 136 give
    // columns 4, 12, 20, 28 and 36, and 144 ends the loop. At period 8 boundary 16 is thick and
    // adds column 27.
    const int n = width / stepX;
    // One boundary past the last whole step, for its thick line's left
    // column alone: a band that ends on a thick line shows that column as a
    // wider band does. The columns are found once, then set row by row.
    std::vector<int> &cols = m_gridColumns;
    cols.clear();
    for (int i = 0; i <= n; ++i) {
        const double x = double(k0 + i) * zoomX;
        if (x > bandX + width)
            break;
        const int col = int(std::ceil(x - bandX));
        const bool thick = (k0 + i) % periodX == 0;
        const bool here = stepX != 3 && i < n && col < width;
        // The test against zoomedImageWidth keeps the image's right edge from getting a thick
        // line.
        const bool left = thickLines && thick && i > 0 && col - 1 >= 0 && col - 1 < width && x < zoomedImageWidth;
        if (here)
            cols.push_back(col);
        if (left)
            cols.push_back(col - 1);
    }
    if (!cols.empty()) {
        uchar *bits = buf.bits();
        const qsizetype stride = buf.bytesPerLine();
        for (int r = 0; r < height; ++r) {
            uint32_t *row = reinterpret_cast<uint32_t *>(bits + r * stride);
            for (int c : cols)
                row[c] = colour;
        }
    }

    // Horizontal boundaries from the bottom up; thick ones counted from the
    // image's bottom edge.
    const int lastRow = std::min(bandY + height - 1, zoomedImageHeight - 1);
    if (lastRow < bandY)
        return;
    const long long lastK = (long long)std::floor(lastRow / zoomY);
    // phase is the number of image rows below boundary lastK + 1, where the loop starts. For 100
    // rows at zoom 8 and a band ending at row 399, lastK is 49 and phase is 50, or 2 at period 8;
    // it grows by one with each step up, so k = 44 is the first thick boundary. The double modulo
    // keeps it from going negative.
    long long phase = (long long)std::floor(zoomedImageHeight / zoomY) - 1 - lastK;
    phase = ((phase % periodY) + periodY) % periodY;
    auto paintRow = [&](long long y) {
        if (y < bandY || y > lastRow)
            return;
        uint32_t *row = bufferRow(buf, int(y - bandY));
        std::fill(row, row + width, colour);
    };
    // Starts one boundary past the last row: paintRow rejects that row itself, but the upper row
    // of a thick line there may still belong to this band.
    for (long long k = lastK + 1;; --k, ++phase) {
        const double y = double(k) * zoomY;
        if (y < bandY)
            break;
        const long long fy = (long long)std::floor(y);
        const bool thick = thickLines && phase % periodY == 0;
        if (thick) {
            paintRow(fy);
            if (stepY != 3)
                paintRow(fy - 1);
        } else if (stepY != 3) {
            paintRow(fy);
        }
    }
}

namespace {

// Whether every pixel of the buffer's rows 0..height-1, columns
// 0..width-1, is opaque.
bool opaqueCorner(const QImage &buf, int width, int height)
{
    const uchar *bits = buf.constBits();
    const qsizetype stride = buf.bytesPerLine();
    // Two pixels a word, eight a step in four chains.
    constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
    for (int r = 0; r < height; ++r) {
        const uchar *row = bits + r * stride;
        // All bits start set and each pixel is ANDed in, so one alpha below 255 leaves a cleared
        // bit behind: 0xFE clears the lowest alpha bit. The colour bits are ignored by the mask at
        // the end of the row.
        uint64_t a = ~0ull, b = ~0ull, c = ~0ull, e = ~0ull;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            uint64_t w[4];
            std::memcpy(w, row + size_t(x) * 4, sizeof w);
            a &= w[0];
            b &= w[1];
            c &= w[2];
            e &= w[3];
        }
        uint64_t all = a & b & c & e;
        for (; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + size_t(x) * 4, 4);
            // The leftover pixel is put into both halves of the word, since kAlphas tests both.
            all &= uint64_t(v) << 32 | v;
        }
        // Tested row by row, so the first row with a translucent pixel ends the scan.
        if ((all & kAlphas) != kAlphas)
            return false;
    }
    return true;
}

} // namespace

void KanvoxIOBase::drawBuffer(QPainter *painter, const QPoint &at, int width, int height)
{
    const QImage &buf = d->displayImage;
    width = std::min(width, buf.width());
    height = std::min(height, buf.height());
    if (width <= 0 || height <= 0)
        return;
    if (opaqueDraws && opaqueCorner(buf, width, height)) {
        // Blending an opaque pixel over anything gives that pixel: the same
        // rows seen as an opaque image are copied instead.
        const QImage opaque(buf.constBits(), width, height, buf.bytesPerLine(), QImage::Format_RGB32);
        // opaque only borrows the buffer's pixels, so it must not outlive this call; constBits
        // keeps the buffer from being detached and copied.
        painter->drawImage(at, opaque);
        return;
    }
    painter->drawImage(at, buf, QRect(0, 0, width, height));
}

// ---- document renderer -----------------------------------------------------

namespace {

// QRect's right and bottom are inclusive, hence the + 1 before scaling and the - 1 after it.
// Neighbours stay neighbours this way: 0..9 and 10..19 at 1.5 become 0..14 and 15..29. A small
// rectangle can vanish when reduced, so callers test for an empty result.
QRect zoomedRect(const QRect &r, double zx, double zy)
{
    return QRect(QPoint(int(r.left() * zx), int(r.top() * zy)),
                 QPoint(int((r.right() + 1) * zx) - 1, int((r.bottom() + 1) * zy) - 1));
}

// The request's buffer rectangle I (in the band's zoomed coordinates) and
// the zoomed image position shown at its top-left.
void placeRequest(ZoomedRegionRequest &rq, const QRect &I, const QRect &band, int zoomedX, int zoomedY)
{
    rq.bufferX = I.x() - band.x();
    rq.bufferY = I.y() - band.y();
    rq.zoomedX = zoomedX;
    rq.zoomedY = zoomedY;
    rq.width = I.width();
    rq.height = I.height();
}

} // namespace

void KanvoxIOBase::renderArea(void *view, KanvoxDoc *doc, QPainter *painter, int targetX, int targetY, int zoomedX,
                              int zoomedY, int width, int height, double zoomX, double zoomY, bool gridShown,
                              bool thickLines)
{
    const int bw = d->bufferWidth, bh = d->bufferHeight;
    if (width <= 0 || height <= 0 || bw <= 0 || bh <= 0)
        return;
    // Counts the requested area, before renderBand skips or clips anything.
    renderedPixels += int64_t(width) * height;
    // An area 2500 wide with a buffer of 1920 is drawn as pieces of 1920 and 580; the target
    // position moves by the same amount as the zoomed one.
    for (int x = zoomedX; x < zoomedX + width; x += bw) {
        const int tw = std::min(bw, zoomedX + width - x);
        for (int y = zoomedY; y < zoomedY + height; y += bh) {
            const int th = std::min(bh, zoomedY + height - y);
            renderBand(view, doc, painter, targetX + (x - zoomedX), targetY + (y - zoomedY), x, y, tw, th, zoomX,
                       zoomY, gridShown, thickLines);
        }
    }
}

void KanvoxIOBase::renderBand(void *, KanvoxDoc *doc, QPainter *painter, int targetX, int targetY, int zoomedX,
                              int zoomedY, int width, int height, double zoomX, double zoomY, bool gridShown,
                              bool thickLines)
{
    if (!doc || width <= 0 || height <= 0 || d->displayImage.isNull())
        return;
    // Width is cut to the buffer, whereas height is worked off in bands; renderArea never passes
    // more than the buffer's width.
    width = std::min(width, d->bufferWidth);
    // Settled before any layer is drawn, because one layer in mode 2 or 3 changes how all layers
    // of the band are requested and adds the chequered ground at the end. Hidden layers count too.
    bool compositeAlpha = false;
    for (int i = 1; i < doc->count && i < KanvoxDoc::maxLayers; ++i) {
        Layer *l = doc->layers[i];
        if (l && app) {
            const int m = app->viewTransparencyMode(l);
            compositeAlpha = compositeAlpha || m == 2 || m == 3;
        }
    }
    const int bandStep = renderBandHeight(d->bufferHeight, zoomY);
    QImage &buf = d->displayImage;
    Layer *current = doc->currentLayer();
    const KanvoxBrushList *stamp = doc->brushList();

    for (int offset = 0; offset < height; offset += bandStep) {
        const int bandH = std::min(bandStep, height - offset);
        const int bandY = zoomedY + offset;
        const QRect band(zoomedX, bandY, width, bandH);
        clearCoverMask(bandH);

        for (int li = 0; li < KanvoxDoc::maxLayers; ++li) {
            Layer *l = doc->layers[li];
            if (!l || !l->dataLoaded || l->hidden || l->imageBuf.isNull())
                continue;
            const KanvoxImage &img = l->imageBuf;
            const int mode = l->type == MainLayer || !app ? 0 : app->viewTransparencyMode(l);
            // Set up once for each layer; draw then changes only placement and mirroring, so the
            // other fields hold for all its tiles.
            ZoomedRegionRequest rq = imageRequest(img, colorTableFor(img), zoomX, zoomY);
            rq.useMask = l->useMask && !l->mask.isNull();
            rq.mask = &l->mask;
            rq.transparentColors = l->transColors;
            rq.protectedColors = l->protectedColors;
            rq.blendMode = mode;
            rq.isBase = li == 0;
            rq.compositeAlpha = compositeAlpha;
            auto draw = [&](const QRect &I, int zx, int zy, bool mx, bool my) {
                placeRequest(rq, I, band, zx, zy);
                rq.mirrorX = mx;
                rq.mirrorY = my;
                renderZoomedRegion(rq);
            };
            if (!l->useTiles) {
                const QRect Z = zoomedRect(l->pos, zoomX, zoomY);
                const QRect I = Z & band;
                if (I.isEmpty())
                    continue;
                // The offset into the zoomed layer: one whose zoomed left edge is 50, in a band
                // starting at 200, is read from column 150.
                draw(I, I.x() - Z.x(), I.y() - Z.y(), false, false);
                continue;
            }
            const int ziw = int(img.width() * zoomX), zih = int(img.height() * zoomY);
            for (const Tile &t : l->tileList) {
                for (int part = 0; part < 2; ++part) {
                    // A tile covers up to two rectangles, both relative to the layer's corner. The
                    // second is optional, and an inverted rectangle means there is none.
                    const QRect rect = part == 0 ? t.posMain : t.posSecond;
                    if (part == 1 && (rect.left() > rect.right() || rect.top() > rect.bottom()))
                        continue;
                    const QRect p = rect.translated(l->pos.topLeft()) & l->pos;
                    if (p.isEmpty())
                        continue;
                    const QRect Z = zoomedRect(p, zoomX, zoomY);
                    if (Z.isEmpty() || !Z.intersects(band))
                        continue;
                    const QRect I = band & Z;
                    int zx = I.x() - int(p.x() * zoomX);
                    int zy = I.y() - int(p.y() * zoomY);
                    if (part == 1) {
                        // The second part shows the far end of the image. For an image 100 wide at
                        // zoom 2, a second part 30 wide at the layer's left edge starts at 200 -
                        // 60 = 140, the last 60 zoomed columns.
                        if (t.secondHor)
                            zx += ziw - Z.width();
                        else
                            zy += zih - Z.height();
                    }
                    if (t.mirrorHor) {
                        // Mirroring measures the same span from the opposite edge: 140 with a
                        // width of 60 out of 200 becomes 0. Rounding can push the main part below
                        // zero, hence the clamp: an image 3 wide at 1.5 is 4 columns, but a tile
                        // at 3..5 covers 5, which gives -1.
                        zx = ziw - zx - I.width();
                        if (part == 0)
                            zx = std::max(0, zx);
                    }
                    if (t.mirrorVert) {
                        zy = zih - zy - I.height();
                        if (part == 0)
                            zy = std::max(0, zy);
                    }
                    draw(I, zx, zy, t.mirrorHor, t.mirrorVert);
                    if (!t.visible) {
                        const int bg = l->backgroundValue();
                        // In an indexed image the background value is an index, cut to 8 bits and
                        // looked up; otherwise it is the colour itself. Alpha is forced to opaque,
                        // so the fill hides the tile just drawn.
                        const uint32_t colour =
                            0xFF000000u | (img.type() == CMAP ? img.color(bg & 255) : uint32_t(bg));
                        const QRect area = I.translated(-band.x(), -band.y());
                        for (int r = area.top(); r <= area.bottom(); ++r) {
                            uint32_t *row = bufferRow(buf, r);
                            std::fill(row + area.left(), row + area.right() + 1, colour);
                        }
                        if (!doc->previewDisplay.isNull()) {
                            QPainter pp(&buf);
                            // The preview may be larger than the visible part; the clip keeps it
                            // off the neighbouring tiles.
                            pp.setClipRect(area);
                            pp.drawImage(area.topLeft(), doc->previewDisplay);
                        }
                    }
                }
            }
        }

        if (stamp && stamp->stampShown() && stamp->brushesAvailable()) {
            const KanvoxImage brush = stamp->currentBrushImage();
            // rq keeps a pointer to this local copy, so bmask has to stay alive until the stamp
            // has been rendered.
            const QImage bmask = stamp->heldBrushMask();
            const QRect Z = zoomedRect(stamp->stampRect(), zoomX, zoomY);
            const QRect I = Z & band;
            if (!brush.isNull() && !I.isEmpty()) {
                ZoomedRegionRequest rq = imageRequest(brush, brush.colorTable(), zoomX, zoomY);
                placeRequest(rq, I, band, I.x() - Z.x(), I.y() - Z.y());
                rq.useMask = !bmask.isNull();
                rq.mask = &bmask;
                rq.transparentColors = current ? current->transColors : nullptr;
                rq.protectedColors = current ? current->protectedColors : nullptr;
                rq.compositeAlpha = compositeAlpha;
                renderZoomedRegion(rq);
            }
        }

        // Runs after the layers and the stamp, when the buffer holds the final alpha. The squares
        // are 8 x 8 and counted in zoomed image coordinates, so they join up across bands.
        if (compositeAlpha) {
            for (int r = 0; r < bandH; ++r) {
                uint32_t *row = bufferRow(buf, r);
                const int y = bandY + r;
                for (int c = 0; c < width; ++c) {
                    const uint32_t v = row[c];
                    const int a = int(v >> 24);
                    if (a == 255)
                        continue;
                    const int g = (((zoomedX + c) >> 3) + (y >> 3)) % 2 == 0 ? 0x99 : 0x66;
                    // Blends with rounding to the nearest level: C = 200 at alpha 128 over grey
                    // 153 gives (19431 + 127 + 25600) / 255 = 177.
                    auto ch = [&](int C) { return ((255 - a) * g + 127 + C * a) / 255; };
                    row[c] = argb(ch(int(v >> 16 & 255)), ch(int(v >> 8 & 255)), ch(int(v & 255)));
                }
            }
        }

        // Drawn last so that the lines are not blended with the chequered ground. The main layer's
        // size bounds the grid, whichever layer is current.
        if (gridShown && zoomX >= 3 && zoomY >= 3 && doc->mainLayer) {
            const QRect &m = doc->mainLayer->pos;
            drawGridLines(zoomedX, bandY, width, bandH, zoomX, zoomY, int((m.bottom() - m.top() + 1) * zoomY),
                          thickLines, int((m.right() - m.left() + 1) * zoomX));
        }

        // Without a painter the rendering still takes place, and the last band stays in the
        // buffer.
        if (painter)
            drawBuffer(painter, QPoint(targetX, targetY + offset), width, bandH);
    }
}

void KanvoxIOBase::renderFixedImage(const KanvoxImage &image, int imageX, int imageY, QPainter *painter, int targetX,
                                    int targetY, int width, int height, double zoomX, double zoomY)
{
    // bytesPerPixel is 0 when the buffer could not be made, so this also covers a null display
    // image.
    if (width <= 0 || height <= 0 || image.isNull() || d->bytesPerPixel < 2)
        return;
    // The target shows the zoomed image from (int(imageX*zoomX), int(imageY*zoomY)).
    const QPoint tl(int(imageX * zoomX), int(imageY * zoomY));
    const QRect Z(0, 0, int(image.width() * zoomX), int(image.height() * zoomY));
    const int bandStep = renderBandHeight(d->bufferHeight, zoomY);
    width = std::min(width, d->bufferWidth);
    for (int offset = 0; offset < height; offset += bandStep) {
        const int bandH = std::min(bandStep, height - offset);
        const QRect band(tl.x(), tl.y() + offset, width, bandH);
        clearCoverMask(bandH);
        const QRect I = band & Z;
        if (I.isEmpty())
            continue;
        ZoomedRegionRequest rq = imageRequest(image, image.colorTable(), zoomX, zoomY);
        placeRequest(rq, I, I, I.x(), I.y());
        rq.isBase = true;
        renderZoomedRegion(rq);
        if (painter)
            drawBuffer(painter, QPoint(targetX + I.x() - band.x(), targetY + offset + I.y() - band.y()), I.width(),
                       I.height());
    }
}

KanvoxIO::KanvoxIO(ViewWindow *window) : KanvoxIOBase(window, new KanvoxIOPrivateForFullScreenImages)
{
    meshPeriodX = getImageMeshThick1();
    meshPeriodY = getImageMeshThick2();
    // A stored period below 1 is replaced by 8; drawGridLines would otherwise raise it to 1 and
    // make every line thick.
    if (meshPeriodX < 1)
        meshPeriodX = 8;
    if (meshPeriodY < 1)
        meshPeriodY = 8;
    gridColor = 0;
    // One bit for each buffer pixel, in the buffer's own size. If it cannot be allocated,
    // coverMask stays null and rendering goes on without it.
    m_coverMask = QImage(d->bufferWidth, d->bufferHeight, QImage::Format_MonoLSB);
    m_coverMask.fill(0);
    coverMask = m_coverMask.isNull() ? nullptr : &m_coverMask;
}

// coverMask points at a member that is destroyed before the base class, so it is cleared while
// that member still exists.
KanvoxIO::~KanvoxIO() { coverMask = nullptr; }
