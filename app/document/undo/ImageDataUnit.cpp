#include "document/undo/ImageDataUnit.h"

#include "core/BinaryStreamWrapper.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "document/undo/UndoUnitUtil.h"
#include "image/MaskUtils.h"
#include "image/RowBands.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/ScanlineRuns.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

ImageDataCoverage::ImageDataCoverage() = default;
ImageDataCoverage::~ImageDataCoverage() = default;
ImageDataCoverage::ImageDataCoverage(ImageDataCoverage &&) noexcept = default;
ImageDataCoverage &ImageDataCoverage::operator=(ImageDataCoverage &&) noexcept = default;

// The parts of a record being written, named outside this file's own
// namespace: the opposite record's writer holds them.
namespace imagerecord {

// What a record's file holds after its header: the coverage bits, or the
// spans (the draw's, then the cumulative and the old cumulative canvas's).
struct RecordSections {
    enum { None, Pixels, Spans } kind = None;
    std::vector<uint8_t> bits;
    int bytesPerRow = 0;
    const KanvoxSpansImageSet *first = nullptr;
};

// A record made ready to be written: its entry, its file and what the file
// holds.
struct PreparedRecord {
    UnRedoEntryPtr entry;
    UnRedoImageData *d = nullptr;
    std::string path;
    int64_t pixelBytes = 0;
    RecordSections s;
    const KanvoxImage *source = nullptr;
    std::shared_ptr<DrawingCanvas> canvas, oldCumulative;
    const KanvoxSpansImageSet *spans = nullptr;
};

// The committed pixels an opposite record is written from on a thread of
// its own, shared by that write and the step that may keep them: once kept,
// the write gives them up as it ends instead of freeing them.
struct KeptPicture {
    std::mutex lock;
    bool ended = false; // the write has let go of the pixels
    bool kept = false;
    uint8_t *pixels = nullptr; // the pixels given up, once kept and ended
    int32_t type = 9, width = 0, height = 0;
    int64_t bytesPerLine = 0;

    ~KeptPicture() { std::free(pixels); }

    // On the writing thread, before its answer is set.
    void end(KanvoxImage &img)
    {
        std::lock_guard<std::mutex> g(lock);
        ended = true;
        KanvoxImageData *d = img.data();
        if (kept && d && d->refCount == 1) {
            pixels = d->pixels;
            d->pixels = nullptr;
        }
    }
};

} // namespace imagerecord

using imagerecord::KeptPicture;
using imagerecord::PreparedRecord;
using imagerecord::RecordSections;

