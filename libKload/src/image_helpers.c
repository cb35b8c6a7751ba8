/* Pixel and colour helpers: contrast stretch, alpha flattening, spread
 * points, seam measure, HSL and Lab conversions, repeated rendering. */
#include "kload_helpers.h"
#include "kl_stride.h"
#include "kplatform.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Works on pixel buffers and single colours that the caller hands in; no static data is kept
   between calls, and the only outside input is kp_rand, which drives the spread points and the
   repeated rendering. Picture types are told apart by number: 0 is one bit per pixel, 1 a palette
   index, 2 three bytes and 7 four bytes. Entry points check their arguments first and return early
   on bad ones. Contrast stretch, alpha flattening and seam measuring each scan whole rows, while
   the HSL and Lab conversions handle one colour per call. Rendering builds a table of random
   offsets first and then samples the wrapped source through it. */
static int clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

/* Maps lo to 0 and lo + range to 255, dropping the fraction: with lo 50 and range 100, v = 100
   gives 127. The range must be above zero, and values outside it are clamped. */
static int stretch_value(int v, int lo, int range)
{
    return clamp255((int)(255.0 * (double)(v - lo) / (double)range));
}

/* Finds the lowest and highest value of each channel in a first pass and spreads that span over 0
   to 255 in a second. For type 1 only the palette changes and the pixel indices stay as they are. */
void contrastStretch(unsigned char *pixels, int stride, int type, int width, int height, unsigned char *cmap)
{
    if (!pixels || width < 1 || height < 1)
        return;
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    if (type == 1) {
        if (!cmap)
            return;
        uint64_t used[256] = {0};
        size_t total = (size_t)width * (size_t)height;
        for (size_t i = 0; i < total; i++)
            used[pixels[i]]++;
        /* Only palette entries that some pixel uses count towards the span, so an unused black or
           white entry does not hide low contrast. */
        for (int v = 0; v < 256; v++)
            if (used[v])
                for (int c = 0; c < 3; c++) {
                    int x = cmap[3 * v + c];
                    if (x < lo[c])
                        lo[c] = x;
                    if (x > hi[c])
                        hi[c] = x;
                }
    } else if (type == 2 || type == 7) {
        int ps = type == 7 ? 4 : 3;
        if (!kl_stride_holds(stride, (int64_t)width * ps))
            return;
        for (int y = 0; y < height; y++) {
            const unsigned char *p = pixels + y * (ptrdiff_t)stride;
            for (int x = 0; x < width; x++, p += ps)
                for (int c = 0; c < 3; c++) {
                    if (p[c] < lo[c])
                        lo[c] = p[c];
                    if (p[c] > hi[c])
                        hi[c] = p[c];
                }
        }
    } else {
        return; /* bilevel pictures have nothing to stretch */
    }
    int range[3];
    for (int c = 0; c < 3; c++) {
        range[c] = hi[c] - lo[c];
        /* One flat channel ends the whole stretch, not just its own part. This happens before the
           first write, so the picture is left untouched, and it keeps a zero range out of the
           division. */
        if (range[c] <= 0)
            return;
    }
    if (type == 1) {
        /* Unused entries are rewritten too. They may lie outside lo to hi, which is where the
           clamp in stretch_value matters. */
        for (int v = 0; v < 256; v++)
            for (int c = 0; c < 3; c++)
                cmap[3 * v + c] = (unsigned char)stretch_value(cmap[3 * v + c], lo[c], range[c]);
        return;
    }
    /* With the results worked out once per level, each pixel needs only a lookup. The fourth byte
       of type 7 pixels is neither measured nor changed. */
    unsigned char tab[3][256];
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 256; v++)
            tab[c][v] = (unsigned char)stretch_value(v, lo[c], range[c]);
    int ps = type == 7 ? 4 : 3;
    for (int y = 0; y < height; y++) {
        unsigned char *p = pixels + y * (ptrdiff_t)stride;
        for (int x = 0; x < width; x++, p += ps)
            for (int c = 0; c < 3; c++)
                p[c] = tab[c][p[c]];
    }
}

