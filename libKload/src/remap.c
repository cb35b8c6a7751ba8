/* Remapping of true-colour pixels to a given colour map, plain or with
 * Floyd-Steinberg error diffusion. */
#include "kload_quantize.h"
#include "kplatform.h"
#include "quant_lookup.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Turns 3- or 4-byte pixels into colour-map indices along two paths: remap works at the picture's
   own size, dither also resamples and passes each pixel's error on to its neighbours. Both check
   their arguments, build a KqLookup over the map and a noise table if one is wanted, then go row
   by row asking kq_lookup for an entry. The public functions only fix the pixel size, the index
   width and whether flags apply. A return of 0 means bad arguments or short memory, and comes
   before any index is written. */
#define NOISE_SIZE 32768

/* Needs lo <= hi. */
static int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

/* Noise values from -a to a, or null when a is 0 (sets *ok to 0 when memory
 * is short). */
static signed char *make_noise(int a, int *ok)
{
    *ok = 1;
    /* Null is also the result for no noise, so callers must test *ok and not the pointer. */
    if (a <= 0)
        return NULL;
    signed char *t = malloc(NOISE_SIZE);
    if (!t) {
        *ok = 0;
        return NULL;
    }
    /* Callers limit a to 100, which keeps the values inside a signed char: remainders of 0 to 200
       become -100 to 100. */
    for (int i = 0; i < NOISE_SIZE; i++)
        t[i] = (signed char)(((kp_rand() >> 3) % (2 * a + 1)) - a);
    return t;
}

/* First flagged entry below n, or -1. */
static int transparent_entry(const unsigned char *flags, int n)
{
    if (!flags)
        return -1;
    for (int e = 0; e < n; e++)
        if (flags[e])
            return e;
    return -1;
}

/* Each pixel is matched by itself, so noise is added to the colour before the search, unlike in
   dither_row, where it is added to the error afterwards. */
static int remap(const unsigned char *pix, int psize, int pstride, unsigned char *idx, int istride, int w, int h,
                 const unsigned char *cmap, int n, const unsigned char *flags, int noise)
{
    if (!pix || !idx || !cmap || n < 1 || w < 0 || h < 0)
        return 0;
    if (!kl_stride_holds(pstride, (int64_t)w * psize) || !kl_stride_holds(istride, w))
        return 0;
    /* Indices are written as bytes, so entries past 255 could not be named. The cut comes before
       transparent_entry, which therefore cannot return one of them. */
    if (n > 256)
        n = 256;
    noise = clamp_int(noise, 0, 100);
    /* Without a fourth byte there is no alpha to test, so flags count only for 4-byte pixels. When
       a transparent entry exists, the flags also go to the lookup, which keeps opaque pixels off
       flagged entries. */
    int te = psize == 4 ? transparent_entry(flags, n) : -1;
    KqLookup lk;
    if (!kq_lookup_init(&lk, cmap, n, te >= 0 ? flags : NULL))
        return 0;
    int ok;
    signed char *nt = make_noise(noise, &ok);
    if (!ok) {
        kq_lookup_free(&lk);
        return 0;
    }
    for (int y = 0; y < h; y++) {
        const unsigned char *p = pix + y * (ptrdiff_t)pstride;
        unsigned char *o = idx + y * (ptrdiff_t)istride;
        /* A random start in the table for each row keeps the same noise from lining up in columns.
           pos wraps at 65536, twice NOISE_SIZE, so the masked index runs on without a jump. */
        uint16_t pos = (uint16_t)kp_rand();
        for (int x = 0; x < w; x++, p += psize) {
            if (te >= 0 && p[3] == 0) {
                o[x] = (unsigned char)te;
                continue;
            }
            int r = p[0], g = p[1], b = p[2];
            if (nt) {
                /* The clamp is required, not cosmetic: KQ_LCELL expects 0 to 255, and a red of 300
                   would give 18 << 14 = 294912, past the 262144 cells. */
                r = clamp_int(r + nt[pos++ & (NOISE_SIZE - 1)], 0, 255);
                g = clamp_int(g + nt[pos++ & (NOISE_SIZE - 1)], 0, 255);
                b = clamp_int(b + nt[pos++ & (NOISE_SIZE - 1)], 0, 255);
            }
            o[x] = (unsigned char)kq_lookup(&lk, r, g, b);
        }
    }
    free(nt);
    kq_lookup_free(&lk);
    return 1;
}