namespace {

const int32_t kPixelSection = 1;
const int32_t kSpansSection = 2;

// Covered runs walked on each thread: the calling thread's share of a
// record's pixels.
thread_local int64_t t_coveredRunsWalked = 0;
thread_local int64_t t_coveragePixelsCopied = 0;

// Calls f(column, row, count) for every run of covered pixels of the record
// that lies in the image, in file order (rows down, columns left to right),
// in the record's rows [rowFrom, rowEnd).
template <class F>
void forEachCoveredRun(const UnRedoImageData &d, const std::vector<uint8_t> &bits, int imgW, int imgH, F f,
                       int rowFrom, int rowEnd)
{
    const int bpr = d.coverageBytesPerRow;
    const int w = d.width;
    // Columns of the record inside the image.
    const int lo = std::max(0, -d.x), hi = std::min(w, imgW - d.x);
    if (lo >= hi)
        return;
    // The first bit at or after i that is set (flip 0) or clear (flip
    // 0xFF), a byte at a time; w when there is none.
    auto next = [w](const uint8_t *row, int i, uint8_t flip) {
        while (i < w) {
            const unsigned b = unsigned(row[i >> 3] ^ flip) & (0xFFu >> (i & 7));
            if (b)
                return std::min(w, (i & ~7) + __builtin_clz(b) - 24);
            i = (i | 7) + 1;
        }
        return w;
    };
    int64_t runs = 0;
    for (int r = std::max(rowFrom, 0); r < std::min(rowEnd, d.height); ++r) {
        const int py = d.y + r;
        if (py < 0 || py >= imgH)
            continue;
        const uint8_t *row = bits.data() + size_t(r) * size_t(bpr);
        int i = 0;
        while (i < w) {
            i = next(row, i, 0);
            if (i >= w)
                break;
            const int j = next(row, i + 1, 0xFF);
            const int a = std::max(i, lo), b = std::min(j, hi);
            if (a < b) {
                f(d.x + a, py, b - a);
                ++runs;
            }
            i = j;
        }
    }
    t_coveredRunsWalked += runs;
}

template <class F>
void forEachCoveredRun(const UnRedoImageData &d, const std::vector<uint8_t> &bits, int imgW, int imgH, F f)
{
    forEachCoveredRun(d, bits, imgW, imgH, f, 0, d.height);
}

// Records of at least this many pixels gather their covered pixels by bands
// of rows on several threads.
constexpr int64_t kBandedRecordPixels = int64_t(1) << 20;
constexpr int kRecordBandRows = 64;
// Runs at least this long go to the file from the image, not packed first.
constexpr int kPackedRunPixels = 32;

// Hands the pixels under the coverage to the block writer in file order.
// A large record's bands of rows are walked on several threads first: each
// packs its short runs (a sparse coverage's lone pixels) into a buffer of
// its own and keeps its long runs where they lie in the image. The block
// writer cuts blocks from the stream of pixels alone, so the file is the
// same as when every run is handed over as it is found.
void putCoveredPixels(PixelBlockWriter &blocks, const UnRedoImageData &d, const std::vector<uint8_t> &bits,
                      const KanvoxImage &source, int bpp)
{
    if (bpp <= 0)
        return;
    const int64_t area = int64_t(std::max(d.width, 0)) * std::max(d.height, 0);
    if (area < kBandedRecordPixels) {
        forEachCoveredRun(d, bits, source.width(), source.height(), [&](int px, int py, int count) {
            blocks.putRun(source.scanLine(py) + size_t(px) * size_t(bpp), count);
        });
        return;
    }
    // packed bytes from offset when at is null, else count pixels at at
    struct Piece {
        const uint8_t *at;
        size_t offset;
        int count;
    };
    struct Band {
        std::vector<Piece> pieces;
        std::vector<uint8_t> packed;
    };
    const int bandCount = (d.height + kRecordBandRows - 1) / kRecordBandRows;
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    rowbands::forEachBand(bandCount, area, [&](int first, int end) {
        for (int b = first; b < end; ++b) {
            Band &band = bands[size_t(b)];
            // at most every covered pixel of the band's rows is packed
            const size_t from = size_t(b) * kRecordBandRows * size_t(d.coverageBytesPerRow);
            const size_t to = std::min(bits.size(), from + kRecordBandRows * size_t(d.coverageBytesPerRow));
            size_t covered = 0, i = from;
            for (; i + 8 <= to; i += 8) {
                uint64_t word;
                std::memcpy(&word, bits.data() + i, 8);
                covered += size_t(__builtin_popcountll(word));
            }
            for (; i < to; ++i)
                covered += size_t(__builtin_popcount(bits[i]));
            band.packed.resize(covered * size_t(bpp));
            uint8_t *const packed = band.packed.data();
            size_t used = 0;
            forEachCoveredRun(
                d, bits, source.width(), source.height(),
                [&](int px, int py, int count) {
                    const uint8_t *at = source.scanLine(py) + size_t(px) * size_t(bpp);
                    if (count >= kPackedRunPixels) {
                        band.pieces.push_back({at, 0, count});
                        return;
                    }
                    if (band.pieces.empty() || band.pieces.back().at)
                        band.pieces.push_back({nullptr, used, 0});
                    // a lone pixel's bytes without a call
                    if (count == 1 && bpp <= 4) {
                        for (int k = 0; k < bpp; ++k)
                            packed[used + size_t(k)] = at[k];
                    } else {
                        std::memcpy(packed + used, at, size_t(count) * size_t(bpp));
                    }
                    used += size_t(count) * size_t(bpp);
                    band.pieces.back().count += count;
                },
                b * kRecordBandRows, (b + 1) * kRecordBandRows);
        }
    });
    for (const Band &band : bands)
        for (const Piece &p : band.pieces)
            blocks.putRun(p.at ? p.at : band.packed.data() + p.offset, p.count);
}

// The same for the pixels under a flattened spans image.
template <class F>
void forEachSpansRun(const UnRedoImageData &d, const KanvoxSpansImage &img, int imgW, int imgH, F f, int firstRow = 0)
{
    // img's row 0 is picture row firstRow.
    const int x0 = std::max(d.x, 0), x1 = std::min(d.x + d.width - 1, imgW - 1);
    for (int r = 0; r < d.height; ++r) {
        const int py = d.y + r;
        const int64_t i = int64_t(py) - firstRow;
        if (py < 0 || py >= imgH || i < 0 || i >= img.height() || size_t(i) >= img.rowsAllocated())
            continue;
        // Read where they lie: a row of a large shape holds thousands.
        scanline_runs::forEachRun(img.row(int(i)), [&](int minx, int maxx) {
            const int a = std::max(minx, x0), b = std::min(maxx, x1);
            if (a <= b)
                f(a, py, b - a + 1);
        });
    }
}

std::unique_ptr<KanvoxSpansImage> flattenForPixels(const KanvoxSpansImageSet &set, int oversampling)
{
    std::unique_ptr<KanvoxSpansImage> flat = set.flatten();
    if (flat && oversampling > 1)
        flat = flat->downscaled(oversampling);
    return flat;
}

// Calls f for every run of pixels under the set's spans; a set of one image
// at the image's scale (a fill's) is walked where it is, not copied, and of
// any other only the canvas rows of the record's rows are joined.
template <class F>
void forEachRunUnderSpans(const UnRedoImageData &d, const KanvoxSpansImageSet &set, int imgW, int imgH, F f)
{
    if (set.imageCount() == 1 && d.oversampling <= 1) {
        forEachSpansRun(d, *set.images().begin()->second, imgW, imgH, f);
        return;
    }
    const int top = std::max(d.y, 0);
    const int bottom = int(std::min<int64_t>(int64_t(d.y) + d.height - 1, int64_t(imgH) - 1));
    if (top > bottom)
        return;
    const int64_t n = d.oversampling > 1 ? d.oversampling : 1;
    const int first = int(std::min<int64_t>(top * n, INT_MAX));
    const int end = int(std::min<int64_t>((int64_t(bottom) + 1) * n, INT_MAX));
    // An oversampled canvas's rows are handed down to the picture's as
    // they are joined: its own rows are never all held at once.
    const std::unique_ptr<KanvoxSpansImage> flat =
        n > 1 ? set.flattenRowsDownscaled(first, end, int(n)) : set.flattenRows(first, end);
    forEachSpansRun(d, *flat, imgW, imgH, f, top);
}

std::shared_ptr<DrawingCanvas> spansCanvas(int w, int h)
{
    auto c = std::make_shared<DrawingCanvas>();
    c->init(w, h, 1, false, true, 1);
    return c;
}

// Copies the committed pixels back over the working image inside r.
void copyOrigToWorking(Layer *layer, const QRect &r)
{
    KanvoxImage &dst = layer->imageBuf;
    const KanvoxImage &src = layer->origBuf;
    if (dst.isNull() || src.isNull() || dst.data() == src.data() || dst.type() != src.type() ||
        dst.width() != src.width() || dst.height() != src.height())
        return;
    const int bpp = undoBytesPerPixel(dst.type());
    const QRect c = r.intersected(dst.rect());
    if (bpp == 0 || c.isEmpty())
        return;
    for (int y = c.top(); y <= c.bottom(); ++y)
        std::memcpy(dst.scanLine(y) + size_t(c.left()) * size_t(bpp), src.scanLine(y) + size_t(c.left()) * size_t(bpp),
                    size_t(c.width()) * size_t(bpp));
}

// Whether the pixels read of a record, count of them, can become img's
// buffer: they are all of its pixels (each covered once), its rows hold
// nothing past their pixels, and no other handle or pending write holds it.
bool takesReadBuffer(const KanvoxImage &img, size_t count, int bpp)
{
    const KanvoxImageData *d = img.data();
    return d && !d->nullFlag && d->pixels && d->refCount == 1 && bpp > 0 &&
           count == size_t(d->width) * size_t(d->height) && d->bytesPerLine == int64_t(d->width) * bpp &&
           d->rowsAllocated == d->height && !d->savedOffsets && !d->savedValues && d->savedCount == 0 &&
           d->savedCapacity == 0;
}

void warnDamaged(const QString &name)
{
    std::fprintf(stderr, "Undo: record file %s is damaged, nothing undone\n", localPath(name).c_str());
}

bool toolStateCurrent(const KanvoxUnRedo &store, const std::shared_ptr<UnredoToolState> &state)
{
    return state && store.tools && store.tools->isCurrentToolState(state);
}

// The bits of a byte of a least-significant-first image reversed: the
// record's bits run from the high bit of each byte.
const std::array<uint8_t, 256> &reversedBits()
{
    static const std::array<uint8_t, 256> reversed = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 8; ++k)
                if (i >> k & 1)
                    t[size_t(i)] |= uint8_t(0x80 >> k);
        return t;
    }();
    return reversed;
}

