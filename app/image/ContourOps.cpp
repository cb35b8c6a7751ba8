// Contour bands along the borders of colour areas of indexed images.
#include <algorithm>
#include <vector>

#include "image/ContourFilters.h"
#include "image/PendingWrites.h"
#include "kplatform.h"

using contourdetail::indexList;
using contourdetail::PendingWrites;
using contourdetail::wrapMod;

namespace {

// Draws bands along the borders of colour areas: contourGrow extends an area in its own colour,
// contourAround lays another colour around or into it. Both scan the pixels outside the area, ask
// Grid::found which enabled neighbours belong to it, and draw a band for each direction found. The
// offset of a direction points to the area, so outward bands subtract it and inward ones add it.
// Grid reaches past the border through padded index lists, and its set needs pending to be
// assigned first.
struct Direction {
    uint8_t bit;
    int dx, dy;  // where the neighbour lies
    int axis;    // 0 horizontal, 1 vertical, 2 diagonal
};

constexpr Direction E{DIR_E, 1, 0, 0}, W{DIR_W, -1, 0, 0}, S{DIR_S, 0, 1, 1}, N{DIR_N, 0, -1, 1},
    SE{DIR_SE, 1, 1, 2}, NE{DIR_NE, 1, -1, 2}, SW{DIR_SW, -1, 1, 2}, NW{DIR_NW, -1, -1, 2};

// Band order, and the order of the bits of the repeat mode's random value.
constexpr Direction kBandOrder[8] = {S, N, E, W, SE, NE, SW, NW};
constexpr Direction kRandomOrder[8] = {SE, S, SW, E, W, NE, N, NW};
constexpr Direction kIntoOrder[8] = {E, W, S, N, SE, SW, NE, NW};

// An indexed image read and written through padded index lists.
struct Grid {
    KanvoxImageData* d;
    // Must cover the furthest neighbour or band step, as offset does no range check.
    int pad;
    std::vector<int> cl, rl;
    PendingWrites* pending = nullptr;

    Grid(KanvoxImageData* d_, int pad_, bool wrap)
        : d(d_), pad(pad_), cl(indexList(d_->width, pad_, wrap)), rl(indexList(d_->height, pad_, wrap))
    {
    }
    bool valid() const { return !cl.empty() && !rl.empty(); }
    int64_t offset(int x, int y) const
    {
        return int64_t(rl[size_t(y + pad)]) * d->bytesPerLine + cl[size_t(x + pad)];
    }
    uint8_t at(int x, int y) const { return d->pixels[offset(x, y)]; }
    void set(int x, int y, int colour) { pending->put(offset(x, y), uint32_t(colour)); }
    // The comparison is made in int, so a colour outside 0 to 255 is not found.
    uint8_t found(int x, int y, uint8_t directions, int colour) const
    {
        uint8_t f = 0;
        for (const Direction& dir : kBandOrder)
            if ((directions & dir.bit) && at(x + dir.dx, y + dir.dy) == colour)
                f |= dir.bit;
        return f;
    }
};

// Band length away from a found neighbour in the plain band.
int plainLength(const Direction& dir, int thickX, int thickY)
{
    // Counts the pixels after the border pixel, so thickness 1 gives 0. Diagonals use the mean of
    // both: 3 and 3 give 2, while 2 and 1 give 0.
    switch (dir.axis) {
    case 0: return thickX - 1;
    case 1: return thickY - 1;
    default: return thickX + thickY >= 4 ? (thickX + thickY) / 2 - 1 : 0;
    }
}

}  // namespace

