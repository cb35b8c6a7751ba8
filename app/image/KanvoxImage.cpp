#include "image/KanvoxImage.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "core/Utilities.h"
#include "image/PixelBufferFaults.h"
#include "image/PixelRelease.h"
#include "image/RowBands.h"
#include "kiconio.h"
#include "kload_palette.h"

namespace {

constexpr int kStreamBlockBytes = 3072;

// Whether bit x of a 1-bit mask row y is set; pixels outside the mask are not.
inline bool maskBit(const QImage& mask, int x, int y)
{
    if (y < 0 || y >= mask.height() || x < 0 || (x >> 3) >= mask.bytesPerLine())
        return false;
    return (mask.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

void putLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

thread_local int pixelBuffersToRefuse = 0;

// A pixel buffer of n bytes from malloc, or null.
void* newPixelBuffer(int64_t n)
{
    if (n < 0 || n > KanvoxImageData::maxPixelBytes)
        return nullptr;
    if (pixelBuffersToRefuse > 0) {
        --pixelBuffersToRefuse;
        return nullptr;
    }
    if (size_t(n) >= pixelrelease::kReleasedElsewhereFrom)
        pixelrelease::waitForReleases();
    void* p = std::malloc(size_t(n > 0 ? n : 1));
    pixelrelease::adviseLargePages(p, size_t(n));
    return p;
}

int bytesPerValue(uint8_t type)
{
    int b = KanvoxImageData::depthOf(type) / 8;
    return b > 0 ? b : 1;
}

}  // namespace

void failNextPixelBuffers(int n)
{
    pixelBuffersToRefuse = std::max(n, 0);
}

// ---- record ---------------------------------------------------------------

void KanvoxImageData::destroy()
{
    if (!nullFlag)
        pixelrelease::release(pixels, size_t(std::max<int64_t>(byteCount(), 0)));
    pixels = nullptr;
    delete this;
}

int KanvoxImageData::depthOf(uint8_t type)
{
    switch (type) {
    case BILEVEL: return 1;
    case CMAP: return 8;
    case TRUE_COL: return 24;
    case RGBA: return 32;
    default: return 0;
    }
}

int64_t KanvoxImageData::bytesPerLineFor(uint8_t type, int32_t width)
{
    int64_t w = width;
    int64_t b;
    switch (type) {
    case BILEVEL: b = (w + 7) / 8; break;
    case CMAP: b = w; break;
    case TRUE_COL: b = 3 * w; break;
    case RGBA: b = 4 * w; break;
    default: return -1;
    }
    return b > INT32_MAX ? -2 : b;
}

bool KanvoxImageData::operator==(const KanvoxImageData& o) const
{
    if (bytesPerLine != o.bytesPerLine || type != o.type || width != o.width || height != o.height ||
        xResolution != o.xResolution || yResolution != o.yResolution || xMultiplier != o.xMultiplier ||
        yMultiplier != o.yMultiplier || numColors != o.numColors || rowsAllocated != o.rowsAllocated ||
        nullFlag != o.nullFlag || name != o.name || savedCount != o.savedCount)
        return false;
    if (savedCount > 0) {
        if (!savedValues != !o.savedValues || !savedOffsets != !o.savedOffsets)
            return false;
        if (savedValues && std::memcmp(savedValues, o.savedValues, size_t(savedCount)) != 0)
            return false;
        if (savedOffsets && std::memcmp(savedOffsets, o.savedOffsets, size_t(savedCount) * sizeof(int32_t)) != 0)
            return false;
    }
    if (std::memcmp(usageCount, o.usageCount, sizeof usageCount) != 0 ||
        std::memcmp(usageIndex, o.usageIndex, sizeof usageIndex) != 0 ||
        std::memcmp(rgbColorMap, o.rgbColorMap, sizeof rgbColorMap) != 0 ||
        std::memcmp(colorTable, o.colorTable, sizeof colorTable) != 0)
        return false;
    int64_t n = byteCount();
    if (n <= 0 || (!pixels && !o.pixels))
        return true;
    if (!pixels || !o.pixels)
        return false;
    return std::memcmp(pixels, o.pixels, size_t(n)) == 0;
}

// ---- handle life cycle ----------------------------------------------------

KanvoxImage::KanvoxImage(KanvoxApp* owner) : d(new KanvoxImageData(owner)) {}

KanvoxImage::KanvoxImage(const KanvoxImage& other) : d(other.d)
{
    if (d)
        ++d->refCount;
}

KanvoxImage::~KanvoxImage()
{
    if (d && --d->refCount == 0)
        d->destroy();
}

KanvoxImage& KanvoxImage::operator=(const KanvoxImage& other)
{
    if (this == &other || d == other.d)
        return *this;
    if (other.d)
        ++other.d->refCount;
    if (d && --d->refCount == 0)
        d->destroy();
    d = other.d;
    return *this;
}

namespace {

// Every pixel byte of from into to, of the same geometry: a large picture's
// rows, and the fresh pages they go to, by bands of rows on several threads.
void copyPixels(uint8_t* to, const KanvoxImageData& from)
{
    const int64_t n = from.byteCount();
    const int64_t line = from.bytesPerLine;
    if (line <= 0 || from.height <= 0) {
        copyBytes(to, from.pixels, size_t(std::max<int64_t>(n, 0)));
        return;
    }
    const uint8_t* src = from.pixels;
    rowbands::forEachBand(from.height, int64_t(std::max(from.width, 1)) * from.height, [&](int first, int end) {
        copyBytes(to + first * line, src + first * line, size_t((end - first) * line));
    });
}

} // namespace

KanvoxImage KanvoxImage::clone() const
{
    KanvoxImage copy(owner());
    if (!d)
        return copy;
    KanvoxImageData* c = copy.d;
    copyAttributesTo(copy);
    c->type = d->type;
    c->width = d->width;
    c->height = d->height;
    c->rowsAllocated = d->rowsAllocated;
    c->bytesPerLine = d->bytesPerLine;
    c->nullFlag = true;
    if (d->nullFlag || !d->pixels)
        return copy;
    int64_t n = d->byteCount();
    void* buffer = newPixelBuffer(n);
    if (!buffer) {
        if (c->owner)
            showOutOfMemoryWarning(c->owner);
        return copy;
    }
    copyPixels(static_cast<uint8_t*>(buffer), *d);
    c->pixels = static_cast<uint8_t*>(buffer);
    c->nullFlag = false;
    return copy;
}

bool KanvoxImage::copyIntoOwnBuffer(const KanvoxImage& src)
{
    const KanvoxImageData* s = src.d;
    if (!d || !s || d == s || d->refCount != 1 || d->nullFlag || !d->pixels || s->nullFlag || !s->pixels ||
        d->type != s->type || d->width != s->width || d->height != s->height || d->bytesPerLine != s->bytesPerLine ||
        d->rowsAllocated != s->rowsAllocated || d->savedOffsets || d->savedValues || d->savedCount != 0 ||
        d->savedCapacity != 0)
        return false;
    // the record as clone() leaves it
    src.copyAttributesTo(*this);
    d->owner = s->owner;
    d->reserved = 0;
    copyPixels(d->pixels, *s);
    return true;
}

void KanvoxImage::assignClone(const KanvoxImage& src)
{
    if (!copyIntoOwnBuffer(src))
        *this = src.clone();
}

bool operator==(const KanvoxImage& a, const KanvoxImage& b)
{
    if (a.d == b.d)
        return true;
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return *a.d == *b.d;
}

// ---- creation -------------------------------------------------------------

int KanvoxImage::allocatePixels()
{
    if (!d)
        return 2;
    if (!d->nullFlag)
        pixelrelease::release(d->pixels, size_t(std::max<int64_t>(int64_t(d->rowsAllocated) * d->bytesPerLine, 0)));
    d->rowsAllocated = d->height;
    d->pixels = nullptr;
    d->nullFlag = true;
    int64_t bpl = KanvoxImageData::bytesPerLineFor(d->type, d->width);
    if (bpl >= 0)
        d->bytesPerLine = int32_t(bpl);
    int64_t n = int64_t(d->height) * d->bytesPerLine;
    void* buffer = nullptr;
    if (bpl != -2 && d->width >= 0 && d->height >= 0 && d->bytesPerLine >= 0 &&
        n <= KanvoxImageData::maxPixelBytes)
        buffer = newPixelBuffer(n);
    if (!buffer) {
        if (d->owner)
            showOutOfMemoryWarning(d->owner);
        return 2;
    }
    d->pixels = static_cast<uint8_t*>(buffer);
    d->nullFlag = false;
    return 0;
}

bool KanvoxImage::create(int width, int height, int depth)
{
    if (!d)
        d = new KanvoxImageData(nullptr);
    d->width = width;
    d->height = height;
    d->type = depth == 8 ? CMAP : depth == 32 ? RGBA : depth == 1 ? BILEVEL : TRUE_COL;
    if (allocatePixels() != 0)
        return false;
    d->numColors = 0;
    d->nullFlag = false;
    d->name = getMessage(10);
    d->xResolution = d->yResolution = 100000;
    d->xMultiplier = d->yMultiplier = 1;
    return true;
}

bool KanvoxImage::createLike(int width, int height, int depth, const KanvoxImage& other)
{
    // Taken first: other may share this record.
    QString name = other.name();
    int xr = other.xResolution(), yr = other.yResolution();
    int xm = other.xMultiplier(), ym = other.yMultiplier();
    if (!create(width, height, depth))
        return false;
    d->name = name;
    d->xResolution = xr;
    d->yResolution = yr;
    d->xMultiplier = xm;
    d->yMultiplier = ym;
    return true;
}

void KanvoxImage::copyAttributesTo(KanvoxImage& dst) const
{
    if (!d || !dst.d || d == dst.d)
        return;
    KanvoxImageData* t = dst.d;
    std::memcpy(t->colorTable, d->colorTable, sizeof d->colorTable);
    t->numColors = d->numColors;
    std::memcpy(t->rgbColorMap, d->rgbColorMap, sizeof d->rgbColorMap);
    std::memcpy(t->usageIndex, d->usageIndex, sizeof d->usageIndex);
    std::memcpy(t->usageCount, d->usageCount, sizeof d->usageCount);
    t->xResolution = d->xResolution;
    t->yResolution = d->yResolution;
    t->xMultiplier = d->xMultiplier;
    t->yMultiplier = d->yMultiplier;
    t->name = d->name;
}

void copyImageAttributes(const KanvoxImage& src, KanvoxImage& dst)
{
    if (dst.isNull())
        return;
    src.copyAttributesTo(dst);
}

// ---- pixels ---------------------------------------------------------------

QRgb KanvoxImage::pixel(int x, int y) const
{
    if (isNull())
        return 0xFF000000u;
    const uint8_t* p = d->scanLine(y);
    switch (d->type) {
    case CMAP:
    case GREYSCALE: return d->colorTable[p[x]];
    case TRUE_COL: p += 3 * x; return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    case RGBA:
        p += 4 * x;
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    default:
        std::cout << "unhandeled image type " << char(d->type) << " in KanvoxImage::pixel" << std::endl;
        return 0xFF000000u;
    }
}

QRgb KanvoxImage::rgbPixel(int x, int y) const
{
    if (isNull() || (d->type != TRUE_COL && d->type != RGBA))
        return 0xFF000000u;
    return pixel(x, y);
}

int KanvoxImage::bitPixel(int x, int y) const
{
    if (isNull())
        return 0;
    return (d->pixels[int64_t(y) * d->bytesPerLine + x / 8] >> (x & 7)) & 1;
}

void KanvoxImage::setPixel(int x, int y, uint32_t value)
{
    if (isNull())
        return;
    uint8_t* p = d->scanLine(y);
    switch (d->type) {
    case CMAP: p[x] = uint8_t(value); break;
    case TRUE_COL:
        p += 3 * x;
        p[0] = uint8_t(value >> 16);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value);
        break;
    case RGBA:
        p += 4 * x;
        p[0] = uint8_t(value >> 16);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value);
        p[3] = uint8_t(value >> 24);
        break;
    default: break;
    }
}