// The coverage bits of a 1-bit image under rect, read in place: the
// columns and rows of rect outside the image are not covered. Every byte
// of the record is eight columns at the same bit offset in the image's
// bytes, so the bytes wholly inside the image are each taken from the two
// image bytes that hold them; the bytes at the edges bit by bit.
void coverageOfMonoImage(const QImage &img, const QRect &rect, std::vector<uint8_t> &bits, int bytesPerRow)
{
    const bool lsb = img.format() == QImage::Format_MonoLSB;
    const std::array<uint8_t, 256> &reversed = reversedBits();
    const int W = img.width(), H = img.height(), w = rect.width(), x0 = rect.left();
    const int shift = x0 & 7, first = x0 >> 3; // the image byte of the record's first column
    // the record's bytes whose eight columns all lie in the image: [kIn, kOut)
    const int kIn = x0 >= 0 ? 0 : (-x0 + 7) / 8;
    const int kOut = std::clamp(W - 7 - x0 > 0 ? (W - 8 - x0) / 8 + 1 : 0, kIn, bytesPerRow);
    // the last byte keeps the columns before w
    const uint8_t tail = uint8_t(0xFF << ((8 - (w & 7)) & 7));
    const auto bitAt = [lsb](const uchar *row, int x) {
        return (lsb ? row[x >> 3] >> (x & 7) : row[x >> 3] >> (7 - (x & 7))) & 1;
    };
    const auto edgeByte = [&](const uchar *row, int k) {
        uint8_t b = 0;
        for (int j = 0, x = x0 + 8 * k; j < 8; ++j)
            if (x + j >= 0 && x + j < W && bitAt(row, x + j))
                b |= uint8_t(0x80 >> j);
        return b;
    };
    for (int r = 0; r < rect.height(); ++r) {
        const int y = rect.top() + r;
        if (y < 0 || y >= H)
            continue;
        const uchar *srow = img.constScanLine(y);
        uint8_t *drow = bits.data() + size_t(r) * size_t(bytesPerRow);
        for (int k = 0; k < std::min(kIn, bytesPerRow); ++k)
            drow[k] = edgeByte(srow, k);
        // the record's byte k starts in image byte first + k
        if (const int n = kOut - kIn; n > 0) {
            const uchar *s = srow + (first + kIn);
            uint8_t *d = drow + kIn;
            if (shift == 0 && lsb) {
                for (int k = 0; k < n; ++k)
                    d[k] = reversed[s[k]];
            } else if (shift == 0) {
                std::memcpy(d, s, size_t(n));
            } else if (lsb) {
                for (int k = 0; k < n; ++k)
                    d[k] = reversed[uint8_t((unsigned(s[k]) | unsigned(s[k + 1]) << 8) >> shift)];
            } else {
                for (int k = 0; k < n; ++k)
                    d[k] = uint8_t((unsigned(s[k]) << 8 | s[k + 1]) >> (8 - shift));
            }
        }
        for (int k = kOut; k < bytesPerRow; ++k)
            drow[k] = edgeByte(srow, k);
        drow[bytesPerRow - 1] &= tail;
    }
}

// The coverage bits of a 1-bit (or alpha) image of the canvas under srcRec;
// a zoomed draw's mask is scaled to the image first, which moves and sizes
// the record. False when the image gives no 1-bit mask.
bool coverageOfPixelCanvas(const DrawingCanvas &c, const QRect &srcRec, const QRect &dstRec, const Layer &layer,
                           UnRedoImageData &d, std::vector<uint8_t> &bits, int &bytesPerRow)
{
    const QImage::Format format = c.image.format();
    if (!c.image.isNull() && dstRec.size() == srcRec.size() &&
        (format == QImage::Format_MonoLSB || format == QImage::Format_Mono)) {
        bytesPerRow = (d.width + 7) / 8;
        bits.assign(size_t(bytesPerRow) * size_t(d.height), 0);
        coverageOfMonoImage(c.image, srcRec, bits, bytesPerRow);
        return true;
    }
    t_coveragePixelsCopied += int64_t(srcRec.width()) * srcRec.height();
    QImage img = c.image.copy(srcRec);
    if (img.format() == QImage::Format_Alpha8)
        img = create1BitMaskFromAlpha(img, 1);
    if (dstRec.size() != srcRec.size() && !img.isNull()) {
        int ox = d.x, oy = d.y, w = d.width, h = d.height;
        img = scaleMaskByPositionTables(srcRec.left(), srcRec.top(), img, layer.bboxInMainLayerCoords(),
                                        layer.srcZoomX.data(), layer.srcZoomY.data(), ox, oy, w, h);
        d.x = ox;
        d.y = oy;
        d.width = w;
        d.height = h;
    }
    if (img.depth() != 1 || d.width <= 0 || d.height <= 0) {
        qDebug("img1Bit has depth > 1");
        return false;
    }
    bytesPerRow = (d.width + 7) / 8;
    bits.assign(size_t(bytesPerRow) * size_t(d.height), 0);
    const bool lsb = img.format() == QImage::Format_MonoLSB;
    const std::array<uint8_t, 256> &reversed = reversedBits();
    const int w = std::min(d.width, img.width());
    const int bytes = (w + 7) / 8;
    // the last byte keeps the columns before w
    const uint8_t tail = uint8_t(0xFF << ((8 - (w & 7)) & 7));
    for (int r = 0; r < d.height && r < img.height(); ++r) {
        if (img.format() != QImage::Format_MonoLSB && img.format() != QImage::Format_Mono) {
            qDebug("img1Bit has unsupported format");
            continue;
        }
        const uchar *srow = img.constScanLine(r);
        uint8_t *drow = bits.data() + size_t(r) * size_t(bytesPerRow);
        for (int k = 0; k < bytes; ++k) {
            uint8_t b = srow[k];
            if (b == 0)
                continue;
            if (lsb)
                b = reversed[b];
            drow[k] = k == bytes - 1 ? uint8_t(b & tail) : b;
        }
    }
    return true;
}