int trueColorRemapToCmap(const unsigned char *rgb, int rgbStride, unsigned char *idx, int idxStride, int width,
                         int height, const unsigned char *cmap, int n, int noise)
{
    return remap(rgb, 3, rgbStride, idx, idxStride, width, height, cmap, n, NULL, noise);
}

int RGBARemapToCmap(const unsigned char *rgba, int rgbaStride, unsigned char *idx, int idxStride, int width,
                    int height, const unsigned char *cmap, int n, const unsigned char *flags, int noise)
{
    return remap(rgba, 4, rgbaStride, idx, idxStride, width, height, cmap, n, flags, noise);
}

/* v / 256 rounded to nearest, halves away from zero, so that positive and
 * negative errors diffuse alike and no share is lost on average. */
static int round_share(int v)
{
    /* Division truncates towards zero, hence the separate negative branch: -128 gives -(256 / 256)
       = -1, while (-128 + 128) / 256 would give 0. */
    return v >= 0 ? (v + 128) / 256 : -((-v + 128) / 256);
}

/* Errors run from -255 - 100 (noise) to 255 + 100. */
#define ERR_MAX 355

/* The four shares (right, below-left, below, below-right) of every error at
 * strength s: s * k * err / 256, which is k * err / 16 at full strength. */
static void make_shares(int16_t (*tab)[4], int s)
{
    /* At s = 16 an error of 20 gives 9, 4, 6 and 1, together 20; each share is rounded by itself.
       The largest, 16 * 7 * 355 / 256, is about 155 and fits int16_t. */
    static const int k[4] = {7, 3, 5, 1};
    for (int e = -ERR_MAX; e <= ERR_MAX; e++)
        for (int i = 0; i < 4; i++)
            tab[e + ERR_MAX][i] = (int16_t)round_share(s * k[i] * e);
}

static inline int clamp255(int v)
{
    v = v < 0 ? 0 : v;
    return v > 255 ? 255 : v;
}

/* Working row: R, G, B of each sampled pixel, borders repeating the edges. */
static void fill_row(int *row, const unsigned char *srow, const size_t *colmap, size_t cols)
{
    /* colmap holds byte offsets into the source row, already multiplied by the pixel size. Alpha
       is not copied; dither_row reads it from the source row. */
    for (size_t k = 0; k < cols; k++) {
        const unsigned char *p = srow + colmap[k];
        row[3 * k] = p[0];
        row[3 * k + 1] = p[1];
        row[3 * k + 2] = p[2];
    }
}

#if defined(__GNUC__) || defined(__clang__)
/* Forced inlining lets the constant flags of the fast call in dither remove their tests from the
   loop. */
#define DITHER_INLINE static inline __attribute__((always_inline))
#else
#define DITHER_INLINE static inline
#endif

/* What stays the same for all rows of one dither call. The pointers are borrowed; dither owns and
   frees what they refer to. */
typedef struct {
    KqLookup *lk;
    const unsigned char *cmap;
    /* Indexed by error + ERR_MAX, since errors can be negative. */
    const int16_t (*shares)[4];
    const signed char *nt; /* noise table or null */
    /* dw + 2 offsets: output pixel x uses entry x + 1, with a border entry at each end. */
    const size_t *colmap;
    int te;                /* transparent entry or -1 */
    int psize, dw;
} DitherRow;

/* One output row: cur holds the working colours of the row (the error from
 * the row above already added), next those of the row below, which receives
 * the row's error. Each working pixel of next takes its shares from three
 * pixels in turn, below-right first, each sum clamped at once; the two still
 * open are carried in registers. The flags are constants where the caller
 * names them, so the common row has no tests in its loop. */