// ---- colour table ---------------------------------------------------------

QRgb KanvoxImage::color(int i) const
{
    if (!d || i < 0 || i >= d->numColors || i >= 256)
        return 0;
    return d->colorTable[i];
}

void KanvoxImage::setColor(int i, QRgb rgb)
{
    if (d && i >= 0 && i < d->numColors && i < 256)
        d->colorTable[i] = rgb;
}

void KanvoxImage::setColorTable(const QRgb* table, int n)
{
    if (d && d->type == CMAP)
        setColorTableUnchecked(table, n);
}

void KanvoxImage::setColorTableUnchecked(const QRgb* table, int n)
{
    if (!d)
        return;
    if (n < 0)
        n = 0;
    if (n > 256)
        n = 256;
    d->numColors = n;
    if (table && n > 0 && table != d->colorTable)
        std::memmove(d->colorTable, table, size_t(n) * sizeof(QRgb));
}

int KanvoxImage::updateRgbColorMap()
{
    if (!d)
        return 0;
    int n = d->numColors < 0 ? 0 : d->numColors > 256 ? 256 : d->numColors;
    for (int i = 0; i < n; ++i) {
        d->rgbColorMap[3 * i] = uint8_t(qRed(d->colorTable[i]));
        d->rgbColorMap[3 * i + 1] = uint8_t(qGreen(d->colorTable[i]));
        d->rgbColorMap[3 * i + 2] = uint8_t(qBlue(d->colorTable[i]));
    }
    return 3 * n;
}