// Writes the sections and the pixels under them; false when the coverage
// does not fit the record.
bool writeRecord(std::ostream &os, uint8_t *blockBuffer, UnRedoImageData &d, const RecordSections &s,
                 const KanvoxImage &source, const DrawingCanvas *canvas, const DrawingCanvas *oldCumulative,
                 const KanvoxSpansImageSet *spans)
{
    const int bpp = undoBytesPerPixel(source.type());
    BinaryOStreamWrapper out(os);
    PixelBlockWriter blocks(os, blockBuffer, bpp);
    auto putRun = [&](int px, int py, int count) {
        if (bpp > 0)
            blocks.putRun(source.scanLine(py) + size_t(px) * size_t(bpp), count);
    };
    if (s.kind == RecordSections::Pixels) {
        d.coverageBytesPerRow = s.bytesPerRow;
        if (s.bytesPerRow < (d.width + 7) / 8 || s.bits.size() < size_t(s.bytesPerRow) * size_t(d.height))
            return false;
        out.writeInt32(kPixelSection);
        os.write(reinterpret_cast<const char *>(s.bits.data()), std::streamsize(size_t(s.bytesPerRow) * size_t(d.height)));
        putCoveredPixels(blocks, d, s.bits, source, bpp);
    } else if (s.kind == RecordSections::Spans) {
        out.writeInt32(kSpansSection);
        s.first->write(out);
        d.canvasSpansWritten = spans && d.hasCumulativeCanvas;
        if (d.canvasSpansWritten)
            canvas->spansImageSet.write(out);
        if (oldCumulative)
            oldCumulative->spansImageSet.write(out);
        forEachRunUnderSpans(d, *s.first, source.width(), source.height(), putRun);
    }
    blocks.flush();
    return true;
}

} // namespace

// ---- recording -----------------------------------------------------------------

int64_t ImageDataUnit::coveredRunsWalkedHere()
{
    return t_coveredRunsWalked;
}

int64_t ImageDataUnit::coveragePixelsCopiedHere()
{
    return t_coveragePixelsCopied;
}

void ImageDataUnit::recordRect(KanvoxUnRedo &store, const QRect &srcRec, const QRect &dstRec,
                               std::shared_ptr<DrawingCanvas> cc, std::shared_ptr<DrawingCanvas> occ,
                               std::shared_ptr<UnredoToolState> ts, bool save, Layer *layer, bool allPixels)
{
    if (allPixels)
        recordAllPixels(store, srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, 0, layer);
    else
        record(store, srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, nullptr, 0, nullptr, 0, layer,
               0);
}

void ImageDataUnit::recordLayerRect(KanvoxUnRedo &store, const QRect &rect, std::shared_ptr<DrawingCanvas> cc,
                                    std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts,
                                    bool save, Layer *layer, bool allPixels)
{
    QRect src = rect;
    if (layer && layer->canvasMode.aspectMode == CanvasMode::Emulated) {
        const int l = int(rect.left() * layer->scaleX), t = int(rect.top() * layer->scaleY);
        src = QRect(QPoint(l, t), QPoint(l + int(rect.width() * layer->scaleX) - 1,
                                         t + int(rect.height() * layer->scaleY) - 1));
    }
    recordRect(store, src, rect, std::move(cc), std::move(occ), std::move(ts), save, layer, allPixels);
}

void ImageDataUnit::recordAllPixels(KanvoxUnRedo &store, const QRect &srcRec, const QRect &dstRec,
                                    std::shared_ptr<DrawingCanvas> cc, std::shared_ptr<DrawingCanvas> occ,
                                    std::shared_ptr<UnredoToolState> ts, bool save, int redo, Layer *layer)
{
    if (dstRec.width() <= 0 || dstRec.height() <= 0)
        return;
    const int bpr = (dstRec.width() + 7) / 8;
    std::vector<uint8_t> bits;
    try {
        bits.assign(size_t(bpr) * size_t(dstRec.height()), 0xFF);
    } catch (const std::bad_alloc &) {
        return;
    }
    record(store, srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, &bits, bpr, nullptr, redo, layer,
           0);
}

void ImageDataUnit::recordRegion(KanvoxUnRedo &store, const QRegion &area, std::shared_ptr<DrawingCanvas> cc,
                                 std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save,
                                 Layer *layer, bool allPixels)
{
    if (!layer || !store.beginPut())
        return;
    const std::shared_ptr<DrawingCanvas> c = cc ? cc : layer->drawingCanvas;
    if (c && c->spansImageSetInUse) {
        recordLayerRect(store, area.boundingRect(), cc, occ, ts, save, layer, allPixels);
        return;
    }
    // The group counts only the records that were made.
    const size_t before = store.undoStack.size();
    for (const QRect &r : area)
        recordLayerRect(store, r, cc, occ, ts, save, layer, allPixels);
    auto group = std::make_shared<UnRedoEntry>(ImageDataGroup);
    group->value = int32_t(store.undoStack.size() - before);
    store.pushEntry(group, Undo);
}

