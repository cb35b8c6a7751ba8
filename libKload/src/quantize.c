/* Colour quantisation: exact colours when few enough, otherwise variance-based
 * splitting of the 6-bit colour cube. */
#include "kload_quantize.h"
#include "quant_lookup.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define MIN_SPLIT_VARIANCE 0.00001

typedef struct {
    double variance;   /* squared deviations over the three channels / pixel count */
    float mean[3];     /* 0.0 to 63.0 */
    uint64_t weight;   /* pixels inside */
    uint64_t marg[3][64];
    int lower[3], upper[3];
} ColorBox;

typedef struct {
    const uint64_t *hist;
    double divisor;
} BoxContext;

static void box_stats(ColorBox *b, const BoxContext *ctx)
{
    if (b->weight == 0) {
        b->variance = 0.0;
        return;
    }
    /* Deviations are summed about the exact mean: S2 - mean^2 * weight with a
     * float mean loses all precision on large pictures. */
    double var = 0.0;
    for (int ch = 0; ch < 3; ch++) {
        double s1 = 0.0;
        for (int j = b->lower[ch]; j < b->upper[ch]; j++)
            s1 += (double)j * (double)b->marg[ch][j];
        double mean = s1 / (double)b->weight;
        b->mean[ch] = (float)mean;
        for (int j = b->lower[ch]; j < b->upper[ch]; j++) {
            double d = (double)j - mean;
            var += d * d * (double)b->marg[ch][j];
        }
    }
    b->variance = ctx->divisor > 0.0 ? var / ctx->divisor : 0.0;
}

static void box_count_marginals(ColorBox *b, const uint64_t *hist)
{
    memset(b->marg, 0, sizeof b->marg);
    for (int r = b->lower[0]; r < b->upper[0]; r++) {
        for (int g = b->lower[1]; g < b->upper[1]; g++) {
            const uint64_t *row = hist + ((size_t)r << 12) + ((size_t)g << 6);
            uint64_t sum = 0;
            for (int bl = b->lower[2]; bl < b->upper[2]; bl++) {
                uint64_t v = row[bl];
                b->marg[2][bl] += v;
                sum += v;
            }
            b->marg[0][r] += sum;
            b->marg[1][g] += sum;
        }
    }
}

/* Candidate split of box p on one channel; returns its score (sum of the two
 * variances) or infinity when the channel cannot be split. */
static double split_candidate(const ColorBox *p, int ch, ColorBox *left, ColorBox *right, const BoxContext *ctx)
{
    int lo = p->lower[ch], up = p->upper[ch];
    if (lo + 1 >= up)
        return INFINITY;
    float m = p->mean[ch];
    uint64_t w = p->weight;
    const uint64_t *h = p->marg[ch];
    int start = (int)(0.5 * (double)(m + (float)lo));
    int end = (int)(0.5 * (double)((float)up + m));
    if (start < lo)
        start = lo;
    if (end > up - 1)
        end = up - 1;
    uint64_t below = 0;
    for (int j = lo; j < start; j++)
        below += h[j];
    float best = -1.0f, moment = 0.0f;
    int split = start;
    uint64_t leftW = w;
    for (int j = start; j <= end; j++) {
        below += h[j];
        if (below >= w)
            break;
        moment += (float)((double)j * (double)h[j]) / (float)w;
        float crit = ((m - moment) * ((float)below / (float)(w - below))) * (m - moment);
        if (crit > best) {
            best = crit;
            split = j;
            leftW = below;
        }
    }
    *left = *p;
    *right = *p;
    left->upper[ch] = split + 1;
    left->weight = leftW;
    right->lower[ch] = split + 1;
    right->weight = w - leftW;
    box_count_marginals(left, ctx->hist);
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 64; j++)
            right->marg[c][j] = p->marg[c][j] - left->marg[c][j];
    box_stats(left, ctx);
    box_stats(right, ctx);
    return left->variance + right->variance;
}

/* Splits *b into *b and *out; 0 when it cannot be split. */
static int split_box(ColorBox *b, ColorBox *out, const BoxContext *ctx)
{
    if (b->variance < MIN_SPLIT_VARIANCE || b->weight == 0)
        return 0;
    ColorBox *cand = malloc(6 * sizeof *cand);
    if (!cand)
        return 0;
    double score[3];
    for (int ch = 0; ch < 3; ch++)
        score[ch] = split_candidate(b, ch, &cand[2 * ch], &cand[2 * ch + 1], ctx);
    int ch;
    if (score[0] <= score[1] && score[0] <= score[2])
        ch = 0;
    else if (score[1] <= score[0] && score[1] <= score[2])
        ch = 1;
    else
        ch = 2;
    int ok = !isinf(score[ch]);
    if (ok) {
        *b = cand[2 * ch];
        *out = cand[2 * ch + 1];
    }
    free(cand);
    return ok;
}

