/* Weave and dobby bitmaps stored as plain rows or columns behind a small
 * header: Varitex .PAT, Zhu .PAT and .STI, Panter, Chinese .WBF and .WB and
 * Most Dobby .ORG. They share one open file per thread. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"
#include "raster_p.h"

/* Loads seven weave formats through one state per thread. The fill functions test the header
   against ranges, limits and the file size. Six of them then leave the file open at its first
   stored cell: loadBandRows reads the row formats on from there in order, while readRowsORG wants
   its column format asked for as one whole picture. Panter instead decodes its records into a
   table at load and closes its file. A fill must succeed before its row reader is called. */
#define PANTER_RECORD 5
#define PANTER_HEADER 25
#define PANTER_ROW 5

typedef struct {
    FILE *file;
    size_t rowBytes; /* B: bytes of one stored row */
    int reverse;     /* stored rows hold the first pixel in bit 0 */
    int orgWidth, orgHeight;
    DobbyTable panter;
} RawState;

static void closeRaw(RawState *s)
{
    kl_close_file(&s->file, 0);
}

static void releaseRaw(void *state)
{
    RawState *s = state;
    closeRaw(s);
    dobbyTableFree(&s->panter);
}

/* The calling thread's state; NULL out of memory. */
KL_STATE_GETTER(RawState, rawState, KL_SLOT_RAWDOBBY, releaseRaw)

static int inRange(int64_t v)
{
    return v >= 1 && v <= KL_MAX_DIMENSION;
}

/* Common outputs of the seven loaders. */
static int report(KlHeader *hd, int w, int h, int up, const char *text)
{
    dobbyStandardOutputs(hd, w, h);
    /* These follow dobbyStandardOutputs so that the format's own direction and colour 0 stand: up
       is 0 for Motong .PAT and both Chinese formats, 1 for the rest. */
    hd->bottomUp = (unsigned char)up;
    hd->cmap[0] = 0;
    kl_set_description(hd->description, "%s", text);
    return KLOAD_OK;
}

/* Opens path for the stored rows at offset; the last file is closed first. */
static int openRows(RawState *s, const char *path, long offset, size_t rowBytes, int reverse)
{
    int status = kl_try_open(path, NULL, &s->file, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    if (fseek(s->file, offset, SEEK_SET) != 0)
        return kl_close_file(&s->file, KLOAD_CANNOT_OPEN);
    s->rowBytes = rowBytes;
    s->reverse = reverse;
    return KLOAD_OK;
}

/* Keeps f, which sits at its stored rows, in place of the last file. */
static void keepRows(RawState *s, FILE *f, size_t rowBytes, int reverse)
{
    /* The old file is closed before its pointer is overwritten, or it would stay open for good.
       From here on the state owns f. */
    closeRaw(s);
    s->file = f;
    s->rowBytes = rowBytes;
    s->reverse = reverse;
}

/* ---- Varitex .PAT ------------------------------------------------------------------- */

static int fillVaritexPAT(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    RawState *s = rawState();
    FILE *f = NULL;
    unsigned char head[8];
    int64_t size;
    /* Opens into f, not s->file, so a file that fails a test below leaves the last one in place. */
    int status = kl_try_open(path, ".pat", s ? &f : NULL, KL_SLOT_COUNT, head, sizeof head, KLOAD_NOT_FORMAT, &size);
    if (status != KLOAD_OK)
        return status;
    if (size < 0)
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    int64_t picks = kl_get16le(head);
    /* picks must be tested for zero before the division. A size of 808 with 100 picks leaves 800
       bytes, so 8 bytes a row and a width of 64; an empty body gives width 0, which inRange
       refuses. */
    if (picks == 0 || (size - 8) % picks != 0 || !inRange(8 * ((size - 8) / picks)) || !inRange(picks))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    size_t rowBytes = (size_t)((size - 8) / picks);
    if (!dobbyWithinLimits(8 * (int64_t)rowBytes, picks))
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    keepRows(s, f, rowBytes, 1);
    return report(hd, (int)(8 * rowBytes), (int)picks, 1, "PAT");
}

KL_TRY_LOAD(readHeaderVaritexPAT, fillVaritexPAT)

/* ---- Zhu .PAT and .STI ------------------------------------------------------------ */

static int fillMotongPAT(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "pat"))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "TxST", 4) != 0)
        return KLOAD_NOT_FORMAT;
    RawState *s = rawState();
    if (!s)
        return KLOAD_NO_MEMORY;
    /* the size check leaves the 58 header bytes inside the file */
    int64_t size = loadImgLastFilesize();
    /* Rows are padded to 16-bit words: width 100 takes 7 words, or 14 bytes. */
    int64_t w = kl_get16le(h + 6), ht = kl_get16le(h + 8), rowBytes = 2 * ((w + 15) / 16);
    /* Ten rows of 14 bytes need 58 + 140 = 198 bytes; a longer file passes, a shorter one does
       not. */
    if (!inRange(w) || !inRange(ht) || ht * rowBytes + 57 >= size)
        return KLOAD_NOT_FORMAT;
    if (!dobbyWithinLimits(w, ht))
        return KLOAD_NO_MEMORY;
    int status = openRows(s, path, 58, (size_t)rowBytes, 0);
    if (status != KLOAD_OK)
        return status;
    return report(hd, (int)w,
                  (int)ht, 0, "Motong PAT");
}

