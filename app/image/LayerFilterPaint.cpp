// Layer filter kernel: the operations that paint new colours.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/LayerFilter.h"
#include "image/LayerFilterOps.h"
#include "kload_helpers.h"
#include "kplatform.h"

namespace layerfilter {

namespace {

// Unprotected indices below numColors, ascending; without skip when skip < 0.
int candidates(const Args& g, uint8_t* list, int skip = -1)
{
    // The clamp keeps i within the 256 entries of g.prot and of the callers' lists, and makes the
    // cast to uint8_t exact.
    const int n = std::clamp(g.image.numColors(), 0, 256);
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (!g.prot[i] && i != skip)
            list[count++] = uint8_t(i);
    return count;
}

uint8_t* pixelAt(KanvoxImage& img, int bpp, int64_t x, int64_t y)
{
    return img.scanLine(int(y)) + x * bpp;
}

// Writes 0xRRGGBB (alpha 255) or an index onto an unprotected pixel.
void paintPixel(uint8_t* p, int bpp, uint32_t colour, const uint8_t* prot)
{
    if (bpp == 1) {
        if (!prot[*p])
            *p = uint8_t(colour);
        return;
    }
    p[0] = uint8_t(colour >> 16);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour);
    if (bpp == 4)
        p[3] = 255;
}

// Kept per thread, so a reading covers the fills that the calling thread ran itself. It grows and
// is never reset.
thread_local int64_t t_fillPixelsPainted = 0;

}  // namespace

// ---- short runs --------------------------------------------------------------

void shortRuns(const Args& g)
{
    KanvoxImage& img = g.image;
    if (img.type() != CMAP)
        return;
    const uint8_t fg = uint8_t(g.fg), bg = uint8_t(g.bg);
    if (fg == bg || g.prot[fg])
        return;
    // marked flags the background and the protected colours below numColors. Ops 3 and 4 look for
    // runs of marked pixels, 5 and 6 for runs of the others; 3 and 5 go along rows, 4 and 6 along
    // columns.
    uint8_t marked[256] = {};
    const int nc = std::clamp(img.numColors(), 0, 256);
    for (int i = 0; i < nc; ++i)
        marked[i] = g.prot[i] ? 1 : 0;
    marked[bg] = 1;
    const bool rows = g.op == 3 || g.op == 5;
    const bool wantMarked = g.op == 3 || g.op == 4;
    const int L = rows ? g.W : g.H;
    const int lines = rows ? g.H : g.W;
    // A limit of 0 or less leaves N below 1, and then no run qualifies.
    const int64_t N = std::min<int64_t>(rows ? g.a : g.b, L);
    const int64_t step = rows ? 1 : img.bytesPerLine();
    Buffer<uint8_t> line(L);
    if (!line)
        return;
    auto sought = [&](int64_t i) { return (marked[line[i]] != 0) == wantMarked; };
    for (int k = 0; k < lines; ++k) {
        uint8_t* first = rows ? img.scanLine(k) : img.bits() + k;
        for (int64_t i = 0; i < L; ++i)
            line[i] = first[i * step];
        // The line is treated as a ring, and the scan must begin where a run begins, or a run
        // across the ends would count as two. With 10 pixels and sought ones at 8, 9 and 0, start
        // becomes 8 and the run measures 3. A line without such a beginning is uniform and is
        // skipped.
        int64_t start = -1;
        if (sought(0) && !sought(L - 1))
            start = 0;
        for (int64_t i = 1; start < 0 && i < L; ++i)
            if (sought(i) && !sought(i - 1))
                start = i;
        if (start < 0)
            continue;
        int64_t pos = start, steps = 0;
        // steps counts the visited pixels and ends the scan after one full round, while pos wraps
        // past the end.
        while (steps < L) {
            const int64_t runStart = pos;
            int64_t len = 0;
            while (steps < L && sought(pos)) {
                ++len;
                pos = (pos + 1) % L;
                ++steps;
            }
            if (len >= 1 && len <= N)
                for (int64_t j = 0; j < len; ++j)
                    first[((runStart + j) % L) * step] = fg;
            while (steps < L && !sought(pos)) {
                pos = (pos + 1) % L;
                ++steps;
            }
        }
    }
}

// ---- random colour patterns ---------------------------------------------------

