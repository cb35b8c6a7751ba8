// Separable resampling with box, bilinear, B-spline, Catmull-Rom and
// Lanczos kernels on 8-bit channel planes.
#include "image/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "image/MaskUtils.h"
#include "image/PixelAccess.h"
#include "image/RowBands.h"

using namespace pixelaccess;

// ---- kernels --------------------------------------------------------------

double CBoxFilter::evaluate(double x) const
{
    // Both ends count, so a position midway between two pixels takes both: doubling a size puts
    // destination 1 at 0.5, where pixels 0 and 1 each weigh 1 and the weight table halves them.
    return std::fabs(x) <= 0.5 ? 1.0 : 0.0;
}

double CBilinearFilter::evaluate(double x) const
{
    const double a = std::fabs(x);
    return a < 1 ? 1 - a : 0.0;
}

// The two pieces meet at 1/6 when the distance is 1. The kernel is 2/3 at 0 and 1/6 at its
// neighbours, so it smooths even where a destination falls exactly on a source pixel.
double CBSplineFilter::evaluate(double x) const
{
    const double a = std::fabs(x);
    if (a < 1)
        return (4 + x * x * (3 * a - 6)) / 6;
    if (a < 2) {
        const double t = 2 - a;
        return t * t * t / 6;
    }
    return 0.0;
}

// The kernel is 1 at 0 and 0 at the other whole distances, so a destination lying on a source
// pixel keeps its value when enlarging. Between 1 and 2 it is negative (-0.0625 at 1.5), which
// sharpens edges and lets sums leave 0 ... 255; toByte clamps them.
double CCatmullRomFilter::evaluate(double x) const
{
    if (x < -2)
        return 0.0;
    if (x < -1)
        return (((5 + x) * x + 8) * x + 4) / 2;
    if (x < 0)
        return ((-5 - 3 * x) * x * x + 2) / 2;
    if (x < 1)
        return (x * x * (3 * x - 5) + 2) / 2;
    if (x < 2)
        return (((5 - x) * x - 8) * x + 4) / 2;
    return 0.0;
}

static double sinc(double t)
{
    // At 0 the quotient would be 0 / 0, and the NaN would spread through the total to every weight
    // of the window.
    if (t == 0)
        return 1.0;
    const double p = M_PI * t;
    return std::sin(p) / p;
}

double CLanczos3Filter::evaluate(double x) const
{
    return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
}

CGenericFilter* newResampleFilter(int filterCode)
{
    switch (filterCode) {
    case 1: return new CBoxFilter;
    case 2:
    case 4: return new CBSplineFilter;
    case 3: return new CBilinearFilter;
    case 5: return new CCatmullRomFilter;
    case 6: return new CLanczos3Filter;
    default: return nullptr;
    }
}

// ---- weight table ---------------------------------------------------------

void ResizeWeightTable::build(const CGenericFilter& filter, int destinationSize, int sourceSize, double scale)
{
    // When reducing, the kernel is stretched by 1 / scale so that no source pixel is skipped.
    // Bilinear at scale 0.5 reaches 2 pixels each way; destination 1, centred on 2, gets weights
    // 0, 0.25, 0.5, 0.25, 0 from pixels 0 to 4. When enlarging, the kernel keeps its own width.
    double width = filter.support(), fscale = 1.0;
    if (scale < 1) {
        width = filter.support() / scale;
        fscale = scale;
    }
    m_windowSize = 2 * int(std::ceil(width)) + 1;
    m_contributions.assign(size_t(std::max(0, destinationSize)), Contribution());
    for (int u = 0; u < destinationSize; ++u) {
        // Destination 0 falls on source 0.
        const double centre = u / scale;
        // The window is cut at the borders of the source, so no tap reads outside it.
        int left = std::max(0, int(std::floor(centre - width)));
        const int right = std::min(sourceSize - 1, int(std::ceil(centre + width)));
        // Rounding outwards at both ends can give one tap too many. With width 1 and centre 2.5
        // the window is 1 ... 4 against a size of 3; pixel 1 is dropped, which lies beyond the
        // kernel's reach and would weigh 0.
        if (right - left >= m_windowSize)
            ++left;
        Contribution& c = m_contributions[size_t(u)];
        c.left = left;
        c.right = right;
        double total = 0;
        for (int v = left; v <= right; ++v) {
            // The factor fscale makes up for the stretched kernel's greater width and keeps the
            // sum of the weights near 1.
            const double w = filter.evaluate((centre - v) * fscale) * fscale;
            c.weights.push_back(w);
            total += w;
        }
        // Scaling the weights to a sum of 1 keeps flat areas flat, also where the border cuts the
        // window. Bilinear at scale 0.5 leaves destination 0 with 0.5, 0.25 and 0, which become
        // 2/3, 1/3 and 0.
        if (total != 1 && total > 0) {
            for (double& w : c.weights)
                w /= total;
        } else if (total == 0 && right >= left) {
            // A box enlargement leaves positions past the last source
            // centre without a tap; they take the nearest source pixel.
            const int nearest = std::min(right, std::max(left, int(std::floor(centre + 0.5))));
            // The loop above has already stored a zero for each pixel of the window, so the index
            // exists. Enlarging 2 pixels to 6 with the box puts destination 5 at 1.67, which is
            // 0.67 from pixel 1 and out of reach; it takes pixel 1 whole.
            c.weights[size_t(nearest - left)] = 1;
        }
    }
}