// A pixel outside the area that touches it in an enabled direction takes the colour, and bands
// continue from there away from the area. With repeat it ends at that one pixel, which shade and
// gradient leave to chance.
void contourGrow(KanvoxImage& image, int colour, uint8_t directions, const uint8_t* protectedTable, int thickX,
                 int thickY, int angle, bool wrap, bool shade, bool lines, bool gradient, bool bidirectional,
                 bool repeat)
{
    KanvoxImageData* d = image.data();
    if (!d || image.isNull() || d->type != CMAP || d->width < 1 || d->height < 1)
        return;
    const int Wd = d->width, H = d->height;
    const int t = std::max(thickX, thickY);
    // At least 1, because found reads the direct neighbours whatever the thickness.
    const int pad = std::max(t, 1);
    Grid g(d, pad, wrap);
    if (!g.valid())
        return;
    PendingWrites pending(image, repeat ? 32 * int64_t(Wd) : 80 * int64_t(pad) * Wd, protectedTable);
    if (!pending.valid())
        return;
    g.pending = &pending;
    const int half = H / 2;

    // Row position sheared by the angle: 45 shifts one row per column, so (10, 5) lies at 15 with
    // H = 100.
    auto position = [&](int x, int y) { return int((y + int64_t(x) * angle / 45) % H); };
    // Band length of the gradient, never beyond the thickness.
    auto gradientLength = [&](int p) {
        // H = 1 would make half 0, a divisor below.
        if (H <= 1)
            return 0;
        int64_t a;
        // With t = 8 and H = 100, p = 50 gives 4 one way; both ways it gives the full 8, with 4 at
        // p = 25 and 75.
        if (!bidirectional)
            a = int64_t(t) * p / H;
        else
            a = p < half ? int64_t(t) * p / half : int64_t(t) * (H - p) / half;
        // An odd H can overshoot: both ways, H = 5 and p = 2 give t * 3 / 2.
        return int(std::min<int64_t>(a, t));
    };
    auto gradientDraw = [&](int p) {
        const int r = kp_rand();
        // One way, the chance falls as p grows; both ways, it falls towards the middle and rises
        // again.
        if (!bidirectional)
            return p < r % H;
        if (half == 0)
            return false;
        return p >= half ? r % half < p - half : p < r % half;
    };
    // Starts at 1, since the caller has set the border pixel itself.
    auto band = [&](int x, int y, const Direction& dir, int len) {
        for (int k = 1; k <= len; ++k)
            g.set(x - dir.dx * k, y - dir.dy * k, colour);
    };

    for (int y = 0; y < H; ++y) {
        if (y > 0 && !pending.rowStart())
            break;
        for (int x = 0; x < Wd; ++x) {
            if (g.at(x, y) == colour)
                continue;
            const uint8_t found = g.found(x, y, directions, colour);
            if (!found)
                continue;
            if (repeat) {
                bool counts = !shade && !gradient;
                if (!counts) {
                    // One value serves the eight directions, a bit for each. With shade alone, one
                    // found direction sets the pixel in about half the cases, three in about 7 of
                    // 8.
                    const int r = kp_rand();
                    const int p = gradient ? position(x, y) : 0;
                    for (int i = 0; i < 8; ++i) {
                        const Direction& dir = kRandomOrder[i];
                        if (!(found & dir.bit))
                            continue;
                        const bool bit = (r >> i) & 1;
                        if (gradient) {
                            if (gradientDraw(p) && bit)
                                counts = true;
                        } else if (bit) {
                            counts = true;
                        }
                    }
                }
                if (counts)
                    g.set(x, y, colour);
                continue;
            }
            g.set(x, y, colour);
            if (thickX <= 1 && thickY <= 1)
                continue;
            if (!shade && !lines && !gradient) {
                for (const Direction& dir : kBandOrder)
                    if (found & dir.bit)
                        band(x, y, dir, plainLength(dir, thickX, thickY));
                continue;
            }
            const int a = gradient ? gradientLength(position(x, y)) : t;
            // The border pixel is already set; going on with a = 0 would also make the modulo
            // below divide by zero.
            if (a < 1)
                continue;
            if (!shade && !lines) {
                for (const Direction& dir : kBandOrder)
                    if (found & dir.bit)
                        band(x, y, dir, a - 1);
                continue;
            }
            if (lines)
                for (const Direction& dir : kBandOrder)
                    if (found & dir.bit)
                        band(x, y, dir, kp_rand() % a);
            if (shade && a != 1)
                for (const Direction& dir : kBandOrder) {
                    if (!(found & dir.bit))
                        continue;
                    // The band thins out with distance: for a = 4, k = 1 is set in about 3 of 4
                    // cases and k = 3 in about 1 of 4.
                    for (int k = 1; k < a; ++k)
                        if (int64_t(k) * 256 < kp_rand() % (int64_t(a) * 256))
                            g.set(x - dir.dx * k, y - dir.dy * k, colour);
                }
        }
    }
    pending.finish();
}