namespace {

// Writes the record's file from source; false, and no file, when it could
// not be written whole.
bool writeRecordFile(PreparedRecord &r, const KanvoxImage &source, uint8_t *blockBuffer)
{
    UndoGzOStream os(r.path, r.pixelBytes);
    if (!os.is_open())
        return false;
    // Joining the rows of a canvas of several images takes memory: without
    // it the record is not made, as one whose coverage cannot be had.
    bool written = false;
    try {
        written = writeRecord(os, blockBuffer, *r.d, r.s, source, r.canvas.get(), r.oldCumulative.get(), r.spans);
    } catch (const std::bad_alloc &) {
        written = false;
    }
    if (!written) {
        os.close();
        discardUndoRecordFile(r.path);
        return false;
    }
    os.close();
    if (os.fail()) {
        std::remove(r.path.c_str());
        return false;
    }
    return true;
}

// The record of ImageDataUnit::record up to its file; false when nothing is
// to be recorded.
bool prepareRecord(KanvoxUnRedo &store, const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cc,
                   std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save,
                   std::vector<uint8_t> *coverage, int coverageBytesPerRow, const KanvoxSpansImageSet *spans, int redo,
                   Layer *layer, int spansOversampling, PreparedRecord &r)
{
    RecordSections &s = r.s;
    if (coverage)
        s.bits.swap(*coverage);
    s.bytesPerRow = coverageBytesPerRow;
    KanvoxDoc *doc = store.doc;
    if (!store.recording || !store.tmpDirValid || !layer || !doc)
        return false;
    const int index = doc->indexOfLayer(layer);
    if (index < 0)
        return false;
    auto d = std::make_unique<UnRedoImageData>();
    d->x = dstRec.left();
    d->y = dstRec.top();
    d->width = dstRec.width();
    d->height = dstRec.height();

    const QString name = redo == 0   ? store.nextFileName(Undo)
                         : redo == 1 ? store.nextFileName(Redo)
                                     : store.tmpPath + "/scratch";
    r.path = localPath(name);
    // The pixels under the rectangle at most: fewer worker threads for a
    // small record.
    r.pixelBytes =
        int64_t(std::max(d->width, 0)) * std::max(d->height, 0) * std::max(undoBytesPerPixel(layer->origBuf.type()), 1);

    KanvoxImage *source = &layer->origBuf;
    if (ts && save && toolStateCurrent(store, ts)) {
        if (layer->intermediateBuf.isNull())
            layer->intermediateBuf = layer->origBuf.clone();
        source = &layer->intermediateBuf;
        d->intermediateBufSaved = true;
    }
    if (source->isNull()) {
        qDebug("KanvoxUnRedo::putImageData: layerImage is Null!");
        return false;
    }
    r.entry = std::make_shared<UnRedoEntry>(ImageData);
    r.entry->toolState = ts;
    d->fileName = name;
    if (srcRec.width() <= 0 || srcRec.height() <= 0 || d->width <= 0 || d->height <= 0)
        return false;
    // The canvas the draw passes is the one recorded; without one, the
    // layer's drawing canvas of the draw.
    const std::shared_ptr<DrawingCanvas> c = cc ? cc : layer->drawingCanvas;

    d->layerIndex = index;
    d->layerId = layer->id;
    d->imageType = source->type();
    d->imageWidth = source->width();
    d->imageHeight = source->height();
    d->hasCumulativeCanvas = cc != nullptr;
    d->hasOldCumulativeCanvas = occ != nullptr;
    // Spans taken back from a record keep the scale they were drawn at; the
    // layer's canvas may have changed since (a tool switch resets it).
    d->oversampling = spans && spansOversampling > 0 ? spansOversampling : layer->canvasOversampling();
    d->layerHadCumulativeCanvas = cc != nullptr;

    if (!s.bits.empty()) {
        s.kind = RecordSections::Pixels;
    } else if (c && c->spansImageSetInUse) {
        s.kind = RecordSections::Spans;
        s.first = spans ? spans : &c->spansImageSet;
    } else if (spans) {
        s.kind = RecordSections::Spans;
        s.first = spans;
    } else if (c && c->pixelImageInUse && !c->image.isNull()) {
        if (!coverageOfPixelCanvas(*c, srcRec, dstRec, *layer, *d, s.bits, s.bytesPerRow))
            return false;
        s.kind = RecordSections::Pixels;
    }
    if (s.kind == RecordSections::Pixels)
        d->coverageBytesPerRow = s.bytesPerRow;
    r.d = d.get();
    r.entry->payload = std::move(d);
    r.source = source;
    r.canvas = c;
    r.oldCumulative = std::move(occ);
    r.spans = spans;
    return true;
}

} // namespace

void ImageDataUnit::record(KanvoxUnRedo &store, const QRect &srcRec, const QRect &dstRec,
                           std::shared_ptr<DrawingCanvas> cc, std::shared_ptr<DrawingCanvas> occ,
                           std::shared_ptr<UnredoToolState> ts, bool save, std::vector<uint8_t> *coverage,
                           int coverageBytesPerRow, const KanvoxSpansImageSet *spans, int redo, Layer *layer,
                           int spansOversampling)
{
    PreparedRecord r;
    if (!prepareRecord(store, srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, coverage,
                       coverageBytesPerRow, spans, redo, layer, spansOversampling, r) ||
        !writeRecordFile(r, *r.source, store.blockBuffer))
        return;
    if (redo == 0 || redo == 1)
        store.pushEntry(r.entry, redo == 0 ? Undo : Redo);
}

// The opposite of a record being applied, pushed before the pixels change
// and written from the committed pixels they replace: on a thread of its own
// from the committed buffer a restore lets go of, else here, before the
// committed image's first pixel changes. Either way its write is registered
// under its path from the push on, so that every reader of the file waits.
namespace {

// The pictures of the writes under way by their files' paths: the last
// write of a path is that of the record that has the name.
struct PicturesBeingWritten {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<KeptPicture>> byPath;
};

// Never destroyed: a write may still end while the program exits.
PicturesBeingWritten &picturesBeingWritten()
{
    static auto *p = new PicturesBeingWritten;
    return *p;
}

} // namespace

struct ImageDataOpposite {
    // What the thread owns: the pixels, a copy of the record's fields, the
    // sections, and the promise the store waits on.
    struct Job {
        PreparedRecord r;
        UnRedoImageData d;
        KanvoxImage replaced;
        std::shared_ptr<KeptPicture> picture;
        std::promise<bool> written;

        void run()
        {
            waitWhileUndoRecordWritesHeld();
            setUndoRecordWriterOf(r.path);
            std::vector<uint8_t> blocks;
            bool ok = false;
            try {
                blocks.resize(kUndoBlockSize);
                ok = writeRecordFile(r, replaced, blocks.data());
            } catch (const std::bad_alloc &) {
                ok = false;
            }
            {
                PicturesBeingWritten &p = picturesBeingWritten();
                std::lock_guard<std::mutex> g(p.lock);
                const auto it = p.byPath.find(r.path);
                if (it != p.byPath.end() && it->second == picture)
                    p.byPath.erase(it);
            }
            picture->end(replaced);
            replaced = KanvoxImage();
            written.set_value(ok);
            finishUndoRecordWrite(r.path, true);
            setUndoRecordWriterOf(std::string());
        }
    };

    KanvoxUnRedo &store;
    PreparedRecord r;
    std::promise<bool> written;
    bool settled = false;

