// Whole-pixel access used by the geometric kernels. BPP 0 stands for one
// bit per pixel, least significant bit first; 1, 3 and 4 for byte pixels.
// A pixel's value holds all its bytes, so equal values mean equal pixels.
#pragma once

#include <QImage>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "image/KanvoxImage.h"

namespace pixelaccess {

template <int BPP>
inline uint32_t get(const uint8_t* row, int64_t x)
{
    if constexpr (BPP == 0) {
        return (row[x >> 3] >> (x & 7)) & 1u;
    } else if constexpr (BPP == 1) {
        return row[x];
    } else if constexpr (BPP == 3) {
        const uint8_t* p = row + 3 * x;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    } else {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
}

// For BPP 0 the row must be cleared first: only set bits are written.
template <int BPP>
inline void put(uint8_t* row, int64_t x, uint32_t v)
{
    if constexpr (BPP == 0) {
        if (v)
            row[x >> 3] |= uint8_t(1u << (x & 7));
    } else if constexpr (BPP == 1) {
        row[x] = uint8_t(v);
    } else if constexpr (BPP == 3) {
        uint8_t* p = row + 3 * x;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        std::memcpy(row + 4 * x, &v, 4);
    }
}

// As put, but a bit is cleared as well as set: for rows not cleared first.
template <int BPP>
inline void assign(uint8_t* row, int64_t x, uint32_t v)
{
    if constexpr (BPP == 0) {
        const uint8_t bit = uint8_t(1u << (x & 7));
        row[x >> 3] = v ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
    } else {
        put<BPP>(row, x, v);
    }
}

inline uint64_t load8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store8(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

// Transposes the 8 x 8 bytes of a: byte i of a[j] goes to byte j of a[i].
inline void transpose8x8(uint64_t a[8])
{
    for (int j = 0; j < 8; j += 2) {
        const uint64_t t = ((a[j] >> 8) ^ a[j + 1]) & 0x00ff00ff00ff00ffull;
        a[j + 1] ^= t;
        a[j] ^= t << 8;
    }
    for (int j : {0, 1, 4, 5}) {
        const uint64_t t = ((a[j] >> 16) ^ a[j + 2]) & 0x0000ffff0000ffffull;
        a[j + 2] ^= t;
        a[j] ^= t << 16;
    }
    for (int j = 0; j < 4; ++j) {
        const uint64_t t = ((a[j] >> 32) ^ a[j + 4]) & 0x00000000ffffffffull;
        a[j + 4] ^= t;
        a[j] ^= t << 32;
    }
}

// A pixel buffer seen by the kernels.
struct Plane {
    uint8_t* bits = nullptr;
    int64_t bpl = 0;
    int width = 0;
    int height = 0;
    int bpp = -1;  // -1: not handled

    uint8_t* row(int64_t y) const { return bits + y * bpl; }
    bool valid() const { return bits && bpp >= 0 && width > 0 && height > 0; }
};

// Pixel size of an image type: 0 for bits, -1 for types the kernels leave
// alone. Greyscale pixels are moved like indices.
inline int bppOfType(int type)
{
    switch (type) {
    case BILEVEL: return 0;
    case CMAP:
    case GREYSCALE: return 1;
    case TRUE_COL: return 3;
    case RGBA: return 4;
    default: return -1;
    }
}

inline Plane planeOf(const KanvoxImage& img)
{
    Plane p;
    if (img.isNull())
        return p;
    p.bits = img.bits();
    p.bpl = img.bytesPerLine();
    p.width = img.width();
    p.height = img.height();
    p.bpp = bppOfType(img.type());
    return p;
}

// Raw pixel rows of an image type.
inline Plane rawPlane(const uint8_t* bits, int type, int width, int height, int64_t bpl)
{
    Plane p;
    p.bits = const_cast<uint8_t*>(bits);
    p.bpp = bppOfType(type);
    p.width = width;
    p.height = height;
    p.bpl = bpl;
    return p;
}

// Format_MonoLSB as bits, Format_Alpha8 and Format_Grayscale8 as bytes.
inline Plane planeOf(QImage& mask)
{
    Plane p;
    if (mask.isNull())
        return p;
    if (mask.format() == QImage::Format_MonoLSB)
        p.bpp = 0;
    else if (mask.format() == QImage::Format_Alpha8 || mask.format() == QImage::Format_Grayscale8)
        p.bpp = 1;
    else
        return p;
    p.bits = mask.bits();
    p.bpl = mask.bytesPerLine();
    p.width = mask.width();
    p.height = mask.height();
    return p;
}

template <int BPP>
using Bpp = std::integral_constant<int, BPP>;

// Calls f(Bpp<n>()) for the pixel size n; nothing for other sizes.
template <class F>
inline void dispatch(int bpp, F&& f)
{
    switch (bpp) {
    case 0: f(Bpp<0>()); break;
    case 1: f(Bpp<1>()); break;
    case 3: f(Bpp<3>()); break;
    case 4: f(Bpp<4>()); break;
    default: break;
    }
}

// Depth of the record that holds a result of the same type.
inline int depthForType(int type)
{
    switch (type) {
    case BILEVEL: return 1;
    case CMAP:
    case GREYSCALE: return 8;
    case TRUE_COL: return 24;
    case RGBA: return 32;
    default: return 0;
    }
}

// A new record of the source's owner, type and attributes with its pixels
// cleared; null when the pixels could not be had.
KanvoxImage newResultLike(const KanvoxImage& src, int width, int height);
// The same with its pixels left as they come, for a result every pixel of
// which is written. donor, when given, is given up for it: its buffer is
// taken when it has exactly the bytes the result needs and its record no
// other holder, else it is let go before a new buffer is made.
KanvoxImage newUnclearedResultLike(const KanvoxImage& src, int width, int height, KanvoxImage* donor = nullptr);
// The same for a result every pixel of which the caller writes: only bytes
// past the last pixel of a row are cleared (all of a 1-bit image, whose
// pixels share bytes), so the pages of a large result are first touched by
// its own pixels, once.
KanvoxImage newResultLikeForEveryPixel(const KanvoxImage& src, int width, int height);
// Tests: bytes the two above cleared on the calling thread, ever.
int64_t resultBytesClearedHere();
// A new record of the owner, type, depth and size given, in donor's pixel
// buffer when it can be taken as newUnclearedResultLike takes it (its
// pixels as they come); else a null image, and donor as it was.
KanvoxImage resultInBufferOf(KanvoxImage& donor, const KanvoxImage& src, int width, int height, int depth);

// Cleared 1-bit mask of at least 1 x 1.
QImage clearedMonoMask(int width, int height);

// Whether bit (x, y) of a MonoLSB mask is set; outside pixels are not.
inline bool maskBitAt(const QImage& mask, int64_t x, int64_t y)
{
    if (x < 0 || y < 0 || x >= mask.width() || y >= mask.height())
        return false;
    return (mask.constScanLine(int(y))[x >> 3] >> (x & 7)) & 1;
}

inline void setMaskBit(QImage& mask, int64_t x, int64_t y)
{
    mask.scanLine(int(y))[x >> 3] |= uint8_t(1u << (x & 7));
}

// The mask as Format_MonoLSB (shared when it already is).
QImage asMonoLSB(const QImage& mask);

}  // namespace pixelaccess
