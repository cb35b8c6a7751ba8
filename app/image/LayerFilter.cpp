// Layer filter kernel: dispatch and the operations that move pixels.
#include "image/LayerFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/LayerFilterOps.h"
#include "kplatform.h"

namespace layerfilter {

// Both queueing filters size their list here: diffuse asks for 2 * w * b entries, contourBand for
// 8 * r * W, and each compares savedCount with half of the result before every row. For w = 4000
// and b = 127 that is 1016000 entries, below the cap and so returned unchanged.
int64_t pendingCapacity(const KanvoxImage& image, int64_t n, int lineWrites)
{
    constexpr int64_t cap = int64_t(1) << 24;
    if (image.data()->byteCount() > INT32_MAX)
        return -1;
    const int64_t c = std::max<int64_t>({1, std::min(n, cap), lineWrites});
    return c <= INT32_MAX / 2 ? c : -1;
}

namespace {

// Indexed protection rule: a pixel changes only from and to unprotected colours.
inline void putIndex(uint8_t* dst, uint8_t v, const uint8_t* prot)
{
    if (!prot[*dst] && !prot[v])
        *dst = v;
}

// Rewrites one line of n pixels as new(i) = old(map(i)). The line is
// addressed by a first pixel and a byte step between pixels.
template <class Map>
void rewriteLine(uint8_t* first, int64_t step, int n, int bpp, const uint8_t* prot, bool protect, uint8_t* scratch,
                 Map map)
{
    // The line is packed into scratch first because map may point at a pixel that the second loop
    // has already overwritten. scratch must hold n * bpp bytes, and map must return 0 to n - 1,
    // since nothing here checks it.
    for (int i = 0; i < n; ++i)
        std::memcpy(scratch + int64_t(i) * bpp, first + i * step, size_t(bpp));
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = scratch + map(i) * bpp;
        uint8_t* d = first + i * step;
        // A refused write keeps the old colour and drops the incoming one, so a protected line may
        // no longer be a permutation of its former pixels.
        if (protect)
            putIndex(d, *s, prot);
        else
            std::memcpy(d, s, size_t(bpp));
    }
}

// ---- displacements by offset profiles --------------------------------------

enum class Profile { Jumps, Walk, Zigzag, Cosine };

// Spreads the enum over the four mode flags of offsetProfile, exactly one of which is true. count
// is the number of lines to shift, other the length of each.
void makeProfile(int32_t* v, int count, int other, int period, int run, const Args& g, Profile m)
{
    offsetProfile(v, count, g.c, other, period, run, g.check3, m == Profile::Jumps, m == Profile::Walk,
                  m == Profile::Zigzag, m == Profile::Cosine);
}

// dirs selects what moves: 0 shifts rows sideways, 1 shifts columns up or down, 2 combines both
// offset tables. All allocations come before the first write, so a failed one leaves the image
// unchanged.
void displace(const Args& g, int dirs, Profile mode)
{
    KanvoxImage& img = g.image;
    const int bpp = bytesPerPixel(img.type());
    if (!bpp)
        return;
    const int W = g.W, H = g.H;
    const int64_t bpl = img.bytesPerLine();
    const bool protect = img.type() == CMAP;
    // An unused direction gets size 0, for which Buffer stays null; the test below therefore asks
    // about a table only when its direction is in use.
    Buffer<int32_t> rowOff(dirs != 1 ? H : 0), colOff(dirs != 0 ? W : 0);
    if ((dirs != 1 && !rowOff) || (dirs != 0 && !colOff))
        return;
    if (dirs != 1)
        makeProfile(rowOff.get(), H, W, g.b, g.a, g, mode);
    if (dirs != 0)
        makeProfile(colOff.get(), W, H, g.a, g.b, g, mode);

    if (dirs == 2) {
        const int64_t rowBytes = int64_t(W) * bpp;
        // Lookups can reach rows above and below the one being written, so they read from a full
        // copy of the area.
        Buffer<uint8_t> copy(rowBytes * H);
        if (!copy)
            return;
        for (int y = 0; y < H; ++y)
            std::memcpy(copy.get() + y * rowBytes, img.scanLine(y), size_t(rowBytes));
        for (int y = 0; y < H; ++y) {
            uint8_t* d = img.scanLine(y);
            for (int x = 0; x < W; ++x) {
                // Each target pixel is looked up in three steps. With W = H = 10, pixel (3, 2) and
                // rowOff[2] = 4, gx is 7; colOff[7] = -5 gives ys = wrapMod(-3, 10) = 7; rowOff[7]
                // = 1 gives xs = 4, so the pixel takes old pixel (4, 7).
                const int64_t gx = wrapMod(int64_t(x) + rowOff[y], W);
                const int64_t ys = wrapMod(int64_t(y) + colOff[gx], H);
                const int64_t xs = wrapMod(int64_t(x) + rowOff[ys], W);
                std::memcpy(d + int64_t(x) * bpp, copy.get() + ys * rowBytes + xs * bpp, size_t(bpp));
            }
        }
        return;
    }
    const int n = dirs == 0 ? W : H;
    Buffer<uint8_t> scratch(int64_t(n) * bpp);
    if (!scratch)
        return;
    if (dirs == 0) {
        for (int y = 0; y < H; ++y) {
            // A positive offset pulls pixels from the right, so the row moves left: with W = 10
            // and o = 3, pixel 8 takes old pixel 1.
            const int64_t o = rowOff[y];
            if (o != 0)
                rewriteLine(img.scanLine(y), bpp, W, bpp, g.prot, protect, scratch.get(),
                            [&](int i) { return wrapMod(i + o, W); });
        }
    } else {
        for (int x = 0; x < W; ++x) {
            const int64_t o = colOff[x];
            if (o != 0)
                rewriteLine(img.bits() + int64_t(x) * bpp, bpl, H, bpp, g.prot, protect, scratch.get(),
                            [&](int i) { return wrapMod(i + o, H); });
        }
    }
}

// ---- jitter and diffusion --------------------------------------------------

void jitter(const Args& g)
{
    KanvoxImage& img = g.image;
    const int bpp = bytesPerPixel(img.type());
    if (!bpp)
        return;
    const bool rows = g.op == 7;
    const int L = rows ? g.W : g.H;
    const int n = rows ? g.H : g.W;
    // A non-zero c overrides the size for the direction. Clamping to 0..L keeps d + 1 at 1 or
    // more, so the modulo in sample cannot divide by zero.
    int64_t R = g.c != 0 ? g.c : (rows ? g.a : g.b);
    R = std::max<int64_t>(0, std::min<int64_t>(R, L));
    const int64_t step = rows ? bpp : img.bytesPerLine();
    Buffer<uint8_t> line(int64_t(L) * bpp), out(int64_t(L) * bpp);
    if (!line || !out)
        return;
    for (int i = 0; i < n; ++i) {
        uint8_t* first = rows ? img.scanLine(i) : img.bits() + int64_t(i) * bpp;
        for (int p = 0; p < L; ++p)
            std::memcpy(line.get() + int64_t(p) * bpp, first + p * step, size_t(bpp));
        const int64_t d = g.check3 ? (int64_t(i) * R) / n : R;
        // A spread of 5 gives offsets from -2 to 3; positions beyond one end wrap to the other.
        auto sample = [&](int p) { return wrapMod(p + ((kp_rand() >> 2) % (d + 1)) - d / 2, L); };
        for (int p = 0; p < L; ++p) {
            uint8_t* o = out.get() + int64_t(p) * bpp;
            if (bpp == 1) {
                o[0] = line[sample(p)];
                continue;
            }
            // Indices cannot be averaged and took one sample above; other pixels become the mean
            // of 32 samples. The shift by 5 divides by 32, and a sum reaches at most 32 * 255 =
            // 8160.
            uint32_t sum[4] = {};
            for (int k = 0; k < 32; ++k) {
                const uint8_t* s = line.get() + sample(p) * bpp;
                for (int ch = 0; ch < bpp; ++ch)
                    sum[ch] += s[ch];
            }
            for (int ch = 0; ch < bpp; ++ch)
                o[ch] = uint8_t(sum[ch] >> 5);
        }
        for (int p = 0; p < L; ++p) {
            uint8_t* dst = first + p * step;
            if (bpp == 1)
                putIndex(dst, out[p], g.prot);
            else
                std::memcpy(dst, out.get() + int64_t(p) * bpp, size_t(bpp));
        }
    }
}

// Signed bytes suffice because diffuse limits both radii to 127 before it builds a disc.
struct Offset {
    int8_t dx, dy;
};

// Lists the offsets inside a circle of squared radius ra * rb, cut to the box of the two radii.
// With ra = 4 and rb = 1 the limit is 4, giving 11 offsets that reach 2 pixels sideways, not 4.
// The centre qualifies even for radius 0, so the result is at least 1. list needs room for the
// full box.
int buildDisc(Offset* list, int ra, int rb)
{
    int n = 0;
    const int64_t r2 = int64_t(ra) * rb;
    for (int i = -ra; i <= ra; ++i)
        for (int j = -rb; j <= rb; ++j)
            if (int64_t(i) * i + int64_t(j) * j <= r2)
                list[n++] = Offset{int8_t(i), int8_t(j)};
    return n;
}

// Draws the random choices ahead so that the pixel loops just read a table. count must not be 0;
// the largest box, 255 * 255 = 65025 offsets, still fits the 16-bit entries.
void fillSamples(uint16_t* table, int count)
{
    for (int k = 8191; k >= 0; --k)
        table[k] = uint16_t(kp_rand() % count);
}

void diffuse(const Args& g)
{
    KanvoxImage& img = g.image;
    const int bpp = bytesPerPixel(img.type());
    if (!bpp)
        return;
    // Offsets are stored in 8 bits.
    const int a = std::clamp(g.a, 1, 127), b = std::clamp(g.b, 1, 127);
    const int w = g.W, h = g.H;
    const bool wrapX = g.tiles && w == img.width();
    const bool wrapY = g.tiles && h == img.height();
    Buffer<int32_t> cols(int64_t(w) + 2 * a), rows(int64_t(h) + 2 * b);
    Buffer<Offset> disc(int64_t(2 * a + 1) * (2 * b + 1));
    Buffer<uint16_t> samples(8192);
    if (!cols || !rows || !disc || !samples)
        return;
    // cols and rows carry a margin of one radius at each end, so a sampled coordinate is a plain
    // table read. With w = 100 and a = 3, coordinate -2 becomes 98 when wrapping and 0 when
    // clamping.
    for (int64_t i = -a; i < int64_t(w) + a; ++i)
        cols[i + a] = int32_t(wrapX ? wrapMod(i, w) : std::clamp<int64_t>(i, 0, w - 1));
    for (int64_t j = -b; j < int64_t(h) + b; ++j)
        rows[j + b] = int32_t(wrapY ? wrapMod(j, h) : std::clamp<int64_t>(j, 0, h - 1));
    int count = buildDisc(disc.get(), a, b);
    fillSamples(samples.get(), count);

    const int64_t bpl = img.bytesPerLine();
    auto source = [&](int x, int y, const Offset& o) {
        return img.scanLine(rows[y + o.dy + b]) + int64_t(cols[x + o.dx + a]) * bpp;
    };
    auto perRow = [&](int y) {
        // check3 lets the radii grow from 0 in the top row towards a and b, so disc and choices
        // are rebuilt for every row. The smaller disc fits the buffer sized for the full radii.
        if (g.check3) {
            count = buildDisc(disc.get(), int(int64_t(y) * a / h), int(int64_t(y) * b / h));
            fillSamples(samples.get(), count);
        }
        return uint64_t(kp_rand());
    };

    if (bpp > 1) {
        const int64_t rowBytes = int64_t(w) * bpp;
        Buffer<uint8_t> out(rowBytes * h);
        if (!out)
            return;
        for (int y = 0; y < h; ++y) {
            const uint64_t s = perRow(y);
            uint8_t* o = out.get() + y * rowBytes;
            for (int x = 0; x < w; ++x, o += bpp) {
                uint32_t sum[4] = {};
                for (int k = 0; k < 32; ++k) {
                    // Each pixel uses its own 32 consecutive table entries; the modulo brings the
                    // sequence round after 8192 / 32 = 256 pixels.
                    const uint8_t* p = source(x, y, disc[samples[(s + 32 * uint64_t(x) + k) % 8192]]);
                    for (int ch = 0; ch < bpp; ++ch)
                        sum[ch] += p[ch];
                }
                for (int ch = 0; ch < bpp; ++ch)
                    o[ch] = uint8_t(sum[ch] >> 5);
            }
        }
        for (int y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), out.get() + y * rowBytes, size_t(rowBytes));
        return;
    }

