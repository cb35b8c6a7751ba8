/* Selvik weave files: a "#BINDING" text header with the size and threading,
 * then a lifting plan or the drawdown bitmap, plain or zlib-packed. */
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "weave_p.h"

/* Reads a weave file into a bilevel picture and hands out its rows in bands. fillWeave checks the
   first line and calls readSelvikWeave, where readHeader takes one "#" line after another, each
   keyword updating a WeaveReader, until "#END". The results move to the thread's WeaveState, and
   readRowsWeave serves successive bands from there, with nextRow as its position. A block of kind
   1 holds finished rows; one of kind 0 is a lifting plan, whose pixels are looked up through the
   threading. initLoadWeave has to run before the first load, or fillWeave refuses the file. */
#define WEAVE_MAX_BLOCK ((uint64_t)1 << 30)
/* Up to this many rows, a repeat table has 16-bit entries; beyond it they are 32-bit. */
#define WEAVE_REPEAT_16BIT_ROWS 65520

/* The order is shared with weaveKeywords, which is indexed by these values. readHeader also relies
   on KW_XDIM to KW_SHAFTSNO being adjacent, as it reads a plain number for that range. */
enum {
    KW_BINDING,
    KW_BATMAP,
    KW_BETMAP,
    KW_BITMAP,
    KW_BUTMAP,
    KW_LINES_REPEAT,
    KW_HARNENDS,
    KW_HARNANDS,
    KW_HARNUNDS,
    KW_DIM,
    KW_XDIM,
    KW_YDIM,
    KW_SHAFTSNO,
    KW_END,
    KW_COUNT
};

/* Compared as prefixes of the text after "#". END carries no "=", so a line that merely starts
   with "#END" closes the header too. */
static const char *const weaveKeywords[KW_COUNT] = {
    "BINDING\n", "BATMAP=",  "BETMAP=",  "BITMAP=", "BUTMAP=", "LINES_REPEAT=", "HARNENDS=",
    "HARNANDS=", "HARNUNDS=", "DIM=",    "XDIM=",   "YDIM=",   "SHAFTSNO=",     "END",
};

/* Holds one loaded weave between the header call and the row calls. threading gives the 0-based
   shaft of each warp end, and is needed only for kind 0. line and initialised outlast a single
   weave. */
typedef struct {
    unsigned char initialised;
    char *line;
    /* the last load's weave */
    unsigned char kind;
    int width, height;
    int *threading;
    unsigned char *bits;
    int nextRow;
} WeaveState;

/* Clears the pointers as well, so a second call does no harm and readRowsWeave can tell from a
   null bits that no weave is loaded. */
static void weaveFreeData(WeaveState *w)
{
    free(w->bits);
    free(w->threading);
    w->bits = NULL;
    w->threading = NULL;
}

static void weaveRelease(void *state)
{
    WeaveState *w = state;
    weaveFreeData(w);
    free(w->line);
    w->line = NULL;
}

KL_STATE_GETTER(WeaveState, weaveState, KL_SLOT_WEAVE, weaveRelease)

char *kl_weave_line_buffer(void)
{
    WeaveState *w = weaveState();
    if (!w) return NULL;
    /* Allocated on first use and then kept for later loads; a failed allocation is tried again at
       the next call. */
    if (!w->line) w->line = malloc(WEAVE_LINE_BYTES);
    return w->line;
}

void initLoadWeave(void)
{
    WeaveState *w = weaveState();
    if (w) w->initialised = 1;
}

/* ---- reader ------------------------------------------------------------- */

typedef struct {
    FILE *f;
    unsigned char kind;
    int width, height, shafts;
    /* Set by DIM and XDIM only; without it no bit block is accepted and the header is invalid. */
    int haveDims;
    int *threading;
    /* Entries in threading; this can exceed width, since the table is sized for the larger of
       width and shafts. */
    int threadingSize;
    unsigned char *bits;
    /* Size of the block as it was read. Later size lines can change the dimensions, so it is
       compared with them again before the bits are used. */
    uint64_t bitsSize;
    int haveBitmap; /* the last block is a drawdown bitmap */
    unsigned char bottomUp;
} WeaveReader;