/* Flattens RGBA onto white or a checkerboard and packs the rows to 3 * width bytes within the same
   buffer. The buffer goes to realloc, so it must come from the malloc family, and the caller must
   carry on with the returned pointer and the updated stride. */
unsigned char *collapseRGBA(unsigned char *pixels, int width, int height, int *stride, int checkerboard)
{
    if (!pixels || !stride || width < 0 || height < 0)
        return pixels;
    if (width == 0 || height == 0) {
        *stride = 3 * width;
        return pixels;
    }
    ptrdiff_t old = *stride;
    if (old < 4 * (ptrdiff_t)width)
        return pixels; /* not RGBA rows: leave them alone */
    /* Writing in place works because out advances 3 bytes per pixel while the source advances at
       least 4, so unread pixels are never overwritten. */
    unsigned char *out = pixels;
    for (int i = 0; i < height; i++) {
        const unsigned char *p = pixels + i * old;
        for (int j = 0; j < width; j++, p += 4, out += 3) {
            unsigned a = p[3];
            unsigned char r = p[0], g = p[1], b = p[2];
            if (checkerboard) {
                /* Bit 3 of j ^ i flips every 8 pixels in both directions, giving 8 by 8 squares:
                   (0,0) is 153, (8,0) is 102 and (8,8) is 153 again. */
                unsigned grey = ((j ^ i) & 8) ? 102 : 153;
                if (a == 0) {
                    out[0] = out[1] = out[2] = (unsigned char)grey;
                } else if (a == 255) {
                    out[0] = r, out[1] = g, out[2] = b;
                } else {
                    /* Dividing by 256 lands slightly low, which is why alpha 0 and 255 have exact
                       branches of their own. Grey 153 under r = 200 at a = 128 gives (19431 +
                       25600) / 256 = 175. */
                    out[0] = (unsigned char)((grey * (255 - a) + r * a) / 256);
                    out[1] = (unsigned char)((grey * (255 - a) + g * a) / 256);
                    out[2] = (unsigned char)((grey * (255 - a) + b * a) / 256);
                }
            } else if (a == 0) {
                out[0] = out[1] = out[2] = 255;
            } else if (a == 255) {
                out[0] = r, out[1] = g, out[2] = b;
            } else {
                /* White enters as 256 to offset the divisor. The result still fits a byte: a = 1
                   with r = 255 gives 65279 / 256 = 254. */
                out[0] = (unsigned char)(((255 - a) * 256 + r * a) / 256);
                out[1] = (unsigned char)(((255 - a) * 256 + g * a) / 256);
                out[2] = (unsigned char)(((255 - a) * 256 + b * a) / 256);
            }
        }
    }
    *stride = 3 * width;
    /* If shrinking fails, the old block is still valid and already holds the packed pixels, so it
       is returned instead. */
    unsigned char *shrunk = realloc(pixels, (size_t)height * (size_t)width * 3);
    return shrunk ? shrunk : pixels;
}

/* Squared distance along an axis whose ends meet, taken as the least of the direct way and the two
   ways round. For d = 9 and size 10 the candidates are 81, 361 and 1, so the result is 1. */
static int64_t wrapped_sq(int64_t d, int64_t size)
{
    int64_t a = d * d, b = (d + size) * (d + size), c = (d - size) * (d - size);
    int64_t m = a < b ? a : b;
    return m < c ? m : c;
}

/* Places each point by drawing 60 random candidates and keeping the one farthest from its nearest
   earlier point, with distances wrapping at the edges so that the table can be tiled. The result
   holds x, y pairs in a malloc block that the caller frees. Sides stop at 65536 so that
   coordinates up to 65535 fit an unsigned short. */