    // Indexed images queue their writes, because rows still to come sample up to b rows upwards
    // and need the old colours there. For w = 640 and b = 4 the queue has 5120 entries, and a
    // partial flush is requested once more than 2560, four full rows, are pending.
    const int64_t n = pendingCapacity(img, 2 * int64_t(w) * b, w);
    if (n < 0 || !img.allocSavedPixels(int(n)))
        return;
    KanvoxImageData* d = img.data();
    for (int y = 0; y < h; ++y) {
        if (d->savedCount > n / 2)
            img.flushSavedPixels(g.prot, false);
        const uint64_t s = perRow(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t v = *source(x, y, disc[samples[(s + uint64_t(x)) % 8192]]);
            // A protected source colour queues nothing, so the pixel keeps its value.
            if (!g.prot[v])
                img.setSavedPixel(d->savedCount++, int32_t(int64_t(y) * bpl + x), v);
        }
    }
    img.flushSavedPixels(g.prot, true);
    img.freeSavedPixels();
}

// ---- shears and rolls --------------------------------------------------------

void shear(const Args& g)
{
    KanvoxImage& img = g.image;
    const int bpp = bytesPerPixel(img.type());
    if (!bpp)
        return;
    const int W = g.W, H = g.H;
    const bool protect = img.type() == CMAP;
    const bool rows = g.op == 13 || g.op == 14;
    const bool back = g.op == 14 || g.op == 16;
    const int n = rows ? H : W;      // lines
    const int L = rows ? W : H;      // line length
    Buffer<uint8_t> scratch(int64_t(L) * bpp);
    if (!scratch)
        return;
    for (int i = 0; i < n; ++i) {
        const int64_t k = rows ? H - 1 - i : i;
        const int32_t by = rows ? g.a : g.b, other = rows ? g.b : g.a;
        int64_t s;
        // The parameter of the line's own direction wins: with a = 4, rows shift by one more pixel
        // every four rows, counted from the bottom. Otherwise, with c zero, the other parameter is
        // the total shift over all lines; failing that, the slant spans a full line length. A
        // non-zero c multiplies the result.
        if (by != 0)
            s = k / by;
        else if (other != 0 && g.c == 0)
            s = int64_t(double(k) * other / (rows ? H : W));
        else
            s = int64_t(double(k) * (rows ? W : H) / (rows ? H : W));
        if (g.c != 0)
            s *= g.c;
        s = wrapMod(s, L);
        // Multiplying by L - 1 negates the shift modulo L: with L = 10 and s = 3, 27 wraps to 7,
        // which is 10 - 3. Op 14 thus undoes 13, and 16 undoes 15, as long as no protected pixel
        // blocks a write.
        if (back)
            s = wrapMod(s * (L - 1), L);
        if (s == 0)
            continue;
        if (rows)
            rewriteLine(img.scanLine(i), bpp, W, bpp, g.prot, protect, scratch.get(),
                        [&](int x) { return wrapMod(x + s, W); });
        else
            rewriteLine(img.bits() + int64_t(i) * bpp, img.bytesPerLine(), H, bpp, g.prot, protect, scratch.get(),
                        [&](int y) { return wrapMod(y + s, H); });
    }
}

