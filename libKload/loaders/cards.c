/* Jacquard card and design files of a fixed header and plain rows: IAM
 * .PAT (colour-mapped) and .BBI, AVL .J1P and Viable .PUN. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"

#define IAM_PAT_HEADER 1032
#define IAM_BBI_HEADER 24
#define AVL_HEADER 256
#define PUN_HEADER 512

enum { CARD_IAM, CARD_AVL, CARD_PUN, CARD_KINDS };

/* One open file per loader family, with the stored row length. */
typedef struct {
    FILE *file[CARD_KINDS];
    size_t row[CARD_KINDS];
    int iamWidth, iamCells;
} CardState;

static void closeCard(CardState *s, int kind)
{
    kl_close_file(&s->file[kind], 0);
}

static void releaseCards(void *state)
{
    for (int k = 0; k < CARD_KINDS; k++)
        closeCard(state, k);
}

/* The calling thread's files; NULL out of memory. */
KL_STATE_GETTER(CardState, cardState, KL_SLOT_CARDS, releaseCards)

static int inRange(int64_t v)
{
    return v >= 1 && v <= KL_MAX_DIMENSION;
}

/* Opens path as kind's next file, its last one closed, and reads its
 * first headBytes bytes into head (the frame's opening). */
static int begin(CardState **state, int kind, const char *path, const char *suffix, FILE **f, void *head,
                 size_t headBytes, int shortStatus)
{
    CardState *s = *state = cardState();
    if (s)
        closeCard(s, kind);
    return kl_try_open(path, suffix, s ? f : NULL, KL_SLOT_COUNT, head, headBytes, shortStatus, NULL);
}

/* Keeps f open as kind's file of h rows of rowBytes and reports the picture;
 * a picture beyond the thread's limits is out of memory, a file that cannot
 * hold its share of those rows bad data. */
static int keep(CardState *s, int kind, FILE *f, size_t rowBytes, KlHeader *hd, unsigned char t, int64_t w, int64_t h)
{
    if (!kl_picture_within_limits(t, w, h))
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    if (!kl_claim_fits(kl_bytes_left(f), (int64_t)rowBytes * h, KL_CUT_SHORT_SHARE))
        return kl_close_file(&f, KLOAD_BAD_DATA);
    s->file[kind] = f;
    s->row[kind] = rowBytes;
    dobbyStandardOutputs(hd, (int)w, (int)h);
    hd->type = t;
    kl_set_description(hd->description, " ");
    return KLOAD_OK;
}

/* The end of the loaders of kind: its file is closed. */
#define CARD_END(name, kind)                                                                                        \
    static int name(void)                                                                                          \
    {                                                                                                              \
        CardState *s = cardState();                                                                                \
        if (s)                                                                                                     \
            closeCard(s, kind);                                                                                    \
        return KLOAD_OK;                                                                                           \
    }

/* ---- IAM ---------------------------------------------------------------------------------- */

static int fillIAMPAT(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    CardState *s;
    FILE *f = NULL;
    unsigned char head[IAM_PAT_HEADER];
    int status = begin(&s, CARD_IAM, path, ".pat", &f, head, sizeof head, KLOAD_NOT_FORMAT);
    if (status != KLOAD_OK)
        return status;
    int64_t w = kl_get16le(head), h = kl_get16le(head + 2);
    int ok = inRange(w) && inRange(h);
    for (int i = 0; i < 256 && ok; i++)
        ok = head[11 + 4 * i] == 0;
    if (!ok || !kl_within_limits(w, h, w * h))
        return kl_close_file(&f, ok ? KLOAD_NO_MEMORY : KLOAD_NOT_FORMAT);
    for (int i = 0; i < 256; i++) {
        hd->cmap[3 * i] = head[10 + 4 * i];
        hd->cmap[3 * i + 1] = head[9 + 4 * i];
        hd->cmap[3 * i + 2] = head[8 + 4 * i];
    }
    s->iamCells = 0;
    return keep(s, CARD_IAM, f, (size_t)w, hd, KLOAD_TYPE_CMAP, w, h);
}

KL_TRY_LOAD(readHeaderIAMPAT, fillIAMPAT)

static int fillIAMBBI(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    CardState *s;
    FILE *f = NULL;
    unsigned char head[IAM_BBI_HEADER];
    int status = begin(&s, CARD_IAM, path, ".bbi", &f, head, sizeof head, KLOAD_NOT_FORMAT);
    if (status != KLOAD_OK)
        return status;
    int64_t w = kl_get16le(head + 16), h = kl_get16le(head + 20);
    if (head[0] != 'U' || head[4] != 'B' || !inRange(w) || !inRange(h))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    s->iamWidth = (int)w;
    s->iamCells = 1;
    return keep(s, CARD_IAM, f, 4 * (size_t)w, hd, KLOAD_TYPE_BILEVEL, w, h);
}