DITHER_INLINE void dither_row(const DitherRow *d, const int *cur, int *next, const unsigned char *srow,
                              unsigned char *out8, unsigned short *out16, uint16_t pos, const int useTe,
                              const int useNoise, const int diffuse)
{
    KqLookup *lk = d->lk;
    const unsigned char *cmap = d->cmap;
    const int16_t(*shares)[4] = d->shares;
    const signed char *nt = d->nt;
    const int dw = d->dw;
    /* working colour of the pixel at hand, and the open sums of the row below
     * at its left (a: below-left) and under it (b: below) */
    int r = cur[3], g = cur[4], b = cur[5];
    /* Slot 0 of a working row is the left border and pixel x sits in slot x + 1, so a starts on
       the border and b under pixel 0. */
    int ar = next[0], ag = next[1], ab = next[2];
    int br = next[3], bg = next[4], bb = next[5];
    for (int x = 0; x < dw; x++) {
        const int *c = cur + 3 * ((size_t)x + 1);
        int *bl = next + 3 * (size_t)x;
        /* A transparent pixel produces no error. The open sums still have to move one slot on, or
           later shares would land under the wrong pixel. */
        if (useTe && srow[d->colmap[x + 1] + 3] == 0) {
            out8[x] = (unsigned char)d->te;
            r = c[3], g = c[4], b = c[5];
            if (diffuse) {
                bl[0] = ar, bl[1] = ag, bl[2] = ab;
                ar = br, ag = bg, ab = bb;
                br = bl[6], bg = bl[7], bb = bl[8];
            }
            continue;
        }
        int e = kq_lookup(lk, r, g, b);
        if (out16)
            out16[x] = (unsigned short)e;
        else
            out8[x] = (unsigned char)e;
        /* At strength 0 the loop ends here for the pixel, so noise has no effect and next is left
           untouched. */
        if (!diffuse) {
            r = c[3], g = c[4], b = c[5];
            continue;
        }
        const unsigned char *pe = cmap + 3 * (size_t)e;
        /* The error is taken against the colour really chosen. Working colours stay within 0 to
           255, so with noise of up to 100 the table index stays within 0 to 2 * ERR_MAX. */
        int er = r - pe[0], eg = g - pe[1], eb = b - pe[2];
        if (useNoise) {
            er += nt[pos++ & (NOISE_SIZE - 1)];
            eg += nt[pos++ & (NOISE_SIZE - 1)];
            eb += nt[pos++ & (NOISE_SIZE - 1)];
        }
        const int16_t *sr = shares[er + ERR_MAX], *sg = shares[eg + ERR_MAX], *sb = shares[eb + ERR_MAX];
        r = clamp255(c[3] + sr[0]);
        g = clamp255(c[4] + sg[0]);
        b = clamp255(c[5] + sb[0]);
        /* This slot has now had its third and last share and can be stored. The old b, with its
           below share added, becomes the new a, and a new b starts from the still unchanged slot
           at below-right. */
        bl[0] = clamp255(ar + sr[1]);
        bl[1] = clamp255(ag + sg[1]);
        bl[2] = clamp255(ab + sb[1]);
        ar = clamp255(br + sr[2]);
        ag = clamp255(bg + sg[2]);
        ab = clamp255(bb + sb[2]);
        br = clamp255(bl[6] + sr[3]);
        bg = clamp255(bl[7] + sg[3]);
        bb = clamp255(bl[8] + sb[3]);
    }
    /* Two sums are still open after the last pixel: the slot under it and the right border. Error
       that falls on a border is dropped, as no pixel is looked up from there. */
    if (diffuse) {
        int *end = next + 3 * (size_t)dw;
        end[0] = ar, end[1] = ag, end[2] = ab;
        end[3] = br, end[4] = bg, end[5] = bb;
    }
}