namespace {

// Supplies colours and run lengths to randomPatterns. It keeps just a pointer to list, which must
// outlive it.
struct RunSource {
    const uint8_t* list;
    int n;
    int prev = 0;
    int64_t lo, hi;

    RunSource(const uint8_t* l, int count, int32_t a, int32_t b) : list(l), n(count)
    {
        // a and b may come in either order and are raised to at least 1. The upper end is
        // exclusive: 3 and 7, or 7 and 3, give lengths 3 to 6, while two equal values give that
        // one length.
        if (a <= b) {
            lo = std::max(a, 1);
            hi = std::max(b, 1);
        } else {
            lo = b >= 2 ? b : 1;
            hi = std::max(a, 1);
        }
    }
    // Redraws until the index differs from the last one, so consecutive runs get different
    // colours. With a single candidate the loop could not end; randomPatterns returns earlier in
    // that case.
    uint8_t newColour()
    {
        int k = kp_rand() % n;
        while (k == prev)
            k = kp_rand() % n;
        prev = k;
        return list[k];
    }
    int64_t length() { return hi > lo ? lo + kp_rand() % (hi - lo) : lo; }
    uint8_t any() { return list[kp_rand() % n]; }
};

}  // namespace

void randomPatterns(const Args& g)
{
    KanvoxImage& img = g.image;
    if (img.type() != CMAP)
        return;
    uint8_t list[256];
    const int n = candidates(g, list);
    if (n < 2)
        return;
    RunSource src(list, n, g.a, g.b);
    const int W = g.W, H = g.H;
    auto put = [&](int64_t x, int64_t y, uint8_t v) {
        uint8_t* p = img.scanLine(int(y)) + x;
        if (!g.prot[*p])
            *p = v;
    };
    // With a and b both 0, the stripes of ops 11 and 12 are one pixel wide and take independent
    // colours, so neighbours may match.
    const bool runs = g.a != 0 || g.b != 0;

    if (g.c == 0) {
        if (g.op == 10) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (!g.prot[img.scanLine(y)[x]])
                        img.scanLine(y)[x] = src.any();
        } else if (g.op == 11) {
            for (int64_t y = 0; y < H;) {
                uint8_t v;
                int64_t len = 1;
                if (runs) {
                    v = src.newColour();
                    len = src.length();
                } else {
                    v = src.any();
                }
                for (int64_t r = y; r < std::min<int64_t>(H, y + len); ++r)
                    for (int x = 0; x < W; ++x)
                        put(x, r, v);
                y += std::max<int64_t>(len, 1);
            }
        } else {
            // One row is built and then repeated over all rows, which gives vertical stripes.
            Buffer<uint8_t> pattern(W);
            if (!pattern)
                return;
            if (!runs) {
                for (int x = 0; x < W; ++x)
                    pattern[x] = src.any();
            } else {
                for (int64_t x = 0; x < W;) {
                    const uint8_t v = src.newColour();
                    const int64_t len = std::max<int64_t>(src.length(), 1);
                    for (int64_t i = x; i < std::min<int64_t>(W, x + len); ++i)
                        pattern[i] = v;
                    x += len;
                }
            }
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    put(x, y, pattern[x]);
        }
        return;
    }

    if (g.op == 10) {
        const int64_t bw = std::max(g.a, 1), bh = std::max(g.b, 1);
        // Rounded up so that a partial block at the right edge has a colour too: W = 10 and bw = 4
        // give 3 blocks. band is redrawn for each row of blocks.
        const int64_t blocks = (W + bw - 1) / bw;
        Buffer<uint8_t> band(blocks);
        if (!band)
            return;
        for (int64_t y0 = 0; y0 < H; y0 += bh) {
            for (int64_t k = 0; k < blocks; ++k)
                band[k] = src.any();
            for (int64_t y = y0; y < std::min<int64_t>(H, y0 + bh); ++y)
                for (int64_t x = 0; x < W; ++x)
                    put(x, y, band[x / bw]);
        }
        return;
    }
    const bool alongRows = g.op == 11;
    const int lines = alongRows ? H : W, L = alongRows ? W : H;
    for (int k = 0; k < lines; ++k) {
        uint8_t v = src.newColour();
        // Each line has its own sequence, starting at a random position and going round past the
        // end, so the place where the last run meets the first varies from line to line.
        const int64_t start = kp_rand() % L;
        int64_t left = std::max<int64_t>(src.length(), 1);
        for (int64_t i = 0; i < L; ++i) {
            if (left == 0) {
                v = src.newColour();
                left = std::max<int64_t>(src.length(), 1);
            }
            const int64_t p = (start + i) % L;
            if (alongRows)
                put(p, k, v);
            else
                put(k, p, v);
            --left;
        }
    }
}