unsigned short *selfAvoidTable(int count, int width, int height)
{
    if (count < 1 || width < 1 || height < 1 || width > 65536 || height > 65536)
        return NULL;
    unsigned short *pts = malloc((size_t)count * 2 * sizeof *pts);
    if (!pts)
        return NULL;
    for (int i = 0; i < count; i++) {
        int64_t best = 0;
        int bx = -1, by = 0;
        for (int c = 0; c < 60; c++) {
            int x = kp_rand() % width;
            int y = kp_rand() % height;
            if (bx < 0) { /* all candidates may lie on earlier points */
                bx = x;
                by = y;
            }
            /* For the first point there is nothing to compare with, so the score stays at its
               maximum: the first candidate wins and later ones only tie. */
            int64_t score = INT64_MAX;
            for (int j = 0; j < i; j++) {
                int64_t d = wrapped_sq(x - pts[2 * j], width) + wrapped_sq(y - pts[2 * j + 1], height);
                if (d < score)
                    score = d;
                /* The score can only fall further, so a candidate already below the best is given
                   up. */
                if (score < best)
                    break;
            }
            if (score > best) {
                best = score;
                bx = x;
                by = y;
            }
        }
        pts[2 * i] = (unsigned short)bx;
        pts[2 * i + 1] = (unsigned short)by;
    }
    return pts;
}

/* Bytes of a row of width pixels of type 0, 1, 2 or 7. */
static int64_t row_bytes(int type, int64_t width)
{
    /* Bilevel rows round up to whole bytes: 10 pixels take 2 bytes. */
    return type == 0 ? (width + 7) / 8 : width * (type == 7 ? 4 : type == 2 ? 3 : 1);
}

/* Bits and palette indices count as 0 or 1, however far apart their colours are. Other types add
   up the absolute difference of every byte, the fourth one of type 7 included. */
static uint64_t pixel_diff(int type, const unsigned char *ra, int xa, const unsigned char *rb, int xb)
{
    switch (type) {
    case 0:
        return ((ra[xa >> 3] >> (7 - (xa & 7))) & 1) != ((rb[xb >> 3] >> (7 - (xb & 7))) & 1);
    case 1:
        return ra[xa] != rb[xb];
    default: {
        int ps = type == 7 ? 4 : 3;
        uint64_t s = 0;
        for (int k = 0; k < ps; k++)
            s += (uint64_t)abs(ra[ps * xa + k] - rb[ps * xb + k]);
        return s;
    }
    }
}

/* Percent by which pair 4 (the seam) exceeds the mean of the non-zero pair
 * differences, or 0. */
static unsigned short seam_value(const uint64_t d[10], int otherSize)
{
    /* Nine pairs at 100 and a seam of 400 give sum 1300, average 130 and the result 300 + 7 - 100
       = 207. */
    uint64_t sum = 0, nonzero = 0;
    for (int t = 0; t < 10; t++) {
        sum += d[t];
        nonzero += d[t] != 0;
    }
    uint64_t avg = nonzero ? sum / nonzero : 0;
    /* The average must exceed a hundredth of the other side, or the picture is too even to judge:
       a side of 1000 needs an average of at least 11. */
    if (avg == 0 || !((uint64_t)otherSize < avg * 100 && avg < d[4]))
        return 0;
    uint64_t v = d[4] / avg * 100 + (d[4] % avg) * 100 / avg - 100;
    return (unsigned short)(v > 65535 ? 65535 : v);
}

/* Compares ten neighbouring pairs of columns, and likewise of rows, around the place where the
   picture meets its own copy. Both outputs are zeroed first, so an early return reports no seam.
   Each direction needs a side above 20 and a non-null output. */
void getRepeatBorder(const unsigned char *pixels, int type, int width, int height, int stride,
                     unsigned short *horizontal, unsigned short *vertical)
{
    if (horizontal)
        *horizontal = 0;
    if (vertical)
        *vertical = 0;
    if (!pixels || width <= 2 || height <= 2 || (type != 0 && type != 1 && type != 2 && type != 7))
        return;
    if (!kl_stride_holds(stride, row_bytes(type, width)))
        return;
    uint64_t d[10];
    if (width > 20 && horizontal) {
        for (int t = 0; t < 10; t++) {
            /* The pairs run across the edge: at width 100, t = 0 compares columns 95 and 96, t = 4
               compares 99 with 0, which is the seam, and t = 9 compares 4 and 5. */
            int c1 = (int)(((int64_t)t + width - 5) % width), c2 = (int)(((int64_t)t + width - 4) % width);
            uint64_t s = 0;
            for (int y = 0; y < height - 1; y++) {
                const unsigned char *row = pixels + y * (ptrdiff_t)stride;
                s += pixel_diff(type, row, c1, row, c2);
            }
            d[t] = s;
        }
        *horizontal = seam_value(d, height);
    }
    if (height > 20 && vertical) {
        int n = type == 0 ? width : width - 1;
        for (int t = 0; t < 10; t++) {
            /* The same walk over rows, with t = 4 pairing the last row with the first. */
            const unsigned char *ra = pixels + (ptrdiff_t)(((int64_t)t + height - 5) % height) * stride;
            const unsigned char *rb = pixels + (ptrdiff_t)(((int64_t)t + height - 4) % height) * stride;
            uint64_t s = 0;
            for (int x = 0; x < n; x++)
                s += pixel_diff(type, ra, x, rb, x);
            d[t] = s;
        }
        *vertical = seam_value(d, width);
    }
}

