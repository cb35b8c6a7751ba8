// Mirrors, quarter turns, the half-size roll, diagonal mirrors and the
// integer scalings of a layer. Each commits its result into origBuf.
#include "document/Layer.h"

#include "core/OutOfMemoryWarning.h"

#include "image/ImageTransform.h"
#include "image/MaskUtils.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// v reduced into (-period, 0]: a tile origin.
int tileOrigin(int64_t v, int period)
{
    const int64_t r = ((v % period) + period) % period;
    return int(r == 0 ? 0 : r - period);
}

// Square fill of a diagonal mirror: transparent for RGBA, else the
// background.
uint32_t diagonalFill(const Layer &l)
{
    switch (l.imageBuf.type()) {
    case RGBA:
        return 0;
    case TRUE_COL:
        return l.bgCol;
    default:
        return uint32_t(l.bgNum);
    }
}

// In-place operations must not reach other holders of the record; false
// when the image has no copy of its own and cannot get one.
bool detach(KanvoxImage &image)
{
    if (image.isNull())
        return false;
    if (image.data()->refCount > 1) {
        KanvoxImage own = image.clone();
        if (own.isNull())
            return false;
        image = own;
    }
    return true;
}

// The committed image becomes a copy of the working one, made in the pixel
// buffer of the old committed image, or of spare when the committed image is
// the working one or another holder (an undo record being written) keeps
// it, where that buffer fits: no third copy is ever held.
// Without memory for the copy both names hold the image.
void commitImage(Layer &l, KanvoxImage *spare = nullptr)
{
    KanvoxImage own;
    if (!spare)
        spare = &own;
    const bool keptElsewhere = !l.origBuf.isNull() && l.origBuf.data()->refCount > 1;
    if (l.origBuf.data() != l.imageBuf.data() && (spare->isNull() || !keptElsewhere))
        *spare = l.origBuf;
    l.origBuf = l.imageBuf;
    KanvoxImage copy = copyInBufferOf(l.imageBuf, spare);
    if (!copy.isNull())
        l.origBuf = copy;
}

// The end of a step that replaced the working image: the result becomes it
// and is committed into the old image's buffer. A null result (no memory)
// leaves the working image, committed again unless the committed copy was
// kept. False then.
bool takeResult(Layer &l, bool keepOriginal, KanvoxImage result)
{
    if (result.isNull()) {
        if (!keepOriginal)
            commitImage(l);
        return false;
    }
    KanvoxImage old = l.imageBuf;
    l.imageBuf = std::move(result);
    commitImage(l, &old);
    return true;
}

// The working image becomes op's result, a new image, and is committed.
// The old images are let go before the new committed copy is made. Unless
// the committed image is to be kept until op has succeeded (a resizeable
// layer's original, or a step that leaves the layer as it was when it
// fails), it is let go before the result is made too: the step then holds
// the old image and the new one, or the new one twice. False when op found
// no memory.
template <class Op>
bool replaceImage(Layer &l, bool keepOriginal, Op op)
{
    if (!keepOriginal)
        l.origBuf = l.imageBuf;
    KanvoxImage result = l.imageBuf;
    op(result);
    return takeResult(l, keepOriginal, std::move(result));
}

// The working image becomes make(image, donor)'s result, made in the old
// committed copy's buffer (donor) where that fits, and the old image's
// buffer then takes the new committed copy: the step holds two copies at
// most and needs no new memory. With keepOriginal (a resizeable layer's
// original) the committed copy stays until the result is made. False when
// make found no memory.
template <class Make>
bool replaceInCommittedBuffer(Layer &l, bool keepOriginal, Make make)
{
    KanvoxImage spare;
    if (!keepOriginal) {
        if (l.origBuf.data() != l.imageBuf.data())
            spare = l.origBuf;
        l.origBuf = l.imageBuf;
    }
    KanvoxImage result = make(l.imageBuf, keepOriginal ? nullptr : &spare);
    return takeResult(l, keepOriginal, std::move(result));
}

