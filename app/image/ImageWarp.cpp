// Affine transform through a matrix, perspective warp and diagonal
// symmetry.
#include "image/ImageTransform.h"

#include <QMatrix>
#include <QPolygon>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"
#include "image/PixelAccess.h"

using namespace pixelaccess;

namespace {

bool fitsSize(double v)
{
    return v >= 1 && v <= double(INT32_MAX);
}

// Whether result position (x, y) of the square of side n lies in the part
// of the source a mode keeps.
inline bool kept(int mode, int64_t x, int64_t y, int64_t n)
{
    switch (mode) {
    case 0: return x <= y;
    case 1: return x >= y;
    case 2: return x + y >= n - 1;
    default: return x + y <= n - 1;
    }
}

void placement(int mode, int w, int h, int n, int& ox, int& oy)
{
    ox = mode == 1 || mode == 2 ? n - w : 0;
    oy = mode == 0 || mode == 2 ? n - h : 0;
}

template <int B>
void mirrorDiagonalRows(int mode, const Plane& s, const Plane& d)
{
    const int w = s.width, h = s.height, n = std::max(w, h);
    int ox, oy;
    placement(mode, w, h, n, ox, oy);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = s.row(y);
        const int64_t ry = int64_t(y) + oy;
        for (int x = 0; x < w; ++x) {
            const int64_t rx = int64_t(x) + ox;
            if (!kept(mode, rx, ry, n))
                continue;
            const uint32_t v = get<B>(in, x);
            put<B>(d.row(ry), rx, v);
            if (mode <= 1)
                put<B>(d.row(rx), ry, v);
            else
                put<B>(d.row(n - 1 - rx), n - 1 - ry, v);
        }
    }
}

}  // namespace

KanvoxImage KanvoxImage::transformed(const KanvoxImage& src, const QMatrix& matrix, int width, int height,
                                     bool useMask, QImage& mask)
{
    if (src.isNull())
        return KanvoxImage(src.owner());
    const int w = src.width(), h = src.height();
    const QTransform t = QImage::trueMatrix(QTransform(matrix), w, h);
    double rw, rh;
    if (t.m12() != 0 || t.m21() != 0) {
        QPolygon corners;
        corners << QPoint(0, 0) << QPoint(w - 1, 0) << QPoint(w - 1, h - 1) << QPoint(0, h - 1);
        const QRect r = t.map(corners).boundingRect().normalized();
        rw = double(r.right()) - r.left() + 1;
        rh = double(r.bottom()) - r.top() + 1;
    } else {
        rw = width != 0 ? width : std::floor(w * t.m11() + 0.5);
        rh = height != 0 ? height : std::floor(h * t.m22() + 0.5);
        rw = std::fabs(rw);
        rh = std::fabs(rh);
    }
    bool invertible = false;
    const QTransform inv = t.inverted(&invertible);
    if (!invertible || !fitsSize(rw) || !fitsSize(rh))
        return KanvoxImage(src.owner());
    KanvoxImage result = newResultLike(src, int(rw), int(rh));
    if (result.isNull())
        return result;
    // White background; indexed and bit results get 0.
    if (src.type() != CMAP && src.type() != BILEVEL)
        std::memset(result.bits(), 255, size_t(result.data()->byteCount()));
    QImage newMask;
    if (useMask)
        newMask = clearedMonoMask(int(rw), int(rh));
    sampleAffineRows(inv, depthForType(src.type()), result.bits(), result.bytesPerLine(), result.width(),
                     result.height(), src.bits(), src.bytesPerLine(), w, h, useMask, mask,
                     useMask ? &newMask : nullptr);
    if (useMask)
        mask = newMask;
    return result;
}

KanvoxImage KanvoxImage::warpPerspective(const KanvoxImage* src, int width, int height, const double matrix[9],
                                         int maskMode, const QImage& srcMask, QImage& resultMask)
{
    if (!src || src->isNull() || !matrix || width < 1 || height < 1)
        return KanvoxImage(src ? src->owner() : nullptr);
    KanvoxImage result = newResultLike(*src, width, height);
    if (result.isNull())
        return result;
    const int type = src->type();
    if (type != CMAP && type != BILEVEL)
        std::memset(result.bits(), 255, size_t(result.data()->byteCount()));
    QImage newMask;
    if (maskMode == 1) {
        newMask = clearedMonoMask(width, height);
        newMask.fill(1);
        resultMask = newMask;
    } else if (maskMode == 2) {
        newMask = clearedMonoMask(width, height);
    }
    const QImage m = maskMode == 2 ? asMonoLSB(srcMask) : QImage();
    const Plane s = planeOf(*src), d = planeOf(result);
    const double sw = src->width(), sh = src->height();
    // Mask rows are looked up once a row, not through QImage per pixel.
    const uint8_t* maskBits = maskMode == 2 ? m.constBits() : nullptr;
    const int64_t maskBpl = maskMode == 2 ? m.bytesPerLine() : 0;
    const int64_t maskW = maskMode == 2 ? m.width() : 0, maskH = maskMode == 2 ? m.height() : 0;
    dispatch(s.bpp, [&](auto b) {
        constexpr int B = decltype(b)::value;
        for (int i = 0; i < height; ++i) {
            uint8_t* out = d.row(i);
            uint8_t* outMask = maskMode == 2 ? newMask.scanLine(i) : nullptr;
            const double Y = i + 0.5;
            for (int j = 0; j < width; ++j) {
                const double X = j + 0.5;
                const double W = matrix[2] * X + matrix[5] * Y + matrix[8];
                if (W == 0)
                    continue;
                const double sx = (matrix[0] * X + matrix[3] * Y + matrix[6]) / W;
                const double sy = (matrix[1] * X + matrix[4] * Y + matrix[7]) / W;
                if (!(sx >= 0 && sy >= 0 && sx < sw && sy < sh))
                    continue;
                const int64_t px = int64_t(sx), py = int64_t(sy);
                put<B>(out, j, get<B>(s.row(py), px));
                if (outMask && px < maskW && py < maskH && ((maskBits[py * maskBpl + (px >> 3)] >> (px & 7)) & 1))
                    outMask[j >> 3] |= uint8_t(1u << (j & 7));
            }
        }
    });
    if (maskMode == 2)
        resultMask = newMask;
    return result;
}