KL_TRY_LOAD(readHeaderMotongPAT, fillMotongPAT)

static int fillMotongSTI(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    RawState *s = rawState();
    FILE *f = NULL;
    unsigned char head[34];
    int64_t size;
    int status = kl_try_open(path, ".sti", s ? &f : NULL, KL_SLOT_COUNT, head, sizeof head, KLOAD_NOT_FORMAT, &size);
    if (status != KLOAD_OK)
        return status;
    int64_t blocks = kl_get16le(head), ht = kl_get16le(head + 3), w = kl_get16le(head + 32);
    /* The size must match the block count exactly, so 3 blocks mean 13312 bytes. Width and height
       are not part of that sum; rows that end early are met by loadBandRows. */
    if (size != 4096 * blocks + 1024 || !inRange(w) || !inRange(ht))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    if (!dobbyWithinLimits(w, ht))
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    keepRows(s, f, (size_t)((w + 7) / 8), 1);
    return report(hd, (int)w,
                  (int)ht, 1, "Motong STI");
}

KL_TRY_LOAD(readHeaderMotongSTI, fillMotongSTI)

/* ---- Chinese .WBF and .WB ------------------------------------------------------------- */

/* Both keep B = width / 8 rounded down, as stored files do: the last bits
 * of a row whose width is no multiple of 8 are not stored. */
static int tryLoadChinese(const char *path, int wb, KlHeader *hd)
{
    if (!path || (wb ? strlen(path) <= 3 || !kl_ends_with_nocase(path, ".wb")
                     : strlen(path) <= 4 || !kl_has_suffix3(path, "wbf")))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h)
        return KLOAD_NOT_FORMAT;
    int64_t size = loadImgLastFilesize();
    int64_t ht = wb ? kl_get16le(h + 2) : kl_get16le(h);
    /* WB gives the width in units of 16 pixels, high byte first. WBF gives it as a product, so 100
       at byte 6 and 2 at byte 4 make 200. */
    int64_t w = wb ? 16 * (int64_t)kl_get16be(h + 15) : (int64_t)kl_get16le(h + 6) * h[4];
    int64_t rowBytes = w / 8;
    /* The header takes the room of one row, hence ht + 1: width 200 and height 100 need 25 * 101 =
       2525 bytes, and the rows start at byte 25. */
    if (rowBytes == 0 || !inRange(w) || !inRange(ht) || size != rowBytes * (ht + 1))
        return KLOAD_NOT_FORMAT;
    RawState *s = rawState();
    if (!s)
        return KLOAD_NO_MEMORY;
    if (!dobbyWithinLimits(w, ht))
        return KLOAD_NO_MEMORY;
    int status = openRows(s, path, (long)rowBytes, (size_t)rowBytes, 1);
    if (status != KLOAD_OK)
        return status;
    return report(hd, (int)w, (int)ht, 0, wb ? "WB Chinese" : "WBF Chinese");
}

static int fillWBF(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    return tryLoadChinese(path, 0, hd);
}

KL_TRY_LOAD(readHeaderWBF, fillWBF)

static int fillWB(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    return tryLoadChinese(path, 1, hd);
}

