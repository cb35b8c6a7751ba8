/* EAT designs (1-, 4- or 8-bit pixels, then a palette of 6-bit components)
 * and Colorado designs (a zero header, 6-byte colour entries and a
 * run-length pixel stream at the end of the file). */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

/* Reads two bitmap design formats and delivers each as a header with a colour map, then bands of
   pixel rows. A fill function checks the file and sets the sizes, a row function hands out the
   next band, and a release function drops what was held. Both formats share one per-thread state,
   so a fill must succeed before rows are asked for, and bands come in file order because the
   position is kept there. EAT loads its whole pixel block into memory, while Colorado keeps its
   file open and decodes runs as bands are requested. */
#define EAT_HEADER 36
/* One-bit designs start their pixels at byte 20, inside what is header for the other depths, and
   no palette is read for them. */
#define EAT_PIXELS_1BIT 20
/* Up to this many palette entries are dealt out to the pixel values in use; with more, they fill
   consecutive slots from 1. */
#define EAT_MANY_ENTRIES 124

#define COLORADO_HEADER 512
/* 256 entries of six bytes each, read directly behind the 512-byte header. */
#define COLORADO_MAP 1536
#define COLORADO_FIRST_STREAM 1536
#define COLORADO_LAST_STREAM 10000

/* What both loaders keep between their calls, per thread. */
typedef struct {
    /* EAT */
    int eatBits;
    int eatWidth, eatHeight;
    /* Owned by this state and packed as in the file, with no padding between rows. */
    unsigned char *eatPixels;
    /* File row that the next band starts with; a fill sets it back to 0. */
    int eatNextRow;
    /* Colorado */
    FILE *coloradoFile;
    int coloradoWidth, coloradoHeight;
    int64_t coloradoDelivered; /* pixels written by the bands so far */
    int coloradoRunLeft;       /* pixels of a run that the last band cut */
    unsigned char coloradoRunColour;
} EatColoradoState;

static void eatRelease(EatColoradoState *s)
{
    free(s->eatPixels);
    /* The cleared pointer allows a second release and makes readRowsEAT refuse to run. */
    s->eatPixels = NULL;
}

static void coloradoRelease(EatColoradoState *s)
{
    kl_close_file(&s->coloradoFile, 0);
}

static void releaseBoth(void *state)
{
    eatRelease(state);
    coloradoRelease(state);
}

/* The calling thread's state; NULL out of memory. */
KL_STATE_GETTER(EatColoradoState, eatColoradoState, KL_SLOT_EAT_COLORADO, releaseBoth)

/* The outputs of both: the picture bottom row first, no resolution. */
static int report(KlHeader *hd, unsigned char type, int w, int h)
{
    dobbyStandardOutputs(hd, w, h);
    hd->type = type;
    setBlankDescription(hd->description);
    return KLOAD_OK;
}

/* ---- EAT ------------------------------------------------------------------ */

/* Reads the palette behind the pixel data into the slots it belongs to and
 * converts all 256 slots to 8-bit components. */
