// Pattern elements and offset profiles of the layer filters.
#include <QImage>
#include <QMatrix>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/BitBlt.h"
#include "image/LayerFilter.h"
#include "image/MaskUtils.h"
#include "kplatform.h"

namespace {

// The % operator keeps the sign of v, so a negative remainder is moved up by n: -1 with n 5 gives
// 4. n must be above 0, which drawPatternElement ensures by returning early when W or H is below
// 1.
inline int64_t wrapMod(int64_t v, int64_t n)
{
    int64_t r = v % n;
    return r < 0 ? r + n : r;
}

int bytesPerPixel(uint8_t type)
{
    switch (type) {
    case CMAP: return 1;
    case TRUE_COL: return 3;
    case RGBA: return 4;
    default: return 0;
    }
}

// Visits the pixels of one element, painting them or testing them against
// a reference pixel.
struct ElementPen {
    KanvoxImage& img;
    int W, H, bpp;
    // Flags by colour index, non-zero meaning protected. They are read only for one-byte pixels,
    // so true-colour and RGBA images ignore protection.
    const uint8_t* prot;
    bool test;
    uint8_t value[4];
    // Unset until takeReference runs, so a testing pen needs that call before its first visit.
    uint8_t ref[4];
    bool ok = true;

    ElementPen(KanvoxImage& image, int w, int h, const uint8_t* p, uint32_t colour, bool testOnly)
        : img(image), W(w), H(h), bpp(bytesPerPixel(image.type())), prot(p), test(testOnly)
    {
        if (bpp == 1) {
            value[0] = uint8_t(colour);
        } else {
            value[0] = uint8_t(colour >> 16);
            value[1] = uint8_t(colour >> 8);
            value[2] = uint8_t(colour);
            value[3] = 255;
        }
    }

    // Both coordinates wrap at W and H, so an element that crosses one edge continues at the
    // opposite one. W and H can be smaller than the image, and the wrap then happens inside it.
    uint8_t* at(int64_t px, int64_t py) { return img.scanLine(int(wrapMod(py, H))) + wrapMod(px, W) * bpp; }

    void takeReference(int64_t px, int64_t py) { std::memcpy(ref, at(px, py), size_t(bpp)); }

    bool matches(const uint8_t* p) const
    {
        // A protected index fails even when it equals the reference, so a reference pixel that is
        // itself protected fails the test at the first visit.
        if (bpp == 1)
            return p[0] == ref[0] && !prot[p[0]];
        return std::memcmp(p, ref, size_t(bpp)) == 0;
    }

    // False once a test has failed: the caller stops.
    bool visit(int64_t px, int64_t py)
    {
        uint8_t* p = at(px, py);
        if (test) {
            if (!matches(p))
                ok = false;
            return ok;
        }
        if (bpp == 1) {
            if (!prot[*p])
                *p = value[0];
        } else {
            std::memcpy(p, value, size_t(bpp));
        }
        return true;
    }

    // Writes the pixel at s into d; an indexed write only onto an unprotected index.
    void move(uint8_t* d, const uint8_t* s)
    {
        if (bpp == 1) {
            if (!prot[*d])
                *d = *s;
        } else {
            std::memmove(d, s, size_t(bpp));
        }
    }

