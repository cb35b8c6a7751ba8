#include "view/KanvoxIO.h"

#include "view/ViewHost.h"

#include "core/ConfigFile.h"
#include "document/DocumentHost.h"
#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/BitBlt.h"
#include "image/KanvoxImage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace {

inline int wrapIndex(long long v, int n)
{
    long long m = v % n;
    return int(m < 0 ? m + n : m);
}

// Bit reader of a 1-bit image in either bit order.
struct BitRows {
    const QImage *image = nullptr;
    bool lsb = true;
    int w = 0, h = 0;

    explicit BitRows(const QImage *img)
    {
        if (img && !img->isNull() && img->depth() == 1) {
            image = img;
            lsb = img->format() != QImage::Format_Mono;
            w = img->width();
            h = img->height();
        }
    }
    bool valid() const { return image != nullptr; }
    const uchar *row(int y) const { return image->constScanLine(y); }
    bool bit(const uchar *r, int x) const { return lsb ? (r[x >> 3] >> (x & 7)) & 1 : (r[x >> 3] >> (7 - (x & 7))) & 1; }
};

inline uint32_t argb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

inline uint32_t plainBlend(uint32_t d, int r, int g, int b, int mode)
{
    const int dr = int(d >> 16) & 255, dg = int(d >> 8) & 255, db = int(d) & 255;
    switch (mode) {
    case 1: return argb((r + dr) >> 1, (g + dg) >> 1, (b + db) >> 1);
    case 2: return argb(std::min(255, r + dr), std::min(255, g + dg), std::min(255, b + db));
    default: return argb(std::abs(r - dr), std::abs(g - dg), std::abs(b - db));
    }
}

inline uint32_t opaqueOver(uint32_t d, int r, int g, int b, int a)
{
    const int na = 255 - a;
    return argb((r * a + int(d >> 16 & 255) * na + 127) / 255, (g * a + int(d >> 8 & 255) * na + 127) / 255,
                (b * a + int(d & 255) * na + 127) / 255);
}

inline uint32_t alphaOver(uint32_t d, int r, int g, int b, int a)
{
    const int da = int(d >> 24);
    const int ws = 255 * a, wd = da * (255 - a), t = ws + wd;
    if (t == 0)
        return 0;
    const int h = t / 2;
    const int cr = (int(d >> 16 & 255) * wd + r * ws + h) / t;
    const int cg = (int(d >> 8 & 255) * wd + g * ws + h) / t;
    const int cb = (int(d & 255) * wd + b * ws + h) / t;
    const int ca = (65152 - (255 - a) * (255 - da)) / 255;
    return uint32_t(ca) << 24 | uint32_t(cr) << 16 | uint32_t(cg) << 8 | uint32_t(cb);
}

inline uint32_t *bufferRow(QImage &image, int y) { return reinterpret_cast<uint32_t *>(image.scanLine(y)); }

// Source indices and weights of each output position along one axis.
struct AxisFootprint {
    std::vector<int> start, count;
    std::vector<int> index; // wrapped source index
    std::vector<float> weight;

    void build(int zoomedStart, int n, double zoom, int size, bool mirror)
    {
        start.resize(size_t(n));
        count.resize(size_t(n));
        index.clear();
        weight.clear();
        for (int c = 0; c < n; ++c) {
            const int z = mirror ? zoomedStart + n - 1 - c : zoomedStart + c;
            const float lo = float(z / zoom), hi = float((z + 1) / zoom);
            const float flo = std::floor(lo), chi = std::ceil(hi);
            start[size_t(c)] = int(index.size());
            int s = int(flo);
            int wrapped = wrapIndex(s, size);
            for (; float(s) < hi; ++s) {
                float w = 1.0f;
                if (float(s) < lo)
                    w -= lo - flo;
                if (float(s) > hi - 1.0f)
                    w -= chi - hi;
                index.push_back(wrapped);
                weight.push_back(w);
                if (++wrapped == size)
                    wrapped = 0;
            }
            count[size_t(c)] = int(index.size()) - start[size_t(c)];
        }
    }
};

