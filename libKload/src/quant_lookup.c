/* Nearest colour-map entry through a cell cache that stays exact. */
#include "quant_lookup.h"

#include <stdlib.h>
#include <string.h>

#define KQ_LIST 0x80000000u
#define KQ_FULL 0xFFFFFFFFu            /* no list could be stored: search all */
#define KQ_POOL_LIMIT ((size_t)1 << 26) /* pool entries at most */

int kq_nearest(const unsigned char *cmap, int n, const unsigned char *flags, int r, int g, int b)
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
    lk->cell = calloc(KQ_CELLS, sizeof *lk->cell);
    lk->dmin = malloc((size_t)(n > 0 ? n : 1) * sizeof *lk->dmin);
    unsigned char *skip = calloc((size_t)(n > 0 ? n : 1), 1);
    if (!lk->cell || !lk->dmin || !skip) {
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
    lk->skip = skip;
    return 1;
}

void kq_lookup_free(KqLookup *lk)
{
    free(lk->cell);
    free(lk->pool);
    free(lk->dmin);
    free((void *)lk->skip);
    memset(lk, 0, sizeof *lk);
}

static int search_list(const KqLookup *lk, const uint16_t *list, int r, int g, int b)
{
    int k = list[0];
    int best = list[1];
    int32_t bestD = INT32_MAX;
    for (int i = 1; i <= k; i++) {
        const unsigned char *p = lk->cmap + 3 * (size_t)list[i];
        int32_t dr = r - p[0], dg = g - p[1], db = b - p[2];
        int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = list[i];
        }
    }
    return best;
}

static int32_t axis_min(int v, int lo)
{
    int hi = lo + 3;
    int d = v < lo ? lo - v : (v > hi ? v - hi : 0);
    return d * d;
}

static int32_t axis_max(int v, int lo)
{
    int a = v - lo, b = lo + 3 - v;
    if (a < 0)
        a = -a;
    if (b < 0)
        b = -b;
    int d = a > b ? a : b;
    return d * d;
}

/* Fills the cell: its single nearest entry, or the list of entries that can
 * be nearest for some colour inside it. */
static void resolve_cell(KqLookup *lk, uint32_t c)
{
    int lr = (int)((c >> 12) & 63) * 4, lg = (int)((c >> 6) & 63) * 4, lb = (int)(c & 63) * 4;
    int32_t bound = INT32_MAX;
    int first = -1, cand = 0;
    for (int e = 0; e < lk->n; e++) {
        if (lk->skip[e]) {
            lk->dmin[e] = INT32_MAX;
            continue;
        }
        const unsigned char *p = lk->cmap + 3 * (size_t)e;
        lk->dmin[e] = axis_min(p[0], lr) + axis_min(p[1], lg) + axis_min(p[2], lb);
        int32_t dmax = axis_max(p[0], lr) + axis_max(p[1], lg) + axis_max(p[2], lb);
        if (dmax < bound)
            bound = dmax;
    }
    for (int e = 0; e < lk->n; e++) {
        if (lk->dmin[e] <= bound) {
            if (first < 0)
                first = e;
            cand++;
        }
    }
    if (cand <= 1) {
        lk->cell[c] = (uint32_t)(first < 0 ? 0 : first) + 1;
        return;
    }
    size_t need = lk->poolLen + (size_t)cand + 1;
    if (need > lk->poolCap) {
        size_t cap = lk->poolCap ? lk->poolCap * 2 : 65536;
        while (cap < need)
            cap *= 2;
        uint16_t *np = cap <= KQ_POOL_LIMIT ? realloc(lk->pool, cap * sizeof *np) : NULL;
        if (!np) {
            lk->cell[c] = KQ_FULL;
            return;
        }
        lk->pool = np;
        lk->poolCap = cap;
    }
    uint16_t *list = lk->pool + lk->poolLen;
    list[0] = (uint16_t)cand;
    int k = 1;
    for (int e = 0; e < lk->n; e++)
        if (lk->dmin[e] <= bound)
            list[k++] = (uint16_t)e;
    lk->cell[c] = KQ_LIST | (uint32_t)lk->poolLen;
    lk->poolLen = need;
}

int kq_lookup_slow(KqLookup *lk, uint32_t c, int r, int g, int b)
{
    if (lk->cell[c] == 0) {
        resolve_cell(lk, c);
        uint32_t v = lk->cell[c];
        if (v < KQ_LIST)
            return (int)v - 1;
    }
    uint32_t v = lk->cell[c];
    if (v == KQ_FULL)
        return kq_nearest(lk->cmap, lk->n, lk->skip, r, g, b);
    return search_list(lk, lk->pool + (v & ~KQ_LIST), r, g, b);
}
