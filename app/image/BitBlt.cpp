// Bit blit, blending, copies, rolls and canvas resize.
#include "image/BitBlt.h"

#include <QDebug>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "image/KanvoxImage.h"
#include "image/RowBands.h"
#include "kload_quantize.h"

namespace {

struct Clip {
    int dx, dy, sx, sy, w, h;
};

// Clips the rectangle to both images; false when nothing is left.
bool clipRect(int dstW, int dstH, int srcW, int srcH, int dx, int dy, int sx, int sy, int width, int height,
              Clip& c)
{
    int64_t w = width < 0 ? srcW : width;
    int64_t h = height < 0 ? srcH : height;
    int64_t x0 = dx, y0 = dy, x1 = sx, y1 = sy;
    if (x1 < 0) {
        x0 -= x1;
        w += x1;
        x1 = 0;
    }
    if (y1 < 0) {
        y0 -= y1;
        h += y1;
        y1 = 0;
    }
    if (x0 < 0) {
        x1 -= x0;
        w += x0;
        x0 = 0;
    }
    if (y0 < 0) {
        y1 -= y0;
        h += y0;
        y0 = 0;
    }
    w = std::min({w, int64_t(srcW) - x1, int64_t(dstW) - x0});
    h = std::min({h, int64_t(srcH) - y1, int64_t(dstH) - y0});
    if (w <= 0 || h <= 0)
        return false;
    c = Clip{int(x0), int(y0), int(x1), int(y1), int(w), int(h)};
    return true;
}

// Row y of a 1-bit mask when it holds one, else null; bytes gives its length.
inline const uint8_t* maskRow(const QImage& mask, int y, int& bytes)
{
    if (y < 0 || y >= mask.height()) {
        bytes = 0;
        return nullptr;
    }
    bytes = mask.bytesPerLine();
    return mask.constScanLine(y);
}

inline bool maskAt(const uint8_t* row, int bytes, int x)
{
    return row && (x >> 3) < bytes && ((row[x >> 3] >> (x & 7)) & 1);
}

bool checkImages(const char* op, const KanvoxImage* dst, const KanvoxImage* src)
{
    if (!dst) {
        qDebug("%s: dst is nullptr.", op);
        return false;
    }
    if (!src) {
        qDebug("%s: src is nullptr.", op);
        return false;
    }
    if (!dst->data() || dst->isNull() || !dst->bits()) {
        qDebug("%s: dst is Null Image.", op);
        return false;
    }
    if (!src->data() || src->isNull() || !src->bits()) {
        qDebug("%s: src is Null Image.", op);
        return false;
    }
    return true;
}

// The copy loop for the type pairs that need no colour-table work.
void copyLoop(KanvoxImage& dst, const KanvoxImage& src, const Clip& c, bool useMask, const QImage& mask,
              const uint8_t* dstProtected, const uint8_t* srcTransparent, int alphaMode, const int* indexMap)
{
    const int dt = dst.type(), st = src.type();
    const QRgb* table = src.data()->colorTable;
    if (st == RGBA && alphaMode != 0 && alphaMode != 1)
        return;
    for (int j = 0; j < c.h; ++j) {
        int mbytes = 0;
        const uint8_t* mrow = useMask ? maskRow(mask, c.sy + j, mbytes) : nullptr;
        if (useMask && !mrow)
            continue;
        const uint8_t* s = src.scanLine(c.sy + j);
        uint8_t* d = dst.scanLine(c.dy + j);
        auto skip = [&](int i) { return useMask && !maskAt(mrow, mbytes, c.sx + i); };
        if (dt == TRUE_COL && st == TRUE_COL) {
            if (!useMask) {
                std::memmove(d + 3 * c.dx, s + 3 * c.sx, size_t(c.w) * 3);
                continue;
            }
            for (int i = 0; i < c.w; ++i)
                if (!skip(i))
                    std::memmove(d + 3 * (c.dx + i), s + 3 * (c.sx + i), 3);
        } else if (dt == TRUE_COL && st == RGBA) {
            for (int i = 0; i < c.w; ++i) {
                if (skip(i))
                    continue;
                const uint8_t* p = s + 4 * (c.sx + i);
                uint8_t* q = d + 3 * (c.dx + i);
                if (alphaMode == 1) {
                    q[0] = p[0], q[1] = p[1], q[2] = p[2];
                } else {
                    const int a = p[3];
                    for (int k = 0; k < 3; ++k)
                        q[k] = uint8_t((p[k] * a + q[k] * (255 - a) + 127) / 255);
                }
            }
        } else if ((dt == TRUE_COL || dt == RGBA) && st == CMAP) {
            const int step = dt == RGBA ? 4 : 3;
            for (int i = 0; i < c.w; ++i) {
                const uint8_t v = s[c.sx + i];
                if (skip(i) || (srcTransparent && srcTransparent[v]))
                    continue;
                uint8_t* q = d + step * (c.dx + i);
                q[0] = uint8_t(qRed(table[v]));
                q[1] = uint8_t(qGreen(table[v]));
                q[2] = uint8_t(qBlue(table[v]));
                if (step == 4)
                    q[3] = 255;
            }
        } else if (dt == RGBA && st == TRUE_COL) {
            for (int i = 0; i < c.w; ++i) {
                if (skip(i))
                    continue;
                const uint8_t* p = s + 3 * (c.sx + i);
                uint8_t* q = d + 4 * (c.dx + i);
                q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
            }
        } else if (dt == RGBA && st == RGBA) {
            if (alphaMode == 1 && !useMask) {
                std::memmove(d + 4 * c.dx, s + 4 * c.sx, size_t(c.w) * 4);
                continue;
            }
            for (int i = 0; i < c.w; ++i) {
                if (skip(i))
                    continue;
                const uint8_t* p = s + 4 * (c.sx + i);
                uint8_t* q = d + 4 * (c.dx + i);
                if (alphaMode == 1) {
                    std::memmove(q, p, 4);
                    continue;
                }
                const int as = p[3], ad = q[3];
                const int S = (255 - as) * ad, U = as * 255;
                if (S + U == 0)
                    continue;
                for (int k = 0; k < 3; ++k)
                    q[k] = uint8_t((p[k] * U + q[k] * S + (S + U) / 2) / (S + U));
                q[3] = uint8_t(255 - ((255 - ad) * (255 - as) + 127) / 255);
            }
        } else if (dt == CMAP && st == CMAP) {
            const bool plain = !useMask && !dstProtected && !srcTransparent && !indexMap;
            if (plain) {
                std::memmove(d + c.dx, s + c.sx, size_t(c.w));
                continue;
            }
            for (int i = 0; i < c.w; ++i) {
                const uint8_t v = s[c.sx + i];
                uint8_t& q = d[c.dx + i];
                if (skip(i) || (dstProtected && dstProtected[q]) || (srcTransparent && srcTransparent[v]))
                    continue;
                q = indexMap ? uint8_t(indexMap[v]) : v;
            }
        } else {
            return;  // a pair that is not copied
        }
    }
}

// Colour of a pixel of an indexed image as an RGBA view.
inline uint32_t indexedColor(const KanvoxImageData* d, uint8_t v, const uint8_t* transparency)
{
    const QRgb c = d->colorTable[v];
    const uint32_t a = transparency ? uint8_t(transparency[v] - 1) : 255u;
    return (c & 0xFFFFFFu) | a << 24;
}

inline uint32_t readRgba(const uint8_t* p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Rows of the rectangle the RGBA working copy holds at once.
constexpr int kBandRows = 8;

// Runs an operation on an RGBA copy of a rectangle of an indexed destination
// and writes back only the pixels whose colour it changed and that are not
// protected. Those get the index of their colour: an existing entry, a new
// entry while the table has room, and otherwise the nearest entry after the
// free entries were filled with a quantised choice of the new colours. No
// index is renumbered, so tables indexed by colour stay true.
//
// The copy is made and worked on a band of rows at a time: op(tmp, first,
// rows) runs the operation on rows first to first + rows - 1 of the
// rectangle, held in rows 0 to rows - 1 of tmp. Only the colours of the
// pixels that need a new entry are kept past their band, in scan order, with
// one bit per pixel of the rectangle saying which these are.
template <typename Op>
void throughColors(KanvoxImage& dst, const uint8_t* dstTransparency, const Clip& c, const uint8_t* dstProtected,
                   Op op)
{
    KanvoxImageData* dd = dst.data();
    const int bandRows = std::min(c.h, kBandRows);
    KanvoxImage tmp(dst.owner());
    if (!tmp.create(c.w, bandRows, 32))
        return;

    const int m = dd->numColors < 0 ? 0 : dd->numColors > 256 ? 256 : dd->numColors;
    int transparentEntry = -1;
    std::unordered_map<uint32_t, int> exact;  // RGB of the opaque entries
    for (int i = 0; i < m; ++i) {
        if (dstTransparency && dstTransparency[i]) {
            if (transparentEntry < 0)
                transparentEntry = i;
            continue;
        }
        exact.emplace(dd->colorTable[i] & 0xFFFFFFu, i);
    }
    // Pass 1: pixels of known colours get their index; the others are marked
    // and their RGBA bytes kept.
    const size_t area = size_t(c.w) * size_t(c.h);
    std::vector<uint8_t> pend;  // made at the first marked pixel
    std::vector<uint8_t> pending;  // 4 bytes per marked pixel
    std::unordered_map<uint32_t, int> fresh;  // distinct new colours while they fit
    bool overflow = false;
    const int room = 256 - m;
    for (int first = 0; first < c.h; first += bandRows) {
        const int rows = std::min(bandRows, c.h - first);
        for (int j = 0; j < rows; ++j) {
            const uint8_t* s = dst.scanLine(c.dy + first + j);
            uint8_t* q = tmp.scanLine(j);
            for (int i = 0; i < c.w; ++i, q += 4) {
                const uint32_t v = indexedColor(dd, s[c.dx + i], dstTransparency);
                q[0] = uint8_t(v >> 16), q[1] = uint8_t(v >> 8), q[2] = uint8_t(v), q[3] = uint8_t(v >> 24);
            }
        }
        op(tmp, first, rows);
        for (int j = 0; j < rows; ++j) {
            uint8_t* row = dst.scanLine(c.dy + first + j);
            const uint8_t* t = tmp.scanLine(j);
            const size_t base = size_t(first + j) * size_t(c.w);
            for (int i = 0; i < c.w; ++i, t += 4) {
                uint8_t& q = row[c.dx + i];
                if (dstProtected && dstProtected[q])
                    continue;
                const uint32_t now = readRgba(t);
                if (now == indexedColor(dd, q, dstTransparency))
                    continue;
                if ((now >> 24) == 0 && transparentEntry >= 0) {
                    q = uint8_t(transparentEntry);
                    continue;
                }
                const uint32_t rgb = now & 0xFFFFFFu;
                auto it = exact.find(rgb);
                if (it != exact.end()) {
                    q = uint8_t(it->second);
                    continue;
                }
                const size_t k = base + size_t(i);
                if (pend.empty())
                    pend.assign((area + 7) / 8, 0);
                pend[k >> 3] = uint8_t(pend[k >> 3] | 1u << (k & 7));
                pending.insert(pending.end(), t, t + 4);
                if (!overflow && fresh.find(rgb) == fresh.end()) {
                    if (int(fresh.size()) < room)
                        fresh.emplace(rgb, m + int(fresh.size()));
                    else
                        overflow = true;
                }
            }
        }
    }
    tmp = KanvoxImage(dst.owner());
    const int64_t pendingCount = int64_t(pending.size() / 4);
    if (pendingCount == 0)
        return;
    // Calls f(row, x, n) for the n-th marked pixel, at column x of the
    // destination row, in scan order.
    auto eachMarked = [&](auto f) {
        int64_t n = 0;
        for (int j = 0; j < c.h && n < pendingCount; ++j) {
            uint8_t* row = dst.scanLine(c.dy + j);
            const size_t base = size_t(j) * size_t(c.w);
            for (int i = 0; i < c.w; ++i) {
                const size_t k = base + size_t(i);
                if ((pend[k >> 3] >> (k & 7)) & 1)
                    f(row, c.dx + i, n++);
            }
        }
    };
    if (!overflow) {
        // Every new colour gets an entry of its own.
        for (const auto& f : fresh)
            dd->colorTable[f.second] = 0xFF000000u | f.first;
        dd->numColors = m + int(fresh.size());
        dst.updateRgbColorMap();
        eachMarked([&](uint8_t* row, int x, int64_t n) {
            row[x] = uint8_t(fresh[readRgba(&pending[size_t(n) * 4]) & 0xFFFFFFu]);
        });
        return;
    }
    // Too many: the free entries get a quantised choice of the new colours
    // (the quantiser reads no alpha), then every marked pixel takes the
    // nearest entry.
    if (room > 0) {
        // Quantised in rows of at most 4096 pixels.
        const int64_t cols = std::min<int64_t>(pendingCount, 4096);
        const int64_t rows = pendingCount / cols;
        uint8_t cmap[768] = {};
        int count = room;
        if (colorQuantizeRGBA(pending.data(), int(cols * 4), nullptr, 0, int(cols), int(rows), cmap, &count,
                              nullptr)) {
            for (int e = 0; e < count && dd->numColors < 256; ++e)
                dd->colorTable[dd->numColors++] =
                    0xFF000000u | uint32_t(cmap[3 * e]) << 16 | uint32_t(cmap[3 * e + 1]) << 8 | cmap[3 * e + 2];
        }
    }
    dst.updateRgbColorMap();
    // The marked pixels are remapped in one call as c.h rows (the remap
    // draws from the random generator once a row, as it did over the
    // rectangle), the last rows padded; a call a row would build the
    // colour lookup once a row.
    const int64_t perRow = (pendingCount + c.h - 1) / c.h;
    if (perRow > INT32_MAX / 4)
        return;
    const size_t padded = size_t(perRow) * size_t(c.h);
    pending.resize(padded * 4, 0);
    std::vector<uint8_t> idx(padded);
    if (!RGBARemapToCmap(pending.data(), int(perRow * 4), idx.data(), int(perRow), int(perRow), c.h,
                         dd->rgbColorMap, dd->numColors, dstTransparency, 0))
        return;
    eachMarked([&](uint8_t* row, int x, int64_t n) { row[x] = idx[size_t(n)]; });
}

// The blend of a pixel of a true-colour or RGBA destination.
void blendLoop(KanvoxImage& dst, const KanvoxImage& src, const Clip& c, bool useMask, const QImage& mask,
               const uint8_t* srcTransparent, int blendType)
{
    const int dt = dst.type(), st = src.type();
    if ((dt != TRUE_COL && dt != RGBA) || (st != CMAP && st != TRUE_COL && st != RGBA))
        return;
    if (blendType < 1 || blendType > 3)
        return;
    for (int j = 0; j < c.h; ++j) {
        int mbytes = 0;
        const uint8_t* mrow = useMask ? maskRow(mask, c.sy + j, mbytes) : nullptr;
        if (useMask && !mrow)
            continue;
        const uint8_t* srow = src.scanLine(c.sy + j);
        for (int i = 0; i < c.w; ++i) {
            const int x = c.sx + i, y = c.sy + j;
            if (useMask && !maskAt(mrow, mbytes, x))
                continue;
            if (st == CMAP && srcTransparent && srcTransparent[srow[x]])
                continue;
            const QRgb D = dst.pixel(c.dx + i, c.dy + j);
            const QRgb S = src.pixel(x, y);
            const int s[3] = {qRed(S), qGreen(S), qBlue(S)};
            const int d[3] = {qRed(D), qGreen(D), qBlue(D)};
            int o[3];
            if (dt == TRUE_COL) {
                const int l = st == RGBA ? qAlpha(S) : 255;
                for (int k = 0; k < 3; ++k) {
                    if (st == TRUE_COL) {
                        o[k] = blendType == 1   ? (d[k] + s[k]) >> 1
                               : blendType == 2 ? std::min(255, d[k] + s[k])
                                                : std::abs(d[k] - s[k]);
                    } else {
                        o[k] = blendType == 1   ? (d[k] * (510 - l) + s[k] * l + 255) / 510
                               : blendType == 2 ? std::min(255, (d[k] * 255 + s[k] * l + 127) / 255)
                                                : (std::abs(d[k] * 255 - s[k] * l) + 127) / 255;
                    }
                }
                dst.setPixel(c.dx + i, c.dy + j, qRgb(o[0], o[1], o[2]));
            } else {
                const int l = st == RGBA ? qAlpha(S) : 255;
                uint32_t v = D;
                uint32_t* cursor = &v;
                blendArgbPixel(cursor, s[0], s[1], s[2], l, blendType, true);
                dst.setPixel(c.dx + i, c.dy + j, v);
            }
        }
    }
}

}  // namespace

void bitBlt(KanvoxImage* dst, const uint8_t* dstTransparency, int dx, int dy, const KanvoxImage* src, int sx,
            int sy, int width, int height, bool keepIndices, bool useMask, const QImage& mask,
            const uint8_t* dstProtected, const uint8_t* srcTransparent, int alphaMode)
{
    if (!checkImages("bitBlt", dst, src))
        return;
    Clip c;
    if (!clipRect(dst->width(), dst->height(), src->width(), src->height(), dx, dy, sx, sy, width, height, c))
        return;
    if (dst->type() == CMAP && !(keepIndices && src->type() == CMAP)) {
        const KanvoxImageData* dd = dst->data();
        const KanvoxImageData* sd = src->data();
        if (dst->depth() == src->depth()) {
            const int n = dd->numColors < 0 ? 0 : dd->numColors > 256 ? 256 : dd->numColors;
            if (dd->numColors == sd->numColors &&
                std::memcmp(dd->colorTable, sd->colorTable, size_t(n) * sizeof(QRgb)) == 0) {
                copyLoop(*dst, *src, c, useMask, mask, dstProtected, srcTransparent, alphaMode, nullptr);
                return;
            }
            int map[256];
            for (int i = 0; i < 256; ++i)
                map[i] = i;
            if (dst->mergeColorTables(*src, map)) {
                copyLoop(*dst, *src, c, useMask, mask, dstProtected, srcTransparent, alphaMode, map);
                return;
            }
        }
        // More colours than the table holds, or another depth.
        throughColors(*dst, dstTransparency, c, dstProtected, [&](KanvoxImage& tmp, int first, int rows) {
            const Clip local{0, 0, c.sx, c.sy + first, c.w, rows};
            copyLoop(tmp, *src, local, useMask, mask, nullptr, srcTransparent, alphaMode, nullptr);
        });
        return;
    }
    copyLoop(*dst, *src, c, useMask, mask, dstProtected, srcTransparent, alphaMode, nullptr);
}

void blendRect(KanvoxImage* dst, const uint8_t* dstTransparency, int dx, int dy, const KanvoxImage* src, int sx,
               int sy, int width, int height, bool useMask, const QImage& mask, const uint8_t* dstProtected,
               const uint8_t* srcTransparent, int pairStride, int blendType)
{
    if (!checkImages("blendRect", dst, src))
        return;
    Clip c;
    if (!clipRect(dst->width(), dst->height(), src->width(), src->height(), dx, dy, sx, sy, width, height, c))
        return;
    if (dst->type() == CMAP && src->type() == CMAP && pairStride >= 0) {
        for (int j = 0; j < c.h; ++j) {
            int mbytes = 0;
            const uint8_t* mrow = useMask ? maskRow(mask, c.sy + j, mbytes) : nullptr;
            if (useMask && !mrow)
                continue;
            const uint8_t* s = src->scanLine(c.sy + j);
            uint8_t* d = dst->scanLine(c.dy + j);
            for (int i = 0; i < c.w; ++i) {
                const uint8_t v = s[c.sx + i];
                uint8_t& q = d[c.dx + i];
                if ((useMask && !maskAt(mrow, mbytes, c.sx + i)) || (dstProtected && dstProtected[q]) ||
                    (srcTransparent && srcTransparent[v]))
                    continue;
                q = uint8_t((q + int64_t(pairStride) * (v + 1)) & 255);
            }
        }
        return;
    }
    if (dst->type() == CMAP) {
        throughColors(*dst, dstTransparency, c, dstProtected, [&](KanvoxImage& tmp, int first, int rows) {
            const Clip local{0, 0, c.sx, c.sy + first, c.w, rows};
            blendLoop(tmp, *src, local, useMask, mask, srcTransparent, blendType);
        });
        return;
    }
    blendLoop(*dst, *src, c, useMask, mask, srcTransparent, blendType);
}

// ---- view-buffer pixels ----------------------------------------------------

void writeArgbPixel(uint32_t*& pixel, int r, int g, int b, int mode, bool destHasAlpha)
{
    if (destHasAlpha) {
        blendArgbPixel(pixel, r, g, b, 255, mode, true);
        return;
    }
    const uint32_t old = *pixel;
    const int s[3] = {r, g, b};
    const int d[3] = {int(old >> 16) & 255, int(old >> 8) & 255, int(old) & 255};
    int o[3];
    for (int k = 0; k < 3; ++k) {
        switch (mode) {
        case 0: o[k] = s[k]; break;
        case 1: o[k] = (s[k] + d[k]) >> 1; break;
        case 2: o[k] = std::min(255, s[k] + d[k]); break;
        default: o[k] = std::abs(s[k] - d[k]); break;
        }
    }
    *pixel++ = 0xFF000000u | uint32_t(o[0] & 255) << 16 | uint32_t(o[1] & 255) << 8 | uint32_t(o[2] & 255);
}

void blendArgbPixel(uint32_t*& pixel, int r, int g, int b, int coverage, int mode, bool destHasAlpha)
{
    const int c = coverage < 0 ? 0 : coverage > 255 ? 255 : coverage;
    const uint32_t old = *pixel;
    const int s[3] = {r, g, b};
    const int d[3] = {int(old >> 16) & 255, int(old >> 8) & 255, int(old) & 255};
    int o[3];
    if (!destHasAlpha) {
        for (int k = 0; k < 3; ++k) {
            switch (mode) {
            case 0: o[k] = (s[k] * c + d[k] * (255 - c) + 127) / 255; break;
            case 1: o[k] = (s[k] * c + d[k] * (510 - c) + 255) / 510; break;
            case 2: {
                const int sum = s[k] * c + d[k] * 255;
                o[k] = sum > 65279 ? 255 : sum / 255;
                break;
            }
            default: o[k] = std::abs((s[k] * c - 255 * d[k] + 127) / 255); break;
            }
        }
        *pixel++ = 0xFF000000u | uint32_t(o[0] & 255) << 16 | uint32_t(o[1] & 255) << 8 | uint32_t(o[2] & 255);
        return;
    }
    const int a = int(old >> 24);
    const int u = 65152 - (255 - a) * (255 - c);
    const int v = u / 510, w = u / 255;
    uint32_t result = old;
    switch (mode) {
    case 0:
        // Source over destination with the coverage as source alpha.
        if (u > 254) {
            for (int k = 0; k < 3; ++k)
                o[k] = std::min(255, (s[k] * c * 255 + d[k] * a * (255 - c) + u / 2) / u);
            result = uint32_t(w) << 24 | uint32_t(o[0]) << 16 | uint32_t(o[1]) << 8 | uint32_t(o[2]);
        } else {
            result = 0;
        }
        break;
    case 1: {
        const int A = (510 - c) * 2 * a;
        const int B = 510 * c + A;
        if (B > 0) {
            for (int k = 0; k < 3; ++k)
                o[k] = int((int64_t(s[k]) * 510 * c + int64_t(d[k]) * A + B / 2) / B);
            const int alpha = (260610 - (510 - 2 * a) * (510 - c)) / 1020;
            result = uint32_t(alpha & 255) << 24 | uint32_t(o[0] & 255) << 16 | uint32_t(o[1] & 255) << 8 |
                     uint32_t(o[2] & 255);
        } else {
            result = 0;
        }
        break;
    }
    case 2:
        if (u > 254) {
            for (int k = 0; k < 3; ++k)
                o[k] = std::min(255, (s[k] * c + d[k] * a + v) / w);
            result = uint32_t(w & 255) << 24 | uint32_t(o[0]) << 16 | uint32_t(o[1]) << 8 | uint32_t(o[2]);
        } else {
            result = 0;
        }
        break;
    case 3:
        if (u > 254) {
            for (int k = 0; k < 3; ++k)
                o[k] = ((std::abs(d[k] * a - s[k] * c) + v) / w) & 255;
            result = uint32_t(w & 255) << 24 | uint32_t(o[0]) << 16 | uint32_t(o[1]) << 8 | uint32_t(o[2]);
        } else {
            result = 0;
        }
        break;
    default: break;
    }
    *pixel++ = result;
}

// ---- copies and canvas ------------------------------------------------------

namespace {

bool blittable(uint8_t type)
{
    return type == CMAP || type == TRUE_COL || type == RGBA;
}

// A roll may move the pixels where they are when no other handle shares
// them and the record is as a fresh one of its size would be, its rows
// packed with no bytes past their pixels.
bool rollsInPlace(const KanvoxImageData& d)
{
    return d.refCount == 1 && d.rowsAllocated == d.height && !d.savedOffsets && !d.savedValues &&
           d.savedCapacity == 0 && d.bytesPerLine == KanvoxImageData::bytesPerLineFor(d.type, d.width);
}

// n items of `size` bytes each: item i takes the item that was at
// (i + a) mod n. Each item moves once, through a one-item buffer, in
// cycles of stride a (there are gcd(n, a) of them).
void rotateLeft(uint8_t* items, int64_t n, int64_t a, int64_t size)
{
    a %= std::max<int64_t>(n, 1);
    if (a == 0)
        return;
    std::vector<uint8_t> held(static_cast<size_t>(size));
    const int64_t cycles = std::gcd(n, a);
    for (int64_t start = 0; start < cycles; ++start) {
        std::memcpy(held.data(), items + start * size, size_t(size));
        int64_t to = start;
        for (;;) {
            int64_t from = to + a;
            if (from >= n)
                from -= n;
            if (from == start)
                break;
            std::memcpy(items + to * size, items + from * size, size_t(size));
            to = from;
        }
        std::memcpy(items + to * size, held.data(), size_t(size));
    }
}

}  // namespace

KanvoxImage KanvoxImage::copy(int x, int y, int w, int h) const
{
    KanvoxImage out(owner());
    if (isNull() || w <= 0 || h <= 0)
        return out;
    if (!out.create(w, h, depth()))
        return out;
    // What the copy leaves out of the image is 0; an area inside an image
    // of a type copied as it is gives every byte.
    const bool inside = x >= 0 && y >= 0 && int64_t(x) + w <= width() && int64_t(y) + h <= height();
    if (inside && blittable(d->type)) {
        // the rows as they are, and the fresh pages they go to, by bands
        // of rows on several threads
        const size_t bytes = size_t(w) * size_t(depth() / 8);
        const size_t left = size_t(x) * size_t(depth() / 8);
        const KanvoxImageData* from = d;
        KanvoxImageData* to = out.data();
        rowbands::forEachBand(h, int64_t(w) * h, [&](int first, int end) {
            for (int r = first; r < end; ++r)
                std::memcpy(to->scanLine(r), from->scanLine(y + r) + left, bytes);
        });
    } else if (blittable(d->type)) {
        // An area reaching out of the image: each row clears only what lies
        // outside the image and takes the rest as it is, by bands of rows
        // as above (a wand's selection over a whole repeat is mostly
        // outside its tile's image).
        const int64_t bpp = depth() / 8;
        const int64_t bpl = out.data()->bytesPerLine;
        const int64_t from0 = std::max<int64_t>(x, 0), from1 = std::min<int64_t>(int64_t(x) + w, width());
        const size_t before = size_t(std::max<int64_t>(from0 - x, 0) * bpp);
        const size_t bytes = from1 > from0 ? size_t((from1 - from0) * bpp) : 0;
        const size_t left = size_t(from0 * bpp);
        const KanvoxImageData* from = d;
        KanvoxImageData* to = out.data();
        const int imageRows = height();
        rowbands::forEachBand(h, int64_t(w) * h, [&](int first, int end) {
            for (int r = first; r < end; ++r) {
                uint8_t* row = to->scanLine(r);
                const int64_t sy = int64_t(y) + r;
                if (bytes == 0 || sy < 0 || sy >= imageRows) {
                    std::memset(row, 0, size_t(bpl));
                    continue;
                }
                std::memset(row, 0, before);
                std::memcpy(row + before, from->scanLine(int(sy)) + left, bytes);
                std::memset(row + before + bytes, 0, size_t(bpl) - before - bytes);
            }
        });
    } else {
        std::memset(out.bits(), 0, size_t(out.data()->byteCount()));
        bitBlt(&out, nullptr, 0, 0, this, x, y, w, h, true, false, QImage(), nullptr, nullptr, 1);
    }
    copyAttributesTo(out);
    return out;
}

void KanvoxImage::rollColumns(int a)
{
    if (isNull() || !blittable(d->type) || a < 0 || a > d->width)
        return;
    if (rollsInPlace(*d)) {
        // the first a pixels of each row go to its end, through one row
        const int64_t row = d->bytesPerLine, moved = int64_t(a % std::max(d->width, 1)) * (depth() / 8);
        std::vector<uint8_t> held(static_cast<size_t>(moved));
        for (int y = 0; moved > 0 && y < d->height; ++y) {
            uint8_t* p = d->scanLine(y);
            std::memcpy(held.data(), p, size_t(moved));
            std::memmove(p, p + moved, size_t(row - moved));
            std::memcpy(p + row - moved, held.data(), size_t(moved));
        }
        d->reserved = 0;
        return;
    }
    KanvoxImage out(owner());
    // Without memory the image stays as it was.
    if (!out.create(d->width, d->height, depth()))
        return;
    const int w = d->width;
    if (w - a > 0)
        bitBlt(&out, nullptr, 0, 0, this, a, 0, w - a, d->height, true, false, QImage(), nullptr, nullptr, 1);
    if (a > 0)
        bitBlt(&out, nullptr, w - a, 0, this, 0, 0, a, d->height, true, false, QImage(), nullptr, nullptr, 1);
    copyAttributesTo(out);
    *this = out;
}

void KanvoxImage::rollRows(int a)
{
    if (isNull() || !blittable(d->type) || a < 0 || a > d->height)
        return;
    if (rollsInPlace(*d)) {
        rotateLeft(d->pixels, d->height, a, d->bytesPerLine);
        d->reserved = 0;
        return;
    }
    KanvoxImage out(owner());
    if (!out.create(d->width, d->height, depth()))
        return;
    const int h = d->height;
    if (h - a > 0)
        bitBlt(&out, nullptr, 0, 0, this, 0, a, d->width, h - a, true, false, QImage(), nullptr, nullptr, 1);
    if (a > 0)
        bitBlt(&out, nullptr, 0, h - a, this, 0, 0, d->width, a, true, false, QImage(), nullptr, nullptr, 1);
    copyAttributesTo(out);
    *this = out;
}

void KanvoxImage::resizeCanvas(int w, int h, uint32_t fill)
{
    if (isNull()) {
        *this = KanvoxImage(owner());
        return;
    }
    if (!blittable(d->type) || w <= 0 || h <= 0)
        return;
    KanvoxImage out(owner());
    if (!out.create(w, h, depth()))
        return;
    out.fillRect(0, 0, w, h, fill);
    copyAttributesTo(out);
    bitBlt(&out, nullptr, 0, 0, this, 0, 0, -1, -1, true, false, QImage(), nullptr, nullptr, 1);
    *this = out;
}