// ---- passes ---------------------------------------------------------------

namespace {

// Truncation of v + 0.5, clamped to 0 ... 255 (sums here are finite).
inline uint8_t toByte(double v)
{
    // The clamp comes before the narrowing: a sum of 260 from a kernel with negative lobes would
    // otherwise wrap round to 4.
    return uint8_t(int(std::min(std::max(v + 0.5, 0.0), 255.0)));
}

// All bytes of the image zero, the rows cleared by bands: a new buffer's
// pages are first touched on several threads.
void clearInBands(KanvoxImage& img)
{
    const int64_t bpl = img.bytesPerLine();
    rowbands::forEachBand(img.height(), int64_t(img.width()) * img.height(), [&](int first, int end) {
        // One memset covers the band's rows with their padding, which relies on the rows lying one
        // after another, bytesPerLine apart.
        std::memset(img.scanLine(first), 0, size_t(bpl * (end - first)));
    });
}

// Returns a zeroed 8-bit plane, or a null image when a size is below 1 or the buffer is refused;
// callers must test for null before using its rows.
KanvoxImage newPlane(KanvoxApp* owner, int width, int height)
{
    KanvoxImage p(owner);
    if (width < 1 || height < 1 || !p.create(width, height, 8))
        return KanvoxImage(owner);
    clearInBands(p);
    return p;
}

// The plane with the source's pixels, for passes that keep a size.
void copyPlane(const KanvoxImage& src, KanvoxImage& dst, int width, int height)
{
    // Only width bytes of a row are copied, not its padding, so the two planes may have different
    // strides. Both must hold at least width x height pixels.
    for (int y = 0; y < height; ++y)
        std::memcpy(dst.scanLine(y), src.scanLine(y), size_t(width));
}

// The table's taps laid out flat, without the zero weights at either end
// of a window (they add nothing to a sum).
struct FlatTaps {
    // Destination u reads count[u] source pixels from first[u] on, with the weights that start at
    // offset[u]. The window 0, 0.25, 0.5, 0.25, 0 from pixel 0 becomes first 1 and count 3.
    std::vector<int> first, count;
    std::vector<size_t> offset;
    std::vector<double> weights;

    explicit FlatTaps(const ResizeWeightTable& t)
    {
        const size_t n = size_t(t.size());
        first.resize(n);
        count.resize(n);
        offset.resize(n);
        for (size_t u = 0; u < n; ++u) {
            const ResizeWeightTable::Contribution& c = t.at(int(u));
            int a = 0, b = int(c.weights.size()) - 1;
            // Only the ends are trimmed: a zero inside the window stays, because the taps must
            // match consecutive pixels. A window of zeros alone would end with a one past b and a
            // count of 0.
            while (a <= b && c.weights[size_t(a)] == 0)
                ++a;
            while (b >= a && c.weights[size_t(b)] == 0)
                --b;
            first[u] = c.left + a;
            count[u] = b - a + 1;
            offset[u] = weights.size();
            for (int i = a; i <= b; ++i)
                weights.push_back(c.weights[size_t(i)]);
        }
    }
};

}  // namespace