// Adds the packed colours of n source rows (1 to 4) into sum[lo..hi].
void addIndexedRows(uint64_t *__restrict sum, const uint64_t *__restrict table, const uint8_t *const *rows, int n,
                    int lo, int hi)
{
    const uint8_t *__restrict a = rows[0];
    const uint8_t *__restrict b = n > 1 ? rows[1] : nullptr;
    const uint8_t *__restrict c = n > 2 ? rows[2] : nullptr;
    const uint8_t *__restrict d = n > 3 ? rows[3] : nullptr;
    switch (n) {
    case 4:
        for (int x = lo; x <= hi; ++x)
            sum[x] += table[a[x]] + table[b[x]] + table[c[x]] + table[d[x]];
        break;
    case 3:
        for (int x = lo; x <= hi; ++x)
            sum[x] += table[a[x]] + table[b[x]] + table[c[x]];
        break;
    case 2:
        for (int x = lo; x <= hi; ++x)
            sum[x] += table[a[x]] + table[b[x]];
        break;
    default:
        for (int x = lo; x <= hi; ++x)
            sum[x] += table[a[x]];
        break;
    }
}

// One output column over a run of source columns: the middle words have
// weight 1, the first and the last their own (the last 0 when the run has
// one column).
struct ColumnRun {
    int first;
    int middle; // words after the first that count whole
    int last;   // index of the last word
    float wFirst, wLast;
};

inline void unpackAdd(uint64_t v, float w, float &r, float &g, float &b)
{
    r += w * float(uint32_t(v >> 42));
    g += w * float(uint32_t(v >> 21) & 0x1FFFFFu);
    b += w * float(uint32_t(v) & 0x1FFFFFu);
}

// Column sums of words[] (indexed by source column) for n output columns.
void columnPass(const ColumnRun *__restrict runs, int n, const uint64_t *__restrict words, float *__restrict out)
{
    for (int c = 0; c < n; ++c, out += 3) {
        const ColumnRun &run = runs[c];
        const uint64_t *p = words + run.first + 1;
        uint64_t whole = 0;
        for (int j = 0; j < run.middle; ++j)
            whole += p[j];
        float r = 0, g = 0, b = 0;
        unpackAdd(whole, 1.0f, r, g, b);
        unpackAdd(words[run.first], run.wFirst, r, g, b);
        unpackAdd(words[run.last], run.wLast, r, g, b);
        out[0] = r;
        out[1] = g;
        out[2] = b;
    }
}

// ---- display buffers -------------------------------------------------------

// The display buffer spans the whole screen and a render writes a band of
// it at that stride: on small pages the first render of a window takes a
// page fault for almost every row it writes, a good part of the window's
// first paint. Where the system gives huge pages on request the buffer asks
// for them and a few faults cover it. Small buffers (icons) stay as they are.
constexpr size_t kHugePage = size_t(2) << 20;

struct BufferMapping {
    void *base;
    size_t length;
};

void unmapBuffer(void *info)
{
    auto *m = static_cast<BufferMapping *>(info);
    munmap(m->base, m->length);
    delete m;
}

QImage displayBuffer(int width, int height)
{
    const QImage::Format format = QImage::Format_ARGB32;
    const size_t stride = size_t(width) * 4;
    const size_t bytes = stride * size_t(height);
    if (width <= 0 || height <= 0 || stride > size_t(INT_MAX) || bytes / stride != size_t(height) ||
        bytes < kHugePage / 2 || bytes > (size_t(1) << 40))
        return QImage(width, height, format);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *mapped = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return QImage(width, height, format);
    // Trimmed to whole huge pages on a huge page boundary.
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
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
    bytesPerPixel = displayImage.isNull() ? 0 : displayImage.depth() / 8;
}

KanvoxIOPrivateForFullScreenImages::KanvoxIOPrivateForFullScreenImages()
{
    updateSize();
    createImage();
}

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
    bufferWidth = bufferHeight = 2 * std::max(1, getBrowseIconSize()) + 64;
}

// ---- renderer base ---------------------------------------------------------

