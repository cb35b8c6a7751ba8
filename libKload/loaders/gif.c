/* GIF loader: the first image of a GIF87a or GIF89a file, decoded here. */
#include <stdlib.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_protocol.h"
#include "raster_p.h"

#define GIF_STACK 5001
#define GIF_TABLE 5000
#define GIF_LONGEST_CODE 4096 /* pixels one code of the 12-bit table gives at most */

/* The decoder's state between bands. A band can end in the middle of the pixels of one code, so
   the bit buffer, the code table and the stack all have to outlast a call of readRowsGIF. The
   tables are allocated by the first band, and a non-null stack marks the decoder as started. */
typedef struct {
    FILE *file;
    int width, height;
    int colourMask;
    int *stack, *prefix, *suffix;
    unsigned char *block; /* current data sub-block */
    int blockLen, blockPos;
    int ended;            /* the zero-length sub-block was read */
    uint32_t acc;         /* code bits not consumed yet */
    int accBits;
    int initSize, codeSize, maxCode, codeMask;
    int clearCode, endCode, firstFree, nextFree;
    int code, oldCode, incoming, firstChar, sp;
    /* Set when a band was full before the stack was empty; the next band first writes what is left
       there. */
    int pending;
    /* Set by gifReadCode and kept until the next try-load, so bands after a read error fail too. */
    int error;
} GifState;

static void gifFreeTables(GifState *g)
{
    free(g->stack);
    free(g->prefix);
    free(g->suffix);
    free(g->block);
    g->stack = g->prefix = g->suffix = NULL;
    g->block = NULL;
}

static void gifClose(void *state)
{
    GifState *g = state;
    gifFreeTables(g);
    kl_close_file(&g->file, 0);
}

KL_STATE_GETTER(GifState, gifState, KL_SLOT_GIF, gifClose)

static int gifSkipBlocks(GifState *g)
{
    /* Each sub-block is a length byte and that many bytes, at most 255, so tmp holds any of them;
       length 0 ends the chain. */
    for (;;) {
        int n = getc(g->file);
        if (n == EOF) return KLOAD_BAD_DATA;
        if (n == 0) return KLOAD_OK;
        unsigned char tmp[255];
        if (fread(tmp, 1, (size_t)n, g->file) != (size_t)n) return KLOAD_BAD_DATA;
    }
}

static int gifSkipExtension(GifState *g)
{
    int label = getc(g->file);
    if (label == EOF) return KLOAD_BAD_DATA;
    if (label != 0x01 && label != 0xF9 && label != 0xFE && label != 0xFF) return KLOAD_BAD_DATA;
    return gifSkipBlocks(g);
}

/* Next LZW code; after the data's end every code reads as 0. */
static int gifReadCode(GifState *g)
{
    /* Codes are packed from the low bit up and may cross bytes and sub-blocks. With 9-bit codes
       the bytes 0x00 0x03 make acc 0x300: the low nine bits give code 256, and the value 1 stays
       behind in 7 bits. At most 11 bits are waiting when a byte is added, so acc cannot overflow. */
    while (g->accBits < g->codeSize) {
        if (g->blockPos >= g->blockLen) {
            if (g->ended) break;
            int n = getc(g->file);
            if (n == EOF) {
                g->error = KLOAD_BAD_DATA;
                g->ended = 1;
                break;
            }
            if (n == 0) {
                g->ended = 1;
                break;
            }
            size_t got = fread(g->block, 1, (size_t)n, g->file);
            if (got != (size_t)n) {
                g->error = KLOAD_BAD_DATA;
                g->ended = 1;
            }
            g->blockLen = (int)got;
            g->blockPos = 0;
            continue;
        }
        g->acc |= (uint32_t)g->block[g->blockPos++] << g->accBits;
        g->accBits += 8;
    }
    if (g->accBits == 0) return 0;
    int c = (int)(g->acc & (uint32_t)g->codeMask);
    if (g->accBits >= g->codeSize) {
        g->acc >>= g->codeSize;
        g->accBits -= g->codeSize;
    } else {
        /* Fewer bits than a code needs were left at the data's end; they were returned as a code
           with zero high bits, and the buffer is now empty. */
        g->acc = 0;
        g->accBits = 0;
    }
    return c;
}

