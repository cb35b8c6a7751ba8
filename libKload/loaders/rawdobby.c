/* Weave and dobby bitmaps stored as plain rows or columns behind a small
 * header: Varitex .PAT, Zhu .PAT and .STI, Panter, Chinese .WBF and .WB and
 * Most Dobby .ORG. They share one open file per thread. */
#include <stdlib.h>
#include <string.h>

#include "dobby_p.h"
#include "kload_p.h"
#include "raster_p.h"

#define PANTER_RECORD 5
#define PANTER_HEADER 25
#define PANTER_ROW 5

static _Thread_local FILE *rawFile;
static _Thread_local size_t rawRowBytes; /* B: bytes of one stored row */
static _Thread_local int rawReverse;     /* stored rows hold the first pixel in bit 0 */
static _Thread_local int orgWidth, orgHeight;
static _Thread_local unsigned char *panterPicks;
static _Thread_local int panterHeight, panterNext;
static _Thread_local int releaseRegistered;

static void closeRaw(void)
{
    if (rawFile)
        fclose(rawFile);
    rawFile = NULL;
}

static void freePanter(void)
{
    free(panterPicks);
    panterPicks = NULL;
    panterHeight = panterNext = 0;
}

static void releaseRaw(void *unused)
{
    (void)unused;
    closeRaw();
    freePanter();
}

static int registerRelease(void)
{
    if (!releaseRegistered) {
        if (kl_at_thread_exit(releaseRaw, NULL) != 0)
            return 0;
        releaseRegistered = 1;
    }
    return 1;
}

static int inRange(int64_t v)
{
    return v >= 1 && v <= KL_MAX_DIMENSION;
}

/* Common outputs of the seven loaders. */
static int report(unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX, int *mulY,
                  unsigned char *cmap, char *description, unsigned char *bottomUp, unsigned char *firstPart, int w,
                  int h, int up, const char *text)
{
    dobbyStandardOutputs(type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, w, h);
    *bottomUp = (unsigned char)up;
    cmap[0] = 0;
    kl_set_description(description, "%s", text);
    return KLOAD_OK;
}

/* Opens path for the stored rows at offset; the last file is closed first. */
static int openRows(const char *path, long offset, size_t rowBytes, int reverse)
{
    closeRaw();
    rawFile = fopen(path, "rb");
    if (!rawFile)
        return KLOAD_CANNOT_OPEN;
    if (fseek(rawFile, offset, SEEK_SET) != 0) {
        closeRaw();
        return KLOAD_CANNOT_OPEN;
    }
    rawRowBytes = rowBytes;
    rawReverse = reverse;
    return KLOAD_OK;
}

/* Keeps f, which sits at its stored rows, in place of the last file. */
static void keepRows(FILE *f, size_t rowBytes, int reverse)
{
    closeRaw();
    rawFile = f;
    rawRowBytes = rowBytes;
    rawReverse = reverse;
}

static int failClose(FILE *f, int status)
{
    fclose(f);
    return status;
}

/* ---- Varitex .PAT ------------------------------------------------------------------- */

static int tryLoadVaritexPAT(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                             int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                             unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "pat"))
        return KLOAD_NOT_FORMAT;
    if (!registerRelease())
        return KLOAD_NO_MEMORY;
    FILE *f = fopen(path, "rb");
    if (!f)
        return KLOAD_CANNOT_OPEN;
    unsigned char head[8];
    int64_t size;
    if (fread(head, 1, sizeof head, f) != sizeof head || (size = fileSize64(f)) < 0)
        return failClose(f, KLOAD_NOT_FORMAT);
    int64_t picks = kl_get16le(head);
    if (picks == 0 || (size - 8) % picks != 0 || !inRange(8 * ((size - 8) / picks)) || !inRange(picks))
        return failClose(f, KLOAD_NOT_FORMAT);
    size_t rowBytes = (size_t)((size - 8) / picks);
    keepRows(f, rowBytes, 1);
    return report(type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart,
                  (int)(8 * rowBytes), (int)picks, 1, "PAT");
}

/* ---- Zhu .PAT and .STI ------------------------------------------------------------ */

static int tryLoadMotongPAT(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                            int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                            unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "pat"))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "TxST", 4) != 0)
        return KLOAD_NOT_FORMAT;
    if (!registerRelease())
        return KLOAD_NO_MEMORY;
    /* the size check leaves the 58 header bytes inside the file */
    int64_t size = loadImgLastFilesize();
    int64_t w = kl_get16le(h + 6), ht = kl_get16le(h + 8), rowBytes = 2 * ((w + 15) / 16);
    if (!inRange(w) || !inRange(ht) || ht * rowBytes + 57 >= size)
        return KLOAD_NOT_FORMAT;
    int status = openRows(path, 58, (size_t)rowBytes, 0);
    if (status != KLOAD_OK)
        return status;
    return report(type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart, (int)w,
                  (int)ht, 0, "Motong PAT");
}