static void eatColourMap(const EatColoradoState *s, FILE *f, int64_t dataSize, int entries, unsigned char *cmap)
{
    const int eatBits = s->eatBits;
    const unsigned char *eatPixels = s->eatPixels;
    /* Counts how often each pixel value occurs, since a short palette lists colours only for
       values in use. In 4-bit data every byte adds two counts. */
    uint32_t uses[256] = {0};
    if (eatBits == 8) {
        for (int64_t i = 0; i < dataSize; i++) uses[eatPixels[i]]++;
    } else {
        for (int64_t i = 0; i < dataSize; i++) {
            uses[eatPixels[i] >> 4]++;
            uses[eatPixels[i] & 15]++;
        }
    }
    int distinct = 0;
    for (int i = 0; i < 256; i++) distinct += uses[i] != 0;

    memset(cmap, 0, 768);
    /* With pixel values 0, 5 and 9 in use, a three-entry palette goes to slots 0, 5 and 9. A
       palette of 125 entries goes to slots 1 to 125 whatever the pixels hold. */
    int slot = entries > EAT_MANY_ENTRIES ? 1 : 0;
    for (int e = 0; e < entries; e++) {
        if (entries <= EAT_MANY_ENTRIES)
            while (slot < 256 && uses[slot] == 0) slot++;
        if (slot > 255) break;
        unsigned char c[3];
        /* A palette that ends early is accepted; the slots not reached stay zero and turn white
           below. */
        if (fread(c, 1, 3, f) != 3) break;
        memcpy(cmap + 3 * slot, c, 3);
        slot++;
    }
    for (int i = 0; i < 256; i++) {
        unsigned char *c = cmap + 3 * i;
        /* Black, which also marks a slot without an entry, becomes white. Other colours are
           widened by c * 4 + 3, so 63 gives 255 and 0 gives 3. */
        if (c[0] == 0 && c[1] == 0 && c[2] == 0)
            c[0] = c[1] = c[2] = 255;
        else
            for (int k = 0; k < 3; k++) c[k] = (unsigned char)(c[k] * 4 + 3);
    }
    /* A design that uses just the values 1 and 127 is shown as black on white, overriding the
       palette it came with. */
    if (distinct == 2 && uses[1] && uses[127]) {
        memset(cmap + 3 * 127, 255, 3);
        memset(cmap + 3 * 1, 0, 3);
    }
}

static int fillEAT(const char *path, KlHeader *hd, int mode)
{
    EatColoradoState *s = eatColoradoState();
    if (!s) return KLOAD_NO_MEMORY;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h) return KLOAD_NOT_FORMAT;
    uint32_t w = kl_get32be(h), ht = kl_get32be(h + 4);
    int entries = h[14];
    if (w < 1 || w > KL_MAX_DIMENSION || ht < 1 || ht > KL_MAX_DIMENSION || entries == 0 ||
        kl_get32be(h + 12) == 512)
        return KLOAD_NOT_FORMAT;
    /* The bytes at 12 and 13 choose the depth: 1 and 1 give 4 bits, 1 and 3 give 8 bits, a 3 at
       byte 12 gives 1 bit. Anything else is refused. */
    int bits = h[12] == 1 && h[13] == 1 ? 4 : h[12] == 1 && h[13] == 3 ? 8 : h[12] == 3 ? 1 : 0;
    if (bits == 0 || entries > (1 << bits)) return KLOAD_NOT_FORMAT;
    int64_t area = (int64_t)w * ht;
    /* Pixels run on across row ends, so rounding up happens once for the whole picture: 5 x 3
       pixels at 4 bits take 8 bytes, not 9. */
    int64_t dataSize = bits == 1 ? (area + 7) / 8 : bits == 4 ? (area + 1) / 2 : area;
    int64_t dataAt = bits == 1 ? EAT_PIXELS_1BIT : EAT_HEADER;
    int64_t minimum = bits == 1 ? dataSize + EAT_PIXELS_1BIT : dataSize + 3 * entries + EAT_HEADER;

    FILE *f = NULL;
    unsigned char head[EAT_HEADER];
    int64_t size;
    int status = kl_try_open(path, NULL, &f, KL_SLOT_COUNT, head, sizeof head, KLOAD_NOT_FORMAT, &size);
    if (status != KLOAD_OK) return status;
    if (size < minimum) return kl_close_file(&f, KLOAD_NOT_FORMAT);
    /* The limit is checked on the size of the output, where one-bit rows do start on a byte
       boundary and 4-bit pixels take a byte each. */
    if (!kl_within_limits(w, ht, bits == 1 ? ((int64_t)w + 7) / 8 * ht : area)) return kl_close_file(&f, KLOAD_NO_MEMORY);
    s->eatBits = bits;
    if (mode != KLOAD_MODE_HEADER) {
        eatRelease(s);
        if (fseeko(f, dataAt, SEEK_SET) != 0) return kl_close_file(&f, KLOAD_BAD_DATA);
        s->eatPixels = malloc((size_t)dataSize);
        if (!s->eatPixels) return kl_close_file(&f, KLOAD_NO_MEMORY);
        if (fread(s->eatPixels, 1, (size_t)dataSize, f) != (size_t)dataSize) {
            eatRelease(s);
            return kl_close_file(&f, KLOAD_BAD_DATA);
        }
        /* The file now stands just behind the pixels, where the palette begins, and the histogram
           needs the pixels already loaded. */
        if (bits != 1) eatColourMap(s, f, dataSize, entries, hd->cmap);
    }
    fclose(f);
    s->eatWidth = (int)w;
    s->eatHeight = (int)ht;
    s->eatNextRow = 0;
    return report(hd, bits == 1 ? KLOAD_TYPE_BILEVEL : KLOAD_TYPE_CMAP, (int)w, (int)ht);
}

