/* CSS JacquArt .apf: an 8-bit design with a 256-entry colour map, stored as
 * plain rows (bottom row first) or as one LZW stream in counted sub-blocks
 * (top row first, rows padded to whole 32-bit words). */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

#define APF_HEADER 1536
#define APF_FORM_AT 1344
#define APF_PLAIN 0
#define APF_LZW 2
#define APF_MAX_BAND ((int64_t)1 << 30)

#define LZW_TABLE 4096
#define LZW_CLEAR 256
#define LZW_END 257

typedef struct {
    FILE *file;
    int width, height, padded;
    unsigned char form;
    unsigned char *image; /* whole LZW picture, for loads in several bands */
    int nextRow;
    /* the decoder's string table */
    uint16_t prefix[LZW_TABLE], suffix[LZW_TABLE];
    unsigned char stack[LZW_TABLE];
} ApfState;

/* The calling thread's state; NULL out of memory. */
KL_FILE_BUFFER_STATE(ApfState, apfState, KL_SLOT_APF, apfRelease, image)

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
static int decodeLzwAPF(ApfState *s, unsigned char *band, int64_t size)
{
    int64_t fileSize = loadImgLastFilesize();
    if (fseeko(s->file, APF_HEADER, SEEK_SET) != 0) return KLOAD_BAD_DATA;
    int64_t inputLength = fileSize - APF_HEADER;
    if (inputLength <= 0) return KLOAD_OK;
    unsigned char *input = malloc((size_t)inputLength);
    if (!input) return KLOAD_NO_MEMORY;
    size_t got = fread(input, 1, (size_t)inputLength, s->file);

    uint16_t *prefix = s->prefix, *suffix = s->suffix;
    unsigned char *stack = s->stack;
    const int apfWidth = s->width;
    LzwReader r = {input, got, 0, 0, 0, 0, 9};
    LzwWriter w = {band, size - s->padded, apfWidth, apfWidth, apfWidth % 4 ? 4 - apfWidth % 4 : 0, s->padded};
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

static int fillAPF(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    ApfState *s = apfState();
    const unsigned char *h = kl_has_suffix3(path, "apf") ? loadImgCheckHeader(path) : NULL;
    if (!h || kl_get16be(h) == 0 || kl_get16be(h + 2) == 0) return KLOAD_NOT_FORMAT;
    unsigned char head[APF_HEADER];
    int64_t size;
    int status =
        kl_try_open(path, ".apf", s ? &s->file : NULL, KL_SLOT_APF, head, sizeof head, KLOAD_NOT_FORMAT, &size);
    if (status != KLOAD_OK) return status;
    int w = (int)kl_get16be(head), ht = (int)kl_get16be(head + 2);
    if (head[APF_FORM_AT] != APF_PLAIN && head[APF_FORM_AT] != APF_LZW) return kl_fail(KL_SLOT_APF, KLOAD_NOT_FORMAT);
    /* Stored rows, or 9- to 12-bit codes of at most 4,096 pixels each. */
    int64_t dataBytes = size - APF_HEADER;
    int64_t claimed = head[APF_FORM_AT] == APF_PLAIN ? (int64_t)w * ht : (int64_t)((w + 3) & ~3) * ht;
    int64_t expansion = head[APF_FORM_AT] == APF_PLAIN ? KL_CUT_SHORT_SHARE : (8 * LZW_TABLE + 8) / 9;
    if (!kl_claim_fits(dataBytes, claimed, expansion)) return kl_fail(KL_SLOT_APF, KLOAD_BAD_DATA);
    if (!kl_within_limits(w, ht, claimed)) return kl_fail(KL_SLOT_APF, KLOAD_NO_MEMORY);
    for (int i = 0; i < 256; i++) {
        hd->cmap[3 * i] = head[768 + i];
        hd->cmap[3 * i + 1] = head[512 + i];
        hd->cmap[3 * i + 2] = head[1024 + i];
    }
    s->width = w;
    s->height = ht;
    s->padded = (w + 3) & ~3;
    s->form = head[APF_FORM_AT];
    s->nextRow = 0;
    dobbyStandardOutputs(hd, w, ht);
    hd->type = KLOAD_TYPE_CMAP;
    setBlankDescription(hd->description);
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderAPF, fillAPF)

static int loadBandPlain(ApfState *s, unsigned char *rows, int count, int stride)
{
    if (!kl_read_stored_rows(s->file, rows, count, stride, s->width)) return KLOAD_BAD_DATA;
    s->nextRow += count;
    return KLOAD_OK;
}

/* Copies rows [first, first + count) of a decoded band of padded rows. */
static void copyRows(const ApfState *s, unsigned char *rows, int count, int stride, const unsigned char *band,
                     int bandRows, int first)
{
    size_t copy = (size_t)(stride < s->width ? stride : s->width);
    for (int y = 0; y < count && first + y < bandRows; y++)
        memcpy(rows + (size_t)y * (size_t)stride, band + (size_t)(first + y) * (size_t)s->padded, copy);
}

static int readRowsAPF(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    ApfState *s = apfState();
    if (!s || !s->file) return KLOAD_BAD_DATA;
    if (s->form == APF_PLAIN) return loadBandPlain(s, rows, count, stride);

    if (s->nextRow == 0 && count == s->height && !s->image) {
        s->nextRow = count;
        if (stride == s->padded) return decodeLzwAPF(s, rows, (int64_t)count * stride);
        int64_t size = (int64_t)count * s->padded;
        if (size > APF_MAX_BAND) return KLOAD_NO_MEMORY;
        unsigned char *band = calloc((size_t)size, 1);
        if (!band) return KLOAD_NO_MEMORY;
        int status = decodeLzwAPF(s, band, size);
        copyRows(s, rows, count, stride, band, count, 0);
        free(band);
        return status;
    }
    /* Rows asked for in several bands: the picture is decoded once. */
    if (!s->image) {
        int64_t size = (int64_t)s->height * s->padded;
        if (size > APF_MAX_BAND) return KLOAD_NO_MEMORY;
        s->image = calloc((size_t)size, 1);
        if (!s->image) return KLOAD_NO_MEMORY;
        int status = decodeLzwAPF(s, s->image, size);
        if (status != KLOAD_OK) return status;
    }
    copyRows(s, rows, count, stride, s->image, s->height, s->nextRow);
    s->nextRow += count;
    return KLOAD_OK;
}

KL_LOADER_SLOT(APF, readHeaderAPF, readRowsAPF, KL_SLOT_APF)