void rollColumnsOf(const Args& g)
{
    KanvoxImage& img = g.image;
    const int bpp = bytesPerPixel(img.type());
    if (!bpp)
        return;
    const int W = g.W;
    const int64_t d = std::max(g.a, 1);
    const int64_t s = g.op == 20 ? d : -d;
    Buffer<uint8_t> scratch(int64_t(W) * bpp);
    if (!scratch)
        return;
    // protect is false so that the roll moves every pixel and stays reversible, on which
    // layerFilterInverseCode relies for 20 and 21.
    for (int y = 0; y < g.H; ++y)
        rewriteLine(img.scanLine(y), bpp, W, bpp, g.prot, false, scratch.get(),
                    [&](int x) { return wrapMod(x + s, W); });
}

// From a copy of the rows: row i goes to row map(i) (scatter), or row i
// takes old row map(i). Nothing changes when the copy cannot be made.
template <class Map>
void remapRows(KanvoxImage& img, int H, Map map, bool scatter)
{
    const int64_t bpl = img.bytesPerLine();
    Buffer<uint8_t> copy(bpl * H);
    if (!copy)
        return;
    std::memcpy(copy.get(), img.bits(), size_t(bpl * H));
    for (int i = 0; i < H; ++i) {
        const int64_t m = map(i);
        if (scatter)
            std::memcpy(img.scanLine(int(m)), copy.get() + i * bpl, size_t(bpl));
        else
            std::memcpy(img.scanLine(i), copy.get() + m * bpl, size_t(bpl));
    }
}