    explicit ImageDataOpposite(KanvoxUnRedo &s) : store(s) {}
    ~ImageDataOpposite() { writeHere(); }
    ImageDataOpposite(const ImageDataOpposite &) = delete;
    ImageDataOpposite &operator=(const ImageDataOpposite &) = delete;

    // From the committed image, which has not changed since the push.
    void writeHere()
    {
        if (settled)
            return;
        settled = true;
        setUndoRecordWriterOf(r.path);
        const bool ok = writeRecordFile(r, *r.source, store.blockBuffer);
        setUndoRecordWriterOf(std::string());
        written.set_value(ok);
        finishUndoRecordWrite(r.path);
    }
    // From the pixels of the committed image the restore let go of: no
    // handle of the document holds them, and the thread frees them.
    void writeAway(KanvoxImage &replaced)
    {
        if (settled)
            return;
        settled = true;
        auto job = std::make_shared<Job>();
        job->d = *r.d;
        job->r = std::move(r);
        job->r.d = &job->d;
        job->r.entry.reset();
        job->r.source = nullptr;
        job->r.canvas.reset();
        job->r.oldCumulative.reset();
        job->r.spans = nullptr;
        // The thread's handle is the only one once it starts: handles count
        // without locks.
        job->replaced = replaced;
        replaced = KanvoxImage();
        job->written = std::move(written);
        auto picture = std::make_shared<KeptPicture>();
        const KanvoxImageData *p = job->replaced.data();
        picture->type = p->type;
        picture->width = p->width;
        picture->height = p->height;
        picture->bytesPerLine = p->bytesPerLine;
        job->picture = picture;
        {
            PicturesBeingWritten &w = picturesBeingWritten();
            std::lock_guard<std::mutex> g(w.lock);
            w.byPath[job->r.path] = std::move(picture);
        }
        undoRecordWriteStarted();
        try {
            std::thread([job] { job->run(); }).detach();
        } catch (const std::exception &) {
            // No thread to be had: written here.
            job->run();
        }
    }
};

// ---- reading back ------------------------------------------------------------

void ImageDataUnit::keepPictureOfWrite(UnRedoEntry &entry)
{
    auto *d = entry.as<UnRedoImageData>();
    if (!d)
        return;
    PicturesBeingWritten &w = picturesBeingWritten();
    std::lock_guard<std::mutex> g(w.lock);
    const auto it = w.byPath.find(localPath(d->fileName));
    if (it == w.byPath.end())
        return;
    KeptPicture &p = *it->second;
    std::lock_guard<std::mutex> h(p.lock);
    if (p.ended || p.kept)
        return;
    p.kept = true;
    d->keptPicture = it->second;
}

void ImageDataUnit::letKeptPictureGo(UnRedoEntry &entry)
{
    if (auto *d = entry.as<UnRedoImageData>())
        d->keptPicture.reset();
}

ImageDataCoverage ImageDataUnit::readCoverage(const UnRedoEntryPtr &entry)
{
    ImageDataCoverage cov;
    const auto *d = entry ? entry->as<UnRedoImageData>() : nullptr;
    if (!d || d->width <= 0 || d->height <= 0)
        return cov;
    const std::string path = localPath(d->fileName);
    UndoGzIStream is(path);
    if (!is.is_open())
        return cov;
    BinaryIStreamWrapper in(is);
    int32_t marker = 0;
    if (!in.readInt32(marker))
        return cov;
    if (marker == kPixelSection) {
        const int64_t n = int64_t(d->coverageBytesPerRow) * d->height;
        if (d->coverageBytesPerRow < (d->width + 7) / 8 || n <= 0)
            return cov;
        cov.bits.resize(size_t(n));
        if (!is.read(reinterpret_cast<char *>(cov.bits.data()), std::streamsize(n))) {
            cov.bits.clear();
            return cov;
        }
        cov.bytesPerRow = d->coverageBytesPerRow;
    } else if (marker == kSpansSection) {
        auto first = std::make_unique<KanvoxSpansImageSet>();
        if (!first->read(in))
            return cov;
        if (d->hasCumulativeCanvas) {
            auto canvas = spansCanvas(d->width, d->height);
            if (!d->canvasSpansWritten)
                canvas->spansImageSet = *first;
            else if (!canvas->spansImageSet.read(in))
                canvas.reset();
            cov.cumulative = canvas;
        }
        if (d->hasOldCumulativeCanvas) {
            auto canvas = spansCanvas(d->width, d->height);
            if (!canvas->spansImageSet.read(in))
                canvas.reset();
            cov.oldCumulative = canvas;
        }
        cov.spans = std::move(first);
        cov.oversampling = d->oversampling;
    }
    return cov;
}

