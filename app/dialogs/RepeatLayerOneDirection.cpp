/*
 * Composes a strip by drawing mirrored copies of one source image, and of its mask if there is
 * one, cell by cell. compute checks the settings and the memory needed, prepares the background
 * and four mirror variants, then walks the cells of the group and places a variant for each used
 * one. Without resize the copies keep their size and are spread over the length, so they may
 * overlap or leave background between them; with resize they are scaled to fill it. The source,
 * mask and transColors pointers are kept without copying, so what they point to must outlive the
 * call. Result and mask are replaced only at the very end, so a failed call leaves the earlier
 * ones in place.
 */
#include "dialogs/RepeatLayerOneDirection.h"

#include "core/MemoryBudget.h"
#include "dialogs/ImageAndMask.h"
#include "image/BitBlt.h"
#include "image/MaskUtils.h"

#include <cstdlib>
#include <map>
#include <vector>

RepeatLayerOneDirection::RepeatLayerOneDirection(KanvoxApp *app_, const KanvoxImage *source_,
                                                 const QImage *sourceMask_, const uint8_t *transColors_)
    : app(app_), source(source_), sourceMask(sourceMask_), transColors(transColors_), result(app_)
{
}

namespace {

// Index of a variant by its two mirror flags.
int variantOf(const RepeatCell &cell)
{
    // Bit 0 is the mirror along the strip and bit 1 the one across it, so a cell with both gives
    // 3. The loop filling the variants in compute decodes the same bits and must change together
    // with this.
    return (cell.mirrorAlong ? 1 : 0) | (cell.mirrorAcross ? 2 : 0);
}

} // namespace