/* The tolerance is far below 1/255, so two different 8-bit levels never count as equal. */
static int near_eq(double a, double b)
{
    return fabs(a - b) < 0.0001;
}

/* Gives hue as 0 to 359 and saturation and lightness as 0 to 1000 for channels of 0 to 255. Pure
   green has h = 1 + rc = 2, hence hue 120; pure red has h = 5 + bc = 6, hence hue 359. */
void RGBtoHSL(const KloadRGB *rgb, KloadHSL *hsl)
{
    if (!rgb || !hsl)
        return;
    double r = rgb->red / 255.0, g = rgb->green / 255.0, b = rgb->blue / 255.0;
    double mx = fmax(r, fmax(g, b)), mn = fmin(r, fmin(g, b));
    double l = (mx + mn) / 2.0;
    double delta = mx - mn;
    /* Black and greys leave here, since the divisions by delta below need a non-zero spread. */
    if (l <= 0.0 || delta == 0.0) {
        hsl->hue = 0;
        hsl->saturation = 0;
        hsl->lightness = (int)floor(1000.0 * l);
        return;
    }
    double s = l <= 0.5 ? delta / (mx + mn) : delta / (2.0 - mx - mn);
    double rc = (mx - r) / delta, gc = (mx - g) / delta, bc = (mx - b) / delta;
    double h;
    if (near_eq(r, mx))
        h = near_eq(g, mn) ? 5.0 + bc : 1.0 - gc;
    else if (near_eq(g, mx))
        h = near_eq(b, mn) ? 1.0 + rc : 3.0 - bc;
    else
        h = near_eq(r, mn) ? 3.0 + gc : 5.0 - rc;
    hsl->hue = (int)floor(0.5 + h / 6.0 * 359.0);
    hsl->saturation = (int)floor(0.5 + 1000.0 * s);
    hsl->lightness = (int)floor(0.5 + 1000.0 * l);
}

void HSLtoRGB(const KloadHSL *hsl, KloadRGB *rgb)
{
    if (!hsl || !rgb)
        return;
    double l = hsl->lightness / 1000.0, s = hsl->saturation / 1000.0;
    /* v is the largest channel and m, worked out below, the smallest; x is how far the third has
       moved between them. Hue 90, saturation 1000 and lightness 500 give v = 1, m = 0, sector 1.5
       and the colour 128, 255, 0. */
    double v = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    double out[3] = {0.0, 0.0, 0.0};
    if (v > 0.0) {
        double sector = hsl->hue / 360.0 * 6.0;
        double fi = floor(sector);
        double f = sector - fi;
        double m = 2.0 * l - v, x = (v - m) * f;
        /* The range is tested on the double before the conversion to int. A hue below 0 or from
           360 up matches no case and comes out black. */
        int i = fi >= 0.0 && fi < 6.0 ? (int)fi : -1;
        switch (i) {
        case 0: out[0] = v, out[1] = m + x, out[2] = m; break;
        case 1: out[0] = v - x, out[1] = v, out[2] = m; break;
        case 2: out[0] = m, out[1] = v, out[2] = m + x; break;
        case 3: out[0] = m, out[1] = v - x, out[2] = v; break;
        case 4: out[0] = m + x, out[1] = m, out[2] = v; break;
        case 5: out[0] = v, out[1] = m, out[2] = v - x; break;
        default: break;
        }
    }
    int c[3];
    for (int k = 0; k < 3; k++) {
        double t = floor(0.5 + 255.0 * out[k]);
        c[k] = t < 0.0 ? 0 : t > 255.0 ? 255 : (int)t;
    }
    rgb->red = c[0];
    rgb->green = c[1];
    rgb->blue = c[2];
}