namespace {

using RunVisitor = std::function<void(const std::function<void(int, int, int)> &)>;

// Reads a spans section and gives the layer back the cumulative canvas the
// record keeps for the direction (redo 1: the draw's, 0: the one before);
// forEachRun then walks the pixels under the draw's spans.
bool readSpansSection(std::istream &is, UnRedoImageData *d, Layer *layer, int redo, RunVisitor &forEachRun)
{
    BinaryIStreamWrapper in(is);
    KanvoxSpansImageSet first;
    if (!first.read(in)) {
        warnDamaged(d->fileName);
        return false;
    }
    ++layer->pendingDrawCanvasChanges;
    auto initLayerCumulative = [&] {
        if (!layer->pendingDrawCanvas) {
            const int w = layer->drawingCanvas ? layer->drawingCanvas->width : 0;
            const int h = layer->drawingCanvas ? layer->drawingCanvas->height : 0;
            layer->pendingDrawCanvas = spansCanvas(w, h);
        }
    };
    auto skip = [&in] {
        KanvoxSpansImageSet scratch;
        return scratch.read(in);
    };
    if (d->hasCumulativeCanvas && d->canvasSpansWritten) {
        if (redo == 1 && d->layerHadCumulativeCanvas) {
            initLayerCumulative();
            if (!layer->pendingDrawCanvas->spansImageSet.read(in)) {
                layer->pendingDrawCanvas.reset();
                return false;
            }
        } else if (!skip()) {
            return false;
        }
    }
    if (!d->hasOldCumulativeCanvas) {
        if (redo == 0)
            layer->pendingDrawCanvas.reset();
    } else if (redo == 0 && layer->pendingDrawCanvas) {
        if (!layer->pendingDrawCanvas->spansImageSet.read(in)) {
            layer->pendingDrawCanvas.reset();
            return false;
        }
    } else if (!skip()) {
        return false;
    }
    std::shared_ptr<KanvoxSpansImage> flat = flattenForPixels(first, d->oversampling);
    if (!flat)
        return false;
    forEachRun = [d, flat](const std::function<void(int, int, int)> &f) {
        forEachSpansRun(*d, *flat, d->imageWidth, d->imageHeight, f);
    };
    if (d->hasCumulativeCanvas && d->layerHadCumulativeCanvas && !d->canvasSpansWritten && redo == 1) {
        initLayerCumulative();
        layer->pendingDrawCanvas->spansImageSet = first;
    }
    return true;
}

// Reads the sections of a record file; forEachRun then walks the pixels the
// blocks that follow go to.
bool readSections(std::istream &is, int32_t marker, UnRedoImageData *d, Layer *layer, int redo,
                  RunVisitor &forEachRun)
{
    if (marker == kPixelSection) {
        const int64_t n = int64_t(d->coverageBytesPerRow) * d->height;
        if (d->coverageBytesPerRow < (d->width + 7) / 8) {
            warnDamaged(d->fileName);
            return false;
        }
        std::vector<uint8_t> bits(static_cast<size_t>(n));
        if (!is.read(reinterpret_cast<char *>(bits.data()), std::streamsize(n))) {
            warnDamaged(d->fileName);
            return false;
        }
        d->coverage = std::move(bits);
        forEachRun = [d](const std::function<void(int, int, int)> &f) {
            forEachCoveredRun(*d, d->coverage, d->imageWidth, d->imageHeight, f);
        };
        return true;
    }
    if (marker == kSpansSection)
        return readSpansSection(is, d, layer, redo, forEachRun);
    warnDamaged(d->fileName);
    return false;
}

// The pixels a record's write gave up, when they are the bytes its file
// holds after its sections, in that order: every pixel of an image of the
// record's type and size, rows without padding. Null otherwise.
uint8_t *takeKeptPicture(KeptPicture &p, const UnRedoImageData &d, size_t count, int bpp)
{
    std::lock_guard<std::mutex> g(p.lock);
    if (!p.pixels || bpp <= 0 || p.type != d.imageType || p.width != d.imageWidth || p.height != d.imageHeight ||
        p.bytesPerLine != int64_t(p.width) * bpp || count != size_t(p.width) * size_t(p.height))
        return nullptr;
    uint8_t *pixels = p.pixels;
    p.pixels = nullptr;
    return pixels;
}

} // namespace

bool ImageDataUnit::restore(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, QRect &rect, QRect &box, int redo,
                            ImageDataOpposite *opposite)
{
    rect = QRect(QPoint(0, 0), QPoint(-1, -1));
    box = rect;
    auto *d = entry ? entry->as<UnRedoImageData>() : nullptr;
    if (!d || !store.recording || !store.tmpDirValid)
        return false;
    Layer *layer = store.layerById(d->layerId);
    if (!layer)
        return false;
    // Taken whatever the restore does: it is not kept past it.
    std::shared_ptr<KeptPicture> kept = std::move(d->keptPicture);
    const std::string path = localPath(d->fileName);
    UndoGzIStream is(path);
    BinaryIStreamWrapper in(is);
    int32_t marker = 0;
    if (!is.is_open()) {
        warnDamaged(d->fileName);
        return false;
    }
    if (is.peek() == std::char_traits<char>::eof())
        return false; // a record without section
    if (!in.readInt32(marker)) {
        warnDamaged(d->fileName);
        return false;
    }
    rect = QRect(QPoint(d->x, d->y), QPoint(d->x + d->width - 1, d->y + d->height - 1));

    AxisParallelRect cumulativeBox;
    const bool hadCumulative = layer->pendingDrawCanvas && layer->pendingDrawCanvas->boundingBox(cumulativeBox);

    KanvoxImage *target = &layer->origBuf;
    if (d->intermediateBufSaved && entry->toolState && toolStateCurrent(store, entry->toolState)) {
        if (layer->intermediateBuf.isNull())
            layer->intermediateBuf = layer->origBuf.clone();
        target = &layer->intermediateBuf;
    }
    KanvoxImage &work = layer->imageBuf;
    // The layer must still be what the pixels were taken from.
    if (target->isNull() || work.isNull() || target->type() != d->imageType || work.type() != d->imageType ||
        target->width() != d->imageWidth || target->height() != d->imageHeight || work.width() != d->imageWidth ||
        work.height() != d->imageHeight || d->width <= 0 || d->height <= 0) {
        std::fprintf(stderr, "Undo: the layer no longer fits record %s, nothing undone\n", path.c_str());
        return false;
    }
    const int bpp = undoBytesPerPixel(d->imageType);
    PixelBlockReader blocks(is, store.blockBuffer, bpp);
    // The runs the pixels go to, walked once to count and once to write.
    RunVisitor forEachRun;
    if (!readSections(is, marker, d, layer, redo, forEachRun))
        return false;

    // Every pixel must be there before one is written.
    size_t count = 0;
    forEachRun([&count](int, int, int n) { count += size_t(n); });
    // The pixels the write of the record gave up are those the file holds;
    // when they are not in its order they go before others are read.
    uint8_t *const held = kept && marker == kPixelSection ? takeKeptPicture(*kept, *d, count, bpp) : nullptr;
    kept.reset();
    UndoReadBuffer pixels;
    if (held) {
        pixels.adopt(held, count * size_t(bpp));
    } else if (!pixels.allocate(count * size_t(bpp))) {
        std::fprintf(stderr, "Undo: no memory to read record %s, nothing undone\n", path.c_str());
        return false;
    } else if (count > 0 && !blocks.getRun(pixels.data(), count)) {
        warnDamaged(d->fileName);
        return false;
    }
    const bool twoImages = target->data() != work.data();
    if (twoImages && marker == kPixelSection && takesReadBuffer(*target, count, bpp)) {
        // Every pixel of the image in its order, each once: what was read
        // becomes the committed image's buffer, and the working image gets
        // a copy. The buffer it replaces goes to the opposite record's
        // writer where there is one.
        for (int y = 0; y < d->imageHeight; ++y)
            std::memcpy(work.scanLine(y), pixels.data() + size_t(y) * size_t(target->bytesPerLine()),
                        size_t(target->bytesPerLine()));
        KanvoxImageData *t = target->data();
        KanvoxImage replaced = opposite && !opposite->settled ? undounit::imageOver(t->pixels, *t) : KanvoxImage();
        if (!replaced.isNull()) {
            t->pixels = pixels.release();
            opposite->writeAway(replaced);
        } else {
            if (opposite)
                opposite->writeHere();
            std::free(t->pixels);
            t->pixels = pixels.release();
        }
    } else {
        if (opposite)
            opposite->writeHere();
        const uint8_t *from = pixels.data();
        forEachRun([&](int px, int py, int n) {
            const size_t off = size_t(px) * size_t(bpp), len = size_t(n) * size_t(bpp);
            std::memcpy(work.scanLine(py) + off, from, len);
            if (twoImages)
                std::memcpy(target->scanLine(py) + off, from, len);
            from += len;
        });
    }
    if (hadCumulative && !cumulativeBox.isEmpty()) {
        const QRect b(QPoint(cumulativeBox.xmin, cumulativeBox.ymin), QPoint(cumulativeBox.xmax, cumulativeBox.ymax));
        box = layer->canvasRectToLayerImageRect(b);
    }
    return true;
}