KL_TRY_LOAD(readHeaderWB, fillWB)

/* ---- stored rows -------------------------------------------------------------------- */

/* count stored rows from where the last call ended, each giving its first
 * stride or B bytes; the rest of a row and rows cut short stay clear. */
static int loadBandRows(unsigned char *rows, int count, int stride)
{
    /* Cleared before the state is tested, so a call without an open file also leaves blank rows. */
    memset(rows, 0, (size_t)count * (size_t)stride);
    RawState *s = rawState();
    if (!s || !s->file)
        return KLOAD_BAD_DATA;
    int status = dobbyReadStoredRows(s->file, s->rowBytes, rows, count, stride);
    /* Also done after a short read, so the rows that did arrive get their pixel order right. */
    if (s->reverse)
        dobbyReverseRows(rows, count, stride);
    return status;
}

/* Closes the shared file for the six loaders that keep one open. Panter's table is left alone;
   releasePanter frees that. */
static int releaseVaritexPAT(void)
{
    RawState *s = rawState();
    if (s)
        closeRaw(s);
    return KLOAD_OK;
}

/* ---- Most Dobby .ORG ------------------------------------------------------------------ */

static int fillORG(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "org"))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h)
        return KLOAD_NOT_FORMAT;
    int64_t w = kl_get32le(h), ht = kl_get32le(h + 4);
    /* One byte per cell after 8 header bytes: 40 by 100 needs 4008. The ranges are tested first,
       which keeps w * ht from overflowing. */
    if (!inRange(w) || !inRange(ht) || loadImgLastFilesize() != w * ht + 8)
        return KLOAD_NOT_FORMAT;
    RawState *s = rawState();
    if (!s)
        return KLOAD_NO_MEMORY;
    if (!dobbyWithinLimits(w, ht))
        return KLOAD_NO_MEMORY;
    int status = openRows(s, path, 8, 0, 0);
    if (status != KLOAD_OK)
        return status;
    s->orgWidth = (int)w;
    s->orgHeight = (int)ht;
    return report(hd, (int)w,
                  (int)ht, 1, "Most Dobby weave");
}

KL_TRY_LOAD(readHeaderORG, fillORG)

