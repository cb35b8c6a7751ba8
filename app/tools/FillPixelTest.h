// Which pixels a flood fill may take: the test data and the eight tests.
#pragma once

#include <QRgb>

#include <cstdint>

class Layer;

struct FillPixelTest {
    Layer *layer = nullptr;
    const uint8_t *pixels = nullptr;
    int bytesPerLine = 0;
    int pixelBytes = 1; // 3 or 4 for the tolerance tests
    int T = 0;          // summed channel tolerance, 0..384
    uint8_t table[256] = {};
    int seedR = 0, seedG = 0, seedB = 0;
    int borderR = 0, borderG = 0, borderB = 0;

    const uint8_t *pixelAt(int x, int y) const
    {
        return pixels + int64_t(y) * bytesPerLine + int64_t(x) * pixelBytes;
    }
};

// Colour distance: the sum of the absolute channel differences.
inline int fillColourDistance(int r1, int g1, int b1, int r2, int g2, int b2)
{
    auto a = [](int v) { return v < 0 ? -v : v; };
    return a(r1 - r2) + a(g1 - g2) + a(b1 - b2);
}

// T = 0: equal red, green and blue; else the distance at most T.
inline bool fillWithinTolerance(QRgb a, QRgb b, int T)
{
    if (T == 0)
        return (a & 0xFFFFFFu) == (b & 0xFFFFFFu);
    return fillColourDistance(qRed(a), qGreen(a), qBlue(a), qRed(b), qGreen(b), qBlue(b)) <= T;
}

// Each test: the bytes of one pixel, what the run takes from the seed and
// whether a pixel is fillable. The fill is one template over these.
struct FillTestIndexed {
    static constexpr int bytes = 1;
    static int step(const FillPixelTest &) { return 1; }
    static void takeSeed(FillPixelTest &t, int x, int y);
    static bool passes(const FillPixelTest &t, const uint8_t *p) { return t.table[*p] != 0; }
};

// Same code; the table arrives ready.
struct FillTestIndexedToBorder {
    static constexpr int bytes = 1;
    static int step(const FillPixelTest &) { return 1; }
    static void takeSeed(FillPixelTest &, int, int) {}
    static bool passes(const FillPixelTest &t, const uint8_t *p) { return t.table[*p] != 0; }
};

struct FillTestExact24 {
    static constexpr int bytes = 3;
    static int step(const FillPixelTest &) { return 3; }
    static void takeSeed(FillPixelTest &t, int x, int y)
    {
        const uint8_t *p = t.pixelAt(x, y);
        t.seedR = p[0], t.seedG = p[1], t.seedB = p[2];
    }
    static bool passes(const FillPixelTest &t, const uint8_t *p)
    {
        return p[0] == t.seedR && p[1] == t.seedG && p[2] == t.seedB;
    }
};

struct FillTestExact32 {
    static constexpr int bytes = 4;
    static int step(const FillPixelTest &) { return 4; }
    static void takeSeed(FillPixelTest &t, int x, int y)
    {
        const uint8_t *p = t.pixelAt(x, y);
        t.seedR = p[0], t.seedG = p[1], t.seedB = p[2];
    }
    static bool passes(const FillPixelTest &t, const uint8_t *p)
    {
        return p[3] != 0 && p[0] == t.seedR && p[1] == t.seedG && p[2] == t.seedB;
    }
};

// 24-bit and 32-bit images; a 24-bit pixel is opaque.
struct FillTestTolerance {
    static constexpr int bytes = 0;
    static int step(const FillPixelTest &t) { return t.pixelBytes; }
    static void takeSeed(FillPixelTest &t, int x, int y)
    {
        const uint8_t *p = t.pixelAt(x, y);
        t.seedR = p[0], t.seedG = p[1], t.seedB = p[2];
    }
    static bool passes(const FillPixelTest &t, const uint8_t *p)
    {
        if (t.pixelBytes == 4 && p[3] == 0)
            return false;
        return fillColourDistance(p[0], p[1], p[2], t.seedR, t.seedG, t.seedB) <= t.T;
    }
};

struct FillTestToBorder24 {
    static constexpr int bytes = 3;
    static int step(const FillPixelTest &) { return 3; }
    static void takeSeed(FillPixelTest &, int, int) {}
    static bool passes(const FillPixelTest &t, const uint8_t *p)
    {
        return p[0] != t.borderR || p[1] != t.borderG || p[2] != t.borderB;
    }
};

struct FillTestToBorder32 {
    static constexpr int bytes = 4;
    static int step(const FillPixelTest &) { return 4; }
    static void takeSeed(FillPixelTest &, int, int) {}
    static bool passes(const FillPixelTest &t, const uint8_t *p)
    {
        return p[3] == 0 || p[0] != t.borderR || p[1] != t.borderG || p[2] != t.borderB;
    }
};

struct FillTestToleranceToBorder {
    static constexpr int bytes = 0;
    static int step(const FillPixelTest &t) { return t.pixelBytes; }
    static void takeSeed(FillPixelTest &, int, int) {}
    static bool passes(const FillPixelTest &t, const uint8_t *p)
    {
        if (t.pixelBytes == 4 && p[3] == 0)
            return true;
        return fillColourDistance(p[0], p[1], p[2], t.borderR, t.borderG, t.borderB) > t.T;
    }
};

enum class FillTestKind {
    None,
    Indexed,
    IndexedToBorder,
    Exact24,
    Exact32,
    Tolerance,
    ToBorder24,
    ToBorder32,
    ToleranceToBorder,
};

const char *fillTestKindName(FillTestKind k);

// The choice by depth of the layer's imageBuf, and the test's data: the
// to-border table of 8-bit images (protected colours count as border),
// the background colour of true-colour images. T is clamped to 0..384.
// None for another depth (the test is left cleared).
FillTestKind chooseFillPixelTest(Layer *layer, bool fillToBorder, int T, FillPixelTest &test);