void ImageDataUnit::apply(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, int redo, ImageDataOpposite *opposite)
{
    const auto *d = entry ? entry->as<UnRedoImageData>() : nullptr;
    Layer *layer = d ? store.layerById(d->layerId) : nullptr;
    if (!layer)
        return;
    QRect rect, box;
    restore(store, entry, rect, box, redo, opposite);
    if (opposite)
        opposite->writeHere();
    if (!box.isEmpty())
        copyOrigToWorking(layer, box);
    if (rect.isEmpty())
        return;
    const int X = rect.left() + layer->pos.left(), Y = rect.top() + layer->pos.top();
    if (layer->useTiles)
        emit store.refreshRepeat(X, Y, rect.width(), rect.height());
    else
        emit store.refresh(X, Y, rect.width(), rect.height(), 1);
}

bool ImageDataUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const
{
    const auto *d = entry->as<UnRedoImageData>();
    if (!d)
        return true;
    ImageDataCoverage cov = readCoverage(entry);
    const QRect rect(QPoint(d->x, d->y), QPoint(d->x + d->width - 1, d->y + d->height - 1));
    Layer *layer = store.layerById(d->layerId);
    std::shared_ptr<UnredoToolState> ts;
    if (entry->toolState && store.tools) {
        ts = store.tools->saveCurrentToolState();
        if (ts && ts->activationCounter != entry->toolState->activationCounter)
            ts.reset();
    }
    // A record of coverage bits over the committed image is pushed at once
    // and written from the pixels its restore replaces.
    if (cov.any() && layer && !cov.bits.empty() && !cov.cumulative && !cov.oldCumulative &&
        !d->intermediateBufSaved) {
        ImageDataOpposite opposite(store);
        if (prepareRecord(store, rect, rect, nullptr, nullptr, ts, false, &cov.bits, cov.bytesPerRow, nullptr,
                          undoing ? 1 : 0, layer, 0, opposite.r)) {
            registerUndoRecordWrite(opposite.r.path);
            store.pushWritingEntry(opposite.r.entry, undoing ? Redo : Undo, opposite.r.path,
                                   opposite.written.get_future().share());
            apply(store, entry, undoing ? 0 : 1, &opposite);
            return true;
        }
        opposite.settled = true;
    } else if (cov.any() && layer) {
        // The opposite keeps the layer's cumulative canvas as it is now.
        record(store, rect, rect, cov.cumulative ? layer->pendingDrawCanvas : nullptr, cov.oldCumulative, ts,
               d->intermediateBufSaved, cov.bits.empty() ? nullptr : &cov.bits, cov.bytesPerRow, cov.spans.get(),
               undoing ? 1 : 0, layer, cov.oversampling);
    }
    apply(store, entry, undoing ? 0 : 1);
    return true;
}

// ---- groups ----------------------------------------------------------------

bool ImageDataGroupUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const
{
    apply(store, entry, undoing ? Undo : Redo, undoing ? Redo : Undo);
    return true;
}

void ImageDataGroupUnit::apply(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, UnRedoStack from, UnRedoStack to)
{
    const int count = entry->value;
    std::map<uint64_t, QRegion> boxes;
    std::map<uint64_t, QList<QRect>> rects;
    const auto &toStack = to == Undo ? store.undoStack : store.redoStack;
    int pushed = 0;
    for (int i = 0; i < count; ++i) {
        UnRedoEntryPtr r = store.popEntry(from);
        if (!r)
            return;
        const auto *d = r->as<UnRedoImageData>();
        if (!d)
            continue;
        Layer *layer = store.layerById(d->layerId);
        ImageDataCoverage cov = ImageDataUnit::readCoverage(r);
        if (!cov.bits.empty() && layer) {
            const QRect rect(QPoint(d->x, d->y), QPoint(d->x + d->width - 1, d->y + d->height - 1));
            const size_t before = toStack.size();
            ImageDataUnit::record(store, rect, rect, nullptr, nullptr, nullptr, d->intermediateBufSaved, &cov.bits,
                                  cov.bytesPerRow, nullptr, to == Undo ? 0 : 1, layer, 0);
            pushed += int(toStack.size() - before);
        }
        QRect rect, box;
        ImageDataUnit::restore(store, r, rect, box, from == Undo ? 0 : 1);
        if (!rect.isEmpty())
            rects[d->layerId].append(rect);
        if (!box.isEmpty())
            boxes[d->layerId] += box;
    }
    for (const auto &kv : rects) {
        Layer *layer = store.layerById(kv.first);
        if (!layer)
            continue;
        if (layer->useTiles) {
            emit store.refreshRepeat(layer, kv.second);
        } else {
            for (const QRect &r : kv.second)
                emit store.refresh(r.left() + layer->pos.left(), r.top() + layer->pos.top(), r.width(), r.height(), 1);
        }
    }
    for (const auto &kv : boxes)
        if (Layer *layer = store.layerById(kv.first))
            for (const QRect &r : kv.second)
                copyOrigToWorking(layer, r);
    auto group = std::make_shared<UnRedoEntry>(ImageDataGroup);
    group->value = pushed;
    store.pushEntry(group, to);
}