// Each destination pixel is a weighted sum along its own source row, so bands of rows can be
// worked on independently. With a mask only selected pixels count, and the sum is divided by their
// weights, so unselected colours do not bleed in. dst must already be dstWidth x height.
void CResizeEngine::filterRows(const KanvoxImage& src, int srcWidth, KanvoxImage& dst, int dstWidth, int height,
                               bool useMask, const QImage& srcMask, QImage& dstMask)
{
    if (src.isNull() || dst.isNull())
        return;
    // An unchanged width skips the kernel altogether; the B-spline would blur even at scale 1.
    // With a mask, unselected pixels are copied here too, not zeroed as in the filtered case.
    if (dstWidth == srcWidth) {
        copyPlane(src, dst, srcWidth, height);
        if (useMask)
            dstMask = srcMask.copy();
        return;
    }
    ResizeWeightTable table;
    table.build(*m_filter, dstWidth, srcWidth, double(dstWidth) / srcWidth);
    if (useMask)
        dstMask = clearedMonoMask(dstWidth, height);
    const FlatTaps taps(table);
    // bits() may detach the QImage, so it is called once here, before the bands start, and not
    // from several threads. Bands own whole rows, so no two of them set bits in the same mask
    // byte.
    uint8_t* const dstMaskBits = useMask ? dstMask.bits() : nullptr;
    const int64_t dstMaskBpl = useMask ? dstMask.bytesPerLine() : 0;
    rowbands::forEachBand(height, int64_t(dstWidth) * height, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            const uint8_t* in = src.scanLine(y);
            uint8_t* out = dst.scanLine(y);
            // Rows below the mask's last one count as unselected.
            const uint8_t* maskRow = useMask && y < srcMask.height() ? srcMask.constScanLine(y) : nullptr;
            for (int x = 0; x < dstWidth; ++x) {
                const double* w = taps.weights.data() + taps.offset[size_t(x)];
                const uint8_t* p = in + taps.first[size_t(x)];
                const int n = taps.count[size_t(x)];
                double value = 0;
                if (!useMask) {
                    for (int i = 0; i < n; ++i)
                        value += w[i] * p[i];
                    out[x] = toByte(value);
                    continue;
                }
                double total = 0;
                if (maskRow)
                    for (int i = 0, v = taps.first[size_t(x)]; i < n && v < srcMask.width(); ++i, ++v)
                        if ((maskRow[v >> 3] >> (v & 7)) & 1) {
                            value += w[i] * p[i];
                            total += w[i];
                        }
                // With weights 0.25, 0.5, 0.25 over 100, 200, 40 and only the first two selected,
                // the sum 125 is divided by 0.75 and gives 167. Where the selected weights do not
                // sum above 0, the pixel is 0 and its mask bit stays clear.
                if (total > 0) {
                    value /= total;
                    if (dstMaskBits)
                        dstMaskBits[y * dstMaskBpl + (x >> 3)] |= uint8_t(1u << (x & 7));
                }
                out[x] = total > 0 ? toByte(value) : 0;
            }
        }
    });
}