static int tryLoadMotongSTI(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                            int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                            unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "sti"))
        return KLOAD_NOT_FORMAT;
    if (!registerRelease())
        return KLOAD_NO_MEMORY;
    FILE *f = fopen(path, "rb");
    if (!f)
        return KLOAD_CANNOT_OPEN;
    unsigned char head[34];
    int64_t size;
    if (fread(head, 1, sizeof head, f) != sizeof head || (size = fileSize64(f)) < 0)
        return failClose(f, KLOAD_NOT_FORMAT);
    int64_t blocks = kl_get16le(head), ht = kl_get16le(head + 3), w = kl_get16le(head + 32);
    if (size != 4096 * blocks + 1024 || !inRange(w) || !inRange(ht))
        return failClose(f, KLOAD_NOT_FORMAT);
    keepRows(f, (size_t)((w + 7) / 8), 1);
    return report(type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart, (int)w,
                  (int)ht, 1, "Motong STI");
}

/* ---- Chinese .WBF and .WB ------------------------------------------------------------- */

/* Both keep B = width / 8 rounded down, as stored files do: the last bits
 * of a row whose width is no multiple of 8 are not stored. */
static int tryLoadChinese(const char *path, int wb, unsigned char *type, int *width, int *height, int *xres,
                          int *yres, int *mulX, int *mulY, unsigned char *cmap, char *description,
                          unsigned char *bottomUp, unsigned char *firstPart)
{
    if (!path || (wb ? strlen(path) <= 3 || !kl_ends_with_nocase(path, ".wb")
                     : strlen(path) <= 4 || !kl_has_suffix3(path, "wbf")))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h)
        return KLOAD_NOT_FORMAT;
    int64_t size = loadImgLastFilesize();
    int64_t ht = wb ? kl_get16le(h + 2) : kl_get16le(h);
    int64_t w = wb ? 16 * (int64_t)kl_get16be(h + 15) : (int64_t)kl_get16le(h + 6) * h[4];
    int64_t rowBytes = w / 8;
    if (rowBytes == 0 || !inRange(w) || !inRange(ht) || size != rowBytes * (ht + 1))
        return KLOAD_NOT_FORMAT;
    if (!registerRelease())
        return KLOAD_NO_MEMORY;
    int status = openRows(path, (long)rowBytes, (size_t)rowBytes, 1);
    if (status != KLOAD_OK)
        return status;
    return report(type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart, (int)w,
                  (int)ht, 0, wb ? "WB Chinese" : "WBF Chinese");
}

static int tryLoadWBF(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)mode;
    return tryLoadChinese(path, 0, type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp,
                          firstPart);
}

static int tryLoadWB(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                     int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                     unsigned char *firstPart, int mode)
{
    (void)mode;
    return tryLoadChinese(path, 1, type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp,
                          firstPart);
}

/* ---- stored rows -------------------------------------------------------------------- */

/* count stored rows from where the last call ended, each giving its first
 * stride or B bytes; the rest of a row and rows cut short stay clear. */
static int loadBandRows(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!rawFile)
        return KLOAD_BAD_DATA;
    int status = dobbyReadStoredRows(rawFile, rawRowBytes, rows, count, stride);
    if (rawReverse)
        dobbyReverseRows(rows, count, stride);
    return status;
}

static int endLoadVaritexPAT(void)
{
    closeRaw();
    return KLOAD_OK;
}

/* ---- Most Dobby .ORG ------------------------------------------------------------------ */

static int tryLoadORG(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "org"))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h)
        return KLOAD_NOT_FORMAT;
    int64_t w = kl_get32le(h), ht = kl_get32le(h + 4);
    if (!inRange(w) || !inRange(ht) || loadImgLastFilesize() != w * ht + 8)
        return KLOAD_NOT_FORMAT;
    if (!registerRelease())
        return KLOAD_NO_MEMORY;
    int status = openRows(path, 8, 0, 0);
    if (status != KLOAD_OK)
        return status;
    orgWidth = (int)w;
    orgHeight = (int)ht;
    return report(type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart, (int)w,
                  (int)ht, 1, "Most Dobby weave");
}

/* The cells come column by column: the whole picture in one call. */
static int loadBandORG(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!rawFile)
        return KLOAD_BAD_DATA;
    if (count != orgHeight)
        return KLOAD_BUSY;
    unsigned char *column = malloc((size_t)orgHeight);
    if (!column)
        return KLOAD_NO_MEMORY;
    int status = KLOAD_OK;
    for (int x = 0; x < orgWidth; x++) {
        if (fread(column, 1, (size_t)orgHeight, rawFile) != (size_t)orgHeight) {
            status = KLOAD_BAD_DATA;
            break;
        }
        if (x / 8 >= stride)
            continue;
        for (int y = 0; y < orgHeight; y++)
            if (column[y])
                rows[(size_t)y * (size_t)stride + (size_t)(x / 8)] |= (unsigned char)(0x80 >> (x % 8));
    }
    free(column);
    return status;
}