KL_TRY_LOAD(readHeaderIAMBBI, fillIAMBBI)

/* count stored rows of kind, each giving its first stride or row bytes.
 * Returns 0, 7 when a row is cut short (it and the rows after stay clear). */
static int readRows(const CardState *s, int kind, unsigned char *rows, int count, int stride)
{
    return dobbyReadStoredRows(s->file[kind], s->row[kind], rows, count, stride);
}

static int readRowsIAMPAT(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    const CardState *s = cardState();
    if (!s || !s->file[CARD_IAM] || s->iamCells)
        return KLOAD_BAD_DATA;
    return readRows(s, CARD_IAM, rows, count, stride);
}

static int readRowsIAMBBI(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    const CardState *s = cardState();
    if (!s || !s->file[CARD_IAM] || !s->iamCells)
        return KLOAD_BAD_DATA;
    const size_t rowBytes = s->row[CARD_IAM];
    const int iamWidth = s->iamWidth;
    unsigned char *cells = malloc(rowBytes);
    if (!cells)
        return KLOAD_NO_MEMORY;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        if (fread(cells, 1, rowBytes, s->file[CARD_IAM]) != rowBytes) {
            status = KLOAD_BAD_DATA;
            break;
        }
        unsigned char *out = rows + (size_t)y * (size_t)stride;
        for (int j = 0; j < iamWidth && j / 8 < stride; j++)
            if (cells[4 * (size_t)j])
                out[j / 8] |= (unsigned char)(0x80 >> (j % 8));
    }
    free(cells);
    return status;
}

CARD_END(releaseIAMPAT, CARD_IAM)

/* ---- AVL and Viable: packed rows, first pixel in bit 0 ------------------------------------ */

static int loadBandPacked(int kind, unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    const CardState *s = cardState();
    if (!s || !s->file[kind])
        return KLOAD_BAD_DATA;
    int status = readRows(s, kind, rows, count, stride);
    dobbyReverseRows(rows, count, stride);
    return status;
}

static int fillAVLJ1P(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    /* The one suffix test that takes a name of the suffix alone. */
    if (!kl_has_suffix3(path, "j1p"))
        return KLOAD_NOT_FORMAT;
    CardState *s;
    FILE *f = NULL;
    unsigned char head[AVL_HEADER];
    int status = begin(&s, CARD_AVL, path, NULL, &f, head, sizeof head, KLOAD_BAD_DATA);
    if (status != KLOAD_OK)
        return status;
    int64_t w = kl_get16be(head + 9), h = kl_get16be(head + 11);
    if (head[0] != '_' || !inRange(w) || !inRange(h))
        return kl_close_file(&f, KLOAD_BAD_DATA);
    return keep(s, CARD_AVL, f, (size_t)((w + 7) / 8), hd, KLOAD_TYPE_BILEVEL, w, h);
}

KL_TRY_LOAD(readHeaderAVLJ1P, fillAVLJ1P)

static int readRowsAVLJ1P(unsigned char *rows, int count, int stride)
{
    return loadBandPacked(CARD_AVL, rows, count, stride);
}

CARD_END(releaseAVLJ1P, CARD_AVL)

static int fillPUN(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    CardState *s;
    FILE *f = NULL;
    unsigned char head[PUN_HEADER];
    int status = begin(&s, CARD_PUN, path, ".pun", &f, head, sizeof head, KLOAD_NOT_FORMAT);
    if (status != KLOAD_OK)
        return status;
    /* 64 is added to the low byte alone; a carry merges into the high part by OR */
    int64_t w = ((int64_t)head[19] << 8) | (head[18] + 64), h = kl_get16le(head + 16);
    if (!inRange(h))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    return keep(s, CARD_PUN, f, (size_t)((w + 7) / 8), hd, KLOAD_TYPE_BILEVEL, w, h);
}

KL_TRY_LOAD(readHeaderPUN, fillPUN)

static int readRowsPUN(unsigned char *rows, int count, int stride)
{
    return loadBandPacked(CARD_PUN, rows, count, stride);
}

CARD_END(releasePUN, CARD_PUN)

KL_LOADER(IAMPAT, readHeaderIAMPAT, readRowsIAMPAT, releaseIAMPAT)

KL_LOADER(IAMBBI, readHeaderIAMBBI, readRowsIAMBBI, releaseIAMPAT)

KL_LOADER(AVLJ1P, readHeaderAVLJ1P, readRowsAVLJ1P, releaseAVLJ1P)

KL_LOADER(PUN, readHeaderPUN, readRowsPUN, releasePUN)