// Where explode takes each column (row) from: the index it leaves at each
// position of a line of n.
std::vector<uint32_t> explodeSources(int n, bool rows)
{
    std::vector<uint32_t> line(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        line[size_t(i)] = uint32_t(i);
    if (n > 0)
        swapHalvesPixels(reinterpret_cast<uint8_t *>(line.data()), RGBA, rows ? 1 : n, rows ? n : 1, rows ? 4 : 4 * n);
    return line;
}

// The image explode would turn into img, made as a copy of img in donor's
// buffer where it fits (see copyInBufferOf); null without memory.
KanvoxImage unexplodedImage(const KanvoxImage &img, KanvoxImage *donor)
{
    const int w = img.width(), h = img.height();
    KanvoxImage out = copyInBufferOf(img, donor);
    if (out.isNull())
        return out;
    const std::vector<uint32_t> cx = explodeSources(w, false), ry = explodeSources(h, true);
    const int bpp = img.depth() / 8;
    for (int y = 0; y < h; ++y) {
        const uint8_t *from = img.scanLine(y);
        uint8_t *to = out.scanLine(int(ry[size_t(y)]));
        for (int x = 0; x < w; ++x) {
            if (bpp > 0) {
                std::memcpy(to + size_t(cx[size_t(x)]) * size_t(bpp), from + size_t(x) * size_t(bpp), size_t(bpp));
                continue;
            }
            // 1-bit pixels, the first in the lowest bit.
            const uint32_t X = cx[size_t(x)];
            const uint8_t bit = uint8_t(1u << (X & 7));
            if ((from[x >> 3] >> (x & 7)) & 1)
                to[X >> 3] |= bit;
            else
                to[X >> 3] &= uint8_t(~bit);
        }
    }
    return out;
}

QImage unexplodedMask(const QImage &mask)
{
    QImage out = mask.copy();
    const std::vector<uint32_t> cx = explodeSources(mask.width(), false), ry = explodeSources(mask.height(), true);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            out.setPixel(int(cx[size_t(x)]), int(ry[size_t(y)]), uint(mask.pixelIndex(x, y)));
    return out;
}

} // namespace

template <class ImageOp, class MaskOp>
void Layer::scaleWith(ImageOp imageOp, MaskOp maskOp)
{
    isResizeable = false;
    // Without memory for the result the layer stays as it was.
    if (!replaceImage(*this, true, imageOp))
        return;
    if (useTiles) {
        reapplyTiling();
    } else {
        pos.setRight(pos.left() + imageBuf.width() - 1);
        pos.setBottom(pos.top() + imageBuf.height() - 1);
    }
    if (useMask && !mask.isNull()) {
        mask = maskOp(mask);
        // The outline is traced again so that it matches the new mask.
        setFreehandGeometryFromMask();
    }
    setCanvasMode(imageBuf.width(), imageBuf.height(), canvasMode);
}

void Layer::mirrorX()
{
    if (!detach(imageBuf))
        return;
    isResizeable = false;
    imageBuf.reverseX();
    commitImage(*this);
    mirrorOutline(false);
    if (useMask && !mask.isNull())
        mask = mask.mirrored(true, false);
}

void Layer::mirrorY()
{
    if (!detach(imageBuf))
        return;
    isResizeable = false;
    imageBuf.reverseY();
    commitImage(*this);
    mirrorOutline(true);
    if (useMask && !mask.isNull())
        mask = mask.mirrored(false, true);
}

void Layer::explode()
{
    if (!detach(imageBuf))
        return;
    isResizeable = false;
    imageBuf.swapHalves();
    commitImage(*this);
    if (useMask && !mask.isNull())
        mask = swapMaskHalves(mask);
}

void Layer::unexplode()
{
    if (imageBuf.isNull())
        return;
    // Rolling an even side by half of it twice gives it back.
    if (imageBuf.width() % 2 == 0 && imageBuf.height() % 2 == 0) {
        explode();
        return;
    }
    if (!replaceInCommittedBuffer(*this, isResizeable, unexplodedImage))
        return;
    isResizeable = false;
    if (useMask && !mask.isNull())
        mask = unexplodedMask(mask);
}

void Layer::rotateQuarter(int direction)
{
    if (direction != 1 && direction != 2)
        return;
    const bool keepOriginal = isResizeable;
    isResizeable = false;
    if (!replaceInCommittedBuffer(*this, keepOriginal, [direction](const KanvoxImage &img, KanvoxImage *donor) {
            return quarterTurned(img, direction, donor);
        }))
        return;
    if (!useTiles) {
        pos.setRight(pos.left() + imageBuf.width() - 1);
        pos.setBottom(pos.top() + imageBuf.height() - 1);
    } else if (type != MainLayer) {
        // The rectangle turns with the repeat: the counts swap and the tile
        // origin turns with it, so the turned rectangle shows the turned
        // picture.
        const int64_t W = pos.width(), H = pos.height();
        const int w = imageBuf.width(), h = imageBuf.height(); // turned tile
        const int ox = direction == 1 ? tileOrigin(H - tileOriginY, w) : tileOrigin(tileOriginY, w);
        const int oy = direction == 1 ? tileOrigin(tileOriginX, h) : tileOrigin(W - tileOriginX, h);
        const QRect turned(pos.left(), pos.top(), pos.height(), pos.width());
        setTiles(tiley, tilex, tileOffx, tileOffy, ox, oy);
        pos = turned;
    } else {
        reapplyTiling();
    }
    rotateOutline(direction);
    if (useMask && !mask.isNull())
        mask = flipQImage(mask, direction);
    setCanvasMode(imageBuf.width(), imageBuf.height(), canvasMode);
}

