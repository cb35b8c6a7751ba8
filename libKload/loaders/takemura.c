/* Weaving-machine pattern files of plain rows behind a fixed header:
 * Takemura .DAT and .CGS, Tsudakoma .DP5 and Act .WJL. Rows keep their
 * stored bit order; the four share one open file per thread. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"

#define DAT_HEADER 20
/* Bytes at the end of each stored .DAT row that are read but not copied into the picture. */
#define DAT_SKIP 4
#define CGS_HEADER 110
#define DP5_HEADER 34134
#define DP5_ROW 16
#define WJL_HEADER 28
/* A .WJL pick is 40 characters, one '0' or '1' per hook, which pack into 5 picture bytes. */
#define WJL_PICK 40

enum { FORM_DAT, FORM_CGS, FORM_DP5, FORM_WJL_RIGHT_TO_LEFT, FORM_WJL_LEFT_TO_RIGHT };

/* Filled by openAndReport and read by loadBandPattern. The file position is the only record of the
   next row, so nothing else may seek or read in file between bands. */
typedef struct {
    FILE *file;
    size_t storedRow;  /* bytes of one stored row */
    size_t pictureRow; /* bytes of it that make the picture row */
    int form;
} PatternState;

KL_FILE_STATE(PatternState, patternState, KL_SLOT_TAKEMURA, closePattern)

static int inRange(int64_t v)
{
    /* Takes 64 bits so that callers can test a size before narrowing it to int. */
    return v >= 1 && v <= KL_MAX_DIMENSION;
}

/* Opens the rows at offset and reports the outputs every form shares. */
static int openAndReport(const char *path, long offset, int form, size_t stored, size_t picture, KlHeader *rec,
                         int w, int h)
{
    /* The file of an earlier load is closed before anything else, so a refusal below leaves no old
       picture behind for loadBandPattern to read. p is used unchecked after kl_try_open, so a
       missing state has to come back from there as a status other than KLOAD_OK. */
    PatternState *p = patternState();
    if (p)
        closePattern(p);
    if (p && !kl_within_limits(w, h, (int64_t)((w + 7) / 8) * h))
        return KLOAD_NO_MEMORY;
    int status = kl_try_open(path, NULL, p ? &p->file : NULL, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    if (fseek(p->file, offset, SEEK_SET) != 0)
        return kl_fail(KL_SLOT_TAKEMURA, KLOAD_CANNOT_OPEN);
    p->form = form;
    p->storedRow = stored;
    p->pictureRow = picture;
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, w, h, 1);
    rec->cmap[0] = 0;
    kl_set_description(rec->description, " ");
    return KLOAD_OK;
}

static int isDigit(int c)
{
    return c >= '0' && c <= '9';
}

/* "prog" and four digits before the suffix: a Takemura program, no picture. */
static int isProgramName(const char *path)
{
    const char *name = baseName(path);
    /* 12 is "prog", four digits and a four-character suffix, as in prog0012.dat. The caller has
       tested the suffix already, so only the first eight characters are looked at. */
    if (strlen(name) != 12 || strncmp(name, "prog", 4) != 0)
        return 0;
    for (int i = 4; i < 8; i++)
        if (!isDigit((unsigned char)name[i]))
            return 0;
    return 1;
}

static int fillTakemuraDAT(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || strlen(path) <= 4 || !kl_has_suffix3(path, "dat") || isProgramName(path))
        return KLOAD_NOT_FORMAT;
    /* A width of 1000 gives 125 picture bytes and a stored row of 129. No signature is compared
       for this format: the suffix, the ranges and the file size decide. */
    int64_t w = kl_get16le(h + 6), ht = kl_get16le(h + 13), row = (w + 7) / 8 + DAT_SKIP;
    if (!inRange(w) || !inRange(ht) || loadImgLastFilesize() < ht * row)
        return KLOAD_NOT_FORMAT;
    return openAndReport(path, DAT_HEADER, FORM_DAT, (size_t)row, (size_t)(row - DAT_SKIP), rec, (int)w, (int)ht);
}

KL_TRY_LOAD(readHeaderTakemuraDAT, fillTakemuraDAT)

static int fillTakemuraCGS(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "CGSII1", 6) != 0 || strlen(path) <= 4 || !kl_has_suffix3(path, "cgs"))
        return KLOAD_NOT_FORMAT;
    /* Must come before the fields at 85, 97 and 104 are used, as a shorter file does not contain
       the whole header. */
    if (loadImgLastFilesize() < CGS_HEADER)
        return KLOAD_NOT_FORMAT;
    /* The header holds the width less 120: a stored 1200 means 1320 hooks, which need 165 bytes.
       The stored row may be longer than that, and loadBandPattern drops the surplus. */
    int64_t ht = kl_get16le(h + 85), w = (int64_t)kl_get16le(h + 97) + 120, row = kl_get16le(h + 104);
    if (row < (w + 7) / 8 || !inRange(w) || !inRange(ht))
        return KLOAD_NOT_FORMAT;
    /* The signature and suffix have matched by now, so a size that does not fit is reported as bad
       data and not as another format. */
    if (!kl_claim_fits(loadImgLastFilesize() - CGS_HEADER, ht * row, KL_CUT_SHORT_SHARE))
        return KLOAD_BAD_DATA;
    return openAndReport(path, CGS_HEADER, FORM_CGS, (size_t)row, (size_t)((w + 7) / 8), rec, (int)w, (int)ht);
}

KL_TRY_LOAD(readHeaderTakemuraCGS, fillTakemuraCGS)