void rollRowsOf(const Args& g)
{
    const int64_t d = std::max(g.b, 1);
    const int64_t s = g.op == 22 ? d : -d;
    const int H = g.H;
    remapRows(g.image, H, [&](int y) { return wrapMod(y + s, H); }, false);
}

// ---- gather, interleave, mirrored segments ---------------------------------

void gatherRows(const Args& g)
{
    if (g.b < 2)
        return;
    // Row i goes to place i / b of group i % b. With H = 6 and b = 2, rows 0 to 5 map to 0, 3, 1,
    // 4, 2, 5, so op 24 collects the even rows in the upper half; op 26 reads through the same map
    // and puts them back.
    const int64_t b = g.b, q = g.H / b;
    remapRows(g.image, g.H, [&](int i) { return i / b + q * (i % b); }, g.op == 24);
}

void gatherColumns(const Args& g)
{
    KanvoxImage& img = g.image;
    if (img.type() != CMAP || g.a < 2)
        return;
    const int W = g.W;
    const int64_t a = g.a, q = W / a;
    Buffer<uint8_t> line(W);
    if (!line)
        return;
    for (int y = 0; y < g.H; ++y) {
        uint8_t* row = img.scanLine(y);
        std::memcpy(line.get(), row, size_t(W));
        for (int64_t x = 0; x < W; ++x) {
            const int64_t m = x / a + q * (x % a);
            if (g.op == 25)
                row[m] = line[x];
            else
                row[x] = line[m];
        }
    }
}

