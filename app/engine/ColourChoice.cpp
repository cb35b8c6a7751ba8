// Colour-choice rules shared by every layout: the error-diffusion step, the
// row walk that stores the choices, and the weave threshold table.
#include "raster/DiffusedErrors.h"
#include "image/DarkColours.h"
#include "engine/DrawToImageState.h"

#include <QImage>
#include <QtGui/qrgb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <ostream>
#include <sstream>

namespace {

// Picks between col and altCol for gradient pixels by error diffusion, and turns weave images into
// tables of level ranges. For diffusion, a row walk seeks the gradient to its first pixel, then
// alternates between choosing and stepping; each choice is stored in the shared DiffusedErrors,
// where choiceRowAt reads it back by x. The weave builder is separate from that state: it reduces
// image and mask to one set/unset flag per pixel, derives the cells from those flags, and keeps
// its latest result in one process-wide cache guarded by a mutex.
int64_t roundAway(double v)
{
    return int64_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

} // namespace

// Takes the pixel from gradientX, so the caller must position the gradient first. The early exits
// return altCol without storing a choice or spreading any error.
IsColOrAltCol DrawToImageStateBase::errorDiffusionChoice(int64_t level)
{
    DiffusedErrors *de = diffusedErrors;
    if (!de || de->rows.empty())
        return IsColOrAltCol::altCol;
    const int64_t p = int64_t(gradientX) - de->firstX;
    const int64_t w = de->width;
    if (p < 0 || p >= w || int64_t(de->pixelAltCol.size()) < w)
        return IsColOrAltCol::altCol;
    // rows[0] holds the weighted error that earlier pixels left for this one; it is scaled down
    // here and taken off the level.
    const int64_t e = (roundingBias + de->rows[0][size_t(p)]) / errorDivisor;
    const int64_t v = level - e;
    const IsColOrAltCol c = v >= 0x3fff ? IsColOrAltCol::col : IsColOrAltCol::altCol;
    de->pixelAltCol[size_t(p)] = c;
    // The error is the shown level minus the wanted one, with col counting as 32767 and altCol as
    // 0. With v = 20000 the pixel becomes col and eps is 12767, which lowers its neighbours; with
    // v = 10000 it becomes altCol and eps is -10000, which raises them.
    const int64_t eps = c == IsColOrAltCol::col ? 32767 - v : -v;
    const int centre = kernel.anchorX();
    const int kw = kernel.width();
    // Kernel rows beyond the buffered rows are dropped rather than written out of range.
    const int kh = std::min<int>(kernel.height(), int(de->rows.size()));
    for (int r = 0; r < kh; ++r) {
        std::vector<int64_t> &row = de->rows[size_t(r)];
        // In the current row only pixels right of the centre receive error, since those to the
        // left have already been chosen. This relies on walking x upwards.
        for (int k = r == 0 ? centre + 1 : 0; k < kw; ++k) {
            const int64_t t = p - centre + k;
            if (t >= 0 && t < w && t < int64_t(row.size()))
                row[size_t(t)] += int64_t(kernel.weight(k, r)) * eps;
        }
    }
    return c;
}

// Reads the stored choice only. It does not check which row was diffused last, so the caller has
// to know that.
IsColOrAltCol DrawToImageStateBase::choiceRowAt(int64_t x) const
{
    const DiffusedErrors *de = diffusedErrors;
    if (!de)
        return IsColOrAltCol::altCol;
    const int64_t p = x - de->firstX;
    if (p < 0 || p >= int64_t(de->pixelAltCol.size()))
        return IsColOrAltCol::altCol;
    return de->pixelAltCol[size_t(p)];
}

// Both x0 and x1 are included. When the draw is not eligible or the span is empty,
// diffusedChoiceRow keeps its old value.
void DrawToImageStateBase::diffuseChoiceRow(int y, int64_t x0, int64_t x1, int64_t runLength)
{
    if (drawKind != GradientKind || colourChoiceMode != ErrorDiffusionMode || geometryClass == 11 || x1 < x0)
        return;
    gradientBeginRow(y);
    gradientSeekX(int(x0));
    const bool map = runLength >= 2;
    const uint64_t B = map ? uint64_t(runLength - 1) : 1;
    for (int64_t x = x0; x <= x1; ++x) {
        int64_t L = levelAtCursor();
        // With a run of two or more colours, the level first selects one of runLength - 1 bands,
        // and the closeness within that band is what gets diffused.
        if (map) {
            uint64_t pos;
            const uint64_t band = colourMapBand(L, B, pos);
            L = int64_t(bandCloseness(band, pos));
        }
        errorDiffusionChoice(L); // moves nothing; the step below moves gradient x
        stepOnePixel();
    }
    diffusedChoiceRow = y;
}

namespace {

// The last weave table built and the set pixels it was built from: a
// background pass draws a gradient a few rows at a time and asks for the
// table of the same weave at every step, and for every part of a repeat.
// The pixels, the dark entries and the mask it was last given for are kept
// too: the same ones again give the table back with one comparison of
// their bytes, before any pixel is worked out.
struct LastWeaveTable {
    // Guards the other fields. sameInputs and keepInputs do not take it themselves, so callers
    // must already hold it.
    std::mutex lock;
    int width = 0, height = 0;
    std::vector<uint8_t> bits;
    ThresholdTable table;
    bool hasInputs = false;
    std::vector<uint8_t> pixels; // width bytes a row
    uint8_t set[256] = {};
    QImage mask; // null when none was used