    // Both pixels are copied out first because the first move overwrites one of them. Protection
    // is checked for each destination separately: if only the first is protected it stays as it
    // is, while the second still receives its copy.
    void swap(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
    {
        uint8_t* p = at(x1, y1);
        uint8_t* q = at(x2, y2);
        uint8_t a[4], b[4];
        std::memcpy(a, p, size_t(bpp));
        std::memcpy(b, q, size_t(bpp));
        move(p, b);
        move(q, a);
    }
};

void fillShape(ElementPen& pen, int shape, int64_t x, int64_t y, int64_t w, int64_t h)
{
    switch (shape) {
    case 0:
        for (int64_t i = 0; i < h; ++i)
            for (int64_t j = 0; j < w; ++j)
                if (!pen.visit(x + j, y + i))
                    return;
        return;
    case 1:
    case 2: {
        if (h < 1)
            return;
        // The half sizes are at least 1 because they serve as divisors below. The loops still
        // cover exactly w columns and h rows, with the centre at offset (hw, hh).
        const int64_t hw = w < 4 ? 1 : w / 2;
        const int64_t hh = h < 4 ? 1 : h / 2;
        const int64_t r = std::max(hw, hh);
        for (int64_t dy = -hh; dy + hh < h; ++dy) {
            for (int64_t dx = -hw; dx <= w - hw - 1; ++dx) {
                // The offset along the shorter side is stretched to the longer half size, so one
                // radius serves both axes. For w 8 and h 4, hw is 4, hh is 2 and r is 4: row dy -1
                // gets v -2, so shape 1 covers dx -1 to 1 and shape 2 covers dx -3 to 3.
                int64_t u = dx, v = dy;
                if (h < w)
                    v = (dy * hw) / hh;
                else if (h > w)
                    u = (dx * hh) / hw;
                // The comparison is strict, so offsets at the full radius stay out: a width of 8
                // reaches only from -3 to 3, and a 3 x 3 box covers just its centre.
                const bool covered = shape == 1 ? std::llabs(u) + std::llabs(v) < r : u * u + v * v < r * r;
                if (covered && !pen.visit(x + hw + dx, y + hh + dy))
                    return;
            }
        }
        return;
    }
    case 3:
        for (int64_t i = 0; i < h; ++i) {
            // A triangle with its tip at the top. For w 4 and h 4 the rows cover columns 1 to 1, 1
            // to 2, 0 to 2 and 0 to 3; the end is inclusive, so even the first row has a pixel.
            const int64_t from = x + ((h - 1 - i) * w) / (2 * h);
            const int64_t to = from + (i * w) / h;
            for (int64_t px = from; px <= to; ++px)
                if (!pen.visit(px, y + i))
                    return;
        }
        return;
    case 4:
        for (int64_t i = 0; i < h; ++i)
            for (int64_t px = x; px <= x + (i * w) / h; ++px)
                if (!pen.visit(px, y + i))
                    return;
        return;
    case 5:
    case 6:
    case 7: {
        // Stepping along the longer side leaves no gaps in the line. Shape 5 runs down from the
        // top right, shape 6 from the top left, and shape 7 draws both.
        const int64_t n = std::max(w, h);
        for (int64_t i = 0; i < n; ++i) {
            int64_t dx, dy;
            if (w < h) {
                dy = i;
                dx = int64_t((double(i) * double(w) + 0.5) / double(h));
            } else {
                dx = i;
                // The 0.5 is added before the division, so the quotient is truncated rather than
                // rounded: w 4 and h 2 give rows 0, 0, 1, 1.
                dy = int64_t((double(i) * double(h) + 0.5) / double(w));
            }
            if (shape != 6 && !pen.visit(x + w - 1 - dx, y + dy))
                return;
            if (shape != 5 && !pen.visit(x + dx, y + dy))
                return;
        }
        return;
    }
    case 8: {
        const int64_t cx = x + w / 2, cy = y + h / 2;
        for (int64_t px = x; px < x + w; ++px)
            if (!pen.visit(px, cy))
                return;
        for (int64_t py = y; py < y + h; ++py)
            if (!pen.visit(cx, py))
                return;
        return;
    }
    default: return;
    }
}

// Border of the box against its top-left pixel.
bool borderIsUniform(ElementPen& pen, int64_t x, int64_t y, int64_t w, int64_t h)
{
    if (h < 1)
        return true;
    pen.takeReference(x, y);
    if (w >= 1) {
        for (int64_t px = x; px < x + w; ++px)
            if (!pen.visit(px, y) || !pen.visit(px, y + h - 1))
                return false;
    }
    for (int64_t py = y; py < y + h; ++py)
        if (!pen.visit(x, py) || !pen.visit(x + w - 1, py))
            return false;
    return true;
}

// Only w / 2 pairs are swapped, since going further would swap them back; the middle column of an
// odd width stays where it is.
void mirrorRows(ElementPen& pen, int64_t x, int64_t y, int64_t w, int64_t h)
{
    for (int64_t py = y; py < y + h; ++py)
        for (int64_t i = 0; i < w / 2; ++i)
            pen.swap(x + i, py, x + w - 1 - i, py);
}

void mirrorColumns(ElementPen& pen, int64_t x, int64_t y, int64_t w, int64_t h)
{
    for (int64_t i = 0; i < h / 2; ++i)
        for (int64_t px = x; px < x + w; ++px)
            pen.swap(px, y + i, px, y + h - 1 - i);
}

void shiftAlongRows(ElementPen& pen, int64_t x, int64_t y, int64_t w, int64_t h)
{
    // The direction is drawn before the width check, so even a box too narrow to shift uses up one
    // random number.
    const bool right = (kp_rand() & 1) == 0;
    if (w <= 1)
        return;
    for (int64_t py = y; py < y + h; ++py) {
        // The loop runs against the direction of the shift, so each pixel is read before it is
        // overwritten. Without protected indices a row a b c d becomes a a b c to the right, or b
        // c d d to the left.
        if (right) {
            for (int64_t px = x + w - 1; px >= x + 1; --px)
                pen.move(pen.at(px, py), pen.at(px - 1, py));
        } else {
            for (int64_t px = x; px <= x + w - 2; ++px)
                pen.move(pen.at(px, py), pen.at(px + 1, py));
        }
    }
}

void shiftAlongColumns(ElementPen& pen, int64_t x, int64_t y, int64_t w, int64_t h)
{
    const bool down = (kp_rand() & 1) == 0;
    if (h <= 1)
        return;
    // As along rows, the order keeps the source row intact until it has been copied: bottom up
    // when shifting down, top down when shifting up. The row at the trailing edge ends up doubled.
    if (down) {
        for (int64_t py = y + h - 1; py >= y + 1; --py)
            for (int64_t px = x; px < x + w; ++px)
                pen.move(pen.at(px, py), pen.at(px, py - 1));
    } else {
        for (int64_t py = y; py <= y + h - 2; ++py)
            for (int64_t px = x; px < x + w; ++px)
                pen.move(pen.at(px, py), pen.at(px, py + 1));
    }
}

int32_t toFixed(double v)
{
    const double f = v * 65536.0;
    if (!(f >= double(INT32_MIN) && f <= double(INT32_MAX)))
        return INT32_MIN;
    return int32_t(f);
}

// A null mask covers everything, while positions beyond a smaller mask are not covered. Indexed8
// is judged by the raw index and not its colour table, and the remaining formats by colour without
// alpha.
bool maskCovers(const QImage& mask, int i, int j)
{
    if (mask.isNull())
        return true;
    if (i >= mask.width() || j >= mask.height())
        return false;
    const uchar* line = mask.constScanLine(j);
    switch (mask.format()) {
    case QImage::Format_MonoLSB: return (line[i >> 3] >> (i & 7)) & 1;
    case QImage::Format_Mono: return (line[i >> 3] >> (7 - (i & 7))) & 1;
    case QImage::Format_Indexed8: return line[i] > 0;
    default: return (mask.pixel(i, j) & 0xFFFFFFu) != 0;
    }
}

// Stamps brush number index, or with testOnly checks that the pixels under it are uniform. False
// comes only from a failed test; a missing library, an unusable brush or an unusable size gives
// true and leaves the image alone.
bool brushStamp(LayerFilterHost* host, KanvoxImage& image, int W, int H, const uint8_t* prot, int index, int x,
                int y, int w, int h, bool testOnly, bool keepAspect, bool alphaMode)
{
    BrushLibrary* lib = host ? host->brushLibrary() : nullptr;
    if (!lib)
        return true;
    int tilesX = 0, tilesY = 0;
    if (!host->currentLayerTileCounts(tilesX, tilesY))
        tilesX = tilesY = 0;
    const bool wrapX = tilesX >= 2, wrapY = tilesY >= 2;

    KanvoxImage brush = lib->brushImage(index, 0);
    QImage mask = lib->brushMaskImage(index, 0);
    const int64_t bw = brush.width(), bh = brush.height();
    // A bad index gives no brush: nothing to stamp.
    if (brush.isNull() || bw < 1 || bh < 1)
        return true;

    int64_t tw = w != 0 ? w : bw;
    int64_t th = h != 0 ? h : bh;
    // The brush's longer side keeps the requested size and the other follows from the brush's
    // proportions. A 20 x 10 brush asked for 50 x 50 gets height (10 + 10 * 50) / 20 = 25.
    if (keepAspect) {
        if (bh < bw && h != 0)
            th = (bw / 2 + bh * tw) / bw;
        else if (bh >= bw && w != 0)
            tw = (bh / 2 + bw * th) / bh;
    }
    if (tw < 1 || th < 1 || tw > INT32_MAX || th > INT32_MAX)
        return true;
    if (tw != bw || th != bh) {
        const QMatrix scale(double(tw) / double(bw), 0, 0, double(th) / double(bh), 0, 0);
        brush = KanvoxImage::transformed(brush, scale, int(tw), int(th), !mask.isNull(), mask);
        if (brush.isNull())
            return true;
    }
    const int sw = brush.width(), sh = brush.height();

    if (testOnly) {
        const uint8_t type = image.type();
        if (image.isNull() || (type != CMAP && type != TRUE_COL && type != RGBA))
            return true;
        // The colour passed here is irrelevant because a testing pen never writes. The reference
        // is the first covered pixel in row order, and the pen wraps at the edges whatever the
        // tile counts are, unlike the painting below.
        ElementPen pen(image, W, H, prot, 0, true);
        bool first = true;
        for (int j = 0; j < sh; ++j) {
            for (int i = 0; i < sw; ++i) {
                if (!maskCovers(mask, i, j))
                    continue;
                if (first) {
                    pen.takeReference(int64_t(x) + i, int64_t(y) + j);
                    first = false;
                }
                if (!pen.visit(int64_t(x) + i, int64_t(y) + j))
                    return false;
            }
        }
        return true;
    }

    const int X = int(wrapMod(x, W)), Y = int(wrapMod(y, H));
    const bool useMask = !mask.isNull();
    const int mode = alphaMode ? 1 : 0;
    auto blit = [&](int dx, int dy, int sx, int sy, int cw, int ch) {
        bitBlt(&image, nullptr, dx, dy, &brush, sx, sy, cw, ch, false, useMask, mask, prot, nullptr, mode);
    };
    blit(X, Y, 0, 0, sw, sh);
    // The part past the right or bottom edge is stamped again from the opposite edge, once per
    // axis, and the corner separately when both overflow. With W 100, X 90 and sw 30, brush
    // columns 10 to 29 go to column 0 onwards.
    const bool overX = wrapX && X + sw > W;
    const bool overY = wrapY && Y + sh > H;
    if (overX)
        blit(0, Y, W - X, 0, sw - (W - X), sh);
    if (overY)
        blit(X, 0, 0, H - Y, sw, sh - (H - Y));
    if (overX && overY)
        blit(0, 0, W - X, H - Y, sw - (W - X), sh - (H - Y));
    return true;
}

}  // namespace

// Shapes 0 to 8 are painted in colour, 9 to 14 rearrange the pixels already in the box, and 99
// stamps a brush, with colour as its index. The result matters only with testOnly, where false
// means the pixels differ; unknown shapes and image types give true.
bool drawPatternElement(LayerFilterHost* host, KanvoxImage& image, int W, int H, const uint8_t* protectedTable,
                        int shape, uint32_t colour, int x, int y, int w, int h, bool testOnly, bool keepAspect,
                        bool alphaMode)
{
    static const uint8_t noProtection[256] = {};
    const uint8_t* prot = protectedTable ? protectedTable : noProtection;
    W = std::min(W, image.width());
    H = std::min(H, image.height());
    if (W < 1 || H < 1)
        return true;
    if (shape == 99)
        return brushStamp(host, image, W, H, prot, int(colour), x, y, w, h, testOnly, keepAspect, alphaMode);
    if (shape < 0 || shape > 14)
        return true;
    const uint8_t type = image.type();
    if (image.isNull() || (type != CMAP && type != TRUE_COL && type != RGBA))
        return true;

    ElementPen pen(image, W, H, prot, colour, testOnly);
    // Widened to 64 bits so that sums such as x + w cannot overflow; negative sizes become empty
    // boxes.
    const int64_t X = x, Y = y, bw = std::max(w, 0), bh = std::max(h, 0);
    if (shape <= 8) {
        // The reference is the centre of the box, which need not lie on the shape: in a 4 x 4 box
        // it is (2, 2), while shape 5 passes through (2, 1) and (1, 2).
        if (testOnly)
            pen.takeReference(X + bw / 2, Y + bh / 2);
        fillShape(pen, shape, X, Y, bw, bh);
        return pen.ok;
    }
    if (testOnly)
        return borderIsUniform(pen, X, Y, bw, bh);
    // Shape 11 runs both mirrors, which amounts to a half turn. Shape 14 likewise shifts along
    // both axes, each with its own random direction.
    if (shape == 9 || shape == 11)
        mirrorRows(pen, X, Y, bw, bh);
    if (shape == 10 || shape == 11)
        mirrorColumns(pen, X, Y, bw, bh);
    if (shape == 12 || shape == 14)
        shiftAlongRows(pen, X, Y, bw, bh);
    if (shape == 13 || shape == 14)
        shiftAlongColumns(pen, X, Y, bw, bh);
    return true;
}

namespace {

struct Walk {
    int64_t u = 0;
    int dir = 1;
    void redraw() { dir = (kp_rand() & 1) ? 1 : -1; }
    // No movement when the amplitude is 0; otherwise one step, bouncing off +-bound.
    void step(int64_t amplitude, int64_t bound)
    {
        if (amplitude == 0) {
            u = 0;
            return;
        }
        // A step past the bound is turned into a step the other way: at 3 with bound 3 and dir 1,
        // u goes to 4 and then back to 2, and dir becomes -1.
        u += dir;
        if (u < -bound) {
            u += 2;
            dir = -dir;
        } else if (u > bound) {
            u -= 2;
            dir = -dir;
        }
    }
};

}  // namespace

// Fills values with one offset per line. The modes are applied in a fixed order to the same u, so
// when several are set the later one decides the stored value: walk, jumps, zigzag, then cosine.
void offsetProfile(int32_t* values, int count, int amplitudeLimit, int otherLength, int period, int runLength,
                   bool progressive, bool jumps, bool randomWalk, bool zigzag, bool cosine)
{
    int64_t A = amplitudeLimit != 0 ? std::min(amplitudeLimit, otherLength) : otherLength;
    if (A < 0)
        A = 0;
    const int64_t half = A / 2;
    const int64_t p = period != 0 ? period : 1;
    const int64_t q = runLength != 0 ? runLength : 1;
    const int64_t runMin = std::min(p, q);
    const int64_t spread = std::llabs(p - q);
    // Run lengths start at the smaller of the two settings and stay below the larger. With period
    // 4 and runLength 9, a draw of 7 gives 4 + 7 % 5 = 6. Equal settings skip the draw, as spread
    // would be a zero divisor.
    int64_t run = p != q ? runMin + kp_rand() % spread : q;

    Walk walk;
    if (randomWalk)
        walk.u = ((kp_rand() >> 2) % (A + 1)) - half;
    if (count < 1 || !values)
        return;
    int64_t u = walk.u;
    for (int64_t i = 0; i < count; ++i) {
        // A progressive profile grows from 0 to just under A: with A 8 and count 4, B is 0, 2, 4,
        // 6. The 0 at the start also resets a walk's random starting value.
        const int64_t B = progressive ? (i * A) / count : A;
        const int64_t hb = B / 2;
        if (randomWalk) {
            if (i % p == 0)
                walk.redraw();
            walk.u = u;
            walk.step(B, hb);
            u = walk.u;
        }
        if (jumps) {
            const bool reload = run == 0;
            if (i == 0 || reload) {
                u = ((kp_rand() >> 2) % (B + 1)) - hb;
                // One new draw makes a repeat of the previous offset less likely, but the second
                // draw may still equal it.
                if (i > 0 && u == values[i - 1])
                    u = ((kp_rand() >> 2) % (B + 1)) - hb;
            }
            if (reload)
                run = runMin + (p != q ? kp_rand() % spread : 0);
            --run;
        }
        if (zigzag) {
            if (B == 0) {
                u = 0;
            } else {
                // A triangle wave between B - hb and -hb, where p counts quarter waves over the
                // profile. B 8, p 4 and count 8 give 4, 2, 0, -2, -4, -2, 0, 2. B of 0 is handled
                // apart because 2 * B is a divisor.
                const int64_t t = ((i * B * p) / (2 * int64_t(count))) % (2 * B) - B;
                u = std::llabs(t) - hb;
            }
        }
        // The wave swings by the whole of B to either side, not half as the zigzag does. The
        // conversion truncates towards zero after adding 0.5, so B 8 peaks at 8 but bottoms out at
        // -7.
        if (cosine)
            u = int64_t(double(B) * std::cos(double(i) * double(p) * M_PI / (2.0 * count)) + 0.5);
        values[i] = int32_t(u);
    }
    // Let the end of a walk join its start, so that displaced lines repeat.
    if (randomWalk && !progressive && std::llabs(values[0] - u) > 1) {
        // The walk goes on from the last value and overwrites the profile from its start until the
        // next stored value is within 1 of it. The limit of 10 * count steps ends the loop even if
        // the two never meet.
        walk.u = u;
        for (int64_t j = 0; j < 10 * int64_t(count); ++j) {
            if (j % p == 0)
                walk.redraw();
            walk.step(A, half);
            values[j % count] = int32_t(walk.u);
            if (std::llabs(values[(j + 1) % count] - walk.u) <= 1)
                break;
        }
    }
}
