/* Nearest colour-map entry through a cell cache that stays exact. */
#include "quant_lookup.h"

#include <stdlib.h>
#include <string.h>

/* Cell values beside 0 (unknown) and entry + 1 */
#define KQ_BLOCK 0x80000000u /* | block number */
#define KQ_FULL 0xFFFFFFFFu  /* no block could be had: search all */
#define KQ_FLAT_FIRST 257     /* first block of a split cell in flat mode */
#define KQ_FAR 20000 /* coordinate of skipped entries: never within reach */

int nearestColorIndex(const unsigned char *cmap, int n, const unsigned char *flags, int r, int g, int b)
{
    int best = 0;
    int32_t bestD = INT32_MAX;
    for (int e = 0; e < n; e++) {
        if (flags && flags[e])
            continue;
        const unsigned char *p = cmap + 3 * (size_t)e;
        int32_t dr = r - p[0], dg = g - p[1], db = b - p[2];
        int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = e;
        }
    }
    return best;
}

int kq_lookup_init(KqLookup *lk, const unsigned char *cmap, int n, const unsigned char *flags)
{
    memset(lk, 0, sizeof *lk);
    lk->cmap = cmap;
    lk->n = n;
    lk->wide = n > 256;
    lk->cell = calloc(KQ_CELLS, sizeof *lk->cell);
    lk->dmin = malloc((size_t)(n > 0 ? n : 1) * sizeof *lk->dmin);
    lk->ch = malloc((size_t)(n > 0 ? n : 1) * 3 * sizeof *lk->ch);
    unsigned char *skip = calloc((size_t)(n > 0 ? n : 1), 1);
    if (!lk->cell || !lk->dmin || !lk->ch || !skip) {
        free(skip);
        kq_lookup_free(lk);
        return 0;
    }
    /* Flagged entries and repeats of an earlier entry's colour never win. */
    size_t slots = 16;
    while (slots < 2 * (size_t)n)
        slots *= 2;
    uint32_t *seen = calloc(slots, sizeof *seen); /* colour + 1, open addressing */
    for (int e = 0; e < n; e++) {
        if (flags && flags[e]) {
            skip[e] = 1;
            continue;
        }
        if (!seen)
            continue; /* without the table repeats are only searched twice */
        const unsigned char *p = cmap + 3 * (size_t)e;
        uint32_t key = (((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2]) + 1;
        size_t h = (key * 2654435761u) & (slots - 1);
        while (seen[h] != 0 && seen[h] != key)
            h = (h + 1) & (slots - 1);
        if (seen[h] == key)
            skip[e] = 1;
        else
            seen[h] = key;
    }
    free(seen);
    for (int e = 0; e < n; e++)
        for (int c = 0; c < 3; c++)
            lk->ch[(size_t)c * n + e] = skip[e] ? KQ_FAR : cmap[3 * (size_t)e + c];
    for (int e = 0; e < n; e++)
        lk->live += !skip[e];
    lk->skip = skip;
    if (!lk->wide) {
        /* address space for every cell; only the blocks used are touched */
        lk->flat = malloc(((size_t)KQ_FLAT_FIRST + KQ_CELLS) * 64);
        if (!lk->flat) {
            kq_lookup_free(lk);
            return 0;
        }
        for (int e = 0; e < 256; e++)
            memset(lk->flat + (size_t)(e + 1) * 64, e, 64);
    }
    return 1;
}

void kq_lookup_free(KqLookup *lk)
{
    free(lk->cell);
    for (size_t i = 0; i < KQ_CELLS / KQ_CHUNK; i++)
        free(lk->chunk[i]);
    free(lk->flat);
    free(lk->dmin);
    free(lk->ch);
    free((void *)lk->skip);
    memset(lk, 0, sizeof *lk);
}

/* Fills the cell: its single nearest entry, or, when entries compete inside
 * it, the nearest entry of each of its 64 colours. */
static void resolve_cell(KqLookup *lk, uint32_t c)
{
    const int32_t lr = (int32_t)((c >> 12) & 63) * 4, lg = (int32_t)((c >> 6) & 63) * 4, lb = (int32_t)(c & 63) * 4;
    const int n = lk->live ? lk->n : 0; /* no entry qualifies: entry 0 */
    const int32_t *cr = lk->ch, *cg = lk->ch + n, *cb = lk->ch + 2 * (size_t)n;
    int32_t *dmin = lk->dmin;
    int32_t bound = INT32_MAX;
    for (int e = 0; e < n; e++) {
        /* distance to the nearest and to the farthest colour of the cell, per axis */
        int32_t ar = lr - cr[e], ag = lg - cg[e], ab = lb - cb[e];
        int32_t br = cr[e] - (lr + 3), bg = cg[e] - (lg + 3), bb = cb[e] - (lb + 3);
        int32_t nr = ar > br ? ar : br, ng = ag > bg ? ag : bg, nb = ab > bb ? ab : bb;
        nr = nr > 0 ? nr : 0, ng = ng > 0 ? ng : 0, nb = nb > 0 ? nb : 0;
        int32_t xr = ar > -br ? ar : -br, xg = ag > -bg ? ag : -bg, xb = ab > -bb ? ab : -bb;
        int32_t fr = -ar > br ? -ar : br, fg = -ag > bg ? -ag : bg, fb = -ab > bb ? -ab : bb;
        xr = xr > fr ? xr : fr, xg = xg > fg ? xg : fg, xb = xb > fb ? xb : fb;
        dmin[e] = nr * nr + ng * ng + nb * nb;
        int32_t dmax = xr * xr + xg * xg + xb * xb;
        bound = dmax < bound ? dmax : bound;
    }
    /* Any colour of the cell lies within bound of some entry, so its nearest
     * entry is one whose least distance to the cell is within bound. */
    int cand = 0;
    for (int e = 0; e < n; e++)
        if (dmin[e] <= bound)
            dmin[cand++] = e; /* e >= cand: the scratch becomes the list */
    if (cand <= 1) {
        lk->cell[c] = (uint32_t)(cand ? dmin[0] : 0) + 1;
        return;
    }
    /* The nearest entry of each of the cell's 64 colours: one entry for the
     * whole cell when a single one wins, else the 64 answers in a block. */
    uint16_t win[64];
    int first = -1, single = 1;
    for (int i = 0; i < 64; i++) {
        int32_t r = lr + (i >> 4), g = lg + ((i >> 2) & 3), b = lb + (i & 3);
        int best = dmin[0];
        int32_t bestD = INT32_MAX;
        for (int k = 0; k < cand; k++) {
            int e = dmin[k];
            int32_t dr = r - cr[e], dg = g - cg[e], db = b - cb[e];
            int32_t d = dr * dr + dg * dg + db * db;
            if (d < bestD) {
                bestD = d;
                best = e;
            }
        }
        win[i] = (uint16_t)best;
        if (first < 0)
            first = best;
        single &= best == first;
    }
    if (single) {
        lk->cell[c] = (uint32_t)first + 1;
        return;
    }
    if (lk->flat) {
        uint32_t id = KQ_FLAT_FIRST + lk->blocks++;
        unsigned char *blk = lk->flat + (size_t)id * 64;
        for (int i = 0; i < 64; i++)
            blk[i] = (unsigned char)win[i];
        lk->cell[c] = id;
        return;
    }
    uint32_t bn = lk->blocks;
    size_t bsize = lk->wide ? 128 : 64;
    if (bn % KQ_CHUNK == 0 && !lk->chunk[bn / KQ_CHUNK]) {
        lk->chunk[bn / KQ_CHUNK] = aligned_alloc(64, KQ_CHUNK * bsize);
        if (!lk->chunk[bn / KQ_CHUNK]) {
            lk->cell[c] = KQ_FULL;
            return;
        }
    }
    unsigned char *blk = lk->chunk[bn / KQ_CHUNK] + (size_t)(bn % KQ_CHUNK) * bsize;
    for (int i = 0; i < 64; i++) {
        if (lk->wide)
            ((uint16_t *)blk)[i] = win[i];
        else
            blk[i] = (unsigned char)win[i];
    }
    lk->cell[c] = KQ_BLOCK | bn;
    lk->blocks = bn + 1;
}

uint32_t kq_resolve(KqLookup *lk, uint32_t c)
{
    if (lk->cell[c] == 0)
        resolve_cell(lk, c);
    return lk->cell[c];
}

int kq_lookup_slow(KqLookup *lk, uint32_t c, int r, int g, int b)
{
    if (lk->cell[c] == 0)
        resolve_cell(lk, c);
    uint32_t v = lk->cell[c];
    if (v < KQ_BLOCK)
        return (int)v - 1;
    if (v == KQ_FULL)
        return nearestColorIndex(lk->cmap, lk->n, lk->skip, r, g, b);
    uint32_t bn = v & ~KQ_BLOCK;
    unsigned i = (((unsigned)r & 3) << 4) | (((unsigned)g & 3) << 2) | ((unsigned)b & 3);
    const unsigned char *blk = lk->chunk[bn / KQ_CHUNK];
    if (lk->wide)
        return ((const uint16_t *)blk)[(size_t)(bn % KQ_CHUNK) * 64 + i];
    return blk[(size_t)(bn % KQ_CHUNK) * 64 + i];
}