KL_TRY_LOAD(readHeaderEAT, fillEAT)

static int readRowsEAT(unsigned char *rows, int count, int stride)
{
    /* Rows below the picture stay zero, and the one-bit branch only sets bits, so it depends on
       this clearing. */
    memset(rows, 0, (size_t)count * (size_t)stride);
    EatColoradoState *s = eatColoradoState();
    if (!s || !s->eatPixels) return KLOAD_BAD_DATA;
    const unsigned char *eatPixels = s->eatPixels;
    const int eatBits = s->eatBits, eatHeight = s->eatHeight, eatNextRow = s->eatNextRow;
    int64_t w = s->eatWidth;
    for (int y = 0; y < count && eatNextRow + y < eatHeight; y++) {
        int64_t r = eatNextRow + y;
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        if (eatBits == 1) {
            /* Columns that do not fit into the caller's stride are dropped. */
            int64_t limit = (int64_t)stride * 8 < w ? (int64_t)stride * 8 : w;
            for (int64_t j = 0; j < limit; j++) {
                /* Bit position in the unpadded data: with a width of 10, row 1 starts at bit 10,
                   which is byte 1 under mask 0x20. */
                int64_t bit = r * w + j;
                if (eatPixels[bit >> 3] & (0x80 >> (bit & 7))) row[j >> 3] |= (unsigned char)(0x80 >> (j & 7));
            }
        } else if (eatBits == 4) {
            int64_t limit = stride < w ? stride : w;
            for (int64_t j = 0; j < limit; j++) {
                int64_t n = r * w + j;
                unsigned char b = eatPixels[n >> 1];
                /* The even pixel sits in the high half of the byte, the odd one in the low half. */
                row[j] = (n & 1) ? b & 15 : b >> 4;
            }
        } else {
            memcpy(row, eatPixels + r * w, (size_t)(stride < w ? stride : w));
        }
    }
    s->eatNextRow += count;
    return KLOAD_OK;
}

static int releaseEAT(void)
{
    EatColoradoState *s = eatColoradoState();
    if (s) eatRelease(s);
    return KLOAD_OK;
}

KL_LOADER(EAT, readHeaderEAT, readRowsEAT, releaseEAT)

/* ---- Colorado ------------------------------------------------------------- */

static int allZero(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i]) return 0;
    return 1;
}