uint8_t* KanvoxImage::rgbColorMap()
{
    if (!d)
        return nullptr;
    updateRgbColorMap();
    return d->rgbColorMap;
}

int KanvoxImage::countColors() const
{
    if (!d)
        return 0;
    switch (d->type) {
    case CMAP:
    case GREYSCALE: return d->numColors;
    case TRUE_COL:
    case RGBA: {
        if (isNull())
            return 0;
        unsigned char scratch[768] = {};
        if (d->type == TRUE_COL)
            return checkTrueColorPalette(d->pixels, d->bytesPerLine, d->width, d->height, scratch);
        return checkRGBAPalette(d->pixels, d->bytesPerLine, d->width, d->height, scratch);
    }
    default: return 0;
    }
}

// ---- colour usage ---------------------------------------------------------

void KanvoxImage::usedColors(uint8_t* table, int& count, bool useMask, const QImage& mask) const
{
    std::memset(table, 0, 256);
    count = 0;
    if (isNull())
        return;
    // Marks written through a byte pointer may alias anything: the sizes
    // are read once, and the plain pass has no test per pixel.
    const int width = d->width, height = d->height;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = d->scanLine(y);
        if (useMask) {
            for (int x = 0; x < width; ++x)
                if (maskBit(mask, x, y))
                    table[row[x]] = 1;
        } else {
            for (int x = 0; x < width; ++x)
                table[row[x]] = 1;
        }
    }
    for (int i = 0; i < 256; ++i)
        count += table[i];
}