static int dither(const unsigned char *src, int psize, int sstride, unsigned char *idx8, unsigned short *idx16,
                  int istride, int sw, int sh, int dw, int dh, const unsigned char *cmap, int n,
                  const unsigned char *flags, int strength, int noise)
{
    if (dw < 1 || dh < 1 || !src || !cmap || (!idx8 && !idx16) || sw < 1 || sh < 1 || n < 1)
        return 0;
    if (psize != 3 && psize != 4)
        return 0;
    if (!kl_stride_holds(sstride, (int64_t)sw * psize) || !kl_stride_holds(istride, dw))
        return 0;
    /* The 16-bit limit of 65535 entries makes 65534 the highest index. */
    int maxN = idx16 ? 65535 : 256;
    if (n > maxN)
        n = maxN;
    /* Transparency is limited to byte output: dither_row writes te through out8 only. */
    int te = psize == 4 && idx8 ? transparent_entry(flags, n) : -1;
    noise = clamp_int(noise, 0, 100);
    strength = clamp_int(strength, 0, 16);

    size_t cols = (size_t)dw + 2;
    size_t *colmap = malloc(cols * sizeof *colmap);
    int *rows = malloc(2 * cols * 3 * sizeof *rows);
    int ok;
    signed char *nt = make_noise(noise, &ok);
    KqLookup lk;
    /* All allocations are tried first and tested together. free accepts null, but the lookup may
       be released only if its init succeeded. */
    int lkOk = kq_lookup_init(&lk, cmap, n, te >= 0 ? flags : NULL);
    if (!colmap || !rows || !ok || !lkOk) {
        free(colmap);
        free(rows);
        free(nt);
        if (lkOk)
            kq_lookup_free(&lk);
        return 0;
    }
    /* Nearest-neighbour sampling: 10 source columns to 4 give columns 0, 2, 5 and 7. The 64-bit
       product cannot overflow, and k < dw keeps the result below sw. */
    for (size_t k = 0; k < (size_t)dw; k++)
        colmap[k + 1] = (size_t)(((int64_t)k * sw) / dw) * (size_t)psize;
    /* The border entries let dither_row read one pixel beyond either end without a test. */
    colmap[0] = colmap[1];
    colmap[cols - 1] = colmap[cols - 2];

    int16_t shares[2 * ERR_MAX + 1][4];
    make_shares(shares, strength);
    DitherRow d = {&lk, cmap, (const int16_t(*)[4])shares, nt, colmap, te, psize, dw};
    /* These conditions must match the constants 0, 0, 1 in the fast call below, which also passes
       no 16-bit output. */
    const int fast = te < 0 && !nt && idx8 && strength > 0;
    int *cur = rows, *next = rows + cols * 3;
    fill_row(cur, src, colmap, cols);

    for (int m = 0; m < dh; m++) {
        const unsigned char *srow = src + (ptrdiff_t)(((int64_t)m * sh) / dh) * sstride;
        /* The row below must hold its source colours before dither_row runs, because the error is
           added on top of them. */
        if (m + 1 < dh)
            fill_row(next, src + (ptrdiff_t)(((int64_t)(m + 1) * sh) / dh) * sstride, colmap, cols);
        uint16_t pos = (uint16_t)kp_rand();
        /* istride counts elements, not bytes: added to idx16 it moves by whole unsigned shorts,
           whereas sstride is in bytes. */
        ptrdiff_t orow = (ptrdiff_t)m * istride;
        unsigned char *o8 = idx8 ? idx8 + orow : NULL;
        unsigned short *o16 = idx16 ? idx16 + orow : NULL;
        if (fast)
            dither_row(&d, cur, next, srow, o8, NULL, pos, 0, 0, 1);
        else
            dither_row(&d, cur, next, srow, o8, o16, pos, te >= 0, nt != NULL, strength > 0);
        /* The swap makes the row that received the error the current one; refilling it here would
           lose that error. */
        int *t = cur;
        cur = next;
        next = t;
    }
    free(colmap);
    free(rows);
    free(nt);
    kq_lookup_free(&lk);
    return 1;
}

/* The caller picks the pixel size; anything but 3 or 4 makes dither return 0. */
int colorQuantizeDitherFS_Internal(const unsigned char *src, int pixelSize, int srcStride, unsigned char *idx,
                                   int idxStride, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                   const unsigned char *cmap, int n, const unsigned char *flags, int strength,
                                   int noise)
{
    return dither(src, pixelSize, srcStride, idx, NULL, idxStride, srcWidth, srcHeight, dstWidth, dstHeight, cmap,
                  n, flags, strength, noise);
}

int colorQuantizeDitherFS(const unsigned char *src, int srcStride, unsigned char *idx, int idxStride, int srcWidth,
                          int srcHeight, int dstWidth, int dstHeight, const unsigned char *cmap, int n,
                          int strength, int noise)
{
    return dither(src, 3, srcStride, idx, NULL, idxStride, srcWidth, srcHeight, dstWidth, dstHeight, cmap, n, NULL,
                  strength, noise);
}

/* Pixels of alpha 0 take the first flagged entry; if none is flagged, alpha is ignored. */
int RGBAcolorQuantizeDitherFS(const unsigned char *src, int srcStride, unsigned char *idx, int idxStride,
                              int srcWidth, int srcHeight, int dstWidth, int dstHeight, const unsigned char *cmap,
                              int n, const unsigned char *flags, int strength, int noise)
{
    return dither(src, 4, srcStride, idx, NULL, idxStride, srcWidth, srcHeight, dstWidth, dstHeight, cmap, n, flags,
                  strength, noise);
}

/* For maps of more than 256 entries; idxStride is in unsigned shorts. */
int colorQuantizeDitherFS16(const unsigned char *src, int srcStride, unsigned short *idx, int idxStride,
                            int srcWidth, int srcHeight, int dstWidth, int dstHeight, const unsigned char *cmap,
                            int n, int strength, int noise)
{
    return dither(src, 3, srcStride, NULL, idx, idxStride, srcWidth, srcHeight, dstWidth, dstHeight, cmap, n, NULL,
                  strength, noise);
}