static int fillColorado(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    EatColoradoState *s = eatColoradoState();
    if (!s) return KLOAD_NO_MEMORY;
    /* Closes the file of an earlier load first, since the state holds only one. */
    coloradoRelease(s);
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h) return KLOAD_NOT_FORMAT;
    unsigned w = kl_get16be(h + 4), ht = kl_get16be(h + 6);
    uint32_t streamLength = kl_get32be(h + 8);
    if (!allZero(h, 4) || !allZero(h + 12, 7) || h[19] != 25 || w == 0 || ht == 0 || streamLength <= 1)
        return KLOAD_NOT_FORMAT;
    if (!kl_within_limits(w, ht, (int64_t)w * ht)) return KLOAD_NO_MEMORY;
    int64_t fileSize;
    unsigned char buffer[COLORADO_MAP];
    /* The file is opened into the state because a successful load leaves it open for
       readRowsColorado. */
    int status =
        kl_try_open(path, NULL, &s->coloradoFile, KL_SLOT_COUNT, buffer, COLORADO_HEADER, KLOAD_NOT_FORMAT, &fileSize);
    if (status != KLOAD_OK) return status;
    FILE *coloradoFile = s->coloradoFile;
    if (!allZero(buffer + 20, COLORADO_HEADER - 20)) return kl_close_file(&s->coloradoFile, KLOAD_NOT_FORMAT);
    /* The header has been checked, so its buffer is reused for the colour entries. */
    if (fread(buffer, 1, COLORADO_MAP, coloradoFile) != COLORADO_MAP) return kl_close_file(&s->coloradoFile, KLOAD_NOT_FORMAT);
    /* The stream is located from the end of the file: a 12000-byte file with a stream length of
       9000 starts it at byte 3000. */
    int64_t start = fileSize - streamLength;
    if (start < COLORADO_FIRST_STREAM || start > COLORADO_LAST_STREAM) return kl_close_file(&s->coloradoFile, KLOAD_NOT_FORMAT);
    for (int i = 0; i < 256; i++) {
        /* Of each six-byte entry, bytes 0, 2 and 4 become red, green and blue; the others are
           ignored. */
        hd->cmap[3 * i] = buffer[6 * i];
        hd->cmap[3 * i + 1] = buffer[6 * i + 2];
        hd->cmap[3 * i + 2] = buffer[6 * i + 4];
    }
    if (fseeko(coloradoFile, start, SEEK_SET) != 0) return kl_close_file(&s->coloradoFile, KLOAD_NOT_FORMAT);
    s->coloradoWidth = (int)w;
    s->coloradoHeight = (int)ht;
    s->coloradoDelivered = 0;
    s->coloradoRunLeft = 0;
    return report(hd, KLOAD_TYPE_CMAP, (int)w, (int)ht);
}

KL_TRY_LOAD(readHeaderColorado, fillColorado)

/* The stream is one sequence of runs over the whole picture: a band picks
 * up where the last one stopped, the rest of a run it cut first. A run
 * longer than what is left of the picture is passed over. */
static int readRowsColorado(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    EatColoradoState *s = eatColoradoState();
    if (!s || !s->coloradoFile) return KLOAD_BAD_DATA;
    FILE *coloradoFile = s->coloradoFile;
    const int coloradoWidth = s->coloradoWidth;
    /* Pixels the whole picture still lacks when this band begins; decoded counts from the same
       point. */
    const int64_t pictureLeft = (int64_t)s->coloradoHeight * coloradoWidth - s->coloradoDelivered;
    int64_t total = (int64_t)count * coloradoWidth, decoded = 0;
    unsigned char pair[2];
    for (;;) {
        if (s->coloradoRunLeft == 0) {
            if (decoded >= total || fread(pair, 1, 2, coloradoFile) != 2) break;
            if (pair[0] == 0) return KLOAD_BAD_DATA;
            if (decoded + pair[0] > pictureLeft) continue;
            s->coloradoRunLeft = pair[0];
            s->coloradoRunColour = pair[1];
        }
        /* Takes what fits into the band. At width 10 and two rows, a run of 15 after 12 pixels
           gives 8 now and leaves 7 for the next call. */
        int64_t n = total - decoded < s->coloradoRunLeft ? total - decoded : s->coloradoRunLeft;
        /* The band is full while a run is still open, so the rest waits in the state. */
        if (n == 0) break;
        for (int64_t k = decoded; k < decoded + n; k++) {
            int64_t x = k % coloradoWidth;
            /* Columns beyond the stride are not stored but still count as decoded, which keeps the
               stream in step. */
            if (x < stride) rows[(k / coloradoWidth) * stride + x] = s->coloradoRunColour;
        }
        decoded += n;
        s->coloradoRunLeft -= (int)n;
    }
    s->coloradoDelivered += decoded;
    /* A stream that ends before the band is full leaves its remaining pixels zero and reports bad
       data. */
    return decoded == total ? KLOAD_OK : KLOAD_BAD_DATA;
}

static int releaseColorado(void)
{
    EatColoradoState *s = eatColoradoState();
    if (s) coloradoRelease(s);
    return KLOAD_OK;
}

KL_LOADER(Colorado, readHeaderColorado, readRowsColorado, releaseColorado)