// The vertical counterpart of filterRows, with the same mask rules. It adds whole source rows into
// a line of sums instead of walking down each column, so memory is read in order.
void CResizeEngine::filterColumns(const KanvoxImage& src, int width, int srcHeight, KanvoxImage& dst, int dstHeight,
                                  bool useMask, const QImage& srcMask, QImage& dstMask)
{
    if (src.isNull() || dst.isNull())
        return;
    if (dstHeight == srcHeight) {
        copyPlane(src, dst, width, srcHeight);
        if (useMask)
            dstMask = srcMask.copy();
        return;
    }
    ResizeWeightTable table;
    table.build(*m_filter, dstHeight, srcHeight, double(dstHeight) / srcHeight);
    if (useMask)
        dstMask = clearedMonoMask(width, dstHeight);
    const FlatTaps taps(table);
    uint8_t* const dstMaskBits = useMask ? dstMask.bits() : nullptr;
    const int64_t dstMaskBpl = useMask ? dstMask.bytesPerLine() : 0;
    rowbands::forEachBand(dstHeight, int64_t(width) * dstHeight, [&](int firstRow, int endRow) {
        // The sums belong to the band, so threads share none of them; they are cleared for every
        // destination row.
        std::vector<double> value(static_cast<size_t>(width)), total(static_cast<size_t>(width));
        for (int y = firstRow; y < endRow; ++y) {
            std::fill(value.begin(), value.end(), 0.0);
            std::fill(total.begin(), total.end(), 0.0);
            // Rows of the window in order, so every column sums as it would alone.
            const int first = taps.first[size_t(y)];
            for (int v = first; v < first + taps.count[size_t(y)]; ++v) {
                const double w = taps.weights[taps.offset[size_t(y)] + size_t(v - first)];
                const uint8_t* in = src.scanLine(v);
                if (!useMask) {
                    for (int x = 0; x < width; ++x)
                        value[size_t(x)] += w * in[x];
                    continue;
                }
                if (v >= srcMask.height())
                    continue;
                const uint8_t* maskRow = srcMask.constScanLine(v);
                // Columns past the mask's width add nothing, and their total stays 0.
                const int n = std::min(width, srcMask.width());
                for (int x = 0; x < n; ++x)
                    if ((maskRow[x >> 3] >> (x & 7)) & 1) {
                        value[size_t(x)] += w * in[x];
                        total[size_t(x)] += w;
                    }
            }
            uint8_t* out = dst.scanLine(y);
            if (!useMask) {
                const double* sum = value.data();
                for (int x = 0; x < width; ++x)
                    out[x] = toByte(sum[x]);
                continue;
            }
            for (int x = 0; x < width; ++x) {
                if (total[size_t(x)] > 0) {
                    out[x] = toByte(value[size_t(x)] / total[size_t(x)]);
                    if (dstMaskBits)
                        dstMaskBits[y * dstMaskBpl + (x >> 3)] |= uint8_t(1u << (x & 7));
                } else {
                    out[x] = 0;
                }
            }
        }
    });
}

// Runs the two passes through a plane in between, rounded to bytes; the mask made by the first
// pass selects the pixels of the second.
KanvoxImage CResizeEngine::resizePlane(const KanvoxImage& plane, int newWidth, int newHeight, bool useMask,
                                       const QImage& sourceMask, QImage& resultMask)
{
    KanvoxImage result = newPlane(plane.owner(), newWidth, newHeight);
    if (result.isNull() || plane.isNull())
        return result;
    const int sw = plane.width(), sh = plane.height();
    QImage between;
    // The two products are the pixel counts of the possible middle planes, and the smaller one
    // wins. For 4000 x 3000 to 1000 x 600, columns first needs 4000 x 600 and rows first 1000 x
    // 3000, so columns go first. The products are 64-bit because large sizes would overflow an
    // int.
    if (int64_t(newHeight) * sw < int64_t(newWidth) * sh) {
        KanvoxImage mid = newPlane(plane.owner(), sw, newHeight);
        if (mid.isNull())
            return mid;
        filterColumns(plane, sw, sh, mid, newHeight, useMask, sourceMask, between);
        filterRows(mid, sw, result, newWidth, newHeight, useMask, between, resultMask);
    } else {
        KanvoxImage mid = newPlane(plane.owner(), newWidth, sh);
        if (mid.isNull())
            return mid;
        filterRows(plane, sw, mid, newWidth, sh, useMask, sourceMask, between);
        filterColumns(mid, newWidth, sh, result, newHeight, useMask, between, resultMask);
    }
    return result;
}

// ---- whole images ---------------------------------------------------------

