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

static int lookup_init(KqLookup *lk, const unsigned char *cmap, int n, const unsigned char *flags, int cells)
{
    memset(lk, 0, sizeof *lk);
    lk->cmap = cmap;
    lk->n = n;
    lk->wide = n > 256;
    lk->cell = cells ? calloc(KQ_CELLS, sizeof *lk->cell) : NULL;
    lk->dmin = malloc((size_t)(n > 0 ? n : 1) * sizeof *lk->dmin);
    lk->ch = malloc((size_t)(n > 0 ? n : 1) * 3 * sizeof *lk->ch);
    lk->cand = malloc((size_t)(n > 0 ? n : 1) * sizeof *lk->cand);
    lk->groupAt = malloc(KQ_GROUPS * sizeof *lk->groupAt);
    lk->groupLen = malloc(KQ_GROUPS * sizeof *lk->groupLen);
    unsigned char *skip = calloc((size_t)(n > 0 ? n : 1), 1);
    if ((cells && !lk->cell) || !lk->dmin || !lk->ch || !lk->cand || !lk->groupAt || !lk->groupLen || !skip) {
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
    memset(lk->groupAt, 0xff, KQ_GROUPS * sizeof *lk->groupAt);
    lk->skip = skip;
    if (cells && !lk->wide) {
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

int kq_lookup_init(KqLookup *lk, const unsigned char *cmap, int n, const unsigned char *flags)
{
    return lookup_init(lk, cmap, n, flags, 1);
}

int kq_nearest_init(KqLookup *lk, const unsigned char *cmap, int n, const unsigned char *flags)
{
    return lookup_init(lk, cmap, n, flags, 0);
}

void kq_lookup_free(KqLookup *lk)
{
    free(lk->cell);
    for (size_t i = 0; i < KQ_CELLS / KQ_CHUNK; i++)
        free(lk->chunk[i]);
    free(lk->flat);
    free(lk->dmin);
    free(lk->ch);
    free(lk->cand);
    free(lk->groupAt);
    free(lk->groupLen);
    free(lk->pool);
    free((void *)lk->skip);
    memset(lk, 0, sizeof *lk);
}

/* Entries among the nin of list (all entries when list is null) that can be
 * nearest to some colour of the cube of side levels from lo: any colour of the
 * cube lies within bound, the smallest farthest distance from an entry to the
 * cube, of some entry, so its nearest entry is one whose least distance to the
 * cube is within bound. They go to out in the order of list; returns their
 * number. */
static int cube_candidates(const KqLookup *lk, const int32_t lo[3], int32_t side, const uint16_t *list, int nin,
                           uint16_t *out)
{
    const int n = lk->n;
    const int32_t *cr = lk->ch, *cg = lk->ch + n, *cb = lk->ch + 2 * (size_t)n;
    const int32_t lr = lo[0], lg = lo[1], lb = lo[2], hr = lr + side - 1, hg = lg + side - 1, hb = lb + side - 1;
    int32_t *dmin = lk->dmin;
    int32_t bound = INT32_MAX;
    for (int k = 0; k < nin; k++) {
        int e = list ? list[k] : k;
        /* distance to the nearest and to the farthest colour of the cube, per axis */
        int32_t ar = lr - cr[e], ag = lg - cg[e], ab = lb - cb[e];
        int32_t br = cr[e] - hr, bg = cg[e] - hg, bb = cb[e] - hb;
        int32_t nr = ar > br ? ar : br, ng = ag > bg ? ag : bg, nb = ab > bb ? ab : bb;
        nr = nr > 0 ? nr : 0, ng = ng > 0 ? ng : 0, nb = nb > 0 ? nb : 0;
        int32_t xr = ar > -br ? ar : -br, xg = ag > -bg ? ag : -bg, xb = ab > -bb ? ab : -bb;
        int32_t fr = -ar > br ? -ar : br, fg = -ag > bg ? -ag : bg, fb = -ab > bb ? -ab : bb;
        xr = xr > fr ? xr : fr, xg = xg > fg ? xg : fg, xb = xb > fb ? xb : fb;
        dmin[k] = nr * nr + ng * ng + nb * nb;
        int32_t dmax = xr * xr + xg * xg + xb * xb;
        bound = dmax < bound ? dmax : bound;
    }
    int cand = 0;
    for (int k = 0; k < nin; k++)
        if (dmin[k] <= bound)
            out[cand++] = (uint16_t)(list ? list[k] : k);
    return cand;
}

/* The candidates of the group of cell c (see cube_candidates), found once per
 * group; null with *len set to the whole map when the pool cannot grow. */
static const uint16_t *group_candidates(KqLookup *lk, uint32_t c, int *len)
{
    uint32_t g = c >> 6;
    if (lk->groupAt[g] >= 0) {
        *len = lk->groupLen[g];
        /* no pool yet when every group so far was empty */
        return lk->pool ? lk->pool + lk->groupAt[g] : NULL;
    }
    const int n = lk->live ? lk->n : 0; /* no entry qualifies: entry 0 */
    if (lk->poolSize - lk->poolUsed < (size_t)n) {
        size_t size = lk->poolSize ? lk->poolSize : 4096;
        while (size - lk->poolUsed < (size_t)n)
            size *= 2;
        uint16_t *pool = realloc(lk->pool, size * sizeof *pool);
        if (!pool) {
            *len = n;
            return NULL;
        }
        lk->pool = pool;
        lk->poolSize = size;
    }
    const int32_t lo[3] = {(int32_t)((g >> 8) & 15) * 16, (int32_t)((g >> 4) & 15) * 16, (int32_t)(g & 15) * 16};
    if (n == 0) {
        lk->groupAt[g] = (int32_t)lk->poolUsed;
        lk->groupLen[g] = 0;
        *len = 0;
        return NULL;
    }
    int cand = cube_candidates(lk, lo, 16, NULL, n, lk->pool + lk->poolUsed);
    lk->groupAt[g] = (int32_t)lk->poolUsed;
    lk->groupLen[g] = (uint16_t)cand;
    lk->poolUsed += (size_t)cand;
    *len = cand;
    return lk->pool + lk->groupAt[g];
}

/* Fills the cell: its single nearest entry, or, when entries compete inside
 * it, the nearest entry of each of its 64 colours. A cell lies inside its
 * group, so its candidates are among the group's: an entry near enough to
 * the cell is near enough to the group, and the cell's bound is not above
 * the group's. */
static void resolve_cell(KqLookup *lk, uint32_t c)
{
    const int32_t lo[3] = {(int32_t)(((c >> 14) & 15) * 16 + ((c >> 4) & 3) * 4),
                           (int32_t)(((c >> 10) & 15) * 16 + ((c >> 2) & 3) * 4),
                           (int32_t)(((c >> 6) & 15) * 16 + (c & 3) * 4)};
    int nin;
    const uint16_t *list = group_candidates(lk, c, &nin);
    uint16_t *cands = lk->cand;
    int cand = cube_candidates(lk, lo, 4, list, nin, cands);
    if (cand <= 1) {
        lk->cell[c] = (uint32_t)(cand ? cands[0] : 0) + 1;
        return;
    }
    /* The nearest entry of each of the cell's 64 colours, the candidates
     * taken in rising order so that the lower of equal distances stays: one
     * entry for the whole cell when a single one wins, else the 64 answers in
     * a block. */
    const int n = lk->n;
    const int32_t *cr = lk->ch, *cg = lk->ch + n, *cb = lk->ch + 2 * (size_t)n;
    uint16_t win[64];
    int32_t bestD[64];
    for (int i = 0; i < 64; i++) {
        bestD[i] = INT32_MAX;
        win[i] = cands[0];
    }
    for (int k = 0; k < cand; k++) {
        const uint16_t e = cands[k];
        const int32_t ar = lo[0] - cr[e], ag = lo[1] - cg[e], ab = lo[2] - cb[e];
        for (int i = 0; i < 64; i++) {
            int32_t dr = ar + (i >> 4), dg = ag + ((i >> 2) & 3), db = ab + (i & 3);
            int32_t d = dr * dr + dg * dg + db * db;
            win[i] = d < bestD[i] ? e : win[i];
            bestD[i] = d < bestD[i] ? d : bestD[i];
        }
    }
    int single = 1;
    for (int i = 1; i < 64; i++)
        single &= win[i] == win[0];
    if (single) {
        lk->cell[c] = (uint32_t)win[0] + 1;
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

int kq_nearest(KqLookup *lk, int r, int g, int b)
{
    int len;
    const uint16_t *list = group_candidates(lk, KQ_LCELL(r, g, b), &len);
    const int n = lk->n;
    const int32_t *cr = lk->ch, *cg = lk->ch + n, *cb = lk->ch + 2 * (size_t)n;
    int best = 0;
    int32_t bestD = INT32_MAX;
    for (int k = 0; k < len; k++) {
        int e = list ? list[k] : k;
        int32_t dr = r - cr[e], dg = g - cg[e], db = b - cb[e];
        int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = e;
        }
    }
    return best;
}
