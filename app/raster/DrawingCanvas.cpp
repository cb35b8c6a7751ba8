/*
 * Keeps the coverage of a draw in up to two forms, a pixel image and a set of spans images, and
 * answers boundingBox() and pixel() from the spans when they are in use, else from the pixels.
 * init() sets size, depth and flags and has to succeed before anything is drawn. It and
 * setPixelImageInUse() bring in fresh pixels through replaceImage(), which sets the old ones aside
 * while a painter is active on them. accumulate() unites another canvas into this one and leaves a
 * form in use only where both canvases have it.
 */
#include "raster/DrawingCanvas.h"

#include <QPaintEngine>
#include <QPainter>

#include "image/MaskUtils.h"

#include <algorithm>
#include <cstring>

// Returns false when the pixel image cannot be allocated; the new size and flags are stored by
// then, but the old image and the spans set stay as they were.
bool DrawingCanvas::init(int w, int h, int d, bool pixelOn, bool spansOn, int over)
{
    width = w;
    height = h;
    depth = d;
    pixelImageInUse = pixelOn;
    spansImageSetInUse = spansOn;
    oversampling = over;
    if (pixelOn) {
        if (!allocatePixelImage())
            return false;
    } else {
        // With pixels off, a 16 x 16 image takes the place of the full one, which frees its memory
        // unless a painter or another copy still holds it. The readers below test pixelImageInUse
        // before they look at it.
        QImage small = newMonoMask(16, 16);
        small.fill(0);
        replaceImage(std::move(small));
    }
    spansImageSet.reset(width, height);
    return true;
}

bool DrawingCanvas::allocatePixelImage()
{
    QImage img;
    if (depth == 8) {
        // A QImage with a zero side is null and would count as a failed allocation, so each side
        // is at least 1: 0 x 20 gives 1 x 20.
        img = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_Alpha8);
        if (!img.isNull())
            img.fill(0);
    } else {
        img = newMonoMask(width, height);
        if (!img.isNull())
            img.fill(0);
    }
    if (img.isNull())
        return false;
    replaceImage(std::move(img));
    return true;
}

// The address of image does not change, so pointers to it, such as the one in DrawingParameters,
// remain good. Pointers into the old pixels do not carry over: bits has to be taken anew.
void DrawingCanvas::replaceImage(QImage pixels)
{
    releaseRetiredImages();
    if (image.paintingActive()) {
        // swapped, not copied: a copy of pixels being painted is a deep one
        retiredImages.emplace_back();
        retiredImages.back().swap(image);
    }
    image = std::move(pixels);
}

void DrawingCanvas::releaseRetiredImages()
{
    // A painter is counted on the image object it began on, the canvas's,
    // not on the pixels moved here: whether it still paints them is their
    // own paint engine's state.
    retiredImages.erase(std::remove_if(retiredImages.begin(), retiredImages.end(),
                                       [](const QImage &i) {
                                           const QPaintEngine *e = i.paintEngine();
                                           return !e || !e->isActive();
                                       }),
                        retiredImages.end());
}

// Switching on from off starts with a cleared image, so coverage from before the switch-off does
// not return; when already on, the pixels are kept. If the allocation fails, the flag stays off.
void DrawingCanvas::setPixelImageInUse(bool on)
{
    if (on && !pixelImageInUse) {
        if (!allocatePixelImage())
            return;
    }
    pixelImageInUse = on;
}

void DrawingCanvas::clear()
{
    if (pixelImageInUse && !image.isNull())
        image.fill(0);
    if (spansImageSetInUse)
        spansImageSet.clearImages();
}