// Outward, the contour starts on the pixel next to the area and its band leaves out pixels of the
// area. With into, it starts on the neighbour inside, and the band recolours just pixels of the
// area.
void contourAround(KanvoxImage& image, int contourColour, int aroundColour, int withColour, bool withOnly,
                   uint8_t directions, bool into, const uint8_t* protectedTable, bool wrap, bool shade, int thickX,
                   int thickY)
{
    KanvoxImageData* d = image.data();
    if (!d || image.isNull() || d->type != CMAP || d->width < 1 || d->height < 1)
        return;
    const int Wd = d->width, H = d->height;
    const int t = std::max(thickX, thickY);
    const int pad = std::max(t, 1);
    Grid g(d, pad, wrap);
    if (!g.valid())
        return;
    PendingWrites pending(image, 24 * int64_t(pad) * Wd, protectedTable);
    if (!pending.valid())
        return;
    g.pending = &pending;
    const int c = contourColour, A = aroundColour;
    const bool thick = thickX > 1 || thickY > 1;
    // Shade scale of a band: its full thickness.
    auto shadeLength = [&](const Direction& dir) {
        return dir.axis == 0 ? thickX : dir.axis == 1 ? thickY : (thickX + thickY) / 2;
    };
    auto shadeKeeps = [&](int64_t k, const Direction& dir) {
        // Reached for scales of 2 or more, since shorter bands have no further pixels, so the
        // modulo is never by 0.
        return k * 256 < kp_rand() % (int64_t(shadeLength(dir)) * 256);
    };
    const int64_t bpl = d->bytesPerLine;

    for (int y = 0; y < H; ++y) {
        if (y > 0 && !pending.rowStart())
            break;
        for (int x = 0; x < Wd; ++x) {
            const int own = g.at(x, y);
            // With thickness 1 such a pixel starts nothing; a thick band can still begin at it.
            if (own == c && !thick)
                continue;
            if (own == A || (withOnly && own != withColour))
                continue;
            const uint8_t found = g.found(x, y, directions, A);
            if (!found)
                continue;
            if (!into) {
                g.set(x, y, c);
                if (!thick)
                    continue;
                for (const Direction& dir : kBandOrder) {
                    if (!(found & dir.bit))
                        continue;
                    const int len = plainLength(dir, thickX, thickY);
                    for (int k = 1; k <= len; ++k) {
                        const int bx = x - dir.dx * k, by = y - dir.dy * k;
                        // A pixel of the area does not end the band, which goes on beyond it.
                        // shadeKeeps stands last, so such a pixel uses up no random draw.
                        if (g.at(bx, by) == A || (shade && !shadeKeeps(k, dir)))
                            continue;
                        g.set(bx, by, c);
                    }
                }
                continue;
            }
            for (const Direction& dir : kIntoOrder) {
                if (!(found & dir.bit))
                    continue;
                // found has shown that this neighbour is in the area, so it needs no colour test,
                // and shade does not thin it.
                g.set(x + dir.dx, y + dir.dy, c);
                // Here the length includes the first inside pixel: 3 and 3 give steps 1 to 3.
                const int len = dir.axis == 0   ? thickX
                                : dir.axis == 1 ? thickY
                                : thickX + thickY >= 4 ? (thickX + thickY) / 2
                                                       : 1;
                // The band inside the area wraps over the image edges.
                for (int k = 2; k <= len; ++k) {
                    const int64_t off = wrapMod(y + int64_t(dir.dy) * k, H) * bpl + wrapMod(x + int64_t(dir.dx) * k, Wd);
                    // The shade takes k - 1 because the first inside pixel counts as step 0, like
                    // the border pixel of an outward band.
                    if (d->pixels[off] != A || (shade && !shadeKeeps(k - 1, dir)))
                        continue;
                    pending.put(off, uint32_t(c));
                }
            }
        }
    }
    pending.finish();
}