KanvoxIOBase::KanvoxIOBase(ViewWindow *window, KanvoxIOPrivate *priv) : app(window), d(priv)
{
    const QColor colours[3] = {Qt::red, Qt::black, Qt::gray};
    const int widths[3] = {2, 1, 1};
    for (int i = 0; i < 3; ++i)
        pens[i] = QPen(QBrush(colours[i]), widths[i], Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    penMargin = 2 / 2;
}

KanvoxIOBase::~KanvoxIOBase() = default;

void KanvoxIOBase::setColorTableOverride(const void *imageRecord, const uint32_t *table)
{
    overrideImage = imageRecord;
    std::copy(table, table + 256, overrideTable);
}

const uint32_t *KanvoxIOBase::colorTableFor(const KanvoxImage &image) const
{
    return overrideImage && image.data() == overrideImage ? overrideTable : image.colorTable();
}

bool KanvoxIOBase::antialiased() const { return app && app->antialiasView(); }

void KanvoxIOBase::clearCoverMask()
{
    if (coverMask)
        coverMask->fill(0);
}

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
    QImage &buf = d->displayImage;
    if (width <= 0 || height <= 0 || buf.isNull() || bufferX < 0 || bufferY < 0)
        return;
    width = std::min(width, buf.width() - bufferX);
    height = std::min(height, buf.height() - bufferY);
    if (width <= 0 || height <= 0 || !(zoomX > 0) || !(zoomY > 0))
        return;
    const bool indexed = imageType == CMAP;
    BitRows maskBits(useMask ? mask : nullptr);
    useMask = useMask && maskBits.valid();

    bool anyTransparent = false, anyProtected = false;
    if (indexed && colorCount >= 1) {
        const int n = std::min(colorCount, 256);
        for (int i = 0; i < n; ++i) {
            anyTransparent = anyTransparent || (transparentColors && transparentColors[i]);
            anyProtected = anyProtected || (protectedColors && protectedColors[i]);
        }
    }

    if (isBase && ((indexed && (anyTransparent || useMask)) || imageType == RGBA || useMask)) {
        for (int r = 0; r < height; ++r) {
            uint32_t *out = bufferRow(buf, bufferY + r) + bufferX;
            if (compositeAlpha) {
                std::fill(out, out + width, 0u);
                continue;
            }
            const int zy = (zoomedY + r) >> 3;
            for (int c = 0; c < width; ++c)
                out[c] = (((zoomedX + c) >> 3) + zy) % 2 == 0 ? 0xFF999999u : 0xFF666666u;
        }
    }

    if (imageWidth <= 0 || imageHeight <= 0 || !pixels)
        return;
    const bool knownType = indexed || imageType == TRUE_COL || imageType == RGBA;
    const int bpp = imageType == TRUE_COL ? 3 : imageType == RGBA ? 4 : 1;
    (void)imageDepth;
    static const uint32_t greyTable[256] = {};
    const uint32_t *table = colorTable ? colorTable : greyTable;

    if ((zoomX < 1 || zoomY < 1) && antialiased()) {
        AxisFootprint cols, rows;
        try {
            cols.build(zoomedX, width, zoomX, imageWidth, mirrorX);
            rows.build(zoomedY, height, zoomY, imageHeight, mirrorY);
        } catch (const std::bad_alloc &) {
            return;
        }
        const bool alpha = imageType == RGBA;
        // Without a mask, whole-weight pixels are summed as integers, the
        // three channels packed in 21-bit lanes of one word.
        int maxCount = 0;
        std::vector<float> weightX(size_t(width), 0.0f);
        for (int c = 0; c < width; ++c) {
            maxCount = std::max(maxCount, cols.count[size_t(c)]);
            for (int j = 0; j < cols.count[size_t(c)]; ++j)
                weightX[size_t(c)] += cols.weight[size_t(cols.start[size_t(c)] + j)];
        }
        int maxRows = 0;
        for (int r = 0; r < height; ++r)
            maxRows = std::max(maxRows, rows.count[size_t(r)]);
        // Sums of one output pixel stay below 2^21 per lane.
        const bool packed = !useMask && !alpha && int64_t(maxCount) * maxRows <= 8000;
        int lo = imageWidth, hi = -1;
        if (packed)
            for (int v : cols.index) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        const size_t colSumSize = packed ? size_t(hi - lo + 1) : 0;
        uint64_t packedTable[256];
        if (packed && bpp == 1)
            for (int i = 0; i < 256; ++i)
                packedTable[i] = uint64_t(table[i] >> 16 & 255) << 42 | uint64_t(table[i] >> 8 & 255) << 21 |
                                 uint64_t(table[i] & 255);
        auto packedAt = [&](const uint8_t *row, int sx) -> uint64_t {
            if (bpp == 1)
                return packedTable[row[sx]];
            const uint8_t *px = row + sx * 3;
            return uint64_t(px[0]) << 42 | uint64_t(px[1]) << 21 | px[2];
        };
        // Spans that do not wrap read their words in one run.
        std::vector<uint8_t> contiguous(size_t(width), 0);
        for (int c = 0; c < width && packed; ++c) {
            const int cs = cols.start[size_t(c)], cn = cols.count[size_t(c)];
            contiguous[size_t(c)] = cn > 0 && cols.index[size_t(cs + cn - 1)] == cols.index[size_t(cs)] + cn - 1;
        }
        std::vector<ColumnRun> runs(packed ? size_t(width) : 0);
        bool allContiguous = packed;
        for (int c = 0; c < width && packed; ++c) {
            const int cs = cols.start[size_t(c)], cn = cols.count[size_t(c)];
            allContiguous = allContiguous && contiguous[size_t(c)];
            if (cn <= 0) {
                runs[size_t(c)] = ColumnRun{lo, 0, lo, 0.0f, 0.0f};
                continue;
            }
            const int first = cols.index[size_t(cs)];
            runs[size_t(c)] = ColumnRun{first, std::max(0, cn - 2), cn > 1 ? first + cn - 1 : first,
                                        cols.weight[size_t(cs)], cn > 1 ? cols.weight[size_t(cs + cn - 1)] : 0.0f};
        }
        const size_t colSumsSize = allContiguous ? size_t(width) * 3 : 0;
        // Weighted sums of one output column over per-source-column words;
        // only a span's first and last word can carry a partial weight.
        auto columnSum = [&](int c, const uint64_t *words, float *out) {
            const int cs = cols.start[size_t(c)], cn = cols.count[size_t(c)];
            const int *ix = cols.index.data() + cs;
            const float *wx = cols.weight.data() + cs;
            uint64_t whole = 0;
            if (contiguous[size_t(c)]) {
                const uint64_t *p = words + ix[0];
                for (int j = 1; j < cn - 1; ++j)
                    whole += p[j];
            } else {
                for (int j = 1; j < cn - 1; ++j)
                    whole += words[ix[j]];
            }
            float er = 0, eg = 0, eb = 0;
            auto edge = [&](int j) {
                const uint64_t v = words[ix[j]];
                if (wx[j] == 1.0f) {
                    whole += v;
                } else {
                    er += wx[j] * float(v >> 42);
                    eg += wx[j] * float(v >> 21 & 0x1FFFFF);
                    eb += wx[j] * float(v & 0x1FFFFF);
                }
            };
            if (cn > 0)
                edge(0);
            if (cn > 1)
                edge(cn - 1);
            out[0] = float(whole >> 42) + er;
            out[1] = float(whole >> 21 & 0x1FFFFF) + eg;
            out[2] = float(whole & 0x1FFFFF) + eb;
        };
        // Row addresses taken once: helper threads must not touch the QImage.
        uint8_t *const bufBits = buf.bits();
        const int bufStride = buf.bytesPerLine();
        // Rows r0 .. r1 - 1, with buffers of their own.
        auto renderRows = [&](int r0, int r1) {
            std::vector<float> acc(size_t(width) * 5);
            std::vector<uint64_t> colSum(colSumSize);
            std::vector<float> colSums(colSumsSize);
            // A partly weighted source row, as column sums; the row at the
            // boundary of two output rows serves both.
            std::vector<uint64_t> rowWords(colSumSize);
            std::vector<float> rowSums(packed ? size_t(width) * 3 : 0);
            int cachedRow = -1;
            auto fractionalRow = [&](int sy) -> const float * {
                if (sy != cachedRow) {
                    const uint8_t *src = pixels + int64_t(sy) * bytesPerLine;
                    uint64_t *w = rowWords.data() - lo;
                    if (bpp == 1) {
                        std::fill(rowWords.begin(), rowWords.end(), 0);
                        addIndexedRows(w, packedTable, &src, 1, lo, hi);
                    } else {
                        for (int sx = lo; sx <= hi; ++sx)
                            w[sx] = packedAt(src, sx);
                    }
                    if (allContiguous)
                        columnPass(runs.data(), width, rowWords.data() - lo, rowSums.data());
                    else
                        for (int c = 0; c < width; ++c)
                            columnSum(c, rowWords.data() - lo, rowSums.data() + 3 * c);
                    cachedRow = sy;
                }
                return rowSums.data();
            };

            for (int r = r0; r < r1; ++r) {
                std::fill(acc.begin(), acc.end(), 0.0f);
                const int rs = rows.start[size_t(r)], rn = rows.count[size_t(r)];
                if (packed) {
                    // Whole-weight rows summed down each source column first,
                    // four rows per pass.
                    std::fill(colSum.begin(), colSum.end(), 0);
                    float wySum = 0;
                    const uint8_t *whole[4];
                    int nWhole = 0;
                    bool anyWhole = false;
                    uint64_t *sum = colSum.data() - lo;
                    auto flush = [&] {
                        if (nWhole == 0)
                            return;
                        anyWhole = true;
                        if (bpp == 1) {
                            addIndexedRows(sum, packedTable, whole, nWhole, lo, hi);
                        } else {
                            for (int i = 0; i < nWhole; ++i)
                                for (int sx = lo; sx <= hi; ++sx)
                                    sum[sx] += packedAt(whole[i], sx);
                        }
                        nWhole = 0;
                    };
                    for (int k = 0; k < rn; ++k) {
                        const float wy = rows.weight[size_t(rs + k)];
                        wySum += wy;
                        if (wy != 1.0f)
                            continue;
                        whole[nWhole++] = pixels + int64_t(rows.index[size_t(rs + k)]) * bytesPerLine;
                        if (nWhole == 4)
                            flush();
                    }
                    flush();
                    float *a = acc.data();
                    float part[3];
                    if (anyWhole && allContiguous)
                        columnPass(runs.data(), width, sum, colSums.data());
                    for (int c = 0; c < width; ++c, a += 5) {
                        if (anyWhole && allContiguous) {
                            a[0] += colSums[size_t(3 * c)];
                            a[1] += colSums[size_t(3 * c + 1)];
                            a[2] += colSums[size_t(3 * c + 2)];
                        } else if (anyWhole) {
                            columnSum(c, sum, part);
                            a[0] += part[0];
                            a[1] += part[1];
                            a[2] += part[2];
                        }
                        a[4] = wySum * weightX[size_t(c)];
                    }
                    for (int k = 0; k < rn; ++k) {
                        const float wy = rows.weight[size_t(rs + k)];
                        if (wy == 1.0f)
                            continue;
                        const float *sums = fractionalRow(rows.index[size_t(rs + k)]);
                        a = acc.data();
                        for (int c = 0; c < width; ++c, a += 5) {
                            a[0] += wy * sums[3 * c];
                            a[1] += wy * sums[3 * c + 1];
                            a[2] += wy * sums[3 * c + 2];
                        }
                    }
                } else
                for (int k = 0; k < rn; ++k) {
                    const int sy = rows.index[size_t(rs + k)];
                    const float wy = rows.weight[size_t(rs + k)];
                    const uint8_t *src = pixels + int64_t(sy) * bytesPerLine;
                    const uchar *mrow = useMask ? maskBits.row(sy % maskBits.h) : nullptr;
                    float *a = acc.data();
                    for (int c = 0; c < width; ++c, a += 5) {
                        const int cs = cols.start[size_t(c)], cn = cols.count[size_t(c)];
                        const int *ix = cols.index.data() + cs;
                        const float *wx = cols.weight.data() + cs;
                        for (int j = 0; j < cn; ++j) {
                            const int sx = ix[j];
                            if (mrow && !maskBits.bit(mrow, sx % maskBits.w))
                                continue;
                            const float w = wx[j] * wy;
                            float cr, cg, cb, ca = 0.0f;
                            if (bpp == 1) {
                                const uint32_t v = table[src[sx]];
                                cr = float(v >> 16 & 255);
                                cg = float(v >> 8 & 255);
                                cb = float(v & 255);
                            } else {
                                const uint8_t *p = src + sx * bpp;
                                cr = p[0];
                                cg = p[1];
                                cb = p[2];
                                if (alpha)
                                    ca = p[3];
                            }
                            a[0] += w * cr;
                            a[1] += w * cg;
                            a[2] += w * cb;
                            a[3] += w * ca;
                            a[4] += w;
                        }
                    }
                }
                uint32_t *out = reinterpret_cast<uint32_t *>(bufBits + int64_t(bufferY + r) * bufStride) + bufferX;
                const float *a = acc.data();
                for (int c = 0; c < width; ++c, a += 5, ++out) {
                    const float ws = a[4];
                    if (!(ws > 0.0f))
                        continue;
                    auto avg = [ws](float s) { return std::min(255, int(s / ws + 0.5f)); };
                    const int cr = avg(a[0]), cg = avg(a[1]), cb = avg(a[2]);
                    uint32_t *px = out;
                    if (!alpha) {
                        if (blendMode == 0)
                            *out = argb(cr, cg, cb);
                        else
                            writeArgbPixel(px, cr, cg, cb, blendMode, compositeAlpha);
                    } else {
                        const int ca = avg(a[3]);
                        if (blendMode == 0 && compositeAlpha)
                            *out = alphaOver(*out, cr, cg, cb, ca);
                        else
                            blendArgbPixel(px, cr, cg, cb, ca, blendMode, compositeAlpha);
                    }
                }
            }
        };
        // Large reductions are shared out by rows; every row is written by
        // one thread only.
        int64_t work = 0;
        for (int r = 0; r < height; ++r)
            work += int64_t(rows.count[size_t(r)]) * (packed ? hi - lo + 1 : int64_t(maxCount) * width);
        const int threads = work < (int64_t(1) << 22)
                                ? 1
                                : std::max(1, std::min({int(std::thread::hardware_concurrency()), 4, height / 8}));
        if (threads == 1) {
            renderRows(0, height);
            return;
        }
        std::vector<std::thread> helpers;
        const int step = (height + threads - 1) / threads;
        try {
            for (int t = 1; t < threads; ++t) {
                const int r0 = t * step, r1 = std::min(height, r0 + step);
                if (r0 < r1)
                    helpers.emplace_back([&, r0, r1] {
                        try {
                            renderRows(r0, r1);
                        } catch (const std::bad_alloc &) {
                        }
                    });
            }
        } catch (const std::system_error &) {
            // Fewer helpers: the rows they would have taken are done below.
        }
        const int done = int(helpers.size());
        try {
            renderRows(0, step);
            if (done + 1 < threads)
                renderRows(std::min(height, (done + 1) * step), height);
        } catch (const std::bad_alloc &) {
        }
        for (std::thread &h : helpers)
            h.join();
        return;
    }

    if (!knownType)
        return;
    std::vector<int> colOffset, maskCol;
    try {
        colOffset.resize(size_t(width));
        if (useMask)
            maskCol.resize(size_t(width));
    } catch (const std::bad_alloc &) {
        return;
    }
    const int Lx = int((zoomedX + width) / zoomX + 0.5 - 1.0);
    const int zx0 = int(zoomedX / zoomX);
    for (int c = 0; c < width; ++c) {
        const int zx = zoomedX + c;
        const int sx = mirrorX ? wrapIndex(int64_t(Lx) - int(zx / zoomX) + zx0, imageWidth)
                               : wrapIndex((long long)std::floor(zx / zoomX), imageWidth);
        colOffset[size_t(c)] = sx * bpp;
        if (useMask)
            maskCol[size_t(c)] = wrapIndex(int(zx / zoomX), maskBits.w);
    }
    const int Ly = int((zoomedY + height) / zoomY + 0.5 - 1.0);
    const int zy0 = int(zoomedY / zoomY);
    QImage *cover = coverMask;
    for (int r = 0; r < height; ++r) {
        const int zy = zoomedY + r;
        const int sy = mirrorY ? wrapIndex(int64_t(Ly) - int(zy / zoomY) + zy0, imageHeight)
                               : wrapIndex((long long)std::floor(zy / zoomY), imageHeight);
        const uint8_t *src = pixels + int64_t(sy) * bytesPerLine;
        const uchar *mrow = useMask ? maskBits.row(wrapIndex(int(zy / zoomY), maskBits.h)) : nullptr;
        uint32_t *out = bufferRow(buf, bufferY + r) + bufferX;
        if (indexed) {
            uchar *crow = cover && bufferY + r < cover->height() ? cover->scanLine(bufferY + r) : nullptr;
            for (int c = 0; c < width; ++c) {
                if (mrow && !maskBits.bit(mrow, maskCol[size_t(c)]))
                    continue;
                const uint8_t index = src[colOffset[size_t(c)]];
                if (anyTransparent && transparentColors[index])
                    continue;
                const int bx = bufferX + c;
                if (crow && (crow[bx >> 3] >> (bx & 7) & 1))
                    continue;
                const uint32_t v = table[index];
                out[c] = blendMode == 0 ? v : plainBlend(out[c], int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), blendMode);
            }
            if (anyProtected && crow) {
                for (int c = 0; c < width; ++c)
                    if (protectedColors[src[colOffset[size_t(c)]]]) {
                        const int bx = bufferX + c;
                        crow[bx >> 3] = uchar(crow[bx >> 3] | (1 << (bx & 7)));
                    }
            }
        } else if (imageType == TRUE_COL) {
            for (int c = 0; c < width; ++c) {
                if (mrow && !maskBits.bit(mrow, maskCol[size_t(c)]))
                    continue;
                const uint8_t *p = src + colOffset[size_t(c)];
                out[c] = blendMode == 0 ? argb(p[0], p[1], p[2]) : plainBlend(out[c], p[0], p[1], p[2], blendMode);
            }
        } else {
            for (int c = 0; c < width; ++c) {
                if (mrow && !maskBits.bit(mrow, maskCol[size_t(c)]))
                    continue;
                const uint8_t *p = src + colOffset[size_t(c)];
                if (blendMode == 0) {
                    out[c] = compositeAlpha ? alphaOver(out[c], p[0], p[1], p[2], p[3])
                                            : opaqueOver(out[c], p[0], p[1], p[2], p[3]);
                } else {
                    uint32_t *px = out + c;
                    blendArgbPixel(px, p[0], p[1], p[2], p[3], blendMode, compositeAlpha);
                }
            }
        }
    }
}