bool DrawingCanvas::boundingBox(AxisParallelRect &r) const
{
    r = AxisParallelRect();
    if (spansImageSetInUse) {
        AxisParallelRect b;
        if (!spansImageSet.localBoundingBox(b))
            return false;
        r = b;
        return true;
    }
    if (!pixelImageInUse || image.isNull())
        return false;
    const int w = image.width(), h = image.height();
    // left and right start crossed so that the first covered pixel sets both; top still below 0 at
    // the end means nothing was found.
    int top = -1, bottom = -1, left = w, right = -1;
    if (image.depth() == 1) {
        const bool lsb = image.format() == QImage::Format_MonoLSB;
        const int nbytes = (w + 7) / 8;
        for (int y = 0; y < h; ++y) {
            const uchar *line = image.constScanLine(y);
            bool any = false;
            for (int k = 0; k < nbytes; ++k) {
                uchar b = line[k];
                if (!b)
                    continue;
                for (int bit = 0; bit < 8; ++bit) {
                    int x = k * 8 + bit;
                    // Bits past the width only pad the last byte: with w = 10 two bytes are read
                    // and bits 10 to 15 are ignored.
                    if (x >= w)
                        break;
                    // Byte 0x01 covers x = 0 in MonoLSB but x = 7 in Mono, where the highest bit
                    // comes first.
                    bool set = lsb ? (b >> bit) & 1 : (b >> (7 - bit)) & 1;
                    if (set) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        any = true;
                    }
                }
            }
            if (any) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
    } else if (image.depth() == 8) {
        for (int y = 0; y < h; ++y) {
            const uchar *line = image.constScanLine(y);
            bool any = false;
            for (int x = 0; x < w; ++x) {
                if (line[x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    any = true;
                }
            }
            if (any) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
    }
    if (top < 0)
        return false;
    r.set(left, top, right, bottom);
    return true;
}

bool DrawingCanvas::pixel(int x, int y) const
{
    if (spansImageSetInUse)
        return spansImageSet.pixel(x, y);
    if (!pixelImageInUse || !image.valid(x, y))
        return false;
    if (image.depth() == 1)
        return image.pixelIndex(x, y) != 0;
    return image.depth() == 8 && image.constScanLine(y)[x] != 0;
}

// The image at (at least) w x h, old contents kept, new pixels clear.
static QImage grownImage(const QImage &img, int w, int h)
{
    if (img.width() >= w && img.height() >= h)
        return img;
    // Neither side shrinks: a 100 x 20 image asked for 50 x 60 becomes 100 x 60.
    w = std::max(w, img.width());
    h = std::max(h, img.height());
    QImage out = img.format() == QImage::Format_MonoLSB ? newMonoMask(w, h) : QImage(w, h, img.format());
    if (out.isNull())
        return out;
    out.fill(0);
    const size_t n = size_t(std::min(img.bytesPerLine(), out.bytesPerLine()));
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out.scanLine(y), img.constScanLine(y), n);
    return out;
}

// rect limits only the union of the pixels; the spans sets are united whole.
void DrawingCanvas::accumulate(const DrawingCanvas &other, const QRect &rect)
{
    width = std::max(width, other.width);
    height = std::max(height, other.height);
    if (pixelImageInUse && other.pixelImageInUse) {
        QImage mine = grownImage(image, width, height);
        QImage theirs = grownImage(other.image, mine.width(), mine.height());
        if (!mine.isNull() && !theirs.isNull()) {
            image = mine;
            unionMaskRect(image, theirs, rect);
        }
        if (spansImageSetInUse)
            spansImageSetInUse = other.spansImageSetInUse;
    } else {
        pixelImageInUse = false;
    }
    if (spansImageSetInUse) {
        if (other.spansImageSetInUse)
            spansImageSet.unite(other.spansImageSet);
        else
            spansImageSetInUse = false;
    }
}

void DrawingCanvas::copyFrom(const DrawingCanvas &o)
{
    if (this == &o)
        return;
    width = o.width;
    height = o.height;
    depth = o.depth;
    pixelImageInUse = o.pixelImageInUse;
    spansImageSetInUse = o.spansImageSetInUse;
    oversampling = o.oversampling;
    image = o.image;
    spansImageSet.copyFrom(o.spansImageSet);
    retiredImages = o.retiredImages;
}

std::shared_ptr<DrawingCanvas> DrawingCanvas::makeShared(const DrawingCanvas &other)
{
    // The result has the size, depth and flags of other but starts empty: no coverage is copied.
    auto c = std::make_shared<DrawingCanvas>();
    c->init(other.width, other.height, other.depth, other.pixelImageInUse, other.spansImageSetInUse,
            other.oversampling);
    return c;
}

std::ostream &operator<<(std::ostream &os, const DrawingCanvas &c)
{
    os << "DrawingCanvas (" << static_cast<const void *>(&c) << ") {\n";
    os << "  width = " << c.width << "\n";
    os << "  height = " << c.height << "\n";
    os << "  depth = " << c.depth << "\n";
    os << "  pixelImageInUse = " << (c.pixelImageInUse ? 1 : 0) << "\n";
    os << "  spansImageSetInUse = " << (c.spansImageSetInUse ? 1 : 0) << "\n";
    if (c.spansImageSetInUse)
        os << "  spansImageSet = " << c.spansImageSet;
    return os << "}";
}