// Segment bounds of a line: calls mirror(start, length) for each.
template <class Fn>
void forSegments(int L, int32_t param, bool parts, Fn mirror)
{
    if (!parts) {
        // A remainder shorter than k gets no call: with L = 10 and k = 4 the last two pixels stay
        // as they are.
        const int64_t k = std::max(param, 2);
        for (int64_t s = 0; s + k <= L; s += k)
            mirror(s, k);
        return;
    }
    if (param < 1)
        return;
    int64_t start = 0;
    // Parts beyond the line length have no pixels.
    for (int64_t n = std::max<int64_t>(0, int64_t(param) - L); n < param; ++n) {
        // Dividing what is left by the parts left spreads the rounding and ends exactly at L: 10
        // pixels in 3 parts give 3, 3 and 4.
        const int64_t len = (L - start) / (param - n);
        mirror(start, len);
        start += len;
    }
}

void mirrorSegments(const Args& g)
{
    KanvoxImage& img = g.image;
    const uint8_t type = img.type();
    const bool indexed = type == CMAP;
    if (g.op == 34) {
        const int bpp = bytesPerPixel(type);
        if (!bpp)
            return;
        for (int y = 0; y < g.H; ++y) {
            uint8_t* row = img.scanLine(y);
            forSegments(g.W, g.a, g.c != 0, [&](int64_t s, int64_t len) {
                for (int64_t i = 0; i < len / 2; ++i) {
                    uint8_t* p = row + (s + i) * bpp;
                    uint8_t* q = row + (s + len - 1 - i) * bpp;
                    // One protected colour blocks the whole swap, since each pixel would receive
                    // the other's colour.
                    if (indexed && (g.prot[*p] || g.prot[*q]))
                        continue;
                    uint8_t t[4];
                    std::memcpy(t, p, size_t(bpp));
                    std::memcpy(p, q, size_t(bpp));
                    std::memcpy(q, t, size_t(bpp));
                }
            });
        }
        return;
    }
    const int64_t bpl = img.bytesPerLine();
    const int64_t rowBytes = indexed ? g.W : bpl;
    forSegments(g.H, g.b, g.c != 0, [&](int64_t s, int64_t len) {
        for (int64_t i = 0; i < len / 2; ++i) {
            uint8_t* p = img.scanLine(int(s + i));
            uint8_t* q = img.scanLine(int(s + len - 1 - i));
            for (int64_t k = 0; k < rowBytes; ++k) {
                if (indexed && (g.prot[p[k]] || g.prot[q[k]]))
                    continue;
                std::swap(p[k], q[k]);
            }
        }
    });
}

