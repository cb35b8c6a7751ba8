/* Colour quantisation: exact colours when few enough, otherwise variance-based
 * splitting of the 6-bit colour cube. */
#include "kload_quantize.h"
#include "quant_lookup.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define MIN_SPLIT_VARIANCE 0.00001

/* Pixel counts of each channel value inside a box */
typedef uint64_t Marginals[3][64];

typedef struct {
    double variance;   /* squared deviations over the three channels / pixel count */
    float mean[3];     /* 0.0 to 63.0 */
    uint64_t weight;   /* pixels inside */
    int lower[3], upper[3];
    size_t first, last; /* its occupied cells: cells[first] to cells[last - 1] */
} ColorBox;

/* The occupied cells of the colour cube with their pixel counts; every box
 * owns a run of them, so a box is walked in the time its cells take, not its
 * volume, and its marginals are counted when it is split instead of kept. */
typedef struct {
    uint32_t *cell;
    uint64_t *count;
    size_t n;
    double divisor;
} BoxContext;

static void box_stats(ColorBox *b, const Marginals m, const BoxContext *ctx)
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
            s1 += (double)j * (double)m[ch][j];
        double mean = s1 / (double)b->weight;
        b->mean[ch] = (float)mean;
        for (int j = b->lower[ch]; j < b->upper[ch]; j++) {
            double d = (double)j - mean;
            var += d * d * (double)m[ch][j];
        }
    }
    b->variance = ctx->divisor > 0.0 ? var / ctx->divisor : 0.0;
}

static void count_marginals(const ColorBox *b, Marginals m, const BoxContext *ctx)
{
    memset(m, 0, sizeof(Marginals));
    for (size_t i = b->first; i < b->last; i++) {
        uint32_t c = ctx->cell[i];
        uint64_t v = ctx->count[i];
        m[0][c >> 12] += v;
        m[1][(c >> 6) & 63] += v;
        m[2][c & 63] += v;
    }
}

/* Marginals of the left parts of box p for the three candidate splits at
 * once (split[ch] < 0: channel ch is not split, its left part is empty): the
 * part of the box whose value on channel ch is at most split[ch] goes to
 * left[ch]. */
static void count_left_marginals(const ColorBox *p, const int split[3], Marginals left[3], const BoxContext *ctx)
{
    memset(left, 0, 3 * sizeof(Marginals));
    const int s0 = split[0], s1 = split[1], s2 = split[2];
    const uint32_t *cell = ctx->cell;
    const uint64_t *count = ctx->count;
    for (size_t i = p->first; i < p->last; i++) {
        uint32_t c = cell[i];
        int r = (int)(c >> 12), g = (int)(c >> 6) & 63, b = (int)c & 63;
        uint64_t v = count[i];
        uint64_t v0 = r <= s0 ? v : 0, v1 = g <= s1 ? v : 0, v2 = b <= s2 ? v : 0;
        left[0][0][r] += v0;
        left[0][1][g] += v0;
        left[0][2][b] += v0;
        left[1][0][r] += v1;
        left[1][1][g] += v1;
        left[1][2][b] += v1;
        left[2][0][r] += v2;
        left[2][1][g] += v2;
        left[2][2][b] += v2;
    }
}

static inline int cell_channel(uint32_t c, int ch)
{
    return (int)(c >> (12 - 6 * ch)) & 63;
}

/* Puts the cells of box b with a value on channel ch of at most split first;
 * returns the index of the first of the others. */
static size_t partition_cells(const ColorBox *b, int ch, int split, const BoxContext *ctx)
{
    size_t i = b->first, j = b->last;
    uint32_t *cell = ctx->cell;
    uint64_t *count = ctx->count;
    while (i < j) {
        if (cell_channel(cell[i], ch) <= split) {
            i++;
            continue;
        }
        j--;
        uint32_t c = cell[i];
        uint64_t v = count[i];
        cell[i] = cell[j];
        count[i] = count[j];
        cell[j] = c;
        count[j] = v;
    }
    return i;
}

/* Split value of box p (marginals m) on one channel and the weight it leaves
 * on the left; 0 when the channel cannot be split. */