// ---- fill ----------------------------------------------------------------------

void fillWithForeground(const Args& g)
{
    KanvoxImage& img = g.image;
    const int bpp = bytesPerPixel(img.type());
    if (!bpp)
        return;
    // The alpha byte of g.fg is dropped, as paintPixel writes 255 into the alpha of RGBA pixels.
    const uint32_t colour = bpp == 1 ? uint32_t(uint8_t(g.fg)) : uint32_t(g.fg) & 0xFFFFFFu;
    // True colour pixels have no protection: the first row is painted and
    // copied into the others.
    const int paintedRows = bpp == 1 ? g.H : std::min(g.H, 1);
    for (int y = 0; y < paintedRows; ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < g.W; ++x, p += bpp)
            paintPixel(p, bpp, colour, g.prot);
        t_fillPixelsPainted += g.W > 0 ? g.W : 0;
    }
    const size_t run = size_t(std::max(g.W, 0)) * size_t(bpp);
    for (int y = paintedRows; y < g.H; ++y)
        std::memcpy(img.scanLine(y), img.scanLine(0), run);
}

int64_t fillPixelsPaintedHere()
{
    return t_fillPixelsPainted;
}

// ---- sticking walkers ----------------------------------------------------------

void stickingWalkers(const Args& g)
{
    KanvoxImage& img = g.image;
    if (img.type() != CMAP)
        return;
    const int W = g.W, H = g.H;
    const uint8_t fg = uint8_t(g.fg), bg = uint8_t(g.bg);
    // The number of walkers follows the area, within 10 to 5000000: c = 5 on 200 x 100 pixels
    // gives 5 * 20000 / 1000 = 100. A zero or negative c ends at 10.
    const float f = float(g.c) * float(W) * float(H) / 1000.0f;
    int64_t walkers = 10;
    if (f > 5000000.0f)
        walkers = 5000000;
    else if (f > 10.0f)
        walkers = int64_t(f);
    static const int dirs[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    static const int edges[4] = {3, 4, 1, 6};
    static const int diagonals[4] = {0, 2, 5, 7};
    // kind limits which neighbours can hold a walker; its steps still go in all eight directions.
    const int kind = int(g.op - 36) % 3;  // 0 all eight, 1 edges, 2 diagonals
    // Ops 36 to 38 also need eight clear neighbours at the start; 39 to 41 check just the starting
    // pixel.
    const bool fullStart = g.op <= 38;
    auto at = [&](int64_t x, int64_t y) -> uint8_t& {
        return img.scanLine(int(wrapMod(y, H)))[wrapMod(x, W)];
    };
    auto isBorder = [&](uint8_t v) { return v == fg || v == bg; };
    for (int64_t k = 0; k < walkers; ++k) {
        int64_t x = kp_rand() % W;
        int64_t y = kp_rand() % H;
        bool clear = !isBorder(at(x, y));
        for (int d = 0; clear && fullStart && d < 8; ++d)
            clear = !isBorder(at(x + dirs[d][0], y + dirs[d][1]));
        if (!clear)
            continue;
        // A walker takes up to ten steps and stops at the first place that touches fg or bg. The
        // pixel is painted fg, itself a border colour, so later walkers can attach to it and the
        // growth continues. A walker that finds nothing leaves no trace.
        for (int s = 0; s < 10; ++s) {
            const int d = kp_rand() & 7;
            x = wrapMod(x + dirs[d][0], W);
            y = wrapMod(y + dirs[d][1], H);
            bool stick = false;
            for (int i = 0; !stick && i < (kind == 0 ? 8 : 4); ++i) {
                const int e = kind == 0 ? i : kind == 1 ? edges[i] : diagonals[i];
                stick = isBorder(at(x + dirs[e][0], y + dirs[e][1]));
            }
            if (stick) {
                uint8_t& p = at(x, y);
                if (!g.prot[p])
                    p = fg;
                break;
            }
        }
    }
}

// ---- contour band ----------------------------------------------------------------

void contourBand(const Args& g)
{
    KanvoxImage& img = g.image;
    if (img.type() != CMAP)
        return;
    const int W = g.W, H = g.H;
    int r = std::clamp(std::max(g.a, g.b), 2, 30);
    const int m = std::clamp(std::min(g.a, g.b), 2, 30);
    // a = 5 and b = 12 give a radius from 5 to 11, drawn once for the whole run; equal values are
    // used as they are.
    if (m < r)
        r = m + kp_rand() % (r - m);
    uint8_t paint = uint8_t(g.fg);
    const uint8_t bg = uint8_t(g.bg);
    if (g.check1) {
        uint8_t list[256];
        const int n = candidates(g, list);
        if (n >= 2)
            paint = list[kp_rand() % n];
    }
    const int64_t cc = g.c != 0 ? g.c : 1;
    int64_t T;
    // T is the squared distance up to which a pixel counts as rim. With r = 10 and c = 3 it is 7 *
    // 7 = 49; with check2 the distance is drawn from 7 to 9 instead. T is at least 1, so a pixel
    // directly at a colour edge belongs to the rim.
    if (!g.check2) {
        const int64_t t = std::max<int64_t>(1, r - cc);
        T = t * t;
    } else {
        const int64_t t = r - 1 - kp_rand() % cc;
        T = t >= 2 ? t * t : 1;
    }

    struct Tap {
        int dx, dy, d2;
    };
    std::vector<Tap> disc;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r && (dx || dy))
                disc.push_back(Tap{dx, dy, dx * dx + dy * dy});
    // Sorting by distance lets the search stop at the first pixel of another colour, which is then
    // the nearest one.
    std::stable_sort(disc.begin(), disc.end(), [](const Tap& p, const Tap& q) { return p.d2 < q.d2; });

    // Writes are queued because each pixel looks up to r rows up and down and must see old colours
    // there, not freshly painted ones.
    const int64_t n = pendingCapacity(img, 8 * int64_t(r) * W, W);
    if (n < 0 || !img.allocSavedPixels(int(n)))
        return;
    KanvoxImageData* d = img.data();
    const int64_t bpl = img.bytesPerLine();
    auto coord = [&](int64_t v, int64_t len) { return g.tiles ? wrapMod(v, len) : std::clamp<int64_t>(v, 0, len - 1); };
    for (int y = 0; y < H; ++y) {
        if (d->savedCount > n / 2)
            img.flushSavedPixels(g.prot, false);
        const uint8_t* row = img.scanLine(y);
        for (int x = 0; x < W; ++x) {
            const uint8_t k = row[x];
            if (k == paint || g.prot[k])
                continue;
            const Tap* hit = nullptr;
            for (const Tap& t : disc) {
                if (img.scanLine(int(coord(y + t.dy, H)))[coord(x + t.dx, W)] != k) {
                    hit = &t;
                    break;
                }
            }
            // With no other colour within r, the pixel lies deep inside its patch and stays.
            if (!hit)
                continue;
            const int32_t off = int32_t(int64_t(y) * bpl + x);
            // With T = 49 and r = 10, a nearest other colour at distance 8 has d2 = 64 and the
            // pixel gets paint; at distance 5 it has 25 and gets bg, unless check1 is set or the
            // two colours are equal.
            if (hit->d2 > T)
                img.setSavedPixel(d->savedCount++, off, paint);
            else if (paint != bg && !g.check1)
                img.setSavedPixel(d->savedCount++, off, bg);
        }
    }
    img.flushSavedPixels(g.prot, true);
    img.freeSavedPixels();
}