// ---- diagonal symmetry ----------------------------------------------------

void mirrorDiagonalPixels(int mode, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                          int srcBytesPerLine)
{
    if (!src || !dst || width <= 0 || height <= 0 || mode < 0 || mode > 3)
        return;
    const int n = std::max(width, height);
    Plane s;
    s.bits = const_cast<uint8_t*>(src);
    s.bpp = bppOfType(type);
    s.width = width;
    s.height = height;
    s.bpl = srcBytesPerLine;
    Plane d = s;
    d.bits = dst;
    d.width = d.height = n;
    d.bpl = s.bpp == 0 ? (int64_t(n) + 7) / 8 : int64_t(n) * s.bpp;
    dispatch(s.bpp, [&](auto b) { mirrorDiagonalRows<decltype(b)::value>(mode, s, d); });
}

void KanvoxImage::mirrorDiagonal(int mode, bool fill, uint32_t colour)
{
    if (isNull() || mode < 0 || mode > 3)
        return;
    const int n = std::max(width(), height());
    KanvoxImage result = newResultLike(*this, n, n);
    if (!result.isNull()) {
        if (fill && result.type() == GREYSCALE)
            std::memset(result.bits(), int(colour & 255), size_t(result.data()->byteCount()));
        else if (fill)
            result.fillRect(0, 0, n, n, colour);
        mirrorDiagonalPixels(mode, bits(), result.bits(), type(), width(), height(), bytesPerLine());
    }
    *this = result;
}

namespace {

// Copies the kept part and its reflection pixel by pixel, which gives what
// drawing the image under the two triangles would.
QImage mirrorQImageByMode(int mode, const QImage& image, int offset[2])
{
    const int w = image.width(), h = image.height(), n = std::max(w, h);
    QImage result = image.format() == QImage::Format_MonoLSB ? clearedMonoMask(n, n) : QImage(n, n, image.format());
    if (result.isNull())
        return result;
    if (mode <= 1 && image.format() != QImage::Format_MonoLSB && !image.colorTable().isEmpty())
        result.setColorTable(image.colorTable());
    if (result.hasAlphaChannel())
        result.fill(Qt::transparent);
    else if (result.depth() == 1 || result.format() == QImage::Format_Indexed8)
        result.fill(0);
    else
        result.fill(Qt::black);
    int ox, oy;
    placement(mode, w, h, n, ox, oy);
    const int depth = image.depth();
    Plane s;
    s.bits = const_cast<uint8_t*>(image.constBits());
    s.bpl = image.bytesPerLine();
    s.width = w;
    s.height = h;
    Plane d;
    d.bits = result.bits();
    d.bpl = result.bytesPerLine();
    d.width = d.height = n;
    if (depth == 1 && image.format() == QImage::Format_MonoLSB) {
        s.bpp = 0;
        mirrorDiagonalRows<0>(mode, s, d);
    } else if (depth == 8 || depth == 24 || depth == 32) {
        s.bpp = depth / 8;
        dispatch(s.bpp, [&](auto b) { mirrorDiagonalRows<decltype(b)::value>(mode, s, d); });
    } else {
        // Other layouts through a 32-bit copy.
        const QImage wide = image.convertToFormat(QImage::Format_ARGB32);
        QImage out = mirrorQImageByMode(mode, wide, offset);
        return out.convertToFormat(image.format());
    }
    offset[0] = mode == 1 || mode == 2 ? w - n : 0;
    offset[1] = mode == 0 || mode == 2 ? h - n : 0;
    return result;
}

}  // namespace

QImage mirrorQImageDiagonal(int mode, const QImage& image, int offset[2])
{
    if (mode < 0 || mode > 3 || image.isNull())
        return QImage();
    if (image.format() == QImage::Format_Mono) {
        QImage out = mirrorQImageByMode(mode, asMonoLSB(image), offset);
        return out.convertToFormat(QImage::Format_Mono);
    }
    return mirrorQImageByMode(mode, image, offset);
}
