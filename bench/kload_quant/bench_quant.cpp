// Colour reduction of large photograph-like pictures: the quantiser's time and
// PSNR, and the Floyd-Steinberg remap to the quantiser's own 256-colour map
// beside libimagequant's dithered remap to the same map. Ours is checked
// first against a plain error diffusion written here (nearest entry by full
// search); libimagequant's palette is checked to be our map.
//
//   bench_kload_quant --benchmark_enable_random_interleaving=true
//
// BM_DitherFS/0 is ours, /1 libimagequant's; picture 0 is the photograph,
// 1 the plasma. Counters: PSNR of the dithered picture, and PSNR after an
// 8 x 8 box average of both pictures (what the eye sees of a dither).
#include <benchmark/benchmark.h>

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "kload_quantize.h"

namespace {

// Measures colour reduction on two synthetic pictures that are built on first use and then shared,
// together with their maps, through function statics. The dither benchmark proves its input before
// timing: our result has to equal a slow reference, and the library's palette has to consist of
// our colours. The map study collects the pixels into 6-bit cells, repeats the box splitting on
// them, requires the unchanged repeat to equal the quantiser's map, and then scores variants of it
// by PSNR. The flags guarding the shared maps are plain bools, so the benchmarks have to run on
// one thread.
const int W = 4096, H = 4096;

// Smooth gradients in all three channels, a few soft blobs and per-pixel noise.
std::vector<unsigned char> makePhoto()
{
    std::vector<unsigned char> v((size_t)W * H * 3);
    uint32_t s = 12345;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            s = s * 1664525u + 1013904223u;
            int n = (int)(s >> 27) - 16; // -16 to 15
            double fx = x / (double)W, fy = y / (double)H;
            // The blob is centred at (0.3, 0.6) and is added to red but taken from blue, so it
            // shifts the hue. At a distance of 0.2 it has fallen from 60 to about 27.
            double blob = 60.0 * std::exp(-((fx - 0.3) * (fx - 0.3) + (fy - 0.6) * (fy - 0.6)) * 20.0);
            double c[3] = {200.0 * fx + 30.0 * std::sin(fy * 9.0) + blob,
                           180.0 * fy + 40.0 * std::cos(fx * 7.0 + fy * 3.0),
                           120.0 + 90.0 * std::sin((fx + fy) * 5.0) - blob};
            unsigned char *p = &v[((size_t)y * W + x) * 3];
            for (int k = 0; k < 3; k++) {
                // The same n goes to all three channels. The clamp is needed: at x = 0 and fy near
                // 0.52 the sine is -1 and the blob adds about 9, which puts red near -21 before
                // noise.
                int t = (int)c[k] + n;
                p[k] = (unsigned char)(t < 0 ? 0 : t > 255 ? 255 : t);
            }
        }
    return v;
}

// Saturated plasma: sums of sines at several scales, no noise.
std::vector<unsigned char> makePlasma()
{
    std::vector<unsigned char> v((size_t)W * H * 3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double fx = x / (double)W * 6.0, fy = y / (double)H * 6.0;
            // All three channels are functions of this one value, so the picture's colours lie
            // along a single curve in RGB. Each channel is 127.5 plus or minus at most 127.5 and
            // needs no clamp.
            double a = std::sin(fx * 1.3 + std::sin(fy * 0.7)) + std::sin(fy * 1.1 + 2.0 * std::cos(fx * 0.5)) +
                       std::sin((fx + fy) * 0.9);
            unsigned char *p = &v[((size_t)y * W + x) * 3];
            p[0] = (unsigned char)(127.5 + 127.5 * std::sin(a * 1.7));
            p[1] = (unsigned char)(127.5 + 127.5 * std::sin(a * 1.7 + 2.1));
            p[2] = (unsigned char)(127.5 + 127.5 * std::sin(a * 2.3 + 4.2));
        }
    return v;
}

const std::vector<unsigned char> &picture(int which)
{
    // Each picture is made when it is first asked for. The benchmarks ask before their timed
    // loops, so making it is not measured.
    static const std::vector<unsigned char> photo = makePhoto();
    if (which == 0)
        return photo;
    static const std::vector<unsigned char> plasma = makePlasma();
    return plasma;
}

