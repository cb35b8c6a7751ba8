// Fast paths of reductions shown antialiased: each output pixel is the
// area-weighted mean of its source footprint. Without a mask, colour
// images sum their whole-weight pixels as integers, the three channels
// packed in 21-bit lanes of one word, and only a footprint's partly covered
// edges in float; large reductions are shared out by rows on the kept row
// workers.
#include "view/ZoomedRegion_p.h"

#include "image/RowBands.h"

#include <new>

namespace zoomedregion {

void AxisFootprint::build(int zoomedStart, int n, double zoom, int size, bool mirror)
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

namespace {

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
// Every column sums its whole middle first, then adds its first and its
// last word by their weights, in that order; a column whose source run
// wraps (columnSumWrapped) keeps the same order, so a pixel does not
// depend on which other columns share its call.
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

void columnSumWrapped(const int *ix, const float *wx, int cn, const uint64_t *words, float *out)
{
    uint64_t whole = 0;
    for (int j = 1; j < cn - 1; ++j)
        whole += words[ix[j]];
    float r = 0, g = 0, b = 0;
    unpackAdd(whole, 1.0f, r, g, b);
    if (cn > 0)
        unpackAdd(words[ix[0]], wx[0], r, g, b);
    if (cn > 1)
        unpackAdd(words[ix[cn - 1]], wx[cn - 1], r, g, b);
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

// Runs renderRows(r0, r1) over rows 0 .. height-1: large reductions are
// shared out by rows on the kept row workers, every row written by one
// thread only. work counts the source pixels summed; four of them cost
// about what one copied pixel does.
template <class Rows> void shareOutRows(int height, int64_t work, Rows &&renderRows)
{
    rowbands::forEachBand(height, work / 4, [&](int r0, int r1) { renderRows(r0, r1); });
}

// Weight sum of every output column's footprint.
std::vector<float> columnWeights(const AxisFootprint &cols, int width)
{
    std::vector<float> weightX(size_t(width), 0.0f);
    for (int c = 0; c < width; ++c)
        for (int j = 0; j < cols.count[size_t(c)]; ++j)
            weightX[size_t(c)] += cols.weight[size_t(cols.start[size_t(c)] + j)];
    return weightX;
}

// The packed reduction of one call. Rows are summed down each source
// column first (whole-weight rows as integers, four at a time), then each
// output column sums its run of those; a partly weighted row is summed
// across on its own and, lying between two output rows, serves both.
class PackedReduction {
public:
    PackedReduction(const RegionJob &job, bool columnsWrap);
    void renderRows(int r0, int r1) const;
    int64_t work() const;

private:
    struct Scratch;
    uint64_t packedAt(const uint8_t *row, int sx) const
    {
        if (bpp == 1)
            return packedTable[row[sx]];
        const uint8_t *px = row + sx * 3;
        return uint64_t(px[0]) << 42 | uint64_t(px[1]) << 21 | px[2];
    }
    void sumColumns(const uint64_t *words, float *out) const;
    void addWholeRows(Scratch &s, int rs, int rn, uint64_t *sum, bool &anyWhole, float &wySum) const;
    const float *fractionalRow(Scratch &s, int sy) const;

    const RegionJob &job;
    const AxisFootprint &cols, &rows;
    const int width, bpp;
    int lo, hi;
    uint64_t packedTable[256];
    std::vector<float> weightX;
    std::vector<uint8_t> contiguous;
    std::vector<ColumnRun> runs;
    bool allContiguous = true;
};

struct PackedReduction::Scratch {
    std::vector<float> acc;
    std::vector<uint64_t> colSum;
    std::vector<float> colSums;
    // The last partly weighted source row, as column sums.
    std::vector<uint64_t> rowWords;
    std::vector<float> rowSums;
    int cachedRow = -1;
};

PackedReduction::PackedReduction(const RegionJob &job_, bool columnsWrap)
    : job(job_), cols(job_.cols), rows(job_.rows), width(job_.rq.width), bpp(job_.bpp),
      lo(job_.rq.imageWidth), hi(-1), weightX(columnWeights(job_.cols, job_.rq.width))
{
    for (int v : cols.index) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (bpp == 1) {
        const uint32_t *table = job.table;
        for (int i = 0; i < 256; ++i)
            packedTable[i] = uint64_t(table[i] >> 16 & 255) << 42 | uint64_t(table[i] >> 8 & 255) << 21 |
                             uint64_t(table[i] & 255);
    }
    // Runs whose source columns do not wrap read their words in one go.
    if (columnsWrap) {
        contiguous.assign(size_t(width), 0);
        for (int c = 0; c < width; ++c) {
            const int cs = cols.start[size_t(c)], cn = cols.count[size_t(c)];
            contiguous[size_t(c)] = cn > 0 && cols.index[size_t(cs + cn - 1)] == cols.index[size_t(cs)] + cn - 1;
            allContiguous = allContiguous && contiguous[size_t(c)];
        }
    }
    runs.resize(size_t(width));
    for (int c = 0; c < width; ++c) {
        const int cs = cols.start[size_t(c)], cn = cols.count[size_t(c)];
        if (cn <= 0) {
            runs[size_t(c)] = ColumnRun{lo, 0, lo, 0.0f, 0.0f};
            continue;
        }
        const int first = cols.index[size_t(cs)];
        runs[size_t(c)] = ColumnRun{first, std::max(0, cn - 2), cn > 1 ? first + cn - 1 : first,
                                    cols.weight[size_t(cs)], cn > 1 ? cols.weight[size_t(cs + cn - 1)] : 0.0f};
    }
}

int64_t PackedReduction::work() const
{
    int64_t work = 0;
    for (int r = 0; r < job.rq.height; ++r)
        work += int64_t(rows.count[size_t(r)]) * (hi - lo + 1);
    return work;
}

void PackedReduction::sumColumns(const uint64_t *words, float *out) const
{
    if (allContiguous) {
        columnPass(runs.data(), width, words, out);
        return;
    }
    for (int c = 0; c < width; ++c, out += 3) {
        if (contiguous[size_t(c)]) {
            columnPass(&runs[size_t(c)], 1, words, out);
        } else {
            const int cs = cols.start[size_t(c)];
            columnSumWrapped(cols.index.data() + cs, cols.weight.data() + cs, cols.count[size_t(c)], words, out);
        }
    }
}

// Whole-weight rows of one output row summed down each source column.
void PackedReduction::addWholeRows(Scratch &s, int rs, int rn, uint64_t *sum, bool &anyWhole, float &wySum) const
{
    const uint8_t *pixels = job.rq.pixels;
    const int bytesPerLine = job.rq.bytesPerLine;
    const uint8_t *whole[4];
    int nWhole = 0;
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
    std::fill(s.colSum.begin(), s.colSum.end(), 0);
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
}

const float *PackedReduction::fractionalRow(Scratch &s, int sy) const
{
    if (sy != s.cachedRow) {
        const uint8_t *src = job.rq.pixels + int64_t(sy) * job.rq.bytesPerLine;
        uint64_t *w = s.rowWords.data() - lo;
        if (bpp == 1) {
            std::fill(s.rowWords.begin(), s.rowWords.end(), 0);
            addIndexedRows(w, packedTable, &src, 1, lo, hi);
        } else {
            for (int sx = lo; sx <= hi; ++sx)
                w[sx] = packedAt(src, sx);
        }
        sumColumns(w, s.rowSums.data());
        s.cachedRow = sy;
    }
    return s.rowSums.data();
}

void PackedReduction::renderRows(int r0, int r1) const
{
    const ZoomedRegionRequest &rq = job.rq;
    const size_t words = size_t(hi - lo + 1);
    Scratch s;
    s.acc.resize(size_t(width) * 5);
    s.colSum.resize(words);
    s.colSums.resize(size_t(width) * 3);
    s.rowWords.resize(words);
    s.rowSums.resize(size_t(width) * 3);
    for (int r = r0; r < r1; ++r) {
        std::fill(s.acc.begin(), s.acc.end(), 0.0f);
        const int rs = rows.start[size_t(r)], rn = rows.count[size_t(r)];
        float wySum = 0;
        bool anyWhole = false;
        uint64_t *sum = s.colSum.data() - lo;
        addWholeRows(s, rs, rn, sum, anyWhole, wySum);
        if (anyWhole)
            sumColumns(sum, s.colSums.data());
        float *a = s.acc.data();
        for (int c = 0; c < width; ++c, a += 5) {
            if (anyWhole) {
                a[0] += s.colSums[size_t(3 * c)];
                a[1] += s.colSums[size_t(3 * c + 1)];
                a[2] += s.colSums[size_t(3 * c + 2)];
            }
            a[4] = wySum * weightX[size_t(c)];
        }
        for (int k = 0; k < rn; ++k) {
            const float wy = rows.weight[size_t(rs + k)];
            if (wy == 1.0f)
                continue;
            const float *sums = fractionalRow(s, rows.index[size_t(rs + k)]);
            a = s.acc.data();
            for (int c = 0; c < width; ++c, a += 5) {
                a[0] += wy * sums[3 * c];
                a[1] += wy * sums[3 * c + 1];
                a[2] += wy * sums[3 * c + 2];
            }
        }
        uint32_t *out = job.outRow(rq.bufferY + r);
        a = s.acc.data();
        for (int c = 0; c < width; ++c, a += 5, ++out)
            writeAveraged(out, a, false, rq.blendMode, rq.compositeAlpha);
    }
}

// Every source pixel of a footprint summed as a float with its weight:
// RGBA images, masked images and footprints too large for packed sums.
void renderFloatRows(const RegionJob &job, int r0, int r1)
{
    const ZoomedRegionRequest &rq = job.rq;
    const AxisFootprint &cols = job.cols, &rows = job.rows;
    const int width = rq.width, bpp = job.bpp;
    const bool alpha = job.key.pixels == RegionPixels::Rgba;
    const BitRows &maskBits = job.maskBits;
    const bool useMask = rq.useMask;
    const uint32_t *table = job.table;
    std::vector<float> acc(size_t(width) * 5);
    for (int r = r0; r < r1; ++r) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const int rs = rows.start[size_t(r)], rn = rows.count[size_t(r)];
        for (int k = 0; k < rn; ++k) {
            const int sy = rows.index[size_t(rs + k)];
            const float wy = rows.weight[size_t(rs + k)];
            const uint8_t *src = rq.pixels + int64_t(sy) * rq.bytesPerLine;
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
        uint32_t *out = job.outRow(rq.bufferY + r);
        const float *a = acc.data();
        for (int c = 0; c < width; ++c, a += 5, ++out)
            writeAveraged(out, a, alpha, rq.blendMode, rq.compositeAlpha);
    }
}

void renderPacked(const RegionJob &job, bool columnsWrap)
{
    try {
        const PackedReduction reduction(job, columnsWrap);
        shareOutRows(job.rq.height, reduction.work(), [&](int r0, int r1) { reduction.renderRows(r0, r1); });
    } catch (const std::bad_alloc &) {
    }
}

} // namespace

void renderAveragePackedOnce(const RegionJob &job) { renderPacked(job, false); }

void renderAveragePacked(const RegionJob &job) { renderPacked(job, true); }

void renderAverageFloat(const RegionJob &job)
{
    int64_t work = 0;
    const int64_t perRow = int64_t(job.cols.largest()) * job.rq.width;
    for (int r = 0; r < job.rq.height; ++r)
        work += int64_t(job.rows.count[size_t(r)]) * perRow;
    try {
        shareOutRows(job.rq.height, work, [&](int r0, int r1) { renderFloatRows(job, r0, r1); });
    } catch (const std::bad_alloc &) {
    }
}

} // namespace zoomedregion
