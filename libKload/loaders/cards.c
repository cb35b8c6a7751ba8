/* Jacquard card and design files of a fixed header and plain rows: IAM
 * .PAT (colour-mapped) and .BBI, AVL .J1P and Viable .PUN. */
#include <stdlib.h>
#include <string.h>

#include "dobby_p.h"
#include "kload_p.h"

#define IAM_PAT_HEADER 1032
#define IAM_BBI_HEADER 24
#define AVL_HEADER 256
#define PUN_HEADER 512

enum { CARD_IAM, CARD_AVL, CARD_PUN, CARD_KINDS };

/* One open file per loader family, with the stored row length. */
static _Thread_local FILE *cardFile[CARD_KINDS];
static _Thread_local size_t cardRow[CARD_KINDS];
static _Thread_local int iamWidth, iamCells;
static _Thread_local int releaseRegistered;

static void closeCard(int kind)
{
    if (cardFile[kind])
        fclose(cardFile[kind]);
    cardFile[kind] = NULL;
}

static void releaseCards(void *unused)
{
    (void)unused;
    for (int k = 0; k < CARD_KINDS; k++)
        closeCard(k);
}

static int inRange(int64_t v)
{
    return v >= 1 && v <= KL_MAX_DIMENSION;
}

/* Closes the last file of kind and opens path. */
static int begin(int kind, const char *path, FILE **f)
{
    if (!releaseRegistered) {
        if (kl_at_thread_exit(releaseCards, NULL) != 0)
            return KLOAD_NO_MEMORY;
        releaseRegistered = 1;
    }
    closeCard(kind);
    *f = fopen(path, "rb");
    return *f ? KLOAD_OK : KLOAD_CANNOT_OPEN;
}

static int fail(FILE *f, int status)
{
    fclose(f);
    return status;
}

static void outputs(unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX, int *mulY,
                    char *description, unsigned char *bottomUp, unsigned char *firstPart, unsigned char t, int w,
                    int h)
{
    dobbyStandardOutputs(type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, w, h);
    *type = t;
    kl_set_description(description, " ");
}

/* ---- IAM ---------------------------------------------------------------------------------- */

static int tryLoadIAMPAT(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                         int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                         unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "pat"))
        return KLOAD_NOT_FORMAT;
    FILE *f;
    int status = begin(CARD_IAM, path, &f);
    if (status != KLOAD_OK)
        return status;
    unsigned char *head = malloc(IAM_PAT_HEADER);
    if (!head)
        return fail(f, KLOAD_NO_MEMORY);
    if (fread(head, 1, IAM_PAT_HEADER, f) != IAM_PAT_HEADER) {
        free(head);
        return fail(f, KLOAD_NOT_FORMAT);
    }
    int64_t w = kl_get16le(head), h = kl_get16le(head + 2);
    int ok = inRange(w) && inRange(h);
    for (int i = 0; i < 256 && ok; i++)
        ok = head[11 + 4 * i] == 0;
    if (!ok) {
        free(head);
        return fail(f, KLOAD_NOT_FORMAT);
    }
    for (int i = 0; i < 256; i++) {
        cmap[3 * i] = head[10 + 4 * i];
        cmap[3 * i + 1] = head[9 + 4 * i];
        cmap[3 * i + 2] = head[8 + 4 * i];
    }
    free(head);
    cardFile[CARD_IAM] = f;
    cardRow[CARD_IAM] = (size_t)w;
    iamCells = 0;
    outputs(type, width, height, xres, yres, mulX, mulY, description, bottomUp, firstPart, KLOAD_TYPE_CMAP, (int)w,
            (int)h);
    return KLOAD_OK;
}

static int tryLoadIAMBBI(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                         int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                         unsigned char *firstPart, int mode)
{
    (void)mode;
    (void)cmap;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "bbi"))
        return KLOAD_NOT_FORMAT;
    FILE *f;
    int status = begin(CARD_IAM, path, &f);
    if (status != KLOAD_OK)
        return status;
    unsigned char head[IAM_BBI_HEADER];
    if (fread(head, 1, sizeof head, f) != sizeof head)
        return fail(f, KLOAD_NOT_FORMAT);
    int64_t w = kl_get16le(head + 16), h = kl_get16le(head + 20);
    if (head[0] != 'U' || head[4] != 'B' || !inRange(w) || !inRange(h))
        return fail(f, KLOAD_NOT_FORMAT);
    cardFile[CARD_IAM] = f;
    cardRow[CARD_IAM] = 4 * (size_t)w;
    iamWidth = (int)w;
    iamCells = 1;
    outputs(type, width, height, xres, yres, mulX, mulY, description, bottomUp, firstPart, KLOAD_TYPE_BILEVEL,
            (int)w, (int)h);
    return KLOAD_OK;
}