static int fail(int *count)
{
    if (count)
        *count = 0;
    return 0;
}

static inline uint32_t rgb_key(const unsigned char *p)
{
    return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
}

/* Exact colours: 1 when the picture fits into maxEntries entries (colour map,
 * count and flags then written), 0 when it does not. Index rows are written
 * when idx is given. */
static int quantize_exact(const unsigned char *pix, int psize, ptrdiff_t stride, unsigned char *idx,
                          ptrdiff_t istride, int w, int h, int trans, int maxEntries, unsigned char *cmap,
                          int *count, unsigned char *flags)
{
    uint32_t colour[256];
    int16_t slot[1024]; /* open addressing: entry, or -1 */
    memset(slot, 0xff, sizeof slot);
    int n = 0;
    if (trans)
        colour[n++] = 0; /* entry 0: transparent, never matched by opaque pixels */
    int prev = -1;
    for (int y = 0; y < h; y++) {
        const unsigned char *p = pix + y * stride;
        unsigned char *o = idx ? idx + y * istride : NULL;
        for (int x = 0; x < w; x++, p += psize) {
            if (trans && p[3] == 0) {
                if (o)
                    o[x] = 0;
                continue;
            }
            uint32_t key = rgb_key(p);
            int e;
            if (prev >= 0 && colour[prev] == key) {
                e = prev;
            } else {
                unsigned s = (key * 2654435761u) >> 22;
                while (slot[s] >= 0 && colour[slot[s]] != key)
                    s = (s + 1) & 1023;
                if (slot[s] >= 0) {
                    e = slot[s];
                } else {
                    if (n + 1 > maxEntries)
                        return 0;
                    e = n;
                    colour[n++] = key;
                    slot[s] = (int16_t)e;
                }
            }
            if (o)
                o[x] = (unsigned char)e;
            prev = e;
        }
    }
    for (int e = 0; e < n; e++) {
        cmap[3 * e] = (unsigned char)(colour[e] >> 16);
        cmap[3 * e + 1] = (unsigned char)(colour[e] >> 8);
        cmap[3 * e + 2] = (unsigned char)colour[e];
    }
    if (flags) {
        memset(flags, 0, 256);
        if (trans)
            flags[0] = 1;
    }
    *count = n;
    return 1;
}

