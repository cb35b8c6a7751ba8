// Small images and masks for the geometric operation tests.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <vector>

#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"

namespace geomtest {

// Value of a pixel as all its bytes (bits for type 0).
inline uint32_t raw(const KanvoxImage& img, int x, int y)
{
    // Byte 0 ends up in the lowest bits, and one-bit pixels count from the low end of each byte:
    // pixel 10 is bit 2 of byte 1. The casts keep high bytes from being shifted into the sign bit
    // of an int.
    const uint8_t* p = img.scanLine(y);
    switch (img.type()) {
    case BILEVEL: return (p[x >> 3] >> (x & 7)) & 1;
    case TRUE_COL: return p[3 * x] | p[3 * x + 1] << 8 | uint32_t(p[3 * x + 2]) << 16;
    case RGBA: return p[4 * x] | p[4 * x + 1] << 8 | uint32_t(p[4 * x + 2]) << 16 | uint32_t(p[4 * x + 3]) << 24;
    default: return p[x];
    }
}

inline void setRaw(KanvoxImage& img, int x, int y, uint32_t v)
{
    // The inverse of raw. The one-bit case clears as well as sets, so the result does not depend
    // on what the buffer held before.
    uint8_t* p = img.scanLine(y);
    switch (img.type()) {
    case BILEVEL:
        if (v & 1)
            p[x >> 3] |= uint8_t(1u << (x & 7));
        else
            p[x >> 3] &= uint8_t(~(1u << (x & 7)));
        break;
    case TRUE_COL:
        for (int i = 0; i < 3; ++i)
            p[3 * x + i] = uint8_t(v >> (8 * i));
        break;
    case RGBA:
        for (int i = 0; i < 4; ++i)
            p[4 * x + i] = uint8_t(v >> (8 * i));
        break;
    default: p[x] = uint8_t(v); break;
    }
}

// Indexed images start with a grey table of 256 colours.
inline void greyTable(KanvoxImage& img)
{
    if (img.type() != CMAP)
        return;
    // Entry i is grey level i, so an index and the colour it stands for have the same number.
    for (int i = 0; i < 256; ++i)
        img.data()->colorTable[i] = qRgb(i, i, i);
    img.data()->numColors = 256;
}

// Pixel (x, y) holds a value distinct within the image's range.
inline KanvoxImage numbered(int w, int h, int depth)
{
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, depth));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t k = uint32_t(y * w + x);
            // At depth 8 the prime 251 keeps the first 251 pixels distinct; pixel 7 gets 259 % 251
            // = 8. Depth 1 gives an irregular run of bits. For the deeper formats the step is odd,
            // so values stay distinct even after setRaw drops the top byte at 24 bits.
            setRaw(img, x, y, depth == 1 ? (k * 7 + k / 3) & 1 : depth == 8 ? k * 37 % 251 : 0x01010101u * 3 + k * 0x10203u);
        }
    greyTable(img);
    return img;
}

inline KanvoxImage fromRows(int w, int h, int depth, const std::vector<uint32_t>& v)
{
    // The list is read row by row and must hold at least w * h values, since the index is not
    // checked.
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, depth));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setRaw(img, x, y, v[size_t(y * w + x)]);
    greyTable(img);
    return img;
}

inline QImage maskFrom(int w, int h, const std::vector<int>& bits)
{
    QImage m = newMonoMask(w, h);
    // Needed because the loop only sets bits and leaves the others as they are.
    m.fill(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bits[size_t(y * w + x)])
                m.scanLine(y)[x >> 3] |= uint8_t(1u << (x & 7));
    return m;
}

// A mask with an irregular pattern.
inline QImage patternMask(int w, int h)
{
    std::vector<int> bits(size_t(w * h));
    // The k / 2 term breaks the plain period of three: bits 0 and 5 are set, and 1 to 4 are clear.
    for (int k = 0; k < w * h; ++k)
        bits[size_t(k)] = (k * 5 + k / 2) % 3 == 0;
    return maskFrom(w, h, bits);
}

inline int bit(const QImage& m, int x, int y)
{
    return (m.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

// An indexed image holding the bits of a mask as indices 0 and 1.
inline KanvoxImage indexedOfMask(const QImage& m)
{
    KanvoxImage img;
    EXPECT_TRUE(img.create(m.width(), m.height(), 8));
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            img.scanLine(y)[x] = uint8_t(bit(m, x, y));
    return img;
}

inline void expectMaskEqualsIndices(const QImage& m, const KanvoxImage& img)
{
    // The sizes are compared first so the loops cannot read past the image. ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(m.width(), img.width());
    ASSERT_EQ(m.height(), img.height());
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            ASSERT_EQ(bit(m, x, y), img.scanLine(y)[x]) << "at " << x << "," << y;
}

}  // namespace geomtest