/* count stored rows of kind, each giving its first stride or row bytes.
 * Returns 0, 7 when a row is cut short (it and the rows after stay clear). */
static int readRows(int kind, unsigned char *rows, int count, int stride)
{
    return dobbyReadStoredRows(cardFile[kind], cardRow[kind], rows, count, stride);
}

static int loadBandIAMPAT(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!cardFile[CARD_IAM] || iamCells)
        return KLOAD_BAD_DATA;
    return readRows(CARD_IAM, rows, count, stride);
}

static int loadBandIAMBBI(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!cardFile[CARD_IAM] || !iamCells)
        return KLOAD_BAD_DATA;
    unsigned char *cells = malloc(cardRow[CARD_IAM]);
    if (!cells)
        return KLOAD_NO_MEMORY;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        if (fread(cells, 1, cardRow[CARD_IAM], cardFile[CARD_IAM]) != cardRow[CARD_IAM]) {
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

static int endLoadIAMPAT(void)
{
    closeCard(CARD_IAM);
    return KLOAD_OK;
}

/* ---- AVL and Viable: packed rows, first pixel in bit 0 ------------------------------------ */

static int loadBandPacked(int kind, unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!cardFile[kind])
        return KLOAD_BAD_DATA;
    int status = readRows(kind, rows, count, stride);
    dobbyReverseRows(rows, count, stride);
    return status;
}

static int tryLoadAVLJ1P(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                         int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                         unsigned char *firstPart, int mode)
{
    (void)mode;
    (void)cmap;
    if (!path || strlen(path) < 4 || !kl_has_suffix3(path, "j1p"))
        return KLOAD_NOT_FORMAT;
    FILE *f;
    int status = begin(CARD_AVL, path, &f);
    if (status != KLOAD_OK)
        return status;
    unsigned char head[AVL_HEADER];
    if (fread(head, 1, sizeof head, f) != sizeof head)
        return fail(f, KLOAD_BAD_DATA);
    int64_t w = kl_get16be(head + 9), h = kl_get16be(head + 11);
    if (head[0] != '_' || !inRange(w) || !inRange(h))
        return fail(f, KLOAD_BAD_DATA);
    cardFile[CARD_AVL] = f;
    cardRow[CARD_AVL] = (size_t)((w + 7) / 8);
    outputs(type, width, height, xres, yres, mulX, mulY, description, bottomUp, firstPart, KLOAD_TYPE_BILEVEL,
            (int)w, (int)h);
    return KLOAD_OK;
}

static int loadBandAVLJ1P(unsigned char *rows, int count, int stride)
{
    return loadBandPacked(CARD_AVL, rows, count, stride);
}

static int endLoadAVLJ1P(void)
{
    closeCard(CARD_AVL);
    return KLOAD_OK;
}

static int tryLoadPUN(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)mode;
    (void)cmap;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "pun"))
        return KLOAD_NOT_FORMAT;
    FILE *f;
    int status = begin(CARD_PUN, path, &f);
    if (status != KLOAD_OK)
        return status;
    unsigned char head[PUN_HEADER];
    if (fread(head, 1, sizeof head, f) != sizeof head)
        return fail(f, KLOAD_NOT_FORMAT);
    /* 64 is added to the low byte alone; a carry merges into the high part by OR */
    int64_t w = ((int64_t)head[19] << 8) | (head[18] + 64), h = kl_get16le(head + 16);
    if (!inRange(h))
        return fail(f, KLOAD_NOT_FORMAT);
    cardFile[CARD_PUN] = f;
    cardRow[CARD_PUN] = (size_t)((w + 7) / 8);
    outputs(type, width, height, xres, yres, mulX, mulY, description, bottomUp, firstPart, KLOAD_TYPE_BILEVEL,
            (int)w, (int)h);
    return KLOAD_OK;
}

static int loadBandPUN(unsigned char *rows, int count, int stride)
{
    return loadBandPacked(CARD_PUN, rows, count, stride);
}

static int endLoadPUN(void)
{
    closeCard(CARD_PUN);
    return KLOAD_OK;
}

int registerLoadIAMPAT(void)
{
    return registerLoader(tryLoadIAMPAT, loadBandIAMPAT, endLoadIAMPAT);
}

int registerLoadIAMBBI(void)
{
    return registerLoader(tryLoadIAMBBI, loadBandIAMBBI, endLoadIAMPAT);
}

int registerLoadAVLJ1P(void)
{
    return registerLoader(tryLoadAVLJ1P, loadBandAVLJ1P, endLoadAVLJ1P);
}

int registerLoadPUN(void)
{
    return registerLoader(tryLoadPUN, loadBandPUN, endLoadPUN);
}