/* Undoes the Lab curve: a cube above the threshold, a straight line below it. The threshold is the
   cube root of the 0.008856 used for Y in Lab2RGB100. */
static double lab_inv(double f)
{
    return f > 0.206893 ? f * f * f : (f - 16.0 / 116.0) / 7.787;
}

static unsigned char lab_channel(double v)
{
    v += 0.5;
    if (!(v > 0.0)) /* also NaN */
        return 0;
    if (v >= 255.0)
        return 255;
    return (unsigned char)(int)v;
}

/* Takes L, a and b in hundredths, so L = 10000 with a = b = 0 is white and gives 255 in all three
   channels. Colours outside the RGB range are clamped by lab_channel, and null outputs are
   skipped. */
void Lab2RGB100(int L, int a, int b, unsigned char *red, unsigned char *green, unsigned char *blue)
{
    double ls = L / 100.0, as = a / 100.0, bs = b / 100.0;
    double t = (16.0 + ls) / 116.0;
    double Y = t * t * t;
    if (Y < 0.008856)
        Y = ls / 903.3;
    double fy = Y > 0.008856 ? cbrt(Y) : 7.787 * Y + 16.0 / 116.0;
    double X = 242.36628 * lab_inv(fy + as / 500.0);
    double Z = 277.63227 * lab_inv(fy - bs / 200.0);
    /* Y is scaled to 255 only now, because fy needs it on the 0 to 1 scale; the factors of X and Z
       already include that scale. */
    Y *= 255.0;
    double R = 3.240479 * X - 1.53715 * Y - 0.498535 * Z;
    double G = -0.969256 * X + 1.875992 * Y + 0.041556 * Z;
    double B = 0.055648 * X - 0.204043 * Y + 1.057311 * Z;
    if (red)
        *red = lab_channel(R);
    if (green)
        *green = lab_channel(G);
    if (blue)
        *blue = lab_channel(B);
}

#define RR_TABLE 2048
/* Tied to the shifts by 5 that turn sums into averages: changing one means changing the other. */
#define RR_SAMPLES 32

/* Rounds towards minus infinity, where plain division would round towards zero and make pixel 0
   twice as wide: -1 gives -1, and -8193 gives -2. */
static int64_t floor_div8192(int64_t v)
{
    return v >= 0 ? v / 8192 : -((-v + 8191) / 8192);
}

/* Brings an index into 0 to size - 1, negative ones included: -1 with size 10 gives 9. The size
   must be positive. */
static int64_t wrap(int64_t v, int64_t size)
{
    int64_t m = v % size;
    return m < 0 ? m + size : m;
}

/* Source pixels per output pixel in units of 1/8192, so 4096 is half a pixel. The first test is
   negated so that NaN is also caught before the conversion to integer. */
static int64_t step_of(int t, float z, int g)
{
    double s = floor(8192.0 * (double)t / ((double)z * (double)g));
    if (!(s > -2147483647.0))
        s = -2147483647.0;
    if (s > 2147483647.0)
        s = 2147483647.0;
    return (int64_t)s;
}

static double unit_rand(void)
{
    return kp_rand() / 32767.0;
}

/* Fills a w by h window with the source repeated endlessly in both directions, picking source
   pixels at randomly shifted positions. Colour output averages 32 samples per pixel; dstType 1
   takes a single sample, since palette indices cannot be averaged. */