// ---- gradients --------------------------------------------------------------------

void gradient(const Args& g)
{
    KanvoxImage& img = g.image;
    const int bpp = bytesPerPixel(img.type());
    if (!bpp || g.fg == g.bg)
        return;
    const int W = g.W, H = g.H;
    const bool horizontal = g.op == 46;
    const int64_t L = horizontal ? W : H;
    const int64_t half = L / 2;
    // check3 runs the gradient there and back and divides by half, so a length of 1 has to stop
    // here.
    if (g.check3 && half == 0)
        return;
    const bool radial = g.a != 0 && g.b != 0;
    // The ring width is the diagonal of a and b, so 3 and 4 give 5. As both are non-zero, R is at
    // least 1 and can serve as a divisor.
    const int64_t R = radial ? int64_t(std::sqrt(double(int64_t(g.a) * g.a + int64_t(g.b) * g.b))) : 1;
    auto position = [&](int64_t x, int64_t y) {
        if (g.c == 0)
            return horizontal ? x : y;
        // c slants the bands: 45 shifts by one full width from top to bottom, so with W = 200 and
        // H = 100, row 50 is shifted by 100 pixels. A negative slant is wrapped back into range.
        if (horizontal)
            return wrapMod(x + (y * W * g.c) / (45 * int64_t(H)), W);
        return wrapMod(y + (x * H * g.c) / (45 * int64_t(W)), H);
    };
    auto distance = [&](int64_t x, int64_t y) {
        const int64_t dx = W / 2 - x, dy = y - H / 2;
        return int64_t(std::sqrt(double(dx * dx + dy * dy)));
    };

    if (bpp > 1) {
        const int fc[3] = {(g.fg >> 16) & 255, (g.fg >> 8) & 255, g.fg & 255};
        const int bc[3] = {(g.bg >> 16) & 255, (g.bg >> 8) & 255, g.bg & 255};
        for (int y = 0; y < H; ++y) {
            uint8_t* p = img.scanLine(y);
            for (int x = 0; x < W; ++x, p += bpp) {
                int64_t d = 0, e = 0;
                if (radial) {
                    const int64_t D = distance(x, y);
                    e = D % R;
                    if (g.check3) {
                        // The ring is folded so that it runs up and down again: with R = 5,
                        // distances 0 to 9 give 0, 1, 2, 3, 4, 4, 3, 2, 1, 0.
                        e = D % (2 * R);
                        if (e >= R)
                            e = 2 * R - e - 1;
                    }
                } else {
                    d = position(x, y);
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const int64_t delta = bc[ch] - fc[ch];
                    // Without check3, d stays below L and the last pixel stops one step short of
                    // bc: from 0 to 200 over 4 pixels gives 0, 50, 100 and 150. With check3 the
                    // second half starts at bc and returns towards fc.
                    int64_t v;
                    if (radial)
                        v = fc[ch] + e * delta / R;
                    else if (!g.check3)
                        v = fc[ch] + d * delta / L;
                    else if (d < half)
                        v = fc[ch] + d * delta / half;
                    else
                        v = bc[ch] - (d - half) * delta / half;
                    p[ch] = uint8_t(v);
                }
                if (bpp == 4)
                    p[3] = 255;
            }
        }
        return;
    }

    const uint8_t fg = uint8_t(g.fg), bg = uint8_t(g.bg);
    auto put = [&](uint8_t* p, int64_t v) {
        if (!g.prot[*p])
            *p = uint8_t(v);
    };
    // Two indices cannot be blended, so the gradient is dithered: the chance of fg falls as the
    // position grows. With L = 100 and d = 25, fg wins for draws 26 to 99, about three times in
    // four. With check3 the second half swaps the colours and leads back to fg.
    if (!g.check1) {
        for (int y = 0; y < H; ++y) {
            uint8_t* p = img.scanLine(y);
            for (int x = 0; x < W; ++x, ++p) {
                uint8_t v;
                if (radial) {
                    const int64_t D = distance(x, y);
                    if (!g.check3) {
                        v = D % R < kp_rand() % R ? fg : bg;
                    } else {
                        const int64_t e = D % (2 * R);
                        if (e >= R)
                            v = e < R + kp_rand() % R ? bg : fg;
                        else
                            v = e < kp_rand() % R ? fg : bg;
                    }
                } else {
                    const int64_t d = position(x, y);
                    if (!g.check3)
                        v = d < kp_rand() % L ? fg : bg;
                    else if (d < half)
                        v = d < kp_rand() % half ? fg : bg;
                    else
                        v = d - half < kp_rand() % half ? bg : fg;
                }
                put(p, v);
            }
        }
        return;
    }

    // A ramp through the colour table from index fg to index bg.
    const int64_t steps = std::abs(int(bg) - int(fg));
    const int64_t sigma = fg < bg ? 1 : -1;
    // M pixels carry the whole ramp. Fewer pixels than steps would make s zero, and s is a divisor
    // below, so such a ramp is not drawn.
    const int64_t M = g.check3 ? half : L;
    if (steps == 0 || M < steps)
        return;
    const int64_t s = M / steps;
    // Rings are cut to whole steps of at least one pixel: R = 50 and 12 steps give rs = 4 and Q =
    // 48.
    const int64_t rs = std::max<int64_t>(1, R / steps), Q = steps * rs;
    for (int y = 0; y < H; ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < W; ++x, ++p) {
            int64_t index;
            if (radial) {
                const int64_t D = distance(x, y);
                const int64_t k = (D % Q) / rs;
                // The further into a step, the likelier the next index: with rs = 4 and D % rs =
                // 1, draws 0 and 1 of four choose k + 1.
                const int64_t term = (D % rs) >= kp_rand() % rs ? k + 1 : k;
                index = g.check3 && D % (2 * Q) >= Q ? bg - sigma * term : fg + sigma * term;
            } else {
                int64_t d = position(x, y);
                const bool second = g.check3 && d >= half;
                if (second)
                    d -= half;
                // With fg = 10, bg = 14 and L = 40 there are 4 steps of 10 pixels. At d = 25, k is
                // 2 and the pixel lies 5 into its step, so draws 0 to 5 of ten give index 13 and
                // the rest 12.
                const int64_t k = d * steps / M;
                // The far end of an odd length would step past the ramp.
                const int64_t term = std::min(steps, d - (M * k) / steps >= kp_rand() % s ? k + 1 : k);
                index = second ? bg - sigma * term : fg + sigma * term;
            }
            put(p, index);
        }
    }
}