void KanvoxImage::colorHistogram(int32_t*& indexList, int32_t*& countList, bool useMask, const QImage& mask)
{
    if (!d) {
        indexList = countList = nullptr;
        return;
    }
    indexList = d->usageIndex;
    countList = d->usageCount;
    if (d->type != CMAP || isNull())
        return;
    int32_t* idx = d->usageIndex;
    int32_t* cnt = d->usageCount;
    for (int i = 0; i < 256; ++i) {
        idx[i] = i;
        cnt[i] = 0;
    }
    for (int y = 0; y < d->height; ++y) {
        const uint8_t* row = d->scanLine(y);
        for (int x = 0; x < d->width; ++x)
            if (!useMask || maskBit(mask, x, y))
                ++cnt[row[x]];
    }
    for (int i = 0; i < 256; ++i) {
        int j = i;
        for (int k = i + 1; k < 256; ++k)
            if (cnt[k] > cnt[j])
                j = k;
        if (j != i) {
            std::swap(cnt[i], cnt[j]);
            std::swap(idx[i], idx[j]);
        }
    }
}

// ---- fills ----------------------------------------------------------------

void KanvoxImage::fillRect(int x, int y, int w, int h, uint32_t colour, bool useMask, const QImage& mask)
{
    if (isNull())
        return;
    int type = d->type;
    if (type != CMAP && type != TRUE_COL && type != RGBA)
        return;
    int64_t top = y < 0 ? 0 : y;
    int64_t bottom = top + h;
    if (bottom > d->height)
        bottom = d->height;
    if (bottom <= top)
        return;
    int64_t left = x < 0 ? 0 : x;
    int64_t cols = w;
    if (cols > d->width - left)
        cols = d->width - left;
    if (cols <= 0)
        return;
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour), a = uint8_t(colour >> 24);
    const int bpp = type == CMAP ? 1 : type == TRUE_COL ? 3 : 4;
    const bool uniform = type == CMAP || (r == g && g == b && (type == TRUE_COL || b == a));
    const uint8_t* firstRow = nullptr;
    for (int64_t i = 0; top + i < bottom; ++i) {
        uint8_t* p = d->scanLine(int(top + i)) + left * bpp;
        if (!useMask && uniform) {
            std::memset(p, b, size_t(cols * bpp));
            continue;
        }
        if (!useMask && firstRow) {
            std::memcpy(p, firstRow, size_t(cols * bpp));
            continue;
        }
        if (!useMask)
            firstRow = p;
        for (int64_t j = 0; j < cols; ++j, p += bpp) {
            if (useMask && !maskBit(mask, int(j), int(i)))
                continue;
            if (bpp == 1) {
                p[0] = b;
            } else {
                p[0] = r;
                p[1] = g;
                p[2] = b;
                if (bpp == 4)
                    p[3] = a;
            }
        }
    }
}