void renderRealImg(unsigned char *dst, int dstStride, int dstType, int x0, int y0, int w, int h, int f, int gx,
                   int gy, const unsigned char *src, int srcStride, int sw, int sh, int srcMode,
                   const unsigned char *cmap, int tx, int ty, float z)
{
    if (!dst || !src || w < 1 || h < 1 || sw < 1 || sh < 1 || sh > 262140 || gx == 0 || gy == 0 || !(z != 0.0f) ||
        !isfinite(z))
        return;
    if (dstType != 1 && dstType != 3 && dstType != 4)
        return;
    if (srcMode < 0 || srcMode > 2 || (srcMode == 1 && dstType != 1 && !cmap))
        return;
    /* source modes 0, 1 and 2 lay their rows out as types 0, 1 and 2 */
    if (!kl_stride_holds(dstStride, (int64_t)w * dstType) || !kl_stride_holds(srcStride, row_bytes(srcMode, sw)))
        return;
    int64_t sx = step_of(tx, z, gx), sy = step_of(ty, z, gy);
    int64_t *ox = malloc(2 * RR_TABLE * sizeof *ox);
    if (!ox)
        return;
    /* Both tables share one block, so freeing ox releases them together. */
    int64_t *oy = ox + RR_TABLE;
    for (int k = 0; k < RR_TABLE; k++) {
        /* Offsets reach up to one full step, which scatters the samples over the source area that
           one output pixel covers. */
        ox[k] = (int64_t)floor(unit_rand() * (double)sx);
        oy[k] = (int64_t)floor(unit_rand() * (double)sy);
    }
    for (int64_t y = (int64_t)y0 + h - 1; y >= y0; y--) {
        /* Starting each row at a random table entry keeps rows from repeating the same offsets.
           The value can reach the table's end, so lookups take the index modulo RR_TABLE. */
        unsigned r = (unsigned)(unit_rand() * RR_TABLE);
        /* Source rows are counted from the bottom: without an offset, y = f shows the last source
           row, and with a step of 8192, y = f + 1 wraps to the first. */
        int64_t ry = ((int64_t)f - y) * sy;
        unsigned char *out = dst + (ptrdiff_t)(y - y0) * dstStride;
        for (int n = 0; n < w; n++) {
            int64_t cx = ((int64_t)x0 + n) * sx;
            /* one sample: column from table entry rx, row from ry2 */
#define SAMPLE_ROW(k) (src + (ptrdiff_t)(sh - 1 - wrap(floor_div8192(ry + oy[(k) % RR_TABLE]), sh)) * srcStride)
#define SAMPLE_COL(k) ((int)wrap(floor_div8192(cx + ox[(k) % RR_TABLE]), sw))
            if (dstType == 1) {
                if (srcMode == 0) {
                    const unsigned char *row = SAMPLE_ROW(r + 1);
                    int col = SAMPLE_COL(r);
                    out[n] = ((row[col >> 3] >> (7 - (col & 7))) & 1) ? 255 : 254;
                } else {
                    const unsigned char *row = SAMPLE_ROW(r);
                    int col = SAMPLE_COL(r);
                    out[n] = srcMode == 1 ? row[col] : row[3 * (size_t)col];
                }
                r++;
                continue;
            }
            unsigned sum[3] = {0, 0, 0};
            for (int s = 0; s < RR_SAMPLES; s++, r++) {
                if (srcMode == 0) {
                    const unsigned char *row = SAMPLE_ROW(r + 1);
                    int col = SAMPLE_COL(r);
                    /* A set bit is black, so only clear bits add white; the one sum is copied to
                       the other channels afterwards. */
                    if (!((row[col >> 3] >> (7 - (col & 7))) & 1))
                        sum[0] += 255;
                } else {
                    const unsigned char *row = SAMPLE_ROW(r);
                    int col = SAMPLE_COL(r);
                    const unsigned char *p = srcMode == 2 ? row + 3 * (size_t)col : cmap + 3 * (size_t)row[col];
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            if (srcMode == 0)
                sum[1] = sum[2] = sum[0];
            /* 32 samples of 255 make 8160, and 8160 >> 5 is 255 again, so the average always fits
               a byte. */
            unsigned char R = (unsigned char)(sum[0] >> 5), G = (unsigned char)(sum[1] >> 5),
                          B = (unsigned char)(sum[2] >> 5);
            if (dstType == 3) {
                out[3 * n] = R, out[3 * n + 1] = G, out[3 * n + 2] = B;
            } else {
                out[4 * n] = B, out[4 * n + 1] = G, out[4 * n + 2] = R, out[4 * n + 3] = 0;
            }
#undef SAMPLE_ROW
#undef SAMPLE_COL
        }
    }
    free(ox);
}