// ---- scattered shapes --------------------------------------------------------------

namespace {

// Holds the icon list for the whole of scatter, so that the brush number and count read there stay
// valid while elements are drawn. The destructor releases it on each return path; a null library
// needs no lock.
struct BrushHold {
    BrushLibrary* lib;
    explicit BrushHold(BrushLibrary* l) : lib(l)
    {
        if (lib)
            lib->iconLockRead();
    }
    ~BrushHold()
    {
        if (lib)
            lib->iconUnlockRead();
    }
};

}  // namespace

void scatter(const Args& g)
{
    KanvoxImage& img = g.image;
    const int bpp = bytesPerPixel(img.type());
    if (!bpp)
        return;
    const int W = g.W, H = g.H;
    const uint32_t op = g.op;
    const bool brushes = op == 62 || op == 82 || op == 105;
    const bool fit = op >= 90;
    // The three op ranges share one numbering of shapes, so 53, 73 and 93 all mean shape 3, while
    // brushes use 99. Ops from 90 on test the place before they draw.
    const int shape = brushes ? 99 : int(op) - (op >= 90 ? 90 : op >= 70 ? 70 : 50);
    BrushLibrary* lib = brushes && g.host ? g.host->brushLibrary() : nullptr;
    const BrushHold hold(lib);

    const double want = double(g.c) * W * H / 100000.0;
    // c = 20 on 1000 x 500 pixels gives 100 elements.
    const int n = want > 50000.0 ? 50000 : want > 10.0 ? int(want) : 10;
    unsigned short* points = nullptr;
    if (op <= 62) {
        // Either branch leaves x, y pairs in a block that is released with std::free at the end,
        // so a replacement for either source must use malloc too.
        points = selfAvoidTable(n, W, H);
    } else {
        points = static_cast<unsigned short*>(std::malloc(size_t(n) * 2 * sizeof(unsigned short)));
        for (int i = 0; points && i < n; ++i) {
            points[2 * i] = uint16_t(kp_rand() % W);
            points[2 * i + 1] = uint16_t(kp_rand() % H);
        }
    }
    if (!points)
        return;

    uint8_t list[256];
    const int nc = bpp == 1 ? candidates(g, list, uint8_t(g.bg)) : 0;
    const int current = lib ? lib->currentBrush() : 0;
    const int brushCount = lib ? lib->brushCount() : 0;
    const uint32_t fgColour = bpp == 1 ? uint32_t(uint8_t(g.fg)) : uint32_t(g.fg) & 0xFFFFFFu;
    const int lo = std::min(g.a, g.b), hi = std::max(g.a, g.b);
    const int64_t delta = int64_t(hi) - lo;
    const bool pixels = !brushes && g.a < 2 && g.b < 2;
    const bool keep = g.check2 || g.check3;
    auto draw = [&](uint32_t colour, int64_t x, int64_t y, int w, int h, bool test, bool aspect) {
        return drawPatternElement(g.host, img, W, H, g.prot, shape, colour, int(wrapMod(x, W)),
                                  int(wrapMod(y, H)), w, h, test, aspect, false);
    };
    auto samePixel = [&](int64_t x, int64_t y, const uint8_t* ref) {
        return std::memcmp(pixelAt(img, bpp, wrapMod(x, W), wrapMod(y, H)), ref, size_t(bpp)) == 0;
    };

    for (int i = 0; i < n; ++i) {
        int64_t x = points[2 * i];
        uint16_t y = points[2 * i + 1];
        if (pixels) {
            paintPixel(pixelAt(img, bpp, x % W, y % H), bpp, fgColour, g.prot);
            continue;
        }
        uint32_t colour = fgColour;
        if (brushes)
            colour = uint32_t(g.check1 && brushCount >= 2 ? kp_rand() % brushCount : current);
        else if (g.check1 && bpp == 1 && nc >= 2)
            colour = list[kp_rand() % nc];

        int64_t w = g.a, h = g.b;
        if (g.check2 && g.a != g.b && g.check3) {
            // The size grows with y: for H = 600, sizes 10 and 60, y = 300 and a draw of 5, v is
            // 305 * 50 / 600 + 10 = 35. The test on hi avoids a division by zero.
            const int64_t per = hi < 2 ? H : H / hi;
            const int64_t v = (((kp_rand() % (per + 1)) + y) * delta) / H + lo;
            w = h = v;
            // Adding H - hi / 2 moves the element up by hi / 2 once draw wraps it: 300 becomes
            // 870, which wraps to 270.
            y = uint16_t(y + std::max<int64_t>(0, H - hi / 2));
        } else if (g.check2 && g.a != g.b) {
            w = h = lo + (delta > 0 ? kp_rand() % delta : 0);
        } else if (g.check2 && !g.check3) {
            w = h = g.b;
        } else if (g.check3) {
            // Width and height scale with y as well: for H = 600, a = 60, b = 30, y = 300 and a
            // draw of 0, the box is 30 x 15. It is then moved up by its own height.
            const int64_t t = (kp_rand() % (H / std::max(g.a, 1) + 1)) + y;
            w = std::max<int64_t>(1, t * (g.check2 ? g.b : g.a) / H);
            h = std::max<int64_t>(1, t * g.b / H);
            y = uint16_t(y + std::max<int64_t>(0, H - h));
        }
        w = std::clamp<int64_t>(w, 0, INT32_MAX);
        h = std::clamp<int64_t>(h, 0, INT32_MAX);
        const int sw = int(w), sh = int(h);

        if (!fit) {
            draw(colour, x, y, sw, sh, false, keep);
        } else if (brushes || shape >= 9) {
            // The trial run uses the same box as the real one, and sees the elements drawn before
            // it.
            if (draw(colour, x, y, sw, sh, true, keep))
                draw(colour, x, y, sw, sh, false, keep);
        } else if (shape <= 4) {
            // The trial box is one pixel larger on each side, so an element is drawn only where a
            // margin around it also has the single colour.
            const int ew = int(std::min<int64_t>(w + 2, INT32_MAX)), eh = int(std::min<int64_t>(h + 2, INT32_MAX));
            if (draw(colour, x - 1, int64_t(y) - 1, ew, eh, true, false))
                draw(colour, x, y, sw, sh, false, false);
        } else {
            const int64_t cx = x + w / 2, cy = int64_t(y) + h / 2;
            uint8_t ref[4];
            std::memcpy(ref, pixelAt(img, bpp, wrapMod(cx, W), wrapMod(cy, H)), size_t(bpp));
            // Comparing the centre with its four neighbours is a cheap first test. The six trial
            // runs at shifted places follow only when it passes, and together they demand room
            // around the shape.
            bool ok = samePixel(cx - 1, cy, ref) && samePixel(cx + 1, cy, ref) && samePixel(cx, cy - 1, ref) &&
                      samePixel(cx, cy + 1, ref);
            static const int places[6][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}};
            for (int k = 0; ok && k < 6; ++k)
                ok = draw(colour, x + places[k][0], int64_t(y) + places[k][1], sw, sh, true, false);
            if (ok)
                draw(colour, x, y, sw, sh, false, false);
        }
    }
    std::free(points);
}

}  // namespace layerfilter
