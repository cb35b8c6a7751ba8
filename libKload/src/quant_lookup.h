/* Nearest colour-map entry of a colour, with a per-call cache keyed on the
 * 6-bit cell of the colour. A cell whose colours do not all share one nearest
 * entry keeps the entry of each of its 64 colours, so every colour still gets
 * its own nearest entry. */
#ifndef QUANT_LOOKUP_H
#define QUANT_LOOKUP_H

#include <stddef.h>
#include <stdint.h>

#include "kl_stride.h"

#define KQ_CELLS 262144
#define KQ_CHUNK 4096
#define KQ_CELL(r, g, b) ((((uint32_t)(r) >> 2) << 12) | (((uint32_t)(g) >> 2) << 6) | ((uint32_t)(b) >> 2))
/* The cache numbers its cells by groups of 4 x 4 x 4 cells (16 levels a
 * side): the group in the high 12 bits, the cell inside it in the low 6, so
 * that the close colours a dither walks through share a few cache lines. */
#define KQ_GROUPS 4096
#define KQ_LCELL(r, g, b)                                                                                       \
    ((((uint32_t)(r) >> 4) << 14) | (((uint32_t)(g) >> 4) << 10) | (((uint32_t)(b) >> 4) << 6) |                \
     (((uint32_t)(r) & 12) << 2) | ((uint32_t)(g) & 12) | (((uint32_t)(b) & 12) >> 2))

typedef struct {
    const unsigned char *cmap; /* n triplets */
    int n;
    int live;                  /* entries that may be chosen */
    const unsigned char *skip; /* per entry, non-zero: never chosen; may be null */
    uint32_t *cell;            /* 0 unknown, entry + 1, or a block (see .c) */
    /* Up to 256 entries: every known cell names a block of 64 answers, block
     * e + 1 holding entry e throughout; split cells get blocks from 257 on. */
    unsigned char *flat;
    /* Blocks of split cells, the entry of each of their 64 colours (bytes, or
     * 16-bit values when wide), in cache-aligned chunks of KQ_CHUNK blocks. */
    unsigned char *chunk[KQ_CELLS / KQ_CHUNK];
    uint32_t blocks;
    int wide;                  /* more than 256 entries */
    int32_t *ch;               /* entry colours as r[n], g[n], b[n]; skipped ones far away */
    int32_t *dmin;             /* scratch, n values */
    uint16_t *cand;            /* scratch, n entries */
    /* Per group of cells, the entries that can be nearest to any of its
     * colours (an ascending list in pool), found when the group is first met:
     * a cell's search then starts from them instead of the whole map. */
    int32_t *groupAt;          /* offset in pool, -1 unknown */
    uint16_t *groupLen;
    uint16_t *pool;
    size_t poolUsed, poolSize;
} KqLookup;

/* Entry with the smallest squared distance to (r, g, b) among entries 0 to
 * n - 1 not flagged in flags (flags may be null); the first of equal
 * distances wins; 0 when no entry qualifies. */
int nearestColorIndex(const unsigned char *cmap, int n, const unsigned char *flags, int r, int g, int b);

/* Returns 0 when memory is short. flags, when given, has n bytes. */
int kq_lookup_init(KqLookup *lk, const unsigned char *cmap, int n, const unsigned char *flags);
void kq_lookup_free(KqLookup *lk);
/* Without the cell cache, for pictures with about as many colours as pixels:
 * kq_nearest then searches the candidates of the colour's group of cells. */
int kq_nearest_init(KqLookup *lk, const unsigned char *cmap, int n, const unsigned char *flags);
int kq_nearest(KqLookup *lk, int r, int g, int b);
int kq_lookup_slow(KqLookup *lk, uint32_t cell, int r, int g, int b);
uint32_t kq_resolve(KqLookup *lk, uint32_t cell);

static inline int kq_lookup(KqLookup *lk, int r, int g, int b)
{
    uint32_t c = KQ_LCELL(r, g, b);
    uint32_t v = lk->cell[c];
    if (lk->flat) {
        if (v == 0)
            v = kq_resolve(lk, c);
        return lk->flat[(size_t)v * 64 + ((((unsigned)r & 3) << 4) | (((unsigned)g & 3) << 2) | ((unsigned)b & 3))];
    }
    if (v != 0 && v < 0x80000000u) /* entry + 1 */
        return (int)v - 1;
    return kq_lookup_slow(lk, c, r, g, b);
}

#endif