static int fillGIF(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() < 6 ||
        (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0))
        return KLOAD_NOT_FORMAT;
    GifState *g = gifState();
    /* The signature, then the screen descriptor. */
    unsigned char head[6 + 10];
    /* Releasing the slot's earlier load also frees its tables, which makes the next band call
       gifStart. A missing state is passed on as a NULL file and comes back as KLOAD_NO_MEMORY. */
    int st = kl_try_open(path, NULL, g ? &g->file : NULL, KL_SLOT_GIF, head, 6 + 7, KLOAD_BAD_DATA, NULL);
    if (st != KLOAD_OK) return st;
    g->error = 0;
    unsigned char *b = head + 6;
    st = KLOAD_BAD_DATA;
    /* Only files with a global colour table are read here; hd->cmap is filled from that table. */
    if (!(b[4] & 0x80)) {
        st = KLOAD_VARIANT;
        goto fail;
    }
    /* The low three bits give 2 to 256 colours: 7 gives 2 << 7 = 256. This and the aspect must be
       taken now, because b is reused for the image descriptor below. */
    int colours = 2 << (b[4] & 7);
    int aspect = b[6];
    if (fread(hd->cmap, 1, (size_t)colours * 3, g->file) != (size_t)colours * 3) goto fail;
    int c;
    /* The loop leaves the first byte that starts no extension in c; a comma opens an image
       descriptor. */
    while ((c = getc(g->file)) == '!') {
        st = gifSkipExtension(g);
        if (st != KLOAD_OK) goto fail;
    }
    if (c != ',') {
        st = KLOAD_VARIANT;
        goto fail;
    }
    st = KLOAD_BAD_DATA;
    if (fread(b, 1, 8, g->file) != 8) goto fail;
    int w = (int)rdLE16(b + 4), hgt = (int)rdLE16(b + 6);
    if (w == 0 || hgt == 0) {
        st = KLOAD_VARIANT;
        goto fail;
    }
    int packed = getc(g->file);
    if (packed == EOF) goto fail;
    /* Bit 7 announces a local colour table and bit 6 interlaced rows; neither is decoded here. */
    if (packed & 0xC0) {
        st = KLOAD_VARIANT;
        goto fail;
    }
    /* Codes are at least one bit wider than the minimum code size that
     * follows, and a 12-bit code gives at most 4,096 pixels: what the rest
     * of the file cannot hold is no picture, however it ends. */
    int minimum = getc(g->file);
    if (minimum == EOF) goto fail;
    /* A minimum outside 1 to 11 counts as 2 bits, the most generous case, and is left for gifStart
       to refuse. For a minimum of 8 the codes have 9 bits, and the limit below is (32768 + 8) / 9
       = 3641 pixels per byte. */
    int codeBits = minimum >= 1 && minimum <= 11 ? minimum + 1 : 2;
    /* The byte goes back because gifStart reads it again as the first byte of the image data. */
    if (ungetc(minimum, g->file) == EOF) goto fail;
    int64_t dataBytes = fileSize64(g->file) - (int64_t)ftello(g->file);
    if (!kl_claim_fits(dataBytes, (int64_t)w * hgt, (8 * GIF_LONGEST_CODE + codeBits - 1) / codeBits)) {
        st = KLOAD_BAD_DATA;
        goto fail;
    }
    if (!kl_picture_within_limits(KLOAD_TYPE_CMAP, w, hgt)) {
        st = KLOAD_NO_MEMORY;
        goto fail;
    }
    g->width = w;
    g->height = hgt;
    /* The decoder takes codes above this mask as table entries and the others as pixels. */
    g->colourMask = colours - 1;
    hd->type = KLOAD_TYPE_CMAP;
    hd->width = w;
    hd->height = hgt;
    /* Pixel aspect (width / height) (c + 15) / 64, multiplied out first so
     * that narrow pixels keep their ratio; 0 gives none. */
    if (aspect != 0) {
        hd->yres = 100000;
        hd->xres = 100000 * (aspect + 15) / 64;
    } else {
        hd->xres = hd->yres = 0;
    }
    hd->mulX = hd->mulY = 1;
    setBlankDescription(hd->description);
    hd->bottomUp = 0;
    hd->firstPart = 1;
    return KLOAD_OK;
fail:
    gifClose(g);
    return st;
}

KL_TRY_LOAD(readHeaderGIF, fillGIF)

static void gifResetCodes(GifState *g)
{
    g->codeSize = g->initSize;
    g->maxCode = 1 << g->codeSize;
    g->codeMask = g->maxCode - 1;
    g->nextFree = g->firstFree;
}

/* Reads the minimum code size s and derives the code layout from it: for s = 8 the clear code is
   256, the end code 257, the first free entry 258, and codes start 9 bits wide. Each failure frees
   the tables, so that stack does not mark a decoder that never started. */
static int gifStart(GifState *g)
{
    g->stack = calloc(GIF_STACK, sizeof(int));
    g->prefix = calloc(GIF_TABLE, sizeof(int));
    g->suffix = calloc(GIF_TABLE, sizeof(int));
    g->block = calloc(256, 1);
    if (!g->stack || !g->prefix || !g->suffix || !g->block) {
        gifFreeTables(g);
        return KLOAD_NO_MEMORY;
    }
    int s = getc(g->file);
    if (s == EOF) {
        gifFreeTables(g);
        return KLOAD_BAD_DATA;
    }
    /* Codes wider than 12 bits would index beyond the tables. */
    if (s < 1 || s > 11) {
        gifFreeTables(g);
        return KLOAD_BAD_DATA;
    }
    g->clearCode = 1 << s;
    g->endCode = g->clearCode + 1;
    g->firstFree = g->clearCode + 2;
    g->initSize = s + 1;
    gifResetCodes(g);
    g->sp = 0;
    g->acc = 0;
    g->accBits = 0;
    g->blockLen = g->blockPos = 0;
    g->ended = 0;
    g->pending = 0;
    g->oldCode = g->incoming = g->firstChar = 0;
    /* The row loop works one code ahead: g->code is always the next one to expand, or the one
       still pending. */
    g->code = gifReadCode(g);
    if (g->error) {
        gifFreeTables(g);
        return g->error;
    }
    return KLOAD_OK;
}