void KanvoxImage::fill(uint32_t colour)
{
    fillRect(0, 0, width(), height(), colour);
}

// ---- mirrors --------------------------------------------------------------

// Rows in bands on several threads; a 1-bit image, which reverses its rows
// through a buffer it may not get, on the calling thread whole.
void KanvoxImage::reverseX()
{
    if (isNull())
        return;
    uint8_t* const pixels = d->pixels;
    const int type = d->type, width = d->width;
    const int64_t bpl = d->bytesPerLine;
    if (type == BILEVEL) {
        reverseImageX(pixels, type, width, d->height, int(bpl));
        return;
    }
    rowbands::forEachBand(d->height, int64_t(width) * d->height, [=](int first, int end) {
        reverseImageX(pixels + first * bpl, type, width, end - first, int(bpl));
    });
}

// Pairs of rows change places in bands on several threads, a piece of a row
// at a time.
void KanvoxImage::reverseY()
{
    if (isNull() || d->height <= 1 || d->bytesPerLine <= 0)
        return;
    uint8_t* const pixels = d->pixels;
    const int h = d->height;
    const int64_t bpl = d->bytesPerLine;
    rowbands::forEachBand(h / 2, int64_t(d->width) * h, [=](int first, int end) {
        uint8_t piece[4096];
        for (int i = first; i < end; ++i) {
            uint8_t* a = pixels + i * bpl;
            uint8_t* b = pixels + (h - 1 - i) * bpl;
            for (int64_t k = 0; k < bpl; k += int64_t(sizeof piece)) {
                const size_t n = size_t(std::min<int64_t>(int64_t(sizeof piece), bpl - k));
                std::memcpy(piece, a + k, n);
                std::memcpy(a + k, b + k, n);
                std::memcpy(b + k, piece, n);
            }
        }
    });
}