KanvoxImage KanvoxImage::resample(const KanvoxImage& src, int width, int height, int filterCode, bool useMask,
                                  QImage& mask)
{
    // A size below 1 also yields a plain copy, and mask is left as it was. Past this point the new
    // sizes are at least 1, which the scale divisions need.
    if (width < 1 || height < 1 || (width == src.width() && height == src.height()))
        return src.clone();
    const int type = src.type();
    std::unique_ptr<CGenericFilter> filter(newResampleFilter(filterCode));
    if (!filter || src.isNull() || (type != CMAP && type != GREYSCALE && type != TRUE_COL && type != RGBA))
        return scaled(src, width, height, useMask, mask);

    const int sw = src.width(), sh = src.height();
    const QImage srcMask = useMask ? asMonoLSB(mask) : QImage();
    // One source plane serves all channels in turn and is refilled for each, later also for the
    // mask's coverage.
    KanvoxImage plane = newPlane(src.owner(), sw, sh);
    KanvoxImage result(src.owner());
    // Colour-mapped and greyscale sources come out as 24-bit, since blended colours need not be in
    // a colour table.
    const int channels = type == RGBA ? 4 : 3;
    if (plane.isNull() || !result.create(width, height, channels == 4 ? 32 : 24))
        return KanvoxImage(src.owner());
    clearInBands(result);
    copyImageAttributes(src, result);

    CResizeEngine engine(filter.get());
    const int inBpp = type == TRUE_COL ? 3 : type == RGBA ? 4 : 1;
    QImage redMask;
    KanvoxImage alphaPlane(src.owner());
    for (int c = 0; c < channels; ++c) {
        const bool alpha = c == 3;
        // The shift picks a channel from a colour table entry: 0x336699 gives 0x33, 0x66 and 0x99
        // for c = 0, 1, 2. It would be negative for alpha, but colour-mapped images have only
        // three channels here.
        const int shift = 16 - 8 * c;
        rowbands::forEachBand(sh, int64_t(sw) * sh, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const uint8_t* in = src.scanLine(y);
                uint8_t* out = plane.scanLine(y);
                const uint8_t* maskRow =
                    alpha && useMask && y < srcMask.height() ? srcMask.constScanLine(y) : nullptr;
                for (int x = 0; x < sw; ++x) {
                    if (type == CMAP)
                        out[x] = uint8_t(src.colorTable()[in[x]] >> shift);
                    else if (type == GREYSCALE)
                        out[x] = in[x];
                    else
                        out[x] = in[int64_t(x) * inBpp + c];
                    // Alpha outside the selection becomes 0 and the alpha plane is then resized
                    // without a mask, so it fades out across the selection's edge while the
                    // colours average selected pixels only.
                    if (alpha && useMask && !(maskRow && x < srcMask.width() && ((maskRow[x >> 3] >> (x & 7)) & 1)))
                        out[x] = 0;
                }
            }
        });
        QImage channelMask;
        KanvoxImage scaledPlane = engine.resizePlane(plane, width, height, useMask && !alpha, srcMask, channelMask);
        if (scaledPlane.isNull())
            return KanvoxImage(src.owner());
        // The mask a resize returns depends on the source mask and the weights, not on pixel
        // values, so the first channel's serves for all colours.
        if (c == 0)
            redMask = channelMask;
        if (alpha)
            alphaPlane = scaledPlane;
        rowbands::forEachBand(height, int64_t(width) * height, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const uint8_t* in = scaledPlane.scanLine(y);
                uint8_t* out = result.scanLine(y) + c;
                // Each channel is written to every channels-th byte from offset c, which
                // interleaves the planes.
                for (int x = 0; x < width; ++x)
                    out[int64_t(x) * channels] = in[x];
            }
        });
    }
    if (useMask) {
        KanvoxImage coverage = alphaPlane;
        // For RGBA any alpha left after resizing keeps a pixel selected, so fully transparent
        // areas drop out of the new mask even where the old one selected them.
        int threshold = 1;
        if (type != RGBA) {
            for (int y = 0; y < sh; ++y) {
                uint8_t* out = plane.scanLine(y);
                for (int x = 0; x < sw; ++x)
                    out[x] = maskBitAt(srcMask, x, y) ? 255 : 0;
            }
            QImage none;
            // The selection itself is resized as a plane of 0 and 255, and a pixel stays selected
            // from half coverage on: 127.5 rounds to 128 and passes, while a quarter gives 64 and
            // does not.
            coverage = engine.resizePlane(plane, width, height, false, QImage(), none);
            threshold = 128;
        }
        QImage newMask = clearedMonoMask(width, height);
        // A pixel also needs its bit in redMask, without which no selected colour reached it. If
        // the coverage plane could not be had, the new mask stays empty.
        if (!coverage.isNull() && !redMask.isNull())
            for (int y = 0; y < height; ++y) {
                const uint8_t* in = coverage.scanLine(y);
                for (int x = 0; x < width; ++x)
                    if (in[x] >= threshold && maskBitAt(redMask, x, y))
                        setMaskBit(newMask, x, y);
            }
        // The caller's mask is replaced only here, so the earlier returns with a null image leave
        // it untouched.
        mask = newMask;
    }
    return result;
}