bool RepeatLayerOneDirection::compute()
{
    if (!source || source->isNull() || !repeatType || times <= 0 || pixels <= 0 || (direction != 0 && direction != 1))
        return false;
    const int depth = source->depth();
    if (depth != 8 && depth != 24 && depth != 32)
        return false;
    const uint64_t rows = repeatType->numRows;
    if (rows == 0 || repeatType->numColumns == 0)
        return false;
    const bool horizontal = direction == 0;
    const int W = source->width(), H = source->height();
    if (W <= 0 || H <= 0)
        return false;
    const int L = horizontal ? W : H;
    const int U = horizontal ? H : W;
    // Multiplied in 64 bits so that the limit is tested before the value is narrowed to int. A 100
    // x 40 source in a horizontal group of two rows gives 80 across.
    const int64_t across = int64_t(U) * int64_t(rows);
    if (across > maxAcross)
        return false;
    const int R = int(rows);
    const int outW = horizontal ? pixels : int(across);
    const int outH = horizontal ? int(across) : pixels;
    // The strip, its mask, and the three mirrored copies of the source.
    const bool masked = sourceMask && !sourceMask->isNull();
    int64_t bytes = KanvoxImageData::bytesPerLineFor(source->type(), outW);
    bytes = bytes < 0 ? -1 : bytes * outH + int64_t(source->bytesPerLine()) * H * 3;
    // Mask lines are padded to whole 32-bit words: 100 pixels at 1 bit take 4 words, 16 bytes.
    if (masked && bytes >= 0)
        bytes += (int64_t(outW) * sourceMask->depth() + 31) / 32 * 4 * outH;
    refusedForMemory = !memorybudget::fits(bytes);
    if (refusedForMemory)
        return false;

    KanvoxImage out(app ? app : source->owner());
    if (!out.create(outW, outH, depth) || out.isNull() || !out.bits())
        return false;
    const bool indexed = out.type() == CMAP;
    // The strip takes over the source's colour table, so copied index values keep their colours.
    if (indexed)
        out.setColorTable(source->colorTable(), source->numColors());
    // This value stays visible wherever no copy lands. Only indexed and 24-bit strips use the
    // configured background; the others start as zero.
    out.fill(indexed ? uint32_t(bgNum) : depth == 24 ? uint32_t(bgCol) : 0u);

    const bool withMask = sourceMask && !sourceMask->isNull();
    QImage outMask;
    if (withMask) {
        outMask = newQImage(outW, outH, sourceMask->format());
        if (outMask.isNull())
            return false;
        // The copies' masks are merged into this one, so it has to start empty.
        outMask.fill(0);
    }

    // The four variants, made once.
    KanvoxImage variants[4];
    QImage maskVariants[4];
    for (int v = 0; v < 4; ++v) {
        const bool mAlong = v & 1, mAcross = v & 2;
        // The group speaks of along and across, the image of x and y: variant 1 flips x in a
        // horizontal strip but y in a vertical one.
        const bool flipX = horizontal ? mAlong : mAcross;
        const bool flipY = horizontal ? mAcross : mAlong;
        if (v == 0) {
            variants[v] = *source;
        } else {
            // The flips work in place, so each mirrored variant needs pixels of its own.
            variants[v] = source->clone();
            if (variants[v].isNull())
                return false;
            if (flipX)
                variants[v].reverseX();
            if (flipY)
                variants[v].reverseY();
        }
        // The mask gets the same flips as its image, otherwise the two would no longer line up.
        if (withMask)
            maskVariants[v] = v == 0 ? *sourceMask : sourceMask->mirrored(flipX, flipY);
    }

    const bool skipTransparent = indexed && transColors;
    auto place = [&](const KanvoxImage &img, const QImage &m, int along, int acrossPos) {
        const int x = horizontal ? along : acrossPos;
        const int y = horizontal ? acrossPos : along;
        bitBlt(&out, nullptr, x, y, &img, 0, 0, img.width(), img.height(), true, withMask, m, nullptr,
               transColors, 1);
        if (withMask)
            orMaskRect(outMask, x, y, m, 0, 0, img.width(), img.height(), skipTransparent, &img, transColors);
    };

    // Calls f(k, j, variant) for every used cell, copy k (outer) and stack
    // position j (inner), so later copies cover earlier ones; false when f
    // fails.
    auto forEachCell = [&](auto f) {
        for (int k = 0; k < times; ++k)
            for (int j = 0; j < R; ++j) {
                const RepeatCell cell = repeatType->cellAt(uint64_t(k), uint64_t(j));
                if (cell.used && !f(k, j, variantOf(cell)))
                    return false;
            }
        return true;
    };

    if (!resize) {
        // Spreads the copies so that the last one ends at the strip's end: 4 copies of length 100
        // over 310 pixels start at 0, 70, 140 and 210, each covering 30 pixels of the one before.
        // A single copy starts at 0, which also avoids dividing by zero.
        const double step = times > 1 ? double(pixels - L) / double(times - 1) : 0.0;
        forEachCell([&](int k, int j, int v) {
            place(variants[v], maskVariants[v], int(k * step + 0.5), j * U);
            return true;
        });
    } else {
        // A single copy is stretched over the whole length as well.
        const double step = double(pixels) / double(times);
        // Neighbouring copies share a rounded boundary, so rounding leaves neither gaps nor
        // overlaps. 10 pixels for 4 copies give 0, 3, 5, 8, 10, that is lengths 3, 2, 3, 2.
        std::vector<int> bound(size_t(times) + 1);
        for (int k = 0; k <= times; ++k)
            bound[size_t(k)] = int(k * step + 0.5);
        // Scaled copies are kept per variant and length; in that example each variant is scaled at
        // most twice, however many cells use it.
        std::map<unsigned, std::shared_ptr<ImageAndMask>> cache[4];
        const bool placed = forEachCell([&](int k, int j, int v) {
            const int length = std::abs(bound[size_t(k) + 1] - bound[size_t(k)]);
            // With more copies than pixels some get no length: 4 copies over 3 pixels give 0, 1,
            // 2, 2, 3. Returning true skips that copy and lets the walk go on.
            if (length <= 0)
                return true;
            std::shared_ptr<ImageAndMask> &entry = cache[v][unsigned(length)];
            if (!entry) {
                entry = std::make_shared<ImageAndMask>();
                const int sw = horizontal ? length : W, sh = horizontal ? H : length;
                if (withMask) {
                    // Scaling works on this local mask, which then goes into the cache entry, so
                    // the unscaled variant remains usable for other lengths.
                    QImage m = maskVariants[v];
                    entry->image = KanvoxImage::scaled(variants[v], sw, sh, true, m);
                    entry->mask = m;
                    entry->hasMask = true;
                } else {
                    entry->image = KanvoxImage::scaled(variants[v], sw, sh);
                }
                if (entry->image.isNull())
                    return false;
            }
            place(entry->image, entry->mask, bound[size_t(k)], j * U);
            return true;
        });
        if (!placed)
            return false;
    }

    result = out;
    hasMask = withMask;
    mask = outMask;
    return true;
}
