/* CSS JacquArt .apf: an 8-bit design with a 256-entry colour map, stored as
 * plain rows (bottom row first) or as one LZW stream in counted sub-blocks
 * (top row first, rows padded to whole 32-bit words). */
#include <stdlib.h>
#include <string.h>

#include "raster_p.h"

#define APF_HEADER 1536
#define APF_FORM_AT 1344
#define APF_PLAIN 0
#define APF_LZW 2
#define APF_MAX_BAND ((int64_t)1 << 30)

#define LZW_TABLE 4096
#define LZW_CLEAR 256
#define LZW_END 257

static _Thread_local FILE *apfFile;
static _Thread_local int apfWidth, apfHeight, apfPadded;
static _Thread_local unsigned char apfForm;
static _Thread_local unsigned char *apfImage; /* whole LZW picture, for loads in several bands */
static _Thread_local int apfNextRow;

static void apfRelease(void *unused)
{
    (void)unused;
    if (apfFile) fclose(apfFile);
    apfFile = NULL;
    free(apfImage);
    apfImage = NULL;
}

/* ---- LZW ------------------------------------------------------------------ */

typedef struct {
    const unsigned char *in;
    size_t length, pos;
    int blockCount;
    unsigned current;
    int bitsLeft;
    int codeSize;
} LzwReader;

/* Next data byte of the sub-blocks, or -1 at the end of the input. */
static inline int lzwByte(LzwReader *r)
{
    if (r->blockCount <= 0) {
        if (r->pos >= r->length) return -1;
        r->blockCount = r->in[r->pos++];
    }
    if (r->pos >= r->length) return -1;
    r->blockCount--;
    return r->in[r->pos++];
}

/* Next code, least significant bit first; -1 when the input ends. */
static int readLzwCodeAPF(LzwReader *r)
{
    if (r->bitsLeft == 0) {
        int b = lzwByte(r);
        if (b < 0) return -1;
        r->current = (unsigned)b;
        r->bitsLeft = 8;
    }
    unsigned code = r->current >> (8 - r->bitsLeft);
    while (r->codeSize > r->bitsLeft) {
        int b = lzwByte(r);
        if (b < 0) return -1;
        r->current = (unsigned)b;
        code |= r->current << r->bitsLeft;
        r->bitsLeft += 8;
    }
    r->bitsLeft -= r->codeSize;
    return (int)(code & ((1u << r->codeSize) - 1u));
}

typedef struct {
    unsigned char *band;
    int64_t write;  /* next byte; below 0 once the band's first row is full */
    int column;     /* pixels left in the current row */
    int width, fill, padded;
} LzwWriter;

/* Writes a string; 0 once the band is full. */
static inline int lzwEmit(LzwWriter *w, const unsigned char *s, int n)
{
    for (int i = 0; i < n; i++) {
        if (w->write < 0) return 0;
        w->band[w->write++] = s[i];
        if (--w->column == 0) {
            w->write += w->fill - 2 * (int64_t)w->padded;
            w->column = w->width;
        }
    }
    return 1;
}

/* Decodes the rest of the file into band (size bytes, rows of the padded
 * length, top row of the picture into the band's last row). Pixels the
 * stream does not give are left as they are. */
static int decodeLzwAPF(unsigned char *band, int64_t size)
{
    int64_t fileSize = loadImgLastFilesize();
    if (fseeko(apfFile, APF_HEADER, SEEK_SET) != 0) return KLOAD_BAD_DATA;
    int64_t inputLength = fileSize - APF_HEADER;
    if (inputLength <= 0) return KLOAD_OK;
    unsigned char *input = malloc((size_t)inputLength);
    if (!input) return KLOAD_NO_MEMORY;
    size_t got = fread(input, 1, (size_t)inputLength, apfFile);

    static _Thread_local uint16_t prefix[LZW_TABLE], suffix[LZW_TABLE];
    static _Thread_local unsigned char stack[LZW_TABLE];
    LzwReader r = {input, got, 0, 0, 0, 0, 9};
    LzwWriter w = {band, size - apfPadded, apfWidth, apfWidth, apfWidth % 4 ? 4 - apfWidth % 4 : 0, apfPadded};
    int nextFree = 0, limit = 0, full = 0, prev = 0;

    int code = readLzwCodeAPF(&r);
    if (code != LZW_CLEAR) code = -1; /* no table to decode with */
    while (code >= 0 && code != LZW_END) {
        if (code == LZW_CLEAR) {
            r.codeSize = 9;
            nextFree = 258;
            limit = 512;
            full = 0;
            do
                code = readLzwCodeAPF(&r);
            while (code == LZW_CLEAR);
            if (code < 0 || code == LZW_END) break;
            if (code >= nextFree) code = 0;
            unsigned char one = (unsigned char)code;
            if (!lzwEmit(&w, &one, 1)) break;
            prev = code;
        } else if (code <= nextFree) {
            /* The string of code, or for the next free code the previous
             * string followed by its own first byte. */
            int kwk = code == nextFree;
            int sp = kwk ? LZW_TABLE - 1 : LZW_TABLE;
            int c = kwk ? prev : code;
            while (c > 255) {
                stack[--sp] = (unsigned char)suffix[c];
                c = prefix[c];
            }
            stack[--sp] = (unsigned char)c;
            unsigned char first = (unsigned char)c;
            if (kwk) stack[LZW_TABLE - 1] = first;
            if (!full && nextFree < LZW_TABLE) {
                prefix[nextFree] = (uint16_t)prev;
                suffix[nextFree] = first;
                nextFree++;
                if (nextFree >= limit) {
                    if (r.codeSize <= 11) {
                        limit *= 2;
                        r.codeSize++;
                    } else {
                        full = 1;
                    }
                }
            }
            if (!lzwEmit(&w, stack + sp, LZW_TABLE - sp)) break;
            prev = code;
        } else {
            break;
        }
        code = readLzwCodeAPF(&r);
        if (full && code != LZW_CLEAR) break;
    }
    free(input);
    return KLOAD_OK;
}