double psnrOf(double se, double samples)
{
    double mse = se / samples;
    // Identical pictures have no error and would give an infinite ratio, so they score 99. A mean
    // squared error of 65.025 gives 30 dB.
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

double psnr(const std::vector<unsigned char> &src, const std::vector<unsigned char> &idx, const unsigned char *cmap)
{
    double se = 0.0;
    for (size_t i = 0; i < idx.size(); i++)
        for (int k = 0; k < 3; k++) {
            double d = (double)src[3 * i + k] - cmap[3 * idx[i] + k];
            se += d * d;
        }
    return psnrOf(se, 3.0 * (double)idx.size());
}

// PSNR of the 8 x 8 block means.
double blockPsnr(const std::vector<unsigned char> &src, const std::vector<unsigned char> &idx,
                 const unsigned char *cmap)
{
    double se = 0.0;
    // The blocks are read without an edge test, so W and H must be multiples of 8.
    for (int by = 0; by < H; by += 8)
        for (int bx = 0; bx < W; bx += 8)
            for (int k = 0; k < 3; k++) {
                double a = 0.0, b = 0.0;
                for (int y = by; y < by + 8; y++)
                    for (int x = bx; x < bx + 8; x++) {
                        size_t i = (size_t)y * W + x;
                        a += src[3 * i + k];
                        b += cmap[3 * idx[i] + k];
                    }
                // Both sums cover 64 pixels, so this is the difference of the block means. Errors
                // of opposite sign cancel: +8 on half the pixels and -8 on the other half give 0
                // here, while psnr() counts 64 for every sample.
                double d = (a - b) / 64.0;
                se += d * d;
            }
    return psnrOf(se, 3.0 * (W / 8) * (H / 8));
}

struct Map {
    unsigned char cmap[768] = {0};
    // Goes into colorQuantize as the number of colours wanted and is read afterwards as the number
    // of entries in cmap.
    int count = 256;
};

const Map &mapOf(int which)
{
    static Map maps[2];
    static bool made[2] = {false, false};
    if (!made[which]) {
        colorQuantize(picture(which).data(), W * 3, nullptr, 0, W, H, maps[which].cmap, &maps[which].count);
        made[which] = true;
    }
    return maps[which];
}

// The error diffusion in its plainest form: full strength, same size, every
// working colour's entry by full search (remembered per colour).
std::vector<unsigned char> plainDither(const std::vector<unsigned char> &src, const unsigned char *cmap, int n)
{
    // Divides by 16, rounding to nearest with halves away from zero: 24 gives 2 and -24 gives -2,
    // where a bare (-24 + 8) >> 4 would give -1. BM_DitherFS compares indices for equality, so
    // this rounding has to match the quantiser's.
    auto shr4 = [](int v) { return v >= 0 ? (v + 8) >> 4 : -((-v + 8) >> 4); };
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    // One slot for each 24-bit colour, -1 until it is searched. The working colours are clamped to
    // 0 to 255, which keeps the index in range.
    std::vector<int16_t> memo((size_t)1 << 24, -1);
    auto nearest = [&](int r, int g, int b) {
        int16_t &m = memo[(size_t)r << 16 | (size_t)g << 8 | (size_t)b];
        if (m < 0) {
            int best = 0, bestD = 1 << 30;
            for (int e = 0; e < n; e++) {
                int dr = r - cmap[3 * e], dg = g - cmap[3 * e + 1], db = b - cmap[3 * e + 2];
                int d = dr * dr + dg * dg + db * db;
                // The strict comparison lets the lowest entry win a tie, which decides the index
                // when the map holds equal or equally distant colours.
                if (d < bestD)
                    bestD = d, best = e;
            }
            m = (int16_t)best;
        }
        return (int)m;
    };
    std::vector<unsigned char> out((size_t)W * H);
    // Pixel x sits at position x + 1, with a padding pixel at either end. The first and last pixel
    // of a row can thus pass error sideways without a test; what lands in the padding is never
    // used for output.
    std::vector<int> cur((size_t)(W + 2) * 3), next((size_t)(W + 2) * 3);
    auto fill = [&](std::vector<int> &row, int y) {
        for (int x = 0; x < W + 2; x++)
            for (int c = 0; c < 3; c++)
                row[(size_t)x * 3 + c] = src[((size_t)y * W + std::clamp(x - 1, 0, W - 1)) * 3 + c];
    };
    fill(cur, 0);
    for (int y = 0; y < H; y++) {
        // The next row must hold its source colours before this row starts, because the errors are
        // added on top of them. After the last row there is nothing to load, and what is diffused
        // into next is not read.
        if (y + 1 < H)
            fill(next, y + 1);
        for (int x = 0; x < W; x++) {
            int *p = &cur[(size_t)(x + 1) * 3];
            int e = nearest(p[0], p[1], p[2]);
            out[(size_t)y * W + x] = (unsigned char)e;
            for (int c = 0; c < 3; c++) {
                // The error goes 7/16 to the right, 3/16 below left, 5/16 below and 1/16 below
                // right. An error of 10 is spread as 4, 2, 3 and 1. Each share is rounded by
                // itself, so small errors can vanish: an error of 1 passes nothing on.
                int err = p[c] - cmap[3 * e + c];
                p[3 + c] = clamp(p[3 + c] + shr4(7 * err));
                int *q = &next[(size_t)x * 3 + c];
                q[0] = clamp(q[0] + shr4(3 * err));
                q[3] = clamp(q[3] + shr4(5 * err));
                q[6] = clamp(q[6] + shr4(err));
            }
        }
        std::swap(cur, next);
    }
    return out;
}

// libimagequant's dithered remap of the picture to the map: every entry a
// fixed colour, so its palette is the map (in an order of its own).
struct Liq {
    liq_attr *attr = nullptr;
    liq_image *image = nullptr;
    liq_result *result = nullptr;
    // libimagequant reads these pixels through the pointer it was given and does not copy them, so
    // the vector must stay unchanged in size and alive until image is destroyed.
    std::vector<unsigned char> rgba;
    std::vector<int> toOurs; // its palette index -> our entry
    Liq(const std::vector<unsigned char> &src, const Map &map)
    {
        rgba.resize((size_t)W * H * 4);
        for (size_t i = 0; i < (size_t)W * H; i++) {
            std::copy(&src[3 * i], &src[3 * i + 3], &rgba[4 * i]);
            rgba[4 * i + 3] = 255;
        }
        attr = liq_attr_create();
        liq_set_max_colors(attr, map.count);
        image = liq_image_create_rgba(attr, rgba.data(), W, H, 0);
        for (int e = 0; e < map.count; e++)
            liq_image_add_fixed_color(image, liq_color{map.cmap[3 * e], map.cmap[3 * e + 1], map.cmap[3 * e + 2], 255});
        // On failure result stays null, which sameMap() reports as false; the destructor still
        // releases the image and the attributes.
        if (liq_image_quantize(image, attr, &result) != LIQ_OK)
            return;
        liq_set_dithering_level(result, 1.0f);
        const liq_palette *pal = liq_get_palette(result);
        std::map<uint32_t, int> ours;
        // Runs from the last entry to the first so that, of several entries with the same colour,
        // the lowest index remains. The key packs the channels into 24 bits: (1, 2, 3) becomes
        // 0x010203.
        for (int e = map.count - 1; e >= 0; e--)
            ours[(uint32_t)map.cmap[3 * e] << 16 | (uint32_t)map.cmap[3 * e + 1] << 8 | map.cmap[3 * e + 2]] = e;
        for (unsigned k = 0; k < pal->count; k++) {
            auto it = ours.find((uint32_t)pal->entries[k].r << 16 | (uint32_t)pal->entries[k].g << 8 |
                                pal->entries[k].b);
            toOurs.push_back(it == ours.end() ? -1 : it->second);
        }
    }
    ~Liq()
    {
        if (result)
            liq_result_destroy(result);
        if (image)
            liq_image_destroy(image);
        if (attr)
            liq_attr_destroy(attr);
    }
    bool sameMap() const
    {
        // The test goes from the library's palette to our map: a colour that is not ours was
        // stored as -1 and fails it.
        return result && !toOurs.empty() && std::find(toOurs.begin(), toOurs.end(), -1) == toOurs.end();
    }
    bool remap(std::vector<unsigned char> &idx)
    {
        if (liq_write_remapped_image(result, image, idx.data(), idx.size()) != LIQ_OK)
            return false;
        // The scores look colours up in our map, so the library's indices are translated to ours.
        // Call this only after sameMap() returned true, since a -1 would turn into 255. The
        // translation runs inside the timed loop and counts towards the library's time.
        for (auto &v : idx)
            v = (unsigned char)toOurs[v];
        return true;
    }
};

void BM_Quantize(benchmark::State &state)
{
    const auto &src = picture(0);
    std::vector<unsigned char> idx((size_t)W * H);
    unsigned char cmap[768];
    int count = 0;
    for (auto _ : state) {
        // Set again in each iteration because colorQuantize gets its address and may leave a
        // smaller count there.
        count = (int)state.range(0);
        colorQuantize(src.data(), W * 3, idx.data(), W, W, H, cmap, &count);
    }
    state.counters["colours"] = count;
    state.counters["PSNR_dB"] = psnr(src, idx, cmap);
}

void BM_DitherFS(benchmark::State &state)
{
    const int ours = state.range(0) == 0, which = (int)state.range(1);
    const auto &src = picture(which);
    const Map &map = mapOf(which);
    std::vector<unsigned char> idx((size_t)W * H);
    // Kept across repetitions, so the slow reference runs once per picture and process.
    static bool checked[2] = {false, false};
    if (ours && !checked[which]) {
        colorQuantizeDitherFS(src.data(), W * 3, idx.data(), W, W, H, W, H, map.cmap, map.count, 16, 0);
        if (idx != plainDither(src, map.cmap, map.count)) {
            state.SkipWithError("the dither differs from the plain error diffusion");
            return;
        }
        checked[which] = true;
    }
    if (ours) {
        for (auto _ : state)
            colorQuantizeDitherFS(src.data(), W * 3, idx.data(), W, W, H, W, H, map.cmap, map.count, 16, 0);
    } else {
        // The constructor also quantises, but it runs before the loop, so only the remap is timed.
        Liq liq(src, map);
        if (!liq.sameMap()) {
            state.SkipWithError("libimagequant's palette is not the map");
            return;
        }
        for (auto _ : state)
            if (!liq.remap(idx)) {
                state.SkipWithError("libimagequant's remap failed");
                return;
            }
    }
    state.counters["colours"] = map.count;
    state.counters["PSNR_dB"] = psnr(src, idx, map.cmap);
    state.counters["PSNR8x8_dB"] = blockPsnr(src, idx, map.cmap);
}

// ---- where the map loses against pngquant's --------------------------------------
//
// Undithered PSNR (every pixel to its nearest entry) of: our map; libimagequant
// at pngquant's defaults (speed 4, 256 colours, no dither); our box splitting
// redone here with one change each: box colours from the pixels' own 8-bit
// mean instead of the 6-bit mean scaled by 255 / 63, the split chosen by the
// between-part variance; our map after 1 and 3 rounds of moving each entry to
// the mean of its pixels (a refinement the splitting does not have); and the
// cell cache deciding a whole 6-bit cell by its first pixel.

struct CellStat {
    // Red, green and blue, six bits each, with red on top. The pixel (200, 100, 50) has the
    // channel values 50, 25 and 12 and falls into cell 50 * 4096 + 25 * 64 + 12 = 206412.
    uint32_t cell;
    uint64_t n;
    double sum[3]; // 8-bit sums of the pixels in the cell
};

// A box of cells in 6-bit units: lo is inside the box, up is one past its end, and w counts pixels
// rather than cells. The cells are carried along, so each split only has to look at the parent's
// own list.
struct SplitBox {
    int lo[3], up[3];
    uint64_t w;
    double var;
    float mean[3];
    std::vector<CellStat> cells;
};

int chanOf(uint32_t c, int ch)
{
    return (int)(c >> (12 - 6 * ch)) & 63;
}

// Sets mean and var from the cells; w must already be right. The squared deviations are divided by
// the pixels of the whole picture, not of the box, so the values of different boxes can be
// compared and added. Two pixels with red 10 and 12, otherwise alike, in a picture of 4 give (1 +
// 1) / 4 = 0.5. An empty box keeps the mean it came with.
void splitStats(SplitBox &b, double total)
{
    if (b.w == 0) {
        b.var = 0.0;
        return;
    }
    double var = 0.0;
    for (int ch = 0; ch < 3; ch++) {
        double s1 = 0.0;
        for (const auto &c : b.cells)
            s1 += chanOf(c.cell, ch) * (double)c.n;
        double mean = s1 / (double)b.w;
        b.mean[ch] = (float)mean;
        for (const auto &c : b.cells) {
            double d = chanOf(c.cell, ch) - mean;
            var += d * d * (double)c.n;
        }
    }
    b.var = var / total;
}

// Our splitting; between: the split value by the between-part variance of
// the channel instead of our criterion; ownMean: entries are the 8-bit mean of
// their box's pixels.
std::vector<unsigned char> splitMap(const std::vector<CellStat> &cells, int n, bool between, bool ownMean)
{
    double total = 0.0;
    for (const auto &c : cells)
        total += (double)c.n;
    std::vector<SplitBox> boxes(1);
    boxes[0] = SplitBox{{0, 0, 0}, {64, 64, 64}, (uint64_t)total, 0.0, {0, 0, 0}, cells};
    splitStats(boxes[0], total);
    while ((int)boxes.size() < n) {
        // The box with the largest share of the variance is split next, the earliest one on a tie.
        // This order also fixes the order of the map's entries.
        size_t k = 0;
        for (size_t j = 1; j < boxes.size(); j++)
            if (boxes[j].var > boxes[k].var)
                k = j;
        const SplitBox &p = boxes[k];
        // If even the largest share is negligible, the map ends with fewer than n entries; callers
        // take the count from the size of the result.
        if (p.var < 0.00001 || p.w == 0)
            break;
        double bestScore = INFINITY;
        SplitBox best[2];
        for (int ch = 0; ch < 3; ch++) {
            int lo = p.lo[ch], up = p.up[ch];
            // A channel one value wide cannot be cut. If that holds for all three, bestScore stays
            // infinite and the splitting ends below.
            if (lo + 1 >= up)
                continue;
            std::vector<uint64_t> h(64, 0);
            for (const auto &c : p.cells)
                h[chanOf(c.cell, ch)] += c.n;
            int split = lo;
            uint64_t below = 0;
            if (between) {
                double s = 0.0, all = 0.0, bestB = -1.0;
                for (int j = lo; j < up; j++)
                    all += j * (double)h[j];
                // Scores a cut by the product of both pixel counts and the squared distance of
                // their means: three pixels at 10 and one at 20 give 3 * 1 * 100 = 300. Cuts with
                // an empty side are skipped, as a mean would divide by zero.
                for (int j = lo; j < up - 1; j++) {
                    below += h[j];
                    s += j * (double)h[j];
                    if (below == 0 || below == p.w)
                        continue;
                    double ml = s / (double)below, mr = (all - s) / (double)(p.w - below);
                    double b = (double)below * (double)(p.w - below) * (ml - mr) * (ml - mr);
                    if (b > bestB)
                        bestB = b, split = j;
                }
            } else {
                float m = p.mean[ch];
                // Only cuts from halfway between lo and the mean to halfway between the mean and
                // up are tried. With lo 0, up 64 and a mean of 20 that is 10 to 42.
                int start = std::max(lo, (int)(0.5 * (double)(m + (float)lo)));
                int end = std::min(up - 1, (int)(0.5 * (double)((float)up + m)));
                for (int j = lo; j < start; j++)
                    below += h[j];
                float crit = -1.0f, moment = 0.0f;
                split = start;
                for (int j = start; j <= end; j++) {
                    below += h[j];
                    // From here on the right part would be empty and p.w - below, a divisor
                    // further down, would be zero.
                    if (below >= p.w)
                        break;
                    moment += (float)((double)j * (double)h[j]) / (float)p.w;
                    // The result is compared byte for byte with colorQuantize's map, so the float
                    // types and the order of operations matter: a different rounding can move the
                    // cut.
                    float c = ((m - moment) * ((float)below / (float)(p.w - below))) * (m - moment);
                    if (c > crit)
                        crit = c, split = j;
                }
            }
            SplitBox l, r;
            for (int c = 0; c < 3; c++)
                l.lo[c] = r.lo[c] = p.lo[c], l.up[c] = r.up[c] = p.up[c];
            // The cut value itself belongs to the left part: splitting 0 to 64 at 20 gives 0 to 21
            // and 21 to 64, upper ends excluded.
            l.up[ch] = r.lo[ch] = split + 1;
            l.w = r.w = 0;
            // splitStats leaves the mean of an empty part alone, so both parts start with the
            // parent's.
            std::copy(p.mean, p.mean + 3, l.mean);
            std::copy(p.mean, p.mean + 3, r.mean);
            for (const auto &c : p.cells) {
                bool left = chanOf(c.cell, ch) <= split;
                (left ? l : r).cells.push_back(c);
                (left ? l.w : r.w) += c.n;
            }
            splitStats(l, total);
            splitStats(r, total);
            // Of the three channels, the one whose parts have the least variance left wins, the
            // first on a tie.
            if (l.var + r.var < bestScore)
                bestScore = l.var + r.var, best[0] = std::move(l), best[1] = std::move(r);
        }
        if (std::isinf(bestScore))
            break;
        // The left part takes the parent's slot and the right part goes to the end. p refers to
        // that slot and must not be used from here on.
        boxes[k] = std::move(best[0]);
        boxes.push_back(std::move(best[1]));
    }
    std::vector<unsigned char> map;
    for (const auto &b : boxes) {
        double s[3] = {0, 0, 0};
        for (const auto &c : b.cells)
            for (int k = 0; k < 3; k++)
                s[k] += c.sum[k];
        for (int ch = 0; ch < 3; ch++) {
            // Scaling maps 63 to 255, but a mean of 10 becomes 40 although pixels with that cell
            // value run from 40 to 43. The 8-bit sums keep the two bits lost there. An empty box
            // has no sums and falls back to the scaled mean.
            int v = ownMean && b.w ? (int)(s[ch] / (double)b.w + 0.5)
                                   : (int)(0.5 + (double)(b.mean[ch] * (255.0f / 63.0f)));
            map.push_back((unsigned char)std::clamp(v, 0, 255));
        }
    }
    return map;
}

std::vector<CellStat> cellStats(const std::vector<unsigned char> &src)
{
    // 64 * 64 * 64 cells, addressed directly by their key; the empty ones are dropped afterwards,
    // which leaves the list in key order.
    std::vector<CellStat> all(262144);
    for (uint32_t c = 0; c < 262144; c++)
        all[c] = CellStat{c, 0, {0, 0, 0}};
    for (size_t i = 0; i < (size_t)W * H; i++) {
        const unsigned char *p = &src[3 * i];
        CellStat &c = all[(uint32_t)(p[0] >> 2) << 12 | (uint32_t)(p[1] >> 2) << 6 | (uint32_t)(p[2] >> 2)];
        c.n++;
        for (int k = 0; k < 3; k++)
            c.sum[k] += p[k];
    }
    std::vector<CellStat> used;
    for (const auto &c : all)
        if (c.n)
            used.push_back(c);
    return used;
}

// Nearest entry of every pixel (exact), or the cell's first pixel's entry.
std::vector<unsigned char> nearestOf(const std::vector<unsigned char> &src, const unsigned char *cmap, int n,
                                     bool byFirstOfCell)
{
    std::vector<unsigned char> idx((size_t)W * H);
    if (!byFirstOfCell) {
        trueColorRemapToCmap(src.data(), W * 3, idx.data(), W, W, H, cmap, n, 0);
        return idx;
    }
    std::vector<int16_t> cell(262144, -1);
    for (size_t i = 0; i < (size_t)W * H; i++) {
        const unsigned char *p = &src[3 * i];
        int16_t &e = cell[(uint32_t)(p[0] >> 2) << 12 | (uint32_t)(p[1] >> 2) << 6 | (uint32_t)(p[2] >> 2)];
        // The first pixel of a cell in scan order is remapped as a picture of one pixel, and its
        // entry then serves the whole cell, even for pixels that lie nearer to another entry.
        if (e < 0) {
            unsigned char one;
            trueColorRemapToCmap(p, 3, &one, 1, 1, 1, cmap, n, 0);
            e = one;
        }
        idx[i] = (unsigned char)e;
    }
    return idx;
}

// Rounds of moving each entry to the mean of the pixels nearest to it.
void refine(const std::vector<unsigned char> &src, unsigned char *cmap, int n, int rounds)
{
    for (int r = 0; r < rounds; r++) {
        // Each round assigns the pixels anew, because the entries moved in the round before. An
        // entry that no pixel chose keeps its colour, which also avoids dividing by zero.
        auto idx = nearestOf(src, cmap, n, false);
        std::vector<double> s((size_t)n * 3, 0.0), c((size_t)n, 0.0);
        for (size_t i = 0; i < idx.size(); i++) {
            c[idx[i]] += 1.0;
            for (int k = 0; k < 3; k++)
                s[(size_t)idx[i] * 3 + k] += src[3 * i + k];
        }
        for (int e = 0; e < n; e++)
            if (c[e] > 0)
                for (int k = 0; k < 3; k++)
                    cmap[3 * e + k] = (unsigned char)std::clamp((int)(s[(size_t)e * 3 + k] / c[e] + 0.5), 0, 255);
    }
}

double liqUndithered(const std::vector<unsigned char> &src)
{
    std::vector<unsigned char> rgba((size_t)W * H * 4);
    for (size_t i = 0; i < (size_t)W * H; i++) {
        std::copy(&src[3 * i], &src[3 * i + 3], &rgba[4 * i]);
        rgba[4 * i + 3] = 255;
    }
    liq_attr *attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_set_speed(attr, 4);
    liq_image *image = liq_image_create_rgba(attr, rgba.data(), W, H, 0);
    liq_result *res = nullptr;
    double out = 0.0;
    if (liq_image_quantize(image, attr, &res) == LIQ_OK) {
        liq_set_dithering_level(res, 0.0f);
        std::vector<unsigned char> idx((size_t)W * H);
        liq_write_remapped_image(res, image, idx.data(), idx.size());
        // Read after the remap, since libimagequant may still adjust the palette while remapping.
        // If quantising fails, the function returns 0.
        const liq_palette *pal = liq_get_palette(res);
        unsigned char cmap[768] = {0};
        for (unsigned k = 0; k < pal->count; k++)
            cmap[3 * k] = pal->entries[k].r, cmap[3 * k + 1] = pal->entries[k].g, cmap[3 * k + 2] = pal->entries[k].b;
        out = psnr(src, idx, cmap);
        liq_result_destroy(res);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    return out;
}

void BM_MapQuality(benchmark::State &state)
{
    const int which = (int)state.range(0);
    const auto &src = picture(which);
    for (auto _ : state) {
        const Map &map = mapOf(which);
        auto cells = cellStats(src);
        auto same = splitMap(cells, 256, false, false);
        // The variants below are only comparable if the unchanged splitting gives exactly the
        // quantiser's map, both in length and in bytes.
        if (!std::equal(same.begin(), same.end(), map.cmap) || (int)same.size() != 3 * map.count) {
            state.SkipWithError("the splitting redone here is not the quantiser's");
            return;
        }
        state.counters["ours"] = psnr(src, nearestOf(src, map.cmap, map.count, false), map.cmap);
        state.counters["pngquant"] = liqUndithered(src);
        auto own = splitMap(cells, 256, false, true);
        state.counters["own_mean"] = psnr(src, nearestOf(src, own.data(), (int)own.size() / 3, false), own.data());
        auto between = splitMap(cells, 256, true, false);
        state.counters["between"] =
            psnr(src, nearestOf(src, between.data(), (int)between.size() / 3, false), between.data());
        auto both = splitMap(cells, 256, true, true);
        state.counters["between_own_mean"] =
            psnr(src, nearestOf(src, both.data(), (int)both.size() / 3, false), both.data());
        unsigned char refined[768];
        // refine() works in place, so it gets a copy; the map itself is shared with the other
        // benchmarks.
        std::copy(map.cmap, map.cmap + 768, refined);
        refine(src, refined, map.count, 1);
        state.counters["refined1"] = psnr(src, nearestOf(src, refined, map.count, false), refined);
        // Continues from the map already refined once, so 1 + 2 makes the three rounds of the
        // counter.
        refine(src, refined, map.count, 2);
        state.counters["refined3"] = psnr(src, nearestOf(src, refined, map.count, false), refined);
        state.counters["first_of_cell"] = psnr(src, nearestOf(src, map.cmap, map.count, true), map.cmap);
    }
}

} // namespace

BENCHMARK(BM_Quantize)->Arg(256)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(3);
// Four cases, each side with each picture. The CPU time is that of the whole process, so work done
// on other threads is counted too.
BENCHMARK(BM_DitherFS)
    ->ArgNames({"liq", "picture"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3);

// The counters are the result here, not the time, and they come out the same on every pass, so one
// iteration is enough.
BENCHMARK(BM_MapQuality)->ArgName("picture")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