bool bitRowIsEmpty(const uint8_t* bits, int64_t n, int64_t bytesAvailable, uint64_t tailMask)
{
    const int64_t words = n / 64;
    for (int64_t i = 0; i < words; ++i) {
        uint64_t w;
        std::memcpy(&w, bits + 8 * i, 8);
        if (w)
            return false;
    }
    if (!tailMask)
        return true;
    if (bytesAvailable - 8 * words >= 8) {
        uint64_t w;
        std::memcpy(&w, bits + 8 * words, 8);
        return (w & tailMask) == 0;
    }
    for (int64_t i = words * 64; i < n; ++i)
        if ((bits[i >> 3] >> (i & 7)) & 1)
            return false;
    return true;
}

// ---- pending writes -------------------------------------------------------

bool KanvoxImage::allocSavedPixels(int n)
{
    if (!d)
        return false;
    freeSavedPixels();
    d->savedCount = 0;
    if (n < 0)
        return false;
    const int64_t entries = 2 * int64_t(n) > 0 ? 2 * int64_t(n) : 1;
    const int vb = bytesPerValue(d->type);
    if (entries > INT32_MAX)
        return false;
    d->savedOffsets = static_cast<int32_t*>(std::malloc(size_t(entries) * sizeof(int32_t)));
    d->savedValues = static_cast<uint8_t*>(std::malloc(size_t(entries) * size_t(vb)));
    if (!d->savedOffsets || !d->savedValues) {
        freeSavedPixels();
        return false;
    }
    for (int64_t i = 0; i < entries; ++i)
        d->savedOffsets[i] = 4000000;
    d->savedCapacity = entries;
    return true;
}

void KanvoxImage::setSavedPixel(int position, int32_t offset, uint32_t colour)
{
    assert(d && position >= 0 && position < d->savedCapacity);
    d->savedOffsets[position] = offset;
    uint8_t* v = d->savedValues + int64_t(position) * bytesPerValue(d->type);
    switch (d->type) {
    case TRUE_COL:
        v[0] = uint8_t(colour >> 16);
        v[1] = uint8_t(colour >> 8);
        v[2] = uint8_t(colour);
        break;
    case RGBA:
        v[0] = uint8_t(colour >> 16);
        v[1] = uint8_t(colour >> 8);
        v[2] = uint8_t(colour);
        v[3] = uint8_t(colour >> 24);
        break;
    default: v[0] = uint8_t(colour); break;
    }
}

void KanvoxImage::flushSavedPixels(const uint8_t* protectedTable, bool all)
{
    if (!d || !d->savedOffsets || !d->savedValues || d->savedCount <= 0)
        return;
    const int vb = bytesPerValue(d->type);
    const int64_t limit = isNull() ? 0 : d->byteCount() - vb;
    const bool protect = protectedTable && d->type == CMAP;
    auto write = [&](int64_t e) {
        int64_t off = d->savedOffsets[e];
        // Offsets that were never set or lie outside the buffer are dropped.
        if (off < 0 || off > limit)
            return;
        uint8_t* p = d->pixels + off;
        if (protect && protectedTable[*p])
            return;
        std::memcpy(p, d->savedValues + e * vb, size_t(vb));
    };
    const int64_t count = d->savedCount;
    if (all) {
        for (int64_t e = 0; e < count; ++e)
            write(e);
        d->savedCount = 0;
        return;
    }
    const int64_t start = count / 4;
    const int64_t len = count / 2;
    for (int64_t e = start; e < start + len; ++e)
        write(e);
    const int64_t rest = count - start - len;
    std::memmove(d->savedOffsets + start, d->savedOffsets + start + len, size_t(rest) * sizeof(int32_t));
    std::memmove(d->savedValues + start * vb, d->savedValues + (start + len) * vb, size_t(rest * vb));
    d->savedCount = int32_t(count - len);
}