/* ---- callbacks ------------------------------------------------------------ */

static int apfFail(int status)
{
    apfRelease(NULL);
    return status;
}

static int tryLoadAPF(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)mode;
    static _Thread_local int registered;
    if (!registered) {
        if (kl_at_thread_exit(apfRelease, NULL) != 0) return KLOAD_NO_MEMORY;
        registered = 1;
    }
    apfRelease(NULL);
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "apf")) return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h) return KLOAD_NOT_FORMAT;
    int w = (int)kl_get16be(h), ht = (int)kl_get16be(h + 2);
    if (w == 0 || ht == 0) return KLOAD_NOT_FORMAT;
    apfFile = fopen(path, "rb");
    if (!apfFile) return KLOAD_CANNOT_OPEN;
    unsigned char head[APF_HEADER];
    if (fread(head, 1, APF_HEADER, apfFile) != APF_HEADER) return apfFail(KLOAD_NOT_FORMAT);
    if (head[APF_FORM_AT] != APF_PLAIN && head[APF_FORM_AT] != APF_LZW) return apfFail(KLOAD_NOT_FORMAT);
    /* Stored rows, or 9- to 12-bit codes of at most 4,096 pixels each. */
    int64_t dataBytes = (int64_t)loadImgLastFilesize() - APF_HEADER;
    int64_t claimed = head[APF_FORM_AT] == APF_PLAIN ? (int64_t)w * ht : (int64_t)((w + 3) & ~3) * ht;
    int64_t expansion = head[APF_FORM_AT] == APF_PLAIN ? KL_CUT_SHORT_SHARE : (8 * LZW_TABLE + 8) / 9;
    if (!kl_claim_fits(dataBytes, claimed, expansion)) return apfFail(KLOAD_BAD_DATA);
    for (int i = 0; i < 256; i++) {
        cmap[3 * i] = head[768 + i];
        cmap[3 * i + 1] = head[512 + i];
        cmap[3 * i + 2] = head[1024 + i];
    }
    apfWidth = w;
    apfHeight = ht;
    apfPadded = (w + 3) & ~3;
    apfForm = head[APF_FORM_AT];
    apfNextRow = 0;
    *type = KLOAD_TYPE_CMAP;
    *width = w;
    *height = ht;
    *xres = *yres = 0;
    *mulX = *mulY = 1;
    *bottomUp = 1;
    *firstPart = 1;
    setBlankDescription(description);
    return KLOAD_OK;
}

static int loadBandPlain(unsigned char *rows, int count, int stride)
{
    size_t copy = (size_t)(stride < apfWidth ? stride : apfWidth);
    for (int y = 0; y < count; y++) {
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        if (fread(row, 1, copy, apfFile) != copy) return KLOAD_BAD_DATA;
        if (copy < (size_t)apfWidth && fseeko(apfFile, apfWidth - (int64_t)copy, SEEK_CUR) != 0)
            return KLOAD_BAD_DATA;
    }
    apfNextRow += count;
    return KLOAD_OK;
}

/* Copies rows [first, first + count) of a decoded band of padded rows. */
static void copyRows(unsigned char *rows, int count, int stride, const unsigned char *band, int bandRows, int first)
{
    size_t copy = (size_t)(stride < apfWidth ? stride : apfWidth);
    for (int y = 0; y < count && first + y < bandRows; y++)
        memcpy(rows + (size_t)y * (size_t)stride, band + (size_t)(first + y) * (size_t)apfPadded, copy);
}

static int loadBandAPF(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0) return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!apfFile) return KLOAD_BAD_DATA;
    if (apfForm == APF_PLAIN) return loadBandPlain(rows, count, stride);

    if (apfNextRow == 0 && count == apfHeight && !apfImage) {
        apfNextRow = count;
        if (stride == apfPadded) return decodeLzwAPF(rows, (int64_t)count * stride);
        int64_t size = (int64_t)count * apfPadded;
        if (size > APF_MAX_BAND) return KLOAD_NO_MEMORY;
        unsigned char *band = calloc((size_t)size, 1);
        if (!band) return KLOAD_NO_MEMORY;
        int status = decodeLzwAPF(band, size);
        copyRows(rows, count, stride, band, count, 0);
        free(band);
        return status;
    }
    /* Rows asked for in several bands: the picture is decoded once. */
    if (!apfImage) {
        int64_t size = (int64_t)apfHeight * apfPadded;
        if (size > APF_MAX_BAND) return KLOAD_NO_MEMORY;
        apfImage = calloc((size_t)size, 1);
        if (!apfImage) return KLOAD_NO_MEMORY;
        int status = decodeLzwAPF(apfImage, size);
        if (status != KLOAD_OK) return status;
    }
    copyRows(rows, count, stride, apfImage, apfHeight, apfNextRow);
    apfNextRow += count;
    return KLOAD_OK;
}

static int endLoadAPF(void)
{
    apfRelease(NULL);
    return KLOAD_OK;
}

int registerLoadAPF(void)
{
    return registerLoader(tryLoadAPF, loadBandAPF, endLoadAPF);
}