bool anyProtected(const uint8_t* prot)
{
    if (!prot)
        return false;
    for (int i = 0; i < 256; ++i)
        if (prot[i])
            return true;
    return false;
}

}  // namespace
}  // namespace layerfilter

using namespace layerfilter;

void layerFilter(LayerFilterHost* host, KanvoxImage& image, int x, int y, int width, int height,
                 const uint8_t* protectedColors, bool tilesEnabled, uint32_t op, int32_t fg, int32_t bg, int32_t a,
                 int32_t b, int32_t c, bool check1, bool check2, bool check3)
{
    (void)x;
    (void)y;
    static const uint8_t noProtection[256] = {};
    if (op > 105 || image.isNull() || !image.bits())
        return;
    // The area starts at the top-left corner; negative sizes mean the image's.
    const int W = width < 0 ? image.width() : std::min(width, image.width());
    const int H = height < 0 ? image.height() : std::min(height, image.height());
    if (W < 1 || H < 1)
        return;
    // prot is never null from here on, so the operations can index it without a test.
    const Args g{host, image, W, H, protectedColors ? protectedColors : noProtection, tilesEnabled, op, fg, bg,
                 a, b, c, check1, check2, check3};

    // The displacement ops come in threes and pass their distance from the first code as dirs, so
    // 28, 29 and 30 become 0, 1 and 2.
    switch (op) {
    case 0: case 1: case 2: displace(g, int(op), Profile::Jumps); break;
    case 28: case 29: case 30: displace(g, int(op - 28), Profile::Zigzag); break;
    case 31: case 32: case 33: displace(g, int(op - 31), Profile::Cosine); break;
    case 42: case 43: case 44: displace(g, int(op - 42), Profile::Walk); break;
    case 3: case 4: case 5: case 6: shortRuns(g); break;
    case 7: case 8: jitter(g); break;
    case 9: diffuse(g); break;
    case 10: case 11: case 12: randomPatterns(g); break;
    case 13: case 14: case 15: case 16: shear(g); break;
    case 17: fillWithForeground(g); break;
    case 20: case 21: rollColumnsOf(g); break;
    case 22: case 23: rollRowsOf(g); break;
    case 24: case 26: gatherRows(g); break;
    case 25: case 27: gatherColumns(g); break;
    case 34: case 35: mirrorSegments(g); break;
    case 36: case 37: case 38: case 39: case 40: case 41: stickingWalkers(g); break;
    case 45: contourBand(g); break;
    case 46: case 47: gradient(g); break;
    default:
        // Codes in the gaps, such as 18 or 63, change nothing.
        if ((op >= 50 && op <= 62) || (op >= 70 && op <= 82) || (op >= 90 && op <= 105))
            scatter(g);
        break;
    }
}

void layerFilterWholeImage(LayerFilterHost* host, KanvoxImage& image, const uint8_t* protectedColors,
                           bool tilesEnabled, uint32_t op, int32_t fg, int32_t bg, int32_t a, int32_t b, int32_t c,
                           bool check1, bool check2, bool check3)
{
    layerFilter(host, image, 0, 0, image.width(), image.height(), protectedColors, tilesEnabled, op, fg, bg, a, b,
                c, check1, check2, check3);
}

int layerFilterInverseCode(uint32_t op, const KanvoxImage& image, const uint8_t* protectedColors)
{
    switch (op) {
    case 13: case 14: case 15: case 16:
        // Protected pixels stay put, so shearing back cannot restore the rest.
        if (image.type() == CMAP && anyProtected(protectedColors))
            return -1;
        return op == 13 ? 14 : op == 14 ? 13 : op == 15 ? 16 : 15;
    // Rolls ignore protection, so they can be undone on indexed images with protected colours too.
    case 20: return 21;
    case 21: return 20;
    case 22: return 23;
    case 23: return 22;
    default: return -1;
    }
}