/* The cells come column by column: the whole picture in one call. */
static int readRowsORG(unsigned char *rows, int count, int stride)
{
    RawState *s = rawState();
    if (!s || !s->file)
        return KLOAD_BAD_DATA;
    const int orgWidth = s->orgWidth, orgHeight = s->orgHeight;
    /* A column touches every row, so a band cannot be read on its own. The file is not rewound
       afterwards, so a second call finds it at its end and fails. */
    if (count != orgHeight)
        return KLOAD_WHOLE_PICTURE_ONLY;
    memset(rows, 0, (size_t)count * (size_t)stride);
    unsigned char *column = malloc((size_t)orgHeight);
    if (!column)
        return KLOAD_NO_MEMORY;
    int status = KLOAD_OK;
    for (int x = 0; x < orgWidth; x++) {
        if (fread(column, 1, (size_t)orgHeight, s->file) != (size_t)orgHeight) {
            status = KLOAD_BAD_DATA;
            break;
        }
        /* Columns beyond the stride are dropped after the read, which keeps the file in step. */
        if (x / 8 >= stride)
            continue;
        /* A nonzero cell sets its pixel: column 10 goes to byte 1 with mask 0x20. */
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

static int fillPanter(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    if (!path || !panterSuffix(path))
        return KLOAD_NOT_FORMAT;
    RawState *s = rawState();
    /* The last table goes as soon as the name fits, even if this file is then refused. */
    if (s)
        dobbyTableFree(&s->panter);
    FILE *f = NULL;
    unsigned char r[PANTER_HEADER];
    int64_t size;
    int status = kl_try_open(path, NULL, s ? &f : NULL, KL_SLOT_COUNT, r, sizeof r, KLOAD_NOT_FORMAT, &size);
    if (status != KLOAD_OK)
        return status;
    /* The first header is used for the block size, 32 bits at byte 1 or 16 bits at byte 5. Another
       first byte gives 0, which must be refused before the modulus. */
    int64_t block = r[0] == 0x0F ? (int64_t)kl_get32le(r + 1) : isCountRecord(r[0]) ? (int64_t)kl_get16le(r + 5) : 0;
    if (block == 0 || size < block || size % block != 0)
        return dobbyTableFail(&s->panter, f, KLOAD_NOT_FORMAT);
    /* A second header overwrites r; the picks and the height come from this one. */
    if (fread(r, 1, PANTER_HEADER, f) != PANTER_HEADER)
        return dobbyTableFail(&s->panter, f, KLOAD_NOT_FORMAT);
    int64_t picks = 0, ht = 0;
    /* Another first byte leaves ht at 0, which inRange refuses. Bit 0 of byte 20 tells that the
       height has its own field and may differ from the picks. */
    if (isCountRecord(r[0])) {
        picks = kl_get16le(r + 5);
        ht = (r[20] & 1) ? (int64_t)kl_get32le(r + 7) : picks;
    }
    if (!inRange(ht))
        return dobbyTableFail(&s->panter, f, KLOAD_NOT_FORMAT);
    if (!dobbyWithinLimits(PANTER_ROW * 8, ht))
        return dobbyTableFail(&s->panter, f, KLOAD_NO_MEMORY);
    /* Zeroed, so a height above the pick count leaves the remaining rows blank. */
    s->panter.rows = calloc((size_t)ht, PANTER_ROW);
    if (!s->panter.rows)
        return dobbyTableFail(&s->panter, f, KLOAD_NO_MEMORY);
    unsigned char b[PANTER_RECORD];
    if (fread(b, 1, PANTER_RECORD, f) != PANTER_RECORD || b[0] != 0x0A)
        return dobbyTableFail(&s->panter, f, KLOAD_NOT_FORMAT);
    /* picks beyond the height are read and dropped */
    for (int64_t k = 0; k < picks;) {
        if (fread(b, 1, PANTER_RECORD, f) != PANTER_RECORD)
            return dobbyTableFail(&s->panter, f, KLOAD_NOT_FORMAT);
        /* Records whose low four bits are neither 1 nor 5 are passed over without counting. The
           loop still ends, since a read past the end of the file fails. */
        if ((b[0] & 0x0F) != 1 && (b[0] & 0x0F) != 5)
            continue;
        /* The whole record becomes the row, its kind bits included. */
        if (k < ht)
            memcpy(s->panter.rows + (size_t)k * PANTER_ROW, b, PANTER_ROW);
        k++;
    }
    /* A 0x06 record and then a 0x07 record must close the picks; the conditions read them one
       after the other, so their order matters. */
    if (fread(b, 1, PANTER_RECORD, f) != PANTER_RECORD || b[0] != 0x06 ||
        fread(b, 1, PANTER_RECORD, f) != PANTER_RECORD || b[0] != 0x07)
        return dobbyTableFail(&s->panter, f, KLOAD_NOT_FORMAT);
    fclose(f);
    s->panter.count = (int)ht;
    s->panter.next = 0;
    s->panter.rowBytes = PANTER_ROW;
    dobbyReverseRows(s->panter.rows, s->panter.count, PANTER_ROW);
    return report(hd, PANTER_ROW * 8, (int)ht, 1, "Panter");
}

KL_TRY_LOAD(readHeaderPanter, fillPanter)

static int readRowsPanter(unsigned char *rows, int count, int stride)
{
    RawState *s = rawState();
    return dobbyTableBand(s ? &s->panter : NULL, rows, count, stride);
}

static int releasePanter(void)
{
    RawState *s = rawState();
    if (s)
        dobbyTableFree(&s->panter);
    return KLOAD_OK;
}

KL_LOADER(VaritexPAT, readHeaderVaritexPAT, loadBandRows, releaseVaritexPAT)

KL_LOADER(MotongPAT, readHeaderMotongPAT, loadBandRows, releaseVaritexPAT)

KL_LOADER(MotongSTI, readHeaderMotongSTI, loadBandRows, releaseVaritexPAT)

KL_LOADER(Panter, readHeaderPanter, readRowsPanter, releasePanter)

KL_LOADER(WBF, readHeaderWBF, loadBandRows, releaseVaritexPAT)

KL_LOADER(WB, readHeaderWB, loadBandRows, releaseVaritexPAT)

KL_LOADER(ORG, readHeaderORG, readRowsORG, releaseVaritexPAT)
