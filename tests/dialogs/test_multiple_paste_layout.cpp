// The multiple paste layout: sizes and copy positions of pitch and gap
// distances, alignment, brick and drop shifts with their wrap pieces,
// mirrored and hidden copies and transparent colours, each checked against
// the image painted from the expected pieces; and random small cases
// against a slow per-pixel reference.
#include "dialogs/MultiplePasteLayout.h"

#include "image/MaskUtils.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>
#include <random>
#include <vector>

namespace {

// An indexed w x h source whose pixel (x, y) holds 1 + (x + w y) % 250, so
// that every pixel of a small source is told apart; a fully set mask.
KanvoxImage indexedSource(int w, int h)
{
    KanvoxImage img;
    img.create(w, h, 8);
    QRgb table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, 255 - i, (i * 7) & 255);
    img.setColorTable(table, 256);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(1 + (x + w * y) % 250);
    return img;
}

QImage fullMask(int w, int h)
{
    QImage m = newMonoMask(w, h);
    m.fill(0xff);
    return m;
}

bool bitAt(const QImage &m, int x, int y)
{
    return (m.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

void setBit(QImage &m, int x, int y, bool on)
{
    uchar &b = m.scanLine(y)[x >> 3];
    b = on ? uchar(b | (1 << (x & 7))) : uchar(b & ~(1 << (x & 7)));
}

int bytesPerPixel(const KanvoxImage &img)
{
    return img.type() == RGBA ? 4 : img.type() == TRUE_COL ? 3 : 1;
}

// One byte per pixel for every type; a 1-bit pixel as 0 or 1.
const uint8_t *pixelAt(const KanvoxImage &img, int x, int y, uint8_t &bit)
{
    if (img.type() != BILEVEL)
        return img.scanLine(y) + x * bytesPerPixel(img);
    bit = (img.scanLine(y)[x >> 3] >> (x & 7)) & 1;
    return &bit;
}

// One drawn piece: the rectangle (sx, sy, w, h) of orientation k of the
// source goes to (dx, dy).
struct Piece {
    int dx, dy, k, sx, sy, w, h;
};

// Paints pieces one by one, a pixel at a time, into a W x H result.
struct Painted {
    QByteArray pixels;
    QImage mask;
};

Painted paint(const KanvoxImage &src, const QImage &srcMask, const uint8_t *trans, int W, int H,
              const std::vector<Piece> &pieces)
{
    const int bpp = bytesPerPixel(src), w = src.width(), h = src.height();
    Painted p{QByteArray(W * H * bpp, 0), newMonoMask(W, H)};
    p.mask.fill(0);
    for (const Piece &pc : pieces)
        for (int j = 0; j < pc.h; ++j)
            for (int i = 0; i < pc.w; ++i) {
                const int X = pc.dx + i, Y = pc.dy + j;
                if (X < 0 || Y < 0 || X >= W || Y >= H)
                    continue;
                // Orientation k: bit 1 mirrors left to right, bit 0 top to bottom.
                const int ox = pc.sx + i, oy = pc.sy + j;
                const int x = (pc.k & 2) ? w - 1 - ox : ox, y = (pc.k & 1) ? h - 1 - oy : oy;
                if (!bitAt(srcMask, x, y))
                    continue;
                uint8_t bit = 0;
                const uint8_t *s = pixelAt(src, x, y, bit);
                if (trans && src.type() == CMAP && trans[*s])
                    continue;
                std::memcpy(p.pixels.data() + (Y * W + X) * bpp, s, size_t(bpp));
                setBit(p.mask, X, Y, true);
            }
    return p;
}

QByteArray pixelBytes(const KanvoxImage &img)
{
    QByteArray out;
    const int bpp = bytesPerPixel(img);
    for (int y = 0; y < img.height(); ++y) {
        if (img.type() == BILEVEL) {
            for (int x = 0; x < img.width(); ++x) {
                uint8_t bit = 0;
                out.append(char(*pixelAt(img, x, y, bit)));
            }
            continue;
        }
        out.append(reinterpret_cast<const char *>(img.scanLine(y)), img.width() * bpp);
    }
    return out;
}

void expectSameMask(const QImage &a, const QImage &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(bitAt(a, x, y), bitAt(b, x, y)) << "mask at " << x << "," << y;
}

std::vector<Tile> grid(int nx, int ny)
{
    return std::vector<Tile>(size_t(nx) * size_t(ny));
}

Piece copyAt(int x, int y, int w, int h, int k = 0)
{
    return Piece{x, y, k, 0, 0, w, h};
}

struct LayoutCase {
    const char *name;
    MultiplePasteSettings s;
    int w, h;
    std::vector<int> hidden;                      // grid entries hidden
    std::vector<std::pair<int, int>> orientation; // grid entry, orientation
    bool colourZeroTransparent;
    int W, H;
    std::vector<Piece> pieces;
};

} // namespace

TEST(MultiplePasteLayout, SizesPositionsAndWrapPieces)
{
    auto set = [](int nx, int ny, int dx, int dy, int mode, int ah, int rep, int ox, int oy) {
        MultiplePasteSettings s;
        s.nx = nx, s.ny = ny, s.dx = dx, s.dy = dy, s.distanceMode = mode, s.alignHor = ah, s.repMode = rep;
        s.ox = ox, s.oy = oy;
        return s;
    };
    const std::vector<LayoutCase> cases = {
        {"gap", set(3, 1, 4, 0, 1, 0, 0, 0, 0), 10, 10, {}, {}, false, 42, 10,
         {copyAt(0, 0, 10, 10), copyAt(14, 0, 10, 10), copyAt(28, 0, 10, 10)}},
        {"pitch equal to width", set(3, 1, 10, 10, 0, 0, 0, 0, 0), 10, 10, {}, {}, false, 30, 10,
         {copyAt(0, 0, 10, 10), copyAt(10, 0, 10, 10), copyAt(20, 0, 10, 10)}},
        {"pitch below width overlaps", set(3, 1, 6, 10, 0, 0, 0, 0, 0), 10, 10, {}, {}, false, 22, 10,
         {copyAt(0, 0, 10, 10), copyAt(6, 0, 10, 10), copyAt(12, 0, 10, 10)}},
        {"pitch centred, odd gap", set(3, 1, 15, 10, 0, 1, 0, 0, 0), 10, 10, {}, {}, false, 45, 10,
         {copyAt(2, 0, 10, 10), copyAt(16, 0, 10, 10), copyAt(30, 0, 10, 10)}},
        {"pitch right", set(2, 1, 14, 10, 0, 2, 0, 0, 0), 10, 10, {}, {}, false, 28, 10,
         {copyAt(4, 0, 10, 10), copyAt(18, 0, 10, 10)}},
        {"brick", set(3, 2, 4, 0, 1, 0, 1, 3, 0), 10, 10, {}, {}, false, 42, 20,
         {copyAt(0, 0, 10, 10), copyAt(14, 0, 10, 10), copyAt(28, 0, 10, 10), Piece{0, 10, 0, 7, 0, 3, 10},
          copyAt(7, 10, 10, 10), copyAt(21, 10, 10, 10), copyAt(35, 10, 10, 10)}},
        {"brick, hidden last copy draws no wrap", set(3, 2, 4, 0, 1, 0, 1, 3, 0), 10, 10, {5}, {}, false, 42, 20,
         {copyAt(0, 0, 10, 10), copyAt(14, 0, 10, 10), copyAt(28, 0, 10, 10), copyAt(7, 10, 10, 10),
          copyAt(21, 10, 10, 10)}},
        {"brick by the width is unshifted", set(2, 2, 4, 0, 1, 0, 1, 10, 0), 10, 10, {}, {}, false, 28, 20,
         {copyAt(0, 0, 10, 10), copyAt(14, 0, 10, 10), copyAt(0, 10, 10, 10), copyAt(14, 10, 10, 10)}},
        {"brick by twice the width is unshifted", set(2, 2, 4, 0, 1, 0, 1, 20, 0), 10, 10, {}, {}, false, 28, 20,
         {copyAt(0, 0, 10, 10), copyAt(14, 0, 10, 10), copyAt(0, 10, 10, 10), copyAt(14, 10, 10, 10)}},
        {"drop", set(2, 3, 0, 4, 1, 0, 2, 0, 3), 10, 10, {}, {}, false, 20, 42,
         {copyAt(0, 0, 10, 10), copyAt(0, 14, 10, 10), copyAt(0, 28, 10, 10), Piece{10, 0, 0, 0, 7, 10, 3},
          copyAt(10, 7, 10, 10), copyAt(10, 21, 10, 10), copyAt(10, 35, 10, 10)}},
        {"mirrored copies and their wrap piece", set(2, 2, 0, 0, 1, 0, 1, 4, 0), 10, 6, {}, {{1, 2}, {3, 1}}, false,
         20, 12,
         {copyAt(0, 0, 10, 6), copyAt(10, 0, 10, 6, 2), Piece{0, 6, 1, 6, 0, 4, 6}, copyAt(4, 6, 10, 6),
          copyAt(14, 6, 10, 6, 1)}},
        {"transparent colour 0 over an earlier copy", set(2, 1, 6, 10, 0, 0, 0, 0, 0), 10, 10, {}, {}, true, 16, 10,
         {copyAt(0, 0, 10, 10), copyAt(6, 0, 10, 10)}},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        KanvoxImage src = indexedSource(c.w, c.h);
        uint8_t trans[256] = {};
        if (c.colourZeroTransparent) {
            // Columns 0 and 1 of every row become colour 0.
            for (int y = 0; y < c.h; ++y)
                src.scanLine(y)[0] = src.scanLine(y)[1] = 0;
            trans[0] = 1;
        }
        const QImage mask = fullMask(c.w, c.h);
        std::vector<Tile> tiles = grid(c.s.nx, c.s.ny);
        for (int i : c.hidden)
            tiles[size_t(i)].visible = false;
        for (auto [i, k] : c.orientation) {
            tiles[size_t(i)].mirrorHor = k & 2;
            tiles[size_t(i)].mirrorVert = k & 1;
        }
        KanvoxImage out;
        QImage outMask;
        ASSERT_EQ(layOutMultiplePaste(c.s, src, mask, tiles, trans, out, outMask), MultiplePasteResult::Done);
        ASSERT_EQ(out.width(), c.W);
        ASSERT_EQ(out.height(), c.H);
        EXPECT_EQ(out.type(), CMAP);
        EXPECT_EQ(out.numColors(), 256);
        EXPECT_EQ(std::memcmp(out.colorTable(), src.colorTable(), 256 * sizeof(QRgb)), 0);
        const Painted expected = paint(src, mask, trans, c.W, c.H, c.pieces);
        EXPECT_EQ(pixelBytes(out), expected.pixels);
        expectSameMask(outMask, expected.mask);

        // A second run from the same inputs gives the same bytes.
        KanvoxImage again;
        QImage againMask;
        layOutMultiplePaste(c.s, src, mask, tiles, trans, again, againMask);
        EXPECT_EQ(pixelBytes(again), pixelBytes(out));
        EXPECT_EQ(againMask, outMask);
    }
}

TEST(MultiplePasteLayout, GapModeLeavesTheTrailingGapClear)
{
    MultiplePasteSettings s;
    s.nx = 3, s.dx = 4, s.distanceMode = 1;
    const KanvoxImage src = indexedSource(10, 10);
    KanvoxImage out;
    QImage mask;
    ASSERT_EQ(layOutMultiplePaste(s, src, fullMask(10, 10), grid(3, 1), nullptr, out, mask),
              MultiplePasteResult::Done);
    for (int y = 0; y < 10; ++y)
        for (int x = 38; x < 42; ++x) {
            EXPECT_EQ(out.scanLine(y)[x], 0);
            EXPECT_FALSE(bitAt(mask, x, y));
        }
}

TEST(MultiplePasteLayout, RefusesWhatCannotBeLaidOut)
{
    MultiplePasteSettings s;
    s.nx = 3;
    s.ny = 2;
    KanvoxImage out = indexedSource(2, 2);
    const QByteArray before = pixelBytes(out);
    QImage outMask;
    // Fewer grid entries than copies, and an empty source.
    EXPECT_EQ(layOutMultiplePaste(s, indexedSource(4, 4), fullMask(4, 4), grid(2, 2), nullptr, out, outMask),
              MultiplePasteResult::NoSource);
    EXPECT_EQ(layOutMultiplePaste(s, KanvoxImage(), fullMask(4, 4), grid(3, 2), nullptr, out, outMask),
              MultiplePasteResult::NoSource);
    // 300 copies of a 1000-wide source pass the largest side.
    s.nx = 300;
    s.ny = 1;
    s.dx = 1000;
    EXPECT_EQ(layOutMultiplePaste(s, indexedSource(1000, 1), fullMask(1000, 1), grid(300, 1), nullptr, out, outMask),
              MultiplePasteResult::OutOfMemory);
    // 64-bit sizes: a product beyond 32 bits is not wrapped into range.
    int64_t W = 0, H = 0;
    s.dx = 100000;
    multiplePasteSize(s, 1000, 1, W, H);
    EXPECT_EQ(W, int64_t(300) * 100000);
    EXPECT_EQ(pixelBytes(out), before);
    EXPECT_TRUE(outMask.isNull());
}

namespace {

// The copies of a layout, each placed by its own formula: the pieces the
// reference paints, in drawing order.
std::vector<Piece> referencePieces(const MultiplePasteSettings &s, int w, int h, const std::vector<Tile> &tiles)
{
    auto spacing = [&](int64_t d, int64_t e, int align, int64_t &g, int64_t &b, int64_t &a) {
        if (s.distanceMode == 1) {
            g = d, b = 0, a = d;
            return;
        }
        g = d - e;
        if (g < 0)
            b = 0, a = g;
        else if (align == 0)
            b = 0, a = g;
        else if (align == 1)
            b = a = g / 2;
        else
            b = g, a = 0;
    };
    int64_t gx, bx, ax, gy, by, ay;
    spacing(s.dx, w, s.alignHor, gx, bx, ax);
    spacing(s.dy, h, s.alignVert, gy, by, ay);
    const int64_t px = bx + ax + w, py = by + ay + h;
    auto k = [&](int e) { return 2 * tiles[size_t(e)].mirrorHor + tiles[size_t(e)].mirrorVert; };
    auto vis = [&](int e) { return tiles[size_t(e)].visible; };
    std::vector<Piece> out;
    if (s.repMode != 2) {
        for (int r = 0; r < s.ny; ++r) {
            const int y = int(by + r * py);
            const int sh = s.repMode == 1 ? int((int64_t(r) * s.ox) % w) : 0;
            const int x0 = sh == 0 ? int(bx) : int(sh + ax + bx);
            if (sh != 0 && vis(r * s.nx + s.nx - 1))
                out.push_back(Piece{0, y, k(r * s.nx + s.nx - 1), w - sh, 0, sh, h});
            for (int c = 0; c < s.nx; ++c)
                if (vis(r * s.nx + c))
                    out.push_back(Piece{int(x0 + c * px), y, k(r * s.nx + c), 0, 0, w, h});
        }
    } else {
        for (int c = 0; c < s.nx; ++c) {
            const int x = int(bx + c * px);
            const int sh = int((int64_t(c) * s.oy) % h);
            const int y0 = sh == 0 ? int(by) : int(sh + ay + by);
            if (sh != 0 && vis((s.ny - 1) * s.nx + c))
                out.push_back(Piece{x, 0, k((s.ny - 1) * s.nx + c), 0, h - sh, w, sh});
            for (int r = 0; r < s.ny; ++r)
                if (vis(r * s.nx + c))
                    out.push_back(Piece{x, int(y0 + r * py), k(r * s.nx + c), 0, 0, w, h});
        }
    }
    return out;
}

} // namespace

TEST(MultiplePasteLayout, MatchesAPerPixelReferenceOnRandomCases)
{
    std::mt19937 rng(80);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int n = 0; n < 400; ++n) {
        MultiplePasteSettings s;
        const int w = pick(1, 6), h = pick(1, 6);
        s.nx = pick(1, 4), s.ny = pick(1, 4);
        s.dx = pick(0, 12), s.dy = pick(0, 12);
        s.distanceMode = pick(0, 1);
        s.alignHor = pick(0, 2), s.alignVert = pick(0, 2);
        s.repMode = pick(0, 2);
        s.ox = pick(0, 15), s.oy = pick(0, 15);
        const int type = pick(0, 4); // indexed, RGB, RGBA, 1-bit, greyscale
        KanvoxImage src;
        src.create(w, h, type == 0 || type == 4 ? 8 : type == 1 ? 24 : type == 2 ? 32 : 1);
        if (type == 4)
            src.data()->type = GREYSCALE;
        if (type == 0) {
            QRgb table[16];
            for (int i = 0; i < 16; ++i)
                table[i] = qRgb(i * 16, 0, 0);
            src.setColorTable(table, 16);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < src.bytesPerLine(); ++x)
                src.scanLine(y)[x] = uint8_t(type == 0 ? pick(0, 15) : pick(0, 255));
        QImage mask = newMonoMask(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                setBit(mask, x, y, pick(0, 3) != 0);
        uint8_t trans[256] = {};
        for (int i = 0; i < 16; ++i)
            trans[i] = uint8_t(pick(0, 4) == 0);
        std::vector<Tile> tiles = grid(s.nx, s.ny);
        for (Tile &t : tiles) {
            t.visible = pick(0, 4) != 0;
            t.mirrorHor = pick(0, 1);
            t.mirrorVert = pick(0, 1);
        }
        SCOPED_TRACE(testing::Message() << "case " << n << ": " << w << "x" << h << " nx " << s.nx << " ny "
                                        << s.ny << " d " << s.dx << "," << s.dy << " mode " << s.distanceMode
                                        << " align " << s.alignHor << "," << s.alignVert << " rep " << s.repMode
                                        << " off " << s.ox << "," << s.oy << " type " << type);
        int64_t W = 0, H = 0;
        multiplePasteSize(s, w, h, W, H);
        KanvoxImage out;
        QImage outMask;
        ASSERT_EQ(layOutMultiplePaste(s, src, mask, tiles, trans, out, outMask), MultiplePasteResult::Done);
        ASSERT_EQ(out.width(), W);
        ASSERT_EQ(out.height(), H);
        ASSERT_EQ(out.type(), src.type());
        const Painted expected = paint(src, mask, trans, int(W), int(H), referencePieces(s, w, h, tiles));
        ASSERT_EQ(pixelBytes(out), expected.pixels);
        expectSameMask(outMask, expected.mask);
    }
}