void KanvoxIOBase::drawGridLines(int bandX, int bandY, int width, int height, double zoomX, double zoomY,
                                 int zoomedImageHeight, bool thickLines)
{
    QImage &buf = d->displayImage;
    const int stepX = int(zoomX), stepY = int(zoomY);
    if (stepX <= 2 || stepY <= 2 || width / stepX == 0 || buf.isNull())
        return;
    width = std::min(width, buf.width());
    height = std::min(height, buf.height());
    const uint32_t colour = 0xFF000000u + uint32_t(std::clamp(gridColor, 0, 255)) * 0x010101u;
    const int periodX = std::max(1, meshPeriodX), periodY = std::max(1, meshPeriodY);

    // Vertical boundaries k * zoomX from the image's zoomed origin.
    const long long k0 = (long long)std::ceil(bandX / zoomX);
    const int n = width / stepX;
    for (int i = 0; i < n; ++i) {
        const double x = double(k0 + i) * zoomX;
        if (x > bandX + width)
            break;
        const int col = int(std::ceil(x - bandX));
        const bool thick = (k0 + i) % periodX == 0;
        const bool here = stepX != 3 && col < width;
        const bool left = thickLines && thick && i > 0 && col - 1 >= 0 && col - 1 < width;
        if (!here && !left)
            continue;
        for (int r = 0; r < height; ++r) {
            uint32_t *row = bufferRow(buf, r);
            if (here)
                row[col] = colour;
            if (left)
                row[col - 1] = colour;
        }
    }

    // Horizontal boundaries from the bottom up; thick ones counted from the
    // image's bottom edge.
    const int lastRow = std::min(bandY + height - 1, zoomedImageHeight - 1);
    if (lastRow < bandY)
        return;
    const long long lastK = (long long)std::floor(lastRow / zoomY);
    long long phase = (long long)std::floor(zoomedImageHeight / zoomY) - 1 - lastK;
    phase = ((phase % periodY) + periodY) % periodY;
    auto paintRow = [&](long long y) {
        if (y < bandY || y > lastRow)
            return;
        uint32_t *row = bufferRow(buf, int(y - bandY));
        std::fill(row, row + width, colour);
    };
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

// ---- document renderer -----------------------------------------------------

namespace {

QRect zoomedRect(const QRect &r, double zx, double zy)
{
    return QRect(QPoint(int(r.left() * zx), int(r.top() * zy)),
                 QPoint(int((r.right() + 1) * zx) - 1, int((r.bottom() + 1) * zy) - 1));
}

} // namespace

void KanvoxIOBase::renderArea(void *view, KanvoxDoc *doc, QPainter *painter, int targetX, int targetY, int zoomedX,
                              int zoomedY, int width, int height, double zoomX, double zoomY, bool gridShown,
                              bool thickLines)
{
    const int bw = d->bufferWidth, bh = d->bufferHeight;
    if (width <= 0 || height <= 0 || bw <= 0 || bh <= 0)
        return;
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
    width = std::min(width, d->bufferWidth);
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
        clearCoverMask();

        for (int li = 0; li < KanvoxDoc::maxLayers; ++li) {
            Layer *l = doc->layers[li];
            if (!l || !l->dataLoaded || l->hidden || l->imageBuf.isNull())
                continue;
            const KanvoxImage &img = l->imageBuf;
            const int mode = l->type == MainLayer || !app ? 0 : app->viewTransparencyMode(l);
            const bool isBase = li == 0;
            const bool useMask = l->useMask && !l->mask.isNull();
            auto draw = [&](const QRect &I, int zx, int zy, bool mx, bool my) {
                renderZoomedRegion(I.x() - band.x(), I.y() - band.y(), img.width(), img.height(), img.type(),
                                   img.depth(), img.bits(), img.bytesPerLine(), colorTableFor(img), img.numColors(),
                                   zx, zy, I.width(), I.height(), mx, my, zoomX, zoomY, useMask, &l->mask,
                                   l->transColors, l->protectedColors, mode, isBase, compositeAlpha);
            };
            if (!l->useTiles) {
                const QRect Z = zoomedRect(l->pos, zoomX, zoomY);
                const QRect I = Z & band;
                if (I.isEmpty())
                    continue;
                draw(I, I.x() - Z.x(), I.y() - Z.y(), false, false);
                continue;
            }
            const int ziw = int(img.width() * zoomX), zih = int(img.height() * zoomY);
            for (const Tile &t : l->tileList) {
                for (int part = 0; part < 2; ++part) {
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
                        if (t.secondHor)
                            zx += ziw - Z.width();
                        else
                            zy += zih - Z.height();
                    }
                    if (t.mirrorHor) {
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
                        const uint32_t colour =
                            0xFF000000u | (img.type() == CMAP ? img.color(bg & 255) : uint32_t(bg));
                        const QRect area = I.translated(-band.x(), -band.y());
                        for (int r = area.top(); r <= area.bottom(); ++r) {
                            uint32_t *row = bufferRow(buf, r);
                            std::fill(row + area.left(), row + area.right() + 1, colour);
                        }
                        if (!doc->previewDisplay.isNull()) {
                            QPainter pp(&buf);
                            pp.setClipRect(area);
                            pp.drawImage(area.topLeft(), doc->previewDisplay);
                        }
                    }
                }
            }
        }

        if (stamp && stamp->stampShown() && stamp->brushesAvailable()) {
            const KanvoxImage brush = stamp->currentBrushImage();
            const QImage bmask = stamp->heldBrushMask();
            const QRect Z = zoomedRect(stamp->stampRect(), zoomX, zoomY);
            const QRect I = Z & band;
            if (!brush.isNull() && !I.isEmpty()) {
                renderZoomedRegion(I.x() - band.x(), I.y() - band.y(), brush.width(), brush.height(), brush.type(),
                                   brush.depth(), brush.bits(), brush.bytesPerLine(), brush.colorTable(),
                                   brush.numColors(), I.x() - Z.x(), I.y() - Z.y(), I.width(), I.height(), false,
                                   false, zoomX, zoomY, !bmask.isNull(), &bmask,
                                   current ? current->transColors : nullptr,
                                   current ? current->protectedColors : nullptr, 0, false, compositeAlpha);
            }
        }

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
                    auto ch = [&](int C) { return ((255 - a) * g + 127 + C * a) / 255; };
                    row[c] = argb(ch(int(v >> 16 & 255)), ch(int(v >> 8 & 255)), ch(int(v & 255)));
                }
            }
        }

        if (gridShown && zoomX >= 3 && zoomY >= 3 && doc->mainLayer) {
            const QRect &m = doc->mainLayer->pos;
            drawGridLines(zoomedX, bandY, width, bandH, zoomX, zoomY, int((m.bottom() - m.top() + 1) * zoomY),
                          thickLines);
        }

        if (painter)
            painter->drawImage(QPoint(targetX, targetY + offset), buf, QRect(0, 0, width, bandH));
    }
}