bool Layer::mirrorDiagonal(int variant)
{
    if (variant < 0 || variant > 3 || imageBuf.isNull())
        return false;
    const bool keepOriginal = isResizeable;
    isResizeable = false;
    // The part of the square the mirror does not cover takes the background
    // on every layer, so no stale memory reaches the committed image.
    const uint32_t fill = diagonalFill(*this);
    const bool squareImage = imageBuf.width() == imageBuf.height();
    // Everything that can fail is made before the layer changes: without
    // memory for the mirrored image or mask the layer keeps its image,
    // mask, outline and place.
    KanvoxImage result;
    if (squareImage) {
        // A square is mirrored where it is, in a buffer of its own.
        if (!detach(imageBuf))
            return false;
    } else {
        // The committed copy is let go while the square is made, unless it
        // is the resizeable original; without memory it is made again.
        if (!keepOriginal)
            origBuf = imageBuf;
        result = imageBuf;
        result.mirrorDiagonal(variant, true, fill);
        if (result.isNull()) {
            if (!keepOriginal)
                commitImage(*this);
            return false;
        }
    }
    QImage mirroredMask;
    int offset[2] = {0, 0};
    if (type != MainLayer) {
        const bool square = pos.right() - pos.left() == pos.bottom() - pos.top();
        if (useMask || !square) {
            const bool hadMask = useMask;
            const QImage oldMask = mask;
            if (!useMask)
                setMask(true);
            if (useMask && !mask.isNull()) {
                QImage m = mask;
                m.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
                mirroredMask = mirrorQImageDiagonal(variant, m, offset);
            }
            if (mirroredMask.isNull()) {
                useMask = hadMask;
                mask = oldMask;
                result = KanvoxImage();
                if (!squareImage && !keepOriginal)
                    commitImage(*this);
                if (KanvoxApp *owner = imageBuf.owner())
                    showOutOfMemoryWarning(owner);
                return false;
            }
        }
    }
    if (squareImage) {
        imageBuf.mirrorDiagonal(variant, true, fill);
        commitImage(*this);
    } else {
        takeResult(*this, keepOriginal, std::move(result));
    }
    if (!mirroredMask.isNull()) {
        mask = mirroredMask;
        pos.translate(offset[0], offset[1]);
        pos.setRight(pos.left() + mask.width() - 1);
        pos.setBottom(pos.top() + mask.height() - 1);
        setGeometry(FreehandSegment);
    }
    if (type == MainLayer) {
        pos = QRect(0, 0, imageBuf.width(), imageBuf.height());
        if (useTiles)
            reapplyTiling();
    }
    setCanvasMode(imageBuf.width(), imageBuf.height(), canvasMode);
    return true;
}

void Layer::duplicate(int op)
{
    if (op < 44 || op > 63)
        return;
    const char c = char(op);
    scaleWith([c](KanvoxImage &i) { i.doubleWithSymmetry(c); },
              [c](const QImage &m) { return doubleMaskWithSymmetry(m, c); });
}

void Layer::scale2x()
{
    scaleWith([](KanvoxImage &i) { i.enlarge2x(); }, enlargeMask2x);
}

void Layer::scale3x()
{
    scaleWith([](KanvoxImage &i) { i.enlarge3x(); }, enlargeMask3x);
}

void Layer::shrink2x()
{
    scaleWith([](KanvoxImage &i) { i.reduce2x(); }, reduceMask2x);
}

void Layer::shrink3x()
{
    scaleWith([](KanvoxImage &i) { i.reduce3x(); }, reduceMask3x);
}

void Layer::shrink4x()
{
    scaleWith([](KanvoxImage &i) { i.reduce4x(); }, reduceMask4x);
}

void Layer::halve(int op)
{
    if (op != 112 && op != 113)
        return;
    const char c = char(op); // 'p' left half, 'q' top half
    scaleWith([c](KanvoxImage &i) { i.keepHalf(c); }, [c](const QImage &m) { return keepMaskHalf(m, c); });
}

void Layer::shrinkAxis(int op)
{
    if (op != 116 && op != 117)
        return;
    const char c = char(op); // 't' even columns, 'u' even rows
    scaleWith([c](KanvoxImage &i) { i.dropAlternateLines(c); },
              [c](const QImage &m) { return dropAlternateMaskLines(m, c); });
}

void Layer::multiplyX(int n)
{
    if (n < 1)
        return;
    scaleWith([n](KanvoxImage &i) { i.repeatColumns(n); }, [n](const QImage &m) { return repeatMaskColumns(m, n); });
}

void Layer::multiplyY(int n)
{
    if (n < 1)
        return;
    scaleWith([n](KanvoxImage &i) { i.repeatRows(n); }, [n](const QImage &m) { return repeatMaskRows(m, n); });
}