/* The number at the start of text as atoi reads it, clamped to the int range. */
static int valueNumber(const char *text)
{
    long v = strtol(text, NULL, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

static int inRange(int v)
{
    return v >= 1 && v <= KL_MAX_DIMENSION;
}

/* A threading table of size entries; the first identity ones are i, the rest 0.
 * 1 made, 0 invalid, 2 beyond the thread's limits. */
static int newThreading(WeaveReader *r, int size, int identity)
{
    /* The old table goes first, so a failure leaves a null table of size 0. */
    free(r->threading);
    r->threading = NULL;
    r->threadingSize = 0;
    if (!kl_within_limits(0, 0, (int64_t)size * (int64_t)sizeof *r->threading)) return 2;
    r->threading = calloc((size_t)size, sizeof *r->threading);
    if (!r->threading) return 0;
    /* With a size of 8 and 4 identity entries the table is 0, 1, 2, 3, 0, 0, 0, 0. */
    for (int i = 0; i < identity && i < size; i++) r->threading[i] = i;
    r->threadingSize = size;
    return 1;
}

static int parseDim(WeaveReader *r, const char *value)
{
    int w = 0, h = 0, s = 0;
    /* The separators present choose the form. "60 40,8" is 60 wide, 40 high on 8 shafts; "60,8" is
       60 by 60 on 8; "60 40" has as many shafts as ends, 60; "60" sets all three. */
    int comma = strchr(value, ',') != NULL, blank = strchr(value, ' ') != NULL;
    if (comma && blank) {
        if (sscanf(value, "%d %d,%d", &w, &h, &s) != 3) return 0;
    } else if (comma) {
        if (sscanf(value, "%d,%d", &w, &s) != 2) return 0;
        h = w;
    } else if (blank) {
        if (sscanf(value, "%d %d", &w, &h) != 2) return 0;
        s = w;
    } else {
        w = h = s = valueNumber(value);
    }
    if (!inRange(w) || !inRange(h) || !inRange(s)) return 0;
    r->width = w;
    r->height = h;
    r->shafts = s;
    r->haveDims = 1;
    /* The table starts as the identity over its whole length. For "60 40,8" ends 8 to 59 then name
       shafts that do not exist, so a lifting plan needs a later line to replace them, or
       readHeader refuses the file. */
    return newThreading(r, w > s ? w : s, w > s ? w : s);
}

/* One decimal number from the stream, white space before it skipped. */
static int streamNumber(FILE *f, int *out)
{
    int c;
    do c = getc(f);
    while (c != EOF && isspace(c));
    int negative = 0;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = getc(f);
    }
    if (c == EOF || !isdigit(c)) return 0;
    long long v = 0;
    /* All digits are consumed, but v stops growing once it passes INT_MAX, so it cannot overflow
       however long the number is. */
    for (; c != EOF && isdigit(c); c = getc(f))
        if (v <= INT_MAX) v = v * 10 + (c - '0');
    /* Put back because readEnds looks for the line feed that ends the last number. */
    if (c != EOF) ungetc(c, f);
    if (v > INT_MAX) v = INT_MAX;
    *out = negative ? -(int)v : (int)v;
    return 1;
}

static uint64_t planBytes(const WeaveReader *r)
{
    /* One byte more than the whole bytes of the bit count: 10 rows on 5 shafts are 50 bits, 50 / 8
       is 6, and the block is 7 bytes. An exact multiple gets the extra byte as well. */
    return (uint64_t)r->height * (uint64_t)r->shafts / 8 + 1;
}

static uint64_t bitmapBytes(const WeaveReader *r)
{
    /* Each row is padded to whole bytes, so a width of 10 takes 2 bytes a row. */
    return (uint64_t)r->height * (uint64_t)((r->width + 7) / 8);
}

/* Whether the block of a line fits: at most 1 GiB, and an uncompressed one
 * (packedText NULL) or the packed bytes no longer than the rest of the file. */
static int blockFits(const WeaveReader *r, uint64_t size, const char *packedText)
{
    if (!r->haveDims || size > WEAVE_MAX_BLOCK) return 0;
    int64_t left = kl_bytes_left(r->f);
    /* A negative count is taken as an unknown length; a block that is too short then shows up when
       it is read. */
    if (left < 0) return 1;
    uint64_t need = packedText ? (uint64_t)(valueNumber(packedText) > 0 ? valueNumber(packedText) : 0) : size;
    return need <= (uint64_t)left;
}

/* Reads a bit block: 1 read, 0 invalid, 2 no memory. */
static int readBlock(WeaveReader *r, unsigned char kind, const char *packedText, int noMemory)
{
    uint64_t size = kind == 0 ? planBytes(r) : bitmapBytes(r);
    if (!blockFits(r, size, packedText)) return 0;
    /* the block and the picture it gives, against the thread's limits */
    uint64_t picture = bitmapBytes(r);
    /* A plan can be far smaller than its picture. At 1000 by 1000 on 8 shafts it takes 1001 bytes
       and the picture 125000, so the larger figure is the one tested. */
    if (!kl_within_limits(r->width, r->height, (int64_t)(size > picture ? size : picture))) return 2;
    /* A later block replaces an earlier one. bitsSize and haveBitmap are cleared first and set
       again only after a complete read. */
    free(r->bits);
    r->bitsSize = 0;
    r->haveBitmap = 0;
    r->bits = malloc((size_t)size);
    /* The caller chooses what a failed allocation means: 2 for most blocks, 0 (invalid) for
       BETMAP. */
    if (!r->bits) return noMemory;
    r->bits[0] = 0;
    if (packedText) {
        int got = readCompressedData(packedText, r->bits, (int)size, r->f);
        if (got == 0) return 0;
        if ((uint64_t)got < size) memset(r->bits + got, 0, (size_t)(size - (uint64_t)got)); /* inflated short */
    } else if (fread(r->bits, 1, (size_t)size, r->f) != (size_t)size) {
        return 0;
    }
    r->bitsSize = size;
    r->kind = kind;
    r->haveBitmap = kind == 1;
    return 1;
}

static int readRepeatTable(WeaveReader *r, const char *packedText)
{
    if (!r->haveBitmap) return 0;
    int rows = r->height, rowBytes = (r->width + 7) / 8;
    /* A YDIM or DIM line after the bitmap may have enlarged the picture, and the rows are
       rearranged in place within bits. */
    if (bitmapBytes(r) > r->bitsSize) return 0;
    size_t entry = rows <= WEAVE_REPEAT_16BIT_ROWS ? 2 : 4;
    unsigned char *packed = calloc((size_t)rows, entry);
    int *table = malloc((size_t)rows * sizeof *table);
    if (!packed || !table) {
        free(packed);
        free(table);
        /* The packed table still has to be passed over, or the next header line would be looked
           for inside it. */
        return skipCompressedData(packedText, r->f); /* rows stay as stored */
    }
    int ok = readCompressedData(packedText, packed, (int)((size_t)rows * entry), r->f) != 0;
    if (ok) {
        for (int j = 0; j < rows; j++) {
            uint32_t v = entry == 2 ? kl_get16le(packed + 2 * (size_t)j) : kl_get32le(packed + 4 * (size_t)j);
            /* Clamped so that a large unsigned entry does not become a negative row. */
            table[j] = v > INT_MAX ? INT_MAX : (int)v;
        }
        copyTableEqualY(r->bits, rowBytes, rows, table);
    }
    free(packed);
    free(table);
    return ok;
}

static int threadingFor(const WeaveReader *r)
{
    return r->threading && r->threadingSize >= r->width;
}

static int readEnds(WeaveReader *r)
{
    if (!r->threading) return 1; /* the numbers are not read */
    if (!threadingFor(r)) return 0;
    for (int i = 0; i < r->width; i++) {
        int v;
        /* Shafts are 0-based here, so with 8 shafts the numbers run from 0 to 7. */
        if (!streamNumber(r->f, &v) || v < 0 || v >= r->shafts) return 0;
        r->threading[i] = v;
    }
    int c;
    /* Drops the rest of the last number line, so that the next fgets starts at a "#" line. */
    do c = getc(r->f);
    while (c != EOF && c != '\n');
    return 1;
}

static int readEndLetters(WeaveReader *r, const char *value)
{
    if (!threadingFor(r) || strcspn(value, "\n") != (size_t)r->width) return 0;
    for (int i = 0; i < r->width; i++) {
        unsigned char c = (unsigned char)value[i];
        /* One character per end: "1" is shaft 0, "2" is shaft 1, "A" is shaft 16, and anything up
           to "1" gives 0. Shafts beyond the count are not refused here but at the end of
           readHeader, for a lifting plan. */
        r->threading[i] = c <= '1' ? 0 : c - '1';
    }
    return 1;
}

static int readPackedEnds(WeaveReader *r, const char *packedText)
{
    if (!threadingFor(r)) return 0;
    unsigned char *ends = calloc((size_t)r->width, 1);
    if (!ends) return 0;
    int ok = readCompressedData(packedText, ends, r->width, r->f) != 0;
    /* One byte per end, taken over only after a successful read; ends that the packed data does
       not reach stay 0. */
    for (int i = 0; ok && i < r->width; i++) r->threading[i] = ends[i];
    free(ends);
    return ok;
}

static int matchKeyword(const char *text)
{
    for (int k = 0; k < KW_COUNT; k++) {
        if (strncmp(text, weaveKeywords[k], strlen(weaveKeywords[k])) == 0) return k;
    }
    return -1;
}

/* The header after the first line: 1 read, 0 invalid, 2 no memory. */
static int readHeader(WeaveReader *r, char *line)
{
    for (;;) {
        /* Every header line has to start with "#", so the handlers below must consume their data
           exactly up to the next line. */
        if (!fgets(line, WEAVE_LINE_BYTES, r->f) || line[0] != '#') return 0;
        int k = matchKeyword(line + 1);
        if (k == KW_END) break;
        char *value = removeHead(line);
        int v = k >= KW_XDIM && k <= KW_SHAFTSNO ? valueNumber(value) : 0;
        int result = 1;
        switch (k) {
        case KW_DIM: result = parseDim(r, value); break;
        case KW_XDIM:
            if (!inRange(v)) return 0;
            /* Sets all three sizes, so YDIM and SHAFTSNO have to follow it to count: 60, then 40,
               then 8 gives 60 by 40 on 8 shafts. */
            r->width = r->height = r->shafts = v;
            r->haveDims = 1;
            result = newThreading(r, v, v);
            break;
        case KW_YDIM:
            if (!inRange(v)) return 0;
            r->height = v;
            break;
        case KW_SHAFTSNO:
            if (!inRange(v)) return 0;
            r->shafts = v;
            /* Builds a new table, so any threading read before this line is lost. */
            result = newThreading(r, r->width > v ? r->width : v, v);
            break;
        case KW_HARNENDS: result = readEnds(r); break;
        case KW_HARNANDS: result = readEndLetters(r, value); break;
        case KW_HARNUNDS: result = readPackedEnds(r, value); break;
        case KW_BITMAP: result = readBlock(r, 0, NULL, 2); break;
        case KW_BUTMAP: result = readBlock(r, 0, value, 2); break;
        case KW_BATMAP: result = readBlock(r, 1, NULL, 2); break;
        case KW_BETMAP:
            result = readBlock(r, 1, value, 0);
            if (result == 1) r->bottomUp = 1;
            break;
        case KW_LINES_REPEAT: result = readRepeatTable(r, value); break;
        default: break; /* other lines are passed over */
        }
        if (result != 1) return result;
    }
    if (!r->haveDims || !r->bits) return 0;
    if (r->kind == 0) {
        /* The sizes may have changed since the block was read, so the block is measured again with
           the final ones. */
        if (planBytes(r) > r->bitsSize || !threadingFor(r)) return 0;
        /* With each shaft below shafts, the highest bit readRowsWeave asks for is shafts * height
           - 1, which lies inside the plan. */
        for (int x = 0; x < r->width; x++)
            if (r->threading[x] < 0 || r->threading[x] >= r->shafts) return 0;
    } else if (bitmapBytes(r) > r->bitsSize) {
        return 0;
    }
    return 1;
}

/* lineBuffer must already hold the first line and have room for WEAVE_LINE_BYTES, as the other
   lines are read into it. threading and bits are handed over even when the result is 0 or 2, so
   the caller has to free them either way. */
int readSelvikWeave(FILE *file, char *lineBuffer, unsigned char *kind, int *width, int *height,
                    unsigned char *bottomUp, int **threading, unsigned char **bits)
{
    if (bottomUp) *bottomUp = 0;
    if (threading) *threading = NULL;
    if (bits) *bits = NULL;
    if (!file || !lineBuffer || !kind || !width || !height || !bottomUp || !threading || !bits) return 0;
    if (strncmp(lineBuffer, "#BINDING\n", 9) != 0) return 0;
    WeaveReader r;
    memset(&r, 0, sizeof r);
    r.f = file;
    r.shafts = 1;
    int result = readHeader(&r, lineBuffer);
    *kind = r.kind;
    *bottomUp = r.bottomUp;
    *width = r.width;
    *height = r.height;
    *threading = r.threading;
    *bits = r.bits;
    return result;
}

/* ---- loader --------------------------------------------------------------- */

static int releaseWeave(void)
{
    WeaveState *w = weaveState();
    /* Only the weave goes; the line buffer and the initialised mark stay for the next load. */
    if (w) weaveFreeData(w);
    return KLOAD_OK;
}

static int fillWeave(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h || memcmp(h, "#BINDING\n", 9) != 0 || h[9] == '\r') return KLOAD_NOT_FORMAT;
    WeaveState *w = weaveState();
    if (!w) return KLOAD_NO_MEMORY;
    if (w->initialised != 1) return KLOAD_NOT_FORMAT;
    char *line = kl_weave_line_buffer();
    if (!line) return KLOAD_NO_MEMORY;
    memset(line, 0, WEAVE_LINE_BYTES);
    FILE *f = NULL;
    int status = kl_try_open(path, NULL, &f, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK) return status;
    /* Done only once the new file is open, so a failed open leaves the previous weave in place. */
    weaveFreeData(w);
    /* fgets stops at the line feed, which leaves the stream at the second line, where readHeader
       begins. */
    if (!fgets(line, 20, f) || strlen(line) <= 7 || strncmp(line, "#BINDING\n", 9) != 0)
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    unsigned char up = 0;
    int result = readSelvikWeave(f, line, &w->kind, &w->width, &w->height, &up, &w->threading, &w->bits);
    fclose(f);
    if (result != 1) {
        weaveFreeData(w);
        return result == 2 ? KLOAD_NO_MEMORY : KLOAD_BAD_DATA;
    }
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, w->width, w->height, up);
    rec->cmap[0] = 0;
    kl_set_description(rec->description, " ");
    w->nextRow = 0;
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderWeave, fillWeave)