/* ---- Panter ----------------------------------------------------------------------------- */

static int panterSuffix(const char *path)
{
    size_t n = strlen(path);
    if (n <= 4 || path[n - 4] != '.')
        return 0;
    int c = tolowerAZ((unsigned char)path[n - 3]);
    return (c == 'd' || c == 'w' || c == 'a') && path[n - 2] == '0' && path[n - 1] == '0';
}

static int isCountRecord(unsigned char b)
{
    return b == 0x1F || b == 0x2F || b == 0x3F;
}

static int panterFail(FILE *f, int status)
{
    fclose(f);
    freePanter();
    return status;
}

static int tryLoadPanter(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                         int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                         unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!path || !panterSuffix(path))
        return KLOAD_NOT_FORMAT;
    if (!registerRelease())
        return KLOAD_NO_MEMORY;
    freePanter();
    FILE *f = fopen(path, "rb");
    if (!f)
        return KLOAD_CANNOT_OPEN;
    unsigned char r[PANTER_HEADER];
    int64_t size;
    if (fread(r, 1, PANTER_HEADER, f) != PANTER_HEADER || (size = fileSize64(f)) < 0)
        return panterFail(f, KLOAD_NOT_FORMAT);
    int64_t block = r[0] == 0x0F ? (int64_t)kl_get32le(r + 1) : isCountRecord(r[0]) ? (int64_t)kl_get16le(r + 5) : 0;
    if (block == 0 || size < block || size % block != 0)
        return panterFail(f, KLOAD_NOT_FORMAT);
    if (fread(r, 1, PANTER_HEADER, f) != PANTER_HEADER)
        return panterFail(f, KLOAD_NOT_FORMAT);
    int64_t picks = 0, ht = 0;
    if (isCountRecord(r[0])) {
        picks = kl_get16le(r + 5);
        ht = (r[20] & 1) ? (int64_t)kl_get32le(r + 7) : picks;
    }
    if (!inRange(ht))
        return panterFail(f, KLOAD_NOT_FORMAT);
    panterPicks = calloc((size_t)ht, PANTER_ROW);
    if (!panterPicks)
        return panterFail(f, KLOAD_NO_MEMORY);
    unsigned char b[PANTER_RECORD];
    if (fread(b, 1, PANTER_RECORD, f) != PANTER_RECORD || b[0] != 0x0A)
        return panterFail(f, KLOAD_NOT_FORMAT);
    /* picks beyond the height are read and dropped */
    for (int64_t k = 0; k < picks;) {
        if (fread(b, 1, PANTER_RECORD, f) != PANTER_RECORD)
            return panterFail(f, KLOAD_NOT_FORMAT);
        if ((b[0] & 0x0F) != 1 && (b[0] & 0x0F) != 5)
            continue;
        if (k < ht)
            memcpy(panterPicks + (size_t)k * PANTER_ROW, b, PANTER_ROW);
        k++;
    }
    if (fread(b, 1, PANTER_RECORD, f) != PANTER_RECORD || b[0] != 0x06 ||
        fread(b, 1, PANTER_RECORD, f) != PANTER_RECORD || b[0] != 0x07)
        return panterFail(f, KLOAD_NOT_FORMAT);
    fclose(f);
    panterHeight = (int)ht;
    panterNext = 0;
    dobbyReverseRows(panterPicks, panterHeight, PANTER_ROW);
    return report(type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart,
                  PANTER_ROW * 8, (int)ht, 1, "Panter");
}

static int loadBandPanter(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!panterPicks)
        return KLOAD_BAD_DATA;
    dobbyCopyTableRows(panterPicks, PANTER_ROW, panterHeight, &panterNext, rows, count, stride);
    return KLOAD_OK;
}

static int endLoadPanter(void)
{
    freePanter();
    return KLOAD_OK;
}

int registerLoadVaritexPAT(void)
{
    return registerLoader(tryLoadVaritexPAT, loadBandRows, endLoadVaritexPAT);
}

int registerLoadMotongPAT(void)
{
    return registerLoader(tryLoadMotongPAT, loadBandRows, endLoadVaritexPAT);
}

int registerLoadMotongSTI(void)
{
    return registerLoader(tryLoadMotongSTI, loadBandRows, endLoadVaritexPAT);
}

int registerLoadPanter(void)
{
    return registerLoader(tryLoadPanter, loadBandPanter, endLoadPanter);
}

int registerLoadWBF(void)
{
    return registerLoader(tryLoadWBF, loadBandRows, endLoadVaritexPAT);
}

int registerLoadWB(void)
{
    return registerLoader(tryLoadWB, loadBandRows, endLoadVaritexPAT);
}

int registerLoadORG(void)
{
    return registerLoader(tryLoadORG, loadBandORG, endLoadVaritexPAT);
}