    bool sameInputs(const KanvoxImage &weave, const uint8_t *dark, const QImage *usedMask) const
    {
        if (!hasInputs || weave.width() != width || weave.height() != height ||
            std::memcmp(set, dark, sizeof set) != 0)
            return false;
        // A stored null mask has an invalid format, so it never matches a used one. Equal cache
        // keys settle the comparison cheaply; otherwise the pixels are compared.
        if (!usedMask ? !mask.isNull()
                      : mask.format() != usedMask->format() ||
                            (mask.cacheKey() != usedMask->cacheKey() && mask != *usedMask))
            return false;
        for (int y = 0; y < height; ++y)
            if (std::memcmp(pixels.data() + size_t(y) * size_t(width), weave.scanLine(y), size_t(width)) != 0)
                return false;
        return true;
    }
    // Leaves width and height alone; they must already equal the weave's size, because sameInputs
    // uses width as the row stride of pixels.
    void keepInputs(const KanvoxImage &weave, const uint8_t *dark, const QImage *usedMask)
    {
        pixels.resize(size_t(weave.width()) * size_t(weave.height()));
        for (int y = 0; y < weave.height(); ++y)
            std::memcpy(pixels.data() + size_t(y) * size_t(weave.width()), weave.scanLine(y), size_t(weave.width()));
        std::memcpy(set, dark, sizeof set);
        mask = usedMask ? *usedMask : QImage();
        hasInputs = true;
    }
};

LastWeaveTable &lastWeaveTable()
{
    static LastWeaveTable last;
    return last;
}

// Atomic because both are raised outside the cache lock. A call answered by equal inputs raises
// neither; one answered by equal bits raises only weavesWorkedOut.
std::atomic<int64_t> weaveTablesBuilt{0};
std::atomic<int64_t> weavesWorkedOut{0};

} // namespace

int64_t ThresholdTable::weaveTablesBuiltCount()
{
    return weaveTablesBuilt.load();
}

int64_t ThresholdTable::weavesWorkedOutCount()
{
    return weavesWorkedOut.load();
}

ThresholdTable ThresholdTable::buildFromWeaveImage(const KanvoxImage &weave, const QImage *mask)
{
    ThresholdTable t;
    if (weave.isNull() || weave.type() != CMAP || weave.depth() != 8 || weave.width() < 1 || weave.height() < 1)
        return t;
    const int w = weave.width(), h = weave.height();
    // Dark pixels are set: of entries 0 and 1 the darker, further entries
    // below the lightness threshold.
    uint8_t set[256];
    darkColourIndices(weave, set);
    // A mask of another depth, or smaller than the weave, is ignored and cached as no mask.
    const bool useMask = mask && !mask->isNull() && mask->depth() == 1 && mask->width() >= w && mask->height() >= h;
    const bool lsb = useMask && mask->format() == QImage::Format_MonoLSB;
    LastWeaveTable &last = lastWeaveTable();
    {
        std::lock_guard<std::mutex> hold(last.lock);
        if (last.sameInputs(weave, set, useMask ? mask : nullptr))
            return last.table;
    }
    ++weavesWorkedOut;
    std::vector<uint8_t> allBits(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t *src = weave.scanLine(y);
        const uchar *m = useMask ? mask->constScanLine(y) : nullptr;
        uint8_t *bits = allBits.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            bool on = set[src[x]];
            // For x = 10 the mask bit is in byte 1, shifted down by 2 in LSB order or by 5
            // otherwise.
            if (m)
                on = on && ((lsb ? m[x >> 3] >> (x & 7) : m[x >> 3] >> (7 - (x & 7))) & 1);
            bits[x] = on;
        }
    }
    {
        std::lock_guard<std::mutex> hold(last.lock);
        // Different inputs can give the same bits, and the cells depend on nothing else. Keeping
        // the new inputs lets the next identical call stop at the first check.
        if (last.width == w && last.height == h && last.bits == allBits) {
            last.keepInputs(weave, set, useMask ? mask : nullptr);
            return last.table;
        }
    }
    ++weaveTablesBuilt;
    auto cells = std::make_shared<std::vector<ThresholdCell>>(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t *bits = allBits.data() + size_t(y) * size_t(w);
        int first = -1;
        for (int x = 0; x < w && first < 0; ++x)
            if (bits[x])
                first = x;
        ThresholdCell *row = cells->data() + size_t(y) * size_t(w);
        // A row with no set pixel has no gap to divide, so each cell spans the full range.
        if (first < 0) {
            for (int x = 0; x < w; ++x)
                row[x] = ThresholdCell{0, 32767, 32767};
            continue;
        }
        int s = first;
        // Goes from set pixel to set pixel, wrapping at the row end because the weave repeats. A
        // lone set pixel gives j = w and leads back to itself, ending the loop.
        do {
            int j = 1;
            while (j < w && !bits[size_t((s + j) % w)])
                ++j;
            const int next = (s + j) % w;
            row[s] = ThresholdCell{-1, 0, 1};
            if (j >= 2)
                row[(next - 1 + w) % w] = ThresholdCell{32767, 32767, 0};
            if (j >= 3) {
                // The j - 2 pixels between the two end cells share 0 to 32767. For j = 5 they get
                // 0-10922, 10922-21845 and 21845-32767; neighbours round the same product, so no
                // gap opens between them.
                const double q = 32767.0 / (j - 2);
                for (int k = 0; k <= j - 3; ++k) {
                    const int64_t lo = roundAway(q * k), hi = roundAway(q * (k + 1));
                    row[(s + 1 + k) % w] = ThresholdCell{lo, hi, hi - lo};
                }
            }
            s = next;
        } while (s != first);
    }
    t.width = w;
    t.height = h;
    t.cells = std::move(cells);
    // The lock was free during the build, so two threads may build at once; the last to finish
    // stays cached, and each returns its own table.
    std::lock_guard<std::mutex> hold(last.lock);
    last.width = w;
    last.height = h;
    last.bits = std::move(allBits);
    last.table = t;
    last.keepInputs(weave, set, useMask ? mask : nullptr);
    return t;
}

std::ostream &operator<<(std::ostream &os, const DiffusedErrors &d)
{
    os << "DiffusedErrors: \n";
    for (size_t i = 0; i < d.rows.size(); ++i) {
        os << "  row[" << std::setw(9) << i << "]: ";
        for (int64_t v : d.rows[i])
            os << std::setw(12) << v;
        os << "\n";
    }
    os << "pixelAltCol:      ";
    for (IsColOrAltCol c : d.pixelAltCol) {
        // setw pads only the next item written, so the choice is made into one string first to
        // keep the columns aligned.
        std::ostringstream one;
        one << c;
        os << std::setw(12) << one.str();
    }
    return os << "\n}\n";
}