static int readRowsWeave(unsigned char *rows, int count, int stride)
{
    WeaveState *w = weaveState();
    if (!w) {
        memset(rows, 0, (size_t)count * (size_t)stride);
        return KLOAD_BAD_DATA;
    }
    const unsigned char weaveKind = w->kind, *weaveBits = w->bits;
    const int weaveWidth = w->width, weaveHeight = w->height, weaveNextRow = w->nextRow;
    const int *weaveThreading = w->threading;
    int rowBytes = (weaveWidth + 7) / 8;
    size_t copy = (size_t)(stride < rowBytes ? stride : rowBytes);
    /* A plan only sets bits, and a wide stride or a band past the last row leaves bytes unwritten;
       in those cases the rows have to be cleared first. */
    if (!weaveBits || weaveKind != 1 || copy < (size_t)stride || (int64_t)weaveNextRow + count > weaveHeight)
        memset(rows, 0, (size_t)count * (size_t)stride); /* bitmap rows below overwrite it all */
    if (!weaveBits) return KLOAD_BAD_DATA;
    /* A narrow stride cuts the row: 4 bytes at a width of 60 show the first 32 ends. */
    int ends = stride >= rowBytes ? weaveWidth : stride * 8;
    for (int j = 0; j < count; j++) {
        int64_t p = (int64_t)weaveNextRow + j;
        if (p >= weaveHeight) break;
        unsigned char *out = rows + (size_t)j * (size_t)stride;
        if (weaveKind == 1) {
            memcpy(out, weaveBits + (size_t)p * (size_t)rowBytes, copy);
            continue;
        }
        /* The plan stores all rows of one shaft together. At height 40, shaft 2 and row 5 it is
           bit 85: byte 10, bit 5 from the low end. The output counts from the high end, so end 10
           sets 0x20 in byte 1. */
        for (int x = 0; x < ends; x++)
            if (kl_plan_bit(weaveBits, (uint64_t)weaveThreading[x] * (uint64_t)weaveHeight + (uint64_t)p))
                out[x >> 3] |= (unsigned char)(0x80u >> (x & 7));
    }
    w->nextRow = (int64_t)weaveNextRow + count > INT_MAX ? INT_MAX : weaveNextRow + count;
    return KLOAD_OK;
}

KL_LOADER(Weave, readHeaderWeave, readRowsWeave, releaseWeave)