static int readRowsGIF(unsigned char *rows, int count, int stride)
{
    GifState *g = gifState();
    if (!g) return KLOAD_NO_MEMORY;
    if (!g->file || stride < g->width || count < 0) return KLOAD_BAD_DATA;
    if (!g->stack) {
        int st = gifStart(g);
        if (st != KLOAD_OK) return st;
    }
    /* Starting at column 0 is right for each band, since a full band ends exactly at the end of a
       row. */
    int done = 0, col = 0;
    unsigned char *row = rows;
#define GIF_PUT(v)                                                                                                   \
    do {                                                                                                             \
        row[col] = (unsigned char)(v);                                                                               \
        if (++col == g->width) {                                                                                    \
            col = 0;                                                                                                 \
            done++;                                                                                                  \
            row += stride;                                                                                           \
        }                                                                                                            \
    } while (0)
    while (g->error == 0) {
        if ((g->code == g->endCode && !g->pending) || done >= count) return KLOAD_OK;
        if (g->code == 0 && g->ended && g->accBits == 0 && !g->pending) {
            /* Past the data's end every code is 0, one pixel of index 0 each. */
            while (done < count) {
                /* The first of these rows may be partly written, so clearing starts at col; the
                   later ones start at 0. */
                memset(row + col, 0, (size_t)(g->width - col));
                col = 0;
                done++;
                row += stride;
            }
            return KLOAD_OK;
        }
        /* A pending code is already expanded, so it skips the expansion and only empties the
           stack. */
        if (g->code != g->clearCode || g->pending) {
            if (!g->pending) {
                int in = g->code;
                g->incoming = in;
                /* A code not in the table yet stands for the previous string followed by its own
                   first pixel. After a clear, with four colours, codes 1 and 6 meet this case at
                   nextFree 6: the stack gets 1 twice, so code 6 writes 1 1. */
                if (in >= g->nextFree) {
                    in = g->oldCode;
                    if (g->sp >= GIF_STACK - 1) return KLOAD_BAD_DATA;
                    g->stack[g->sp++] = g->firstChar;
                }
                /* The chain runs from the last pixel to the first, and the stack turns it round.
                   Damaged data can link entries into a ring; the stack bound ends that walk with
                   KLOAD_BAD_DATA. */
                while (in > g->colourMask) {
                    if (g->sp >= GIF_STACK - 1) return KLOAD_BAD_DATA;
                    g->stack[g->sp++] = g->suffix[in];
                    in = g->prefix[in];
                }
                g->firstChar = in & g->colourMask;
                if (g->sp >= GIF_STACK - 1) return KLOAD_BAD_DATA;
                g->stack[g->sp++] = g->firstChar;
            }
            g->pending = 0;
            while (g->sp > 0) {
                if (done >= count) {
                    /* The new table entry and the next code wait until the stack is empty, so the
                       band that finishes the string adds the entry once. */
                    g->pending = 1;
                    return KLOAD_OK;
                }
                GIF_PUT(g->stack[--g->sp]);
            }
            /* A full table stays as it is until a clear code, with codes still 12 bits wide.
               Before that the width grows as the table fills: when nextFree reaches 512, codes go
               from 9 to 10 bits. */
            if (g->nextFree < 4096) {
                g->prefix[g->nextFree] = g->oldCode;
                g->suffix[g->nextFree] = g->firstChar;
                g->nextFree++;
                if (g->nextFree >= g->maxCode && g->codeSize <= 11) {
                    g->codeSize++;
                    g->maxCode <<= 1;
                    g->codeMask = g->maxCode - 1;
                }
            }
            g->oldCode = g->code;
        } else {
            gifResetCodes(g);
            g->code = gifReadCode(g);
            /* The first code after a clear has no predecessor, so it is written as a single pixel
               and adds no table entry. */
            g->oldCode = g->incoming = g->code;
            if (g->error) break;
            g->firstChar = g->code & g->colourMask;
            GIF_PUT(g->firstChar);
        }
        g->code = gifReadCode(g);
    }
#undef GIF_PUT
    return g->error;
}

static int releaseGIF(void)
{
    kl_state_drop(KL_SLOT_GIF);
    return KLOAD_OK;
}

KL_LOADER(GIF, readHeaderGIF, readRowsGIF, releaseGIF)