void KanvoxIOBase::renderFixedImage(const KanvoxImage &image, int imageX, int imageY, QPainter *painter, int targetX,
                                    int targetY, int width, int height, double zoomX, double zoomY)
{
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
        clearCoverMask();
        const QRect I = band & Z;
        if (I.isEmpty())
            continue;
        renderZoomedRegion(0, 0, image.width(), image.height(), image.type(), image.depth(), image.bits(),
                           image.bytesPerLine(), image.colorTable(), image.numColors(), I.x(), I.y(), I.width(),
                           I.height(), false, false, zoomX, zoomY, false, nullptr, nullptr, nullptr, 0, true, false);
        if (painter)
            painter->drawImage(QPoint(targetX + I.x() - band.x(), targetY + offset + I.y() - band.y()),
                               d->displayImage, QRect(0, 0, I.width(), I.height()));
    }
}

KanvoxIO::KanvoxIO(ViewWindow *window) : KanvoxIOBase(window, new KanvoxIOPrivateForFullScreenImages)
{
    meshPeriodX = getImageMeshThick1();
    meshPeriodY = getImageMeshThick2();
    if (meshPeriodX < 1)
        meshPeriodX = 8;
    if (meshPeriodY < 1)
        meshPeriodY = 8;
    gridColor = 0;
    m_coverMask = QImage(d->bufferWidth, d->bufferHeight, QImage::Format_MonoLSB);
    m_coverMask.fill(0);
    coverMask = m_coverMask.isNull() ? nullptr : &m_coverMask;
}

KanvoxIO::~KanvoxIO() { coverMask = nullptr; }