void KanvoxImage::freeSavedPixels()
{
    if (!d)
        return;
    std::free(d->savedOffsets);
    std::free(d->savedValues);
    d->savedOffsets = nullptr;
    d->savedValues = nullptr;
    d->savedCapacity = 0;
}

// ---- data stream ----------------------------------------------------------

QDataStream& operator<<(QDataStream& s, const KanvoxImage& image)
{
    const KanvoxImageData* d = image.data();
    const bool null = image.isNull();
    // A null image is written without pixels, so that it reads back as null.
    s << qint32(null ? 0 : d->width) << qint32(null ? 0 : d->height) << qint32(null ? 0 : image.depth())
      << qint32(d ? d->numColors : 0);
    uint8_t block[kStreamBlockBytes] = {};
    if (d) {
        uint8_t* p = block;
        for (int i = 0; i < 256; ++i, p += 4)
            putLE32(p, d->colorTable[i]);
        putLE32(p, uint32_t(d->numColors));
        putLE32(p + 4, uint32_t(d->rowsAllocated));
        putLE32(p + 8, uint32_t(d->reserved));
        p += 12;
        std::memcpy(p, d->rgbColorMap, 768);
        p += 768;
        for (int i = 0; i < 256; ++i, p += 4)
            putLE32(p, uint32_t(d->usageIndex[i]));
        for (int i = 0; i < 61; ++i, p += 4)
            putLE32(p, uint32_t(d->usageCount[i]));
    }
    s.writeRawData(reinterpret_cast<const char*>(block), kStreamBlockBytes);
    if (null)
        return s;
    const int64_t n = d->byteCount();
    if (n <= 2147483646) {
        s.writeRawData(reinterpret_cast<const char*>(d->pixels), int(n));
    } else {
        for (int y = 0; y < d->height; ++y)
            s.writeRawData(reinterpret_cast<const char*>(d->scanLine(y)), d->bytesPerLine);
    }
    return s;
}

QDataStream& operator>>(QDataStream& s, KanvoxImage& image)
{
    KanvoxApp* owner = image.owner();
    auto fail = [&]() -> QDataStream& {
        image = KanvoxImage(owner);
        if (s.status() == QDataStream::Ok)
            s.setStatus(QDataStream::ReadCorruptData);
        return s;
    };
    qint32 width = 0, height = 0, depth = 0, numColors = 0;
    s >> width >> height >> depth >> numColors;
    if (s.status() != QDataStream::Ok)
        return fail();
    uint8_t block[kStreamBlockBytes];
    if (s.readRawData(reinterpret_cast<char*>(block), kStreamBlockBytes) != kStreamBlockBytes)
        return fail();
    if (width == 0 && height == 0 && depth == 0) {
        // The form of a null image.
        image = KanvoxImage(owner);
        return s;
    }
    if ((depth != 1 && depth != 8 && depth != 24 && depth != 32) || numColors < 0 || numColors > 256 ||
        width <= 0 || height <= 0)
        return fail();
    const uint8_t type = depth == 8 ? CMAP : depth == 32 ? RGBA : depth == 1 ? BILEVEL : TRUE_COL;
    const int64_t bpl = KanvoxImageData::bytesPerLineFor(type, width);
    if (bpl < 0 || bpl * height > KanvoxImageData::maxPixelBytes)
        return fail();
    const int64_t n = bpl * height;
    QIODevice* dev = s.device();
    if (dev && !dev->isSequential() && dev->bytesAvailable() < n)
        return fail();
    KanvoxImage result(owner);
    if (!result.create(width, height, depth))
        return fail();
    KanvoxImageData* d = result.data();
    for (int i = 0; i < 256; ++i)
        d->colorTable[i] = getLE32(block + 4 * i);
    d->numColors = numColors;
    result.updateRgbColorMap();
    int64_t done = 0;
    while (done < n) {
        const int chunk = int(std::min<int64_t>(n - done, int64_t(1) << 30));
        if (s.readRawData(reinterpret_cast<char*>(d->pixels + done), chunk) != chunk)
            return fail();
        done += chunk;
    }
    image = result;
    return s;
}
