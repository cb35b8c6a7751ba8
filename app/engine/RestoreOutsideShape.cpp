// Gives committed pixels back inside a region wherever the current shape of
// a canvas does not cover them.
#include "engine/KanvoxDraw.h"

#include "document/Layer.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxRegion.h"
#include "raster/KanvoxSpansImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Each picture row in the region gets one source of coverage: a row of the flattened spans,
// sub-rows reduced to pixel columns, the canvas's pixel image, or none. The gaps it leaves are
// copied from origBuf to imageBuf. For spans, RowRuns finds where the row keeps its runs and
// restoreAroundRuns walks them with a cursor shared by the row's intervals, so runs and intervals
// must both come in ascending order. One byte offset serves both images, which is why their type
// and size are compared before anything is copied. Columns and rows are inclusive throughout.
struct RestoreJob {
    KanvoxImage *image = nullptr;
    const KanvoxImage *orig = nullptr;
    int bytesPerPixel = 0;
    int lastColumn = -1;
    int lastRow = -1;

    void restore(int row, int x0, int x1) const
    {
        if (x1 < x0)
            return;
        const size_t offset = size_t(x0) * size_t(bytesPerPixel);
        copy(image->scanLine(row) + offset, orig->scanLine(row) + offset, size_t(x1 - x0 + 1) * size_t(bytesPerPixel));
    }
    // The gaps of a shape that leaves many on a row are a few bytes each.
    static void copy(uint8_t *to, const uint8_t *from, size_t n)
    {
        if (n <= 8) {
            for (size_t k = 0; k < n; ++k)
                to[k] = from[k];
        } else {
            std::memcpy(to, from, n);
        }
    }
};

// Restores h..e of row except where the ordered runs from it to end touch
// (anything with minx and maxx). The cursor stays on the first run that
// may still meet a later interval.
template <class R>
void restoreAroundRuns(const RestoreJob &job, int row, int h, int e, const R *&it, const R *end)
{
    uint8_t *to = job.image->scanLine(row);
    const uint8_t *from = job.orig->scanLine(row);
    const size_t bpp = size_t(job.bytesPerPixel);
    auto restore = [&](int x0, int x1) {
        if (x1 >= x0)
            RestoreJob::copy(to + size_t(x0) * bpp, from + size_t(x0) * bpp, size_t(x1 - x0 + 1) * bpp);
    };
    while (h <= e) {
        // The cursor only moves forward, so a call for the same row must not start left of an
        // earlier one: the runs skipped here are not looked at again.
        while (it != end && int(it->maxx) < h)
            ++it;
        if (it == end) {
            restore(h, e);
            return;
        }
        const int minx = it->minx, maxx = it->maxx;
        if (minx > h)
            restore(h, std::min(minx - 1, e));
        // Returns without advancing, as this run may reach into the next interval. With runs 3..5
        // and 9..30, interval 0..20 restores 0..2 and 6..8 and stays on 9..30; interval 25..40
        // then restores 31..40 alone.
        if (minx > e || maxx >= e)
            return;
        h = maxx + 1;
        ++it;
    }
}

// A row's runs where they are kept: in place, or in its array of wide or
// narrow runs.
struct RowRuns {
    // These point into the scanline's own storage, so it must outlive this object and stay
    // unchanged. The first of each pair is also the cursor that restoreAround advances.
    const HorizontalSlab *few = nullptr, *fewEnd = nullptr;
    const Scanline::Run *wide = nullptr, *wideEnd = nullptr;
    const Scanline::NarrowRun *narrow = nullptr, *narrowEnd = nullptr;

    explicit RowRuns(const Scanline &of)
    {
        const Scanline &row = of.runsRow();
        if (row.state == Scanline::Few) {
            few = row.fewSpans;
            fewEnd = few + row.fewCount;
        } else if (row.state == Scanline::Many && row.narrow) {
            narrow = row.manyNarrow.data();
            narrowEnd = narrow + row.manyNarrow.size();
        } else if (row.state == Scanline::Many) {
            wide = row.manySpans.data();
            wideEnd = wide + row.manySpans.size();
        }
    }
    void restoreAround(const RestoreJob &job, int row, int h, int e)
    {
        // A row without runs ends up with an equal begin and end, and its interval is restored
        // whole.
        if (narrow)
            restoreAroundRuns(job, row, h, e, narrow, narrowEnd);
        else if (wide)
            restoreAroundRuns(job, row, h, e, wide, wideEnd);
        else
            restoreAroundRuns(job, row, h, e, few, fewEnd);
    }
};

// Columns right of the image count as uncovered. The caller keeps x at 0 or more and y within the
// image, as neither is checked here. In the one-bit format column 10 is bit 2 of byte 1.
bool pixelImageCovers(const QImage &img, int x, int y)
{
    if (x >= img.width())
        return false;
    const uchar *line = img.constScanLine(y);
    return img.format() == QImage::Format_MonoLSB ? (line[x >> 3] >> (x & 7)) & 1 : line[x] != 0;
}

} // namespace