static int split_point(const ColorBox *p, const Marginals m, int ch, int *splitOut, uint64_t *leftOut)
{
    int lo = p->lower[ch], up = p->upper[ch];
    if (lo + 1 >= up)
        return 0;
    float mean = p->mean[ch];
    uint64_t w = p->weight;
    const uint64_t *h = m[ch];
    int start = (int)(0.5 * (double)(mean + (float)lo));
    int end = (int)(0.5 * (double)((float)up + mean));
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
        float crit = ((mean - moment) * ((float)below / (float)(w - below))) * (mean - moment);
        if (crit > best) {
            best = crit;
            split = j;
            leftW = below;
        }
    }
    *splitOut = split;
    *leftOut = leftW;
    return 1;
}

/* Splits *b into *b and *out; 0 when it cannot be split. A candidate pair is
 * made on each channel, scored by the sum of its two variances (infinity when
 * the channel cannot be split); the best score wins, the earlier channel on
 * ties. */
static int split_box(ColorBox *b, ColorBox *out, const BoxContext *ctx)
{
    if (b->variance < MIN_SPLIT_VARIANCE || b->weight == 0)
        return 0;
    Marginals *m = malloc(5 * sizeof *m); /* the box's, three left parts, a right part */
    if (!m)
        return 0;
    count_marginals(b, m[0], ctx);
    int split[3];
    uint64_t leftW[3];
    for (int ch = 0; ch < 3; ch++)
        if (!split_point(b, m[0], ch, &split[ch], &leftW[ch]))
            split[ch] = -1;
    count_left_marginals(b, split, m + 1, ctx);
    ColorBox cand[6];
    double score[3];
    for (int ch = 0; ch < 3; ch++) {
        score[ch] = INFINITY;
        if (split[ch] < 0)
            continue;
        ColorBox *l = &cand[2 * ch], *r = &cand[2 * ch + 1];
        for (int c = 0; c < 3; c++)
            for (int j = 0; j < 64; j++)
                m[4][c][j] = m[0][c][j] - m[1 + ch][c][j];
        *l = *b;
        *r = *b;
        l->upper[ch] = split[ch] + 1;
        l->weight = leftW[ch];
        r->lower[ch] = split[ch] + 1;
        r->weight = b->weight - leftW[ch];
        box_stats(l, m[1 + ch], ctx);
        box_stats(r, m[4], ctx);
        score[ch] = l->variance + r->variance;
    }
    free(m);
    int ch;
    if (score[0] <= score[1] && score[0] <= score[2])
        ch = 0;
    else if (score[1] <= score[0] && score[1] <= score[2])
        ch = 1;
    else
        ch = 2;
    if (isinf(score[ch]))
        return 0;
    size_t mid = partition_cells(b, ch, split[ch], ctx);
    *b = cand[2 * ch];
    *out = cand[2 * ch + 1];
    b->last = mid;
    out->first = mid;
    return 1;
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

/* Pictures up to this many pixels have their cells sorted out of the pixels
 * instead of counted in a histogram of the whole cube, whose clearing and
 * scanning would cost more than the picture. */
#define SORTED_CELLS_MAX 65536

/* Occupied cells in rising order with their counts, from the pixels (those
 * of alpha 0 left out when trans) or, without pixels, from the counts of the
 * old colour map's entries. Returns 0 when memory is short. */
static int collect_cells(BoxContext *ctx, const unsigned char *pix, int psize, ptrdiff_t stride, int w, int h,
                         int trans, const uint64_t used[256], const unsigned char *oldmap)
{
    memset(ctx, 0, sizeof *ctx);
    const size_t pixels = (size_t)w * (size_t)h;
    if (!pix || pixels <= SORTED_CELLS_MAX) {
        size_t m = 0;
        uint32_t *key = malloc((pix ? pixels : 256) * sizeof *key);
        uint32_t *tmp = malloc((pix ? pixels : 256) * sizeof *tmp);
        uint64_t *weight = malloc((pix ? pixels : 256) * sizeof *weight);
        if (!key || !tmp || !weight) {
            free(key);
            free(tmp);
            free(weight);
            return 0;
        }
        if (pix) {
            for (int y = 0; y < h; y++) {
                const unsigned char *p = pix + y * stride;
                for (int x = 0; x < w; x++, p += psize)
                    if (!trans || p[3] != 0)
                        key[m++] = KQ_CELL(p[0], p[1], p[2]);
            }
        } else {
            for (int v = 0; v < 256; v++)
                if (used[v])
                    key[m++] = KQ_CELL(oldmap[3 * v], oldmap[3 * v + 1], oldmap[3 * v + 2]) << 8 | (uint32_t)v;
        }
        /* radix sort on the cell, 9 bits a pass (without pixels the cell
         * stands above the old entry's 8 bits) */
        for (int pass = 0; pass < 2; pass++) {
            int shift = 9 * pass + (pix ? 0 : 8);
            size_t at[513] = {0};
            for (size_t i = 0; i < m; i++)
                at[((key[i] >> shift) & 511) + 1]++;
            for (int d = 0; d < 512; d++)
                at[d + 1] += at[d];
            for (size_t i = 0; i < m; i++)
                tmp[at[(key[i] >> shift) & 511]++] = key[i];
            uint32_t *t = key;
            key = tmp;
            tmp = t;
        }
        size_t k = 0;
        for (size_t i = 0; i < m; i++) {
            uint32_t c = pix ? key[i] : key[i] >> 8;
            uint64_t v = pix ? 1 : used[key[i] & 255];
            if (k > 0 && key[k - 1] == c) {
                weight[k - 1] += v;
            } else {
                key[k] = c;
                weight[k++] = v;
            }
        }
        free(tmp);
        ctx->cell = key;
        ctx->count = weight;
        ctx->n = k;
        return 1;
    }
    uint64_t *hist = calloc(KQ_CELLS, sizeof *hist);
    if (!hist)
        return 0;
    for (int y = 0; y < h; y++) {
        const unsigned char *p = pix + y * stride;
        for (int x = 0; x < w; x++, p += psize) {
            if (trans && p[3] == 0)
                continue;
            hist[KQ_CELL(p[0], p[1], p[2])]++;
        }
    }
    size_t k = 0;
    for (uint32_t c = 0; c < KQ_CELLS; c++)
        k += hist[c] != 0;
    ctx->cell = malloc((k ? k : 1) * sizeof *ctx->cell);
    ctx->count = malloc((k ? k : 1) * sizeof *ctx->count);
    if (!ctx->cell || !ctx->count) {
        free(hist);
        free(ctx->cell);
        free(ctx->count);
        return 0;
    }
    k = 0;
    for (uint32_t c = 0; c < KQ_CELLS; c++)
        if (hist[c]) {
            ctx->cell[k] = c;
            ctx->count[k++] = hist[c];
        }
    ctx->n = k;
    free(hist);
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
    if ((pix && !kl_stride_holds(pstride, (int64_t)w * psize)) || (idx && !kl_stride_holds(istride, w)))
        return fail(count);
    ptrdiff_t stride = pstride, ist = istride;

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
    ColorBox *boxes = calloc((size_t)n, sizeof *boxes);
    BoxContext ctx;
    uint64_t used[256] = {0};
    if (!pix) {
        for (int y = 0; y < h; y++) {
            const unsigned char *o = idx + y * ist;
            for (int x = 0; x < w; x++)
                used[o[x]]++;
        }
    }
    if (!boxes || !collect_cells(&ctx, pix, psize, stride, w, h, trans, used, oldmap)) {
        free(boxes);
        return fail(count);
    }

    ColorBox *b0 = &boxes[0];
    for (int ch = 0; ch < 3; ch++) {
        b0->lower[ch] = 0;
        b0->upper[ch] = 64;
    }
    b0->first = 0;
    b0->last = ctx.n;
    Marginals *m0 = malloc(sizeof *m0);
    if (!m0) {
        free(boxes);
        free(ctx.cell);
        free(ctx.count);
        return fail(count);
    }
    count_marginals(b0, *m0, &ctx);
    uint64_t total = 0;
    for (int j = 0; j < 64; j++)
        total += (*m0)[0][j];
    b0->weight = total;
    ctx.divisor = (double)total;
    box_stats(b0, *m0, &ctx);
    free(m0);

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
    free(ctx.cell);
    free(ctx.count);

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
        const int small = (size_t)w * (size_t)h <= SORTED_CELLS_MAX;
        if (!(small ? kq_nearest_init : kq_lookup_init)(&lk, newmap, made, NULL))
            return fail(count);
        for (int y = 0; y < h; y++) {
            const unsigned char *p = pix + y * stride;
            unsigned char *o = idx + y * ist;
            for (int x = 0; x < w; x++, p += psize)
                o[x] = (trans && p[3] == 0) ? (unsigned char)t
                       : small               ? (unsigned char)kq_nearest(&lk, p[0], p[1], p[2])
                                             : (unsigned char)kq_lookup(&lk, p[0], p[1], p[2]);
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