static int fillTsudakomaDP5(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || h[0] != 0x08 || h[1] != 0x00 || h[14] < 2)
        return KLOAD_NOT_FORMAT;
    int64_t size = loadImgLastFilesize(), picks = kl_get16le(h + 10);
    /* The pick count must agree exactly with the file size: 100 picks need 34134 + 1600 = 35734
       bytes. The first test demands at least one whole row, so picks cannot be 0 here. */
    if (size <= DP5_HEADER + 15 || (size - DP5_HEADER) % DP5_ROW != 0 || picks != (size - DP5_HEADER) / DP5_ROW ||
        picks > KL_MAX_DIMENSION)
        return KLOAD_NOT_FORMAT;
    size_t n = strlen(path);
    if (n <= 4 || path[n - 4] != '.' || tolowerAZ((unsigned char)path[n - 3]) != 'd' ||
        tolowerAZ((unsigned char)path[n - 2]) != 'p' || path[n - 1] != '5')
        return KLOAD_NOT_FORMAT;
    return openAndReport(path, DP5_HEADER, FORM_DP5, DP5_ROW, DP5_ROW, rec, DP5_ROW * 8, (int)picks);
}

KL_TRY_LOAD(readHeaderTsudakomaDP5, fillTsudakomaDP5)

static int isBinaryDigit(unsigned char c)
{
    return c == '0' || c == '1';
}

static int fillActWJL(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    int64_t size = loadImgLastFilesize();
    /* 67 is one byte less than the header and a single pick, 28 + 40. */
    if (!h || memcmp(h, "wjl&sb", 6) != 0 || size <= 67)
        return KLOAD_NOT_FORMAT;
    int64_t picks = kl_get16le(h + 20), offset = WJL_HEADER;
    int form = FORM_WJL_RIGHT_TO_LEFT;
    /* When the size matches the header's pick count, rows start at 28 and run right to left.
       Otherwise the start is searched for and the count comes from the size: with 1000 bytes and a
       run starting at 40, there are 960 / 40 = 24 picks. */
    if (size != WJL_PICK * picks + WJL_HEADER) {
        /* the picks are the run of 0 and 1 that reaches the end of the header bytes */
        int64_t i = (size < 256 ? size : 256) - 1;
        while (i > 0 && isBinaryDigit(h[i]))
            i--;
        offset = i + 1;
        if ((size - offset) % WJL_PICK != 0)
            return KLOAD_NOT_FORMAT;
        picks = (size - offset) / WJL_PICK;
        form = FORM_WJL_LEFT_TO_RIGHT;
    }
    /* Also refuses the search result of a short file whose last byte is not a binary digit: offset
       then equals size and picks is 0. */
    if (!inRange(picks) || strlen(path) <= 4 || !kl_has_suffix3(path, "wjl"))
        return KLOAD_NOT_FORMAT;
    return openAndReport(path, (long)offset, form, WJL_PICK, WJL_PICK / 8, rec, WJL_PICK, (int)picks);
}

KL_TRY_LOAD(readHeaderActWJL, fillActWJL)

/* count rows from where the last call ended; a row cut short gives bad
 * data and stays clear with the rows after it. */
static int loadBandPattern(unsigned char *rows, int count, int stride)
{
    /* Clearing comes first so that every failure below leaves blank rows, and so that the .WJL
       branch can build its bytes with OR. */
    memset(rows, 0, (size_t)count * (size_t)stride);
    PatternState *p = patternState();
    if (!p || !p->file)
        return KLOAD_BAD_DATA;
    FILE *patternFile = p->file;
    const size_t storedRow = p->storedRow, pictureRow = p->pictureRow;
    const int patternForm = p->form;
    /* The minimum of 1 keeps a zero-size request from returning NULL and passing for lack of
       memory. */
    unsigned char *stored = malloc(storedRow ? storedRow : 1);
    if (!stored)
        return KLOAD_NO_MEMORY;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        unsigned char *out = rows + (size_t)y * (size_t)stride;
        /* The whole stored row is read even when the picture uses less of it, which leaves the
           file at the start of the next row. */
        if (fread(stored, 1, storedRow, patternFile) != storedRow) {
            status = KLOAD_BAD_DATA;
            break;
        }
        if (patternForm == FORM_WJL_RIGHT_TO_LEFT || patternForm == FORM_WJL_LEFT_TO_RIGHT) {
            for (int j = 0; j < WJL_PICK && j / 8 < stride; j++) {
                /* Right to left, j = 9 takes stored[30] and sets 0x40 in out[1]. */
                unsigned char c = patternForm == FORM_WJL_RIGHT_TO_LEFT ? stored[WJL_PICK - 1 - j] : stored[j];
                if (c == '1')
                    out[j / 8] |= (unsigned char)(0x80 >> (j % 8));
            }
        } else {
            /* Padding after pictureRow is dropped, and a stride wider than the picture keeps its
               cleared tail. */
            memcpy(out, stored, (size_t)stride < pictureRow ? (size_t)stride : pictureRow);
        }
    }
    free(stored);
    return status;
}

/* All four loaders use one slot and one row reader; the form kept in the state tells the reader
   which layout it has. */
KL_LOADER_SLOT(TakemuraDAT, readHeaderTakemuraDAT, loadBandPattern, KL_SLOT_TAKEMURA)

KL_LOADER_SLOT(TakemuraCGS, readHeaderTakemuraCGS, loadBandPattern, KL_SLOT_TAKEMURA)

KL_LOADER_SLOT(TsudakomaDP5, readHeaderTsudakomaDP5, loadBandPattern, KL_SLOT_TAKEMURA)

KL_LOADER_SLOT(ActWJL, readHeaderActWJL, loadBandPattern, KL_SLOT_TAKEMURA)