static int quantizeColors(const unsigned char *pix, int psize, int pstride, unsigned char *idx, int istride,
                           int w, int h, unsigned char *cmap, int *count, unsigned char *flags)
{
    if (!cmap || !count || (!pix && !idx) || w < 1 || h < 1)
        return fail(count);
    if (psize != 4)
        flags = NULL;
    if (!pix)
        flags = NULL;
    ptrdiff_t stride = pstride, ist = istride;
    if (!pix && (ist < 0 ? -ist : ist) < w)
        return fail(count); /* rows would overlap and be rewritten twice */

    int req = *count;
    if (req < 1)
        req = 1;
    if (req > 256)
        req = 256;
    int trans = 0;
    if (flags) {
        for (int y = 0; y < h && !trans; y++) {
            const unsigned char *p = pix + y * stride;
            for (int x = 0; x < w; x++)
                if (p[4 * x + 3] == 0) {
                    trans = 1;
                    break;
                }
        }
        if (trans && req < 2)
            req = 2;
    }

    if (pix && quantize_exact(pix, psize, stride, idx, ist, w, h, trans, req, cmap, count, flags))
        return 1;

    int n = req - trans;
    unsigned char oldmap[768], newmap[768];
    memcpy(oldmap, cmap, sizeof oldmap);
    memcpy(newmap, cmap, sizeof newmap);
    uint64_t *hist = calloc(KQ_CELLS, sizeof *hist);
    ColorBox *boxes = calloc((size_t)n, sizeof *boxes);
    if (!hist || !boxes) {
        free(hist);
        free(boxes);
        return fail(count);
    }

    uint64_t used[256] = {0};
    uint64_t total = 0;
    if (pix) {
        for (int y = 0; y < h; y++) {
            const unsigned char *p = pix + y * stride;
            for (int x = 0; x < w; x++, p += psize) {
                if (trans && p[3] == 0)
                    continue;
                hist[KQ_CELL(p[0], p[1], p[2])]++;
            }
        }
    } else {
        for (int y = 0; y < h; y++) {
            const unsigned char *o = idx + y * ist;
            for (int x = 0; x < w; x++)
                used[o[x]]++;
        }
        for (int v = 0; v < 256; v++)
            if (used[v])
                hist[KQ_CELL(oldmap[3 * v], oldmap[3 * v + 1], oldmap[3 * v + 2])] += used[v];
    }

    ColorBox *b0 = &boxes[0];
    for (uint32_t c = 0; c < KQ_CELLS; c++) {
        uint64_t v = hist[c];
        if (v) {
            b0->marg[0][c >> 12] += v;
            b0->marg[1][(c >> 6) & 63] += v;
            b0->marg[2][c & 63] += v;
            total += v;
        }
    }
    for (int ch = 0; ch < 3; ch++) {
        b0->lower[ch] = 0;
        b0->upper[ch] = 64;
    }
    b0->weight = total;
    BoxContext ctx = {hist, (double)total};
    box_stats(b0, &ctx);

    int made = 1;
    for (int i = 1; i < n; i++) {
        int k = 0;
        for (int j = 1; j < i; j++)
            if (boxes[j].variance > boxes[k].variance)
                k = j;
        if (!split_box(&boxes[k], &boxes[i], &ctx))
            break;
        made = i + 1;
    }
    free(hist);

    const float scale = 255.0f / 63.0f;
    for (int k = 0; k < made; k++)
        for (int ch = 0; ch < 3; ch++) {
            int v = (int)(0.5 + (double)(boxes[k].mean[ch] * scale));
            newmap[3 * k + ch] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    free(boxes);
    int t = made;
    if (trans)
        newmap[3 * t] = newmap[3 * t + 1] = newmap[3 * t + 2] = 0;

    if (pix && idx) {
        KqLookup lk;
        if (!kq_lookup_init(&lk, newmap, made, NULL))
            return fail(count);
        for (int y = 0; y < h; y++) {
            const unsigned char *p = pix + y * stride;
            unsigned char *o = idx + y * ist;
            for (int x = 0; x < w; x++, p += psize)
                o[x] = (trans && p[3] == 0) ? (unsigned char)t : (unsigned char)kq_lookup(&lk, p[0], p[1], p[2]);
        }
        kq_lookup_free(&lk);
    } else if (!pix) {
        unsigned char remap[256];
        for (int v = 0; v < 256; v++)
            remap[v] = (unsigned char)nearestColorIndex(newmap, made, NULL, oldmap[3 * v], oldmap[3 * v + 1],
                                                 oldmap[3 * v + 2]);
        size_t rowBytes = (size_t)(ist < 0 ? -ist : ist);
        for (int y = 0; y < h; y++) {
            unsigned char *o = idx + y * ist;
            for (size_t x = 0; x < rowBytes; x++)
                o[x] = remap[o[x]];
        }
        /* Each entry takes the picture's most used old colour among those
         * mapped to it, so the shortened map keeps colours of the picture. */
        uint64_t best[256] = {0};
        for (int v = 0; v < 256; v++) {
            int e = remap[v];
            if (used[v] > best[e]) {
                best[e] = used[v];
                memcpy(newmap + 3 * e, oldmap + 3 * v, 3);
            }
        }
    }

    int outCount = made + trans;
    memcpy(cmap, newmap, pix ? 3 * (size_t)outCount : sizeof newmap);
    if (flags) {
        memset(flags, 0, 256);
        if (trans)
            flags[t] = 1;
    }
    *count = outCount;
    return 1;
}

int colorQuantize(const unsigned char *rgb, int rgbStride, unsigned char *idx, int idxStride, int width,
                  int height, unsigned char *cmap, int *count)
{
    return quantizeColors(rgb, 3, rgbStride, idx, idxStride, width, height, cmap, count, NULL);
}

int colorQuantizeRGBA(const unsigned char *rgba, int rgbaStride, unsigned char *idx, int idxStride, int width,
                      int height, unsigned char *cmap, int *count, unsigned char *flags)
{
    return quantizeColors(rgba, 4, rgbaStride, idx, idxStride, width, height, cmap, count, flags);
}