// The region is in layer image pixels; row 0 of flatSpans is canvas row flatFirstRow. A spans
// canvas with null flatSpans counts as covering nothing, so the whole region comes back. A native
// layer whose canvas is missing or has neither kind of image in use gets nothing back.
void KanvoxDraw::restoreOldDataOutsideShape(const KanvoxRegion &region, Layer *layer,
                                            const std::shared_ptr<DrawingCanvas> &canvas,
                                            const KanvoxSpansImage *flatSpans, int flatFirstRow)
{
    if (!layer || layer->imageBuf.isNull() || layer->origBuf.isNull())
        return;
    RestoreJob job;
    job.image = &layer->imageBuf;
    job.orig = &layer->origBuf;
    job.bytesPerPixel = layer->imageBuf.depth() / 8;
    job.lastColumn = layer->imageBuf.width() - 1;
    job.lastRow = layer->imageBuf.height() - 1;
    // A depth below 8 bits gives 0 here, and byte offsets could not address its pixels.
    if (job.bytesPerPixel == 0)
        return;
    // Both images must be alike, or the copy would read past origBuf.
    if (layer->origBuf.type() != layer->imageBuf.type() || layer->origBuf.width() != layer->imageBuf.width() ||
        layer->origBuf.height() != layer->imageBuf.height())
        return;

    // An emulated layer's canvas is not at pixel resolution: the whole region
    // comes back and the draw that follows puts the shape in again.
    const bool wholeRegion = layer->canvasMode.aspectMode != CanvasMode::Native;
    // Spans take precedence when both kinds are in use.
    const bool useSpans = !wholeRegion && canvas && canvas->spansImageSetInUse;
    const bool usePixels = !wholeRegion && !useSpans && canvas && canvas->pixelImageInUse;
    if (!wholeRegion && !useSpans && !usePixels)
        return;
    const int n = canvas ? canvas->oversampling : 1;
    // The spans' columns are divided by n below.
    if (useSpans && n <= 0)
        return;
    if (usePixels) {
        const QImage::Format f = canvas->image.format();
        if (f != QImage::Format_MonoLSB && f != QImage::Format_Alpha8)
            return;
    }
    // Stands for a row the spans do not reach: with no runs, all of its intervals come back.
    const Scanline noSpans;

    for (const auto &entry : region.stripes()) {
        const KanvoxRegion::Stripe &stripe = entry.second;
        // A stripe's key is its last row, and miny its first.
        const int r0 = std::max(stripe.miny, 0), r1 = std::min(entry.first, job.lastRow);
        for (int r = r0; r <= r1; ++r) {
            Scanline reduced;
            const Scanline *cover = &noSpans;
            if (useSpans && flatSpans) {
                if (n == 1) {
                    const int64_t i = int64_t(r) - flatFirstRow;
                    if (i >= 0 && i < flatSpans->height() && size_t(i) < flatSpans->rowsAllocated())
                        cover = &flatSpans->row(int(i));
                } else {
                    // Any of the pixel's sub-rows touching a column covers it.
                    for (int64_t j = int64_t(r) * n; j < int64_t(r) * n + n; ++j) {
                        const int64_t i = j - flatFirstRow;
                        // Sub-rows before the first one held are skipped, while the first one past
                        // the end stops the loop, since i only grows.
                        if (i < 0)
                            continue;
                        if (i >= flatSpans->height() || size_t(i) >= flatSpans->rowsAllocated())
                            break;
                        for (const HorizontalSlab &s : flatSpans->row(int(i))) {
                            // With n = 4, a run over sub-columns 6..9 covers pixels 1..2, even
                            // though it only touches part of each. A run starting past the last
                            // column gives a > b and is dropped.
                            const int a = std::max(s.minx / n, 0), b = std::min(s.maxx / n, job.lastColumn);
                            if (a <= b)
                                reduced.insert(HorizontalSlab(r, a, b));
                        }
                    }
                    cover = &reduced;
                }
            }
            // Rows below the canvas image have no scan line to read and are restored whole.
            const bool rowInCanvasImage = usePixels && r < canvas->image.height();
            // Made once per row, outside the interval loop, so that the cursor carries over from
            // one interval to the next.
            RowRuns runs(*cover);
            for (const KanvoxRegion::Interval &iv : stripe.intervals) {
                if (iv.x2 < 0 || iv.x1 > job.lastColumn)
                    continue;
                const int h = std::max(iv.x1, 0), e = std::min(iv.x2, job.lastColumn);
                if (usePixels) {
                    if (!rowInCanvasImage) {
                        job.restore(r, h, e);
                        continue;
                    }
                    int runStart = -1;
                    // The extra step at e + 1 closes a gap that reaches e, without reading the
                    // image there. For 0..5 with 2..3 covered, 0..1 is restored at x = 2 and 4..5
                    // at x = 6.
                    for (int x = h; x <= e + 1; ++x) {
                        const bool open = x <= e && !pixelImageCovers(canvas->image, x, r);
                        if (open && runStart < 0)
                            runStart = x;
                        else if (!open && runStart >= 0) {
                            job.restore(r, runStart, x - 1);
                            runStart = -1;
                        }
                    }
                    continue;
                }
                if (wholeRegion) {
                    job.restore(r, h, e);
                    continue;
                }
                runs.restoreAround(job, r, h, e);
            }
        }
    }
}
