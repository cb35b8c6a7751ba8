/* GIF loader: the first image of a GIF87a or GIF89a file, decoded here. */
#include <stdlib.h>

#include "kload_protocol.h"
#include "raster_p.h"

#define GIF_STACK 5001
#define GIF_TABLE 5000
#define GIF_LONGEST_CODE 4096 /* pixels one code of the 12-bit table gives at most */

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
    int pending;
    int error;
} GifState;

static _Thread_local GifState gif;

static void gifFreeTables(void)
{
    free(gif.stack);
    free(gif.prefix);
    free(gif.suffix);
    free(gif.block);
    gif.stack = gif.prefix = gif.suffix = NULL;
    gif.block = NULL;
}

static void gifClose(void)
{
    gifFreeTables();
    if (gif.file) fclose(gif.file);
    gif.file = NULL;
}

static int gifSkipBlocks(void)
{
    for (;;) {
        int n = getc(gif.file);
        if (n == EOF) return KLOAD_BAD_DATA;
        if (n == 0) return KLOAD_OK;
        unsigned char tmp[255];
        if (fread(tmp, 1, (size_t)n, gif.file) != (size_t)n) return KLOAD_BAD_DATA;
    }
}

static int gifSkipExtension(void)
{
    int label = getc(gif.file);
    if (label == EOF) return KLOAD_BAD_DATA;
    if (label != 0x01 && label != 0xF9 && label != 0xFE && label != 0xFF) return KLOAD_BAD_DATA;
    return gifSkipBlocks();
}

/* Next LZW code; after the data's end every code reads as 0. */
static int gifReadCode(void)
{
    while (gif.accBits < gif.codeSize) {
        if (gif.blockPos >= gif.blockLen) {
            if (gif.ended) break;
            int n = getc(gif.file);
            if (n == EOF) {
                gif.error = KLOAD_BAD_DATA;
                gif.ended = 1;
                break;
            }
            if (n == 0) {
                gif.ended = 1;
                break;
            }
            size_t got = fread(gif.block, 1, (size_t)n, gif.file);
            if (got != (size_t)n) {
                gif.error = KLOAD_BAD_DATA;
                gif.ended = 1;
            }
            gif.blockLen = (int)got;
            gif.blockPos = 0;
            continue;
        }
        gif.acc |= (uint32_t)gif.block[gif.blockPos++] << gif.accBits;
        gif.accBits += 8;
    }
    if (gif.accBits == 0) return 0;
    int c = (int)(gif.acc & (uint32_t)gif.codeMask);
    if (gif.accBits >= gif.codeSize) {
        gif.acc >>= gif.codeSize;
        gif.accBits -= gif.codeSize;
    } else {
        gif.acc = 0;
        gif.accBits = 0;
    }
    return c;
}

static int tryLoadGIF(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() < 6 ||
        (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0))
        return KLOAD_NOT_FORMAT;
    gifClose();
    gif.error = 0;
    gif.file = fopen(path, "rb");
    if (!gif.file) return KLOAD_CANNOT_OPEN;
    unsigned char b[10];
    int st = KLOAD_BAD_DATA;
    if (fread(b, 1, 6, gif.file) != 6 || fread(b, 1, 7, gif.file) != 7) goto fail;
    if (!(b[4] & 0x80)) {
        st = KLOAD_VARIANT;
        goto fail;
    }
    int colours = 2 << (b[4] & 7);
    int aspect = b[6];
    if (fread(cmap, 1, (size_t)colours * 3, gif.file) != (size_t)colours * 3) goto fail;
    int c;
    while ((c = getc(gif.file)) == '!') {
        st = gifSkipExtension();
        if (st != KLOAD_OK) goto fail;
    }
    if (c != ',') {
        st = KLOAD_VARIANT;
        goto fail;
    }
    st = KLOAD_BAD_DATA;
    if (fread(b, 1, 8, gif.file) != 8) goto fail;
    int w = (int)rdLE16(b + 4), hgt = (int)rdLE16(b + 6);
    if (w == 0 || hgt == 0) {
        st = KLOAD_VARIANT;
        goto fail;
    }
    int packed = getc(gif.file);
    if (packed == EOF) goto fail;
    if (packed & 0xC0) {
        st = KLOAD_VARIANT;
        goto fail;
    }
    /* Codes are at least one bit wider than the minimum code size that
     * follows, and a 12-bit code gives at most 4,096 pixels: what the rest
     * of the file cannot hold is no picture, however it ends. */
    int minimum = getc(gif.file);
    if (minimum == EOF) goto fail;
    int codeBits = minimum >= 1 && minimum <= 11 ? minimum + 1 : 2;
    if (ungetc(minimum, gif.file) == EOF) goto fail;
    int64_t dataBytes = fileSize64(gif.file) - (int64_t)ftello(gif.file);
    if (!kl_claim_fits(dataBytes, (int64_t)w * hgt, (8 * GIF_LONGEST_CODE + codeBits - 1) / codeBits)) {
        st = KLOAD_BAD_DATA;
        goto fail;
    }
    gif.width = w;
    gif.height = hgt;
    gif.colourMask = colours - 1;
    *type = KLOAD_TYPE_CMAP;
    *width = w;
    *height = hgt;
    /* Pixel aspect (width / height) (c + 15) / 64, multiplied out first so
     * that narrow pixels keep their ratio; 0 gives none. */
    if (aspect != 0) {
        *yres = 100000;
        *xres = 100000 * (aspect + 15) / 64;
    } else {
        *xres = *yres = 0;
    }
    *mulX = *mulY = 1;
    setBlankDescription(description);
    *bottomUp = 0;
    *firstPart = 1;
    return KLOAD_OK;
fail:
    gifClose();
    return st;
}

static void gifResetCodes(void)
{
    gif.codeSize = gif.initSize;
    gif.maxCode = 1 << gif.codeSize;
    gif.codeMask = gif.maxCode - 1;
    gif.nextFree = gif.firstFree;
}

static int gifStart(void)
{
    gif.stack = calloc(GIF_STACK, sizeof(int));
    gif.prefix = calloc(GIF_TABLE, sizeof(int));
    gif.suffix = calloc(GIF_TABLE, sizeof(int));
    gif.block = calloc(256, 1);
    if (!gif.stack || !gif.prefix || !gif.suffix || !gif.block) {
        gifFreeTables();
        return KLOAD_NO_MEMORY;
    }
    int s = getc(gif.file);
    if (s == EOF) {
        gifFreeTables();
        return KLOAD_BAD_DATA;
    }
    /* Codes wider than 12 bits would index beyond the tables. */
    if (s < 1 || s > 11) {
        gifFreeTables();
        return KLOAD_BAD_DATA;
    }
    gif.clearCode = 1 << s;
    gif.endCode = gif.clearCode + 1;
    gif.firstFree = gif.clearCode + 2;
    gif.initSize = s + 1;
    gifResetCodes();
    gif.sp = 0;
    gif.acc = 0;
    gif.accBits = 0;
    gif.blockLen = gif.blockPos = 0;
    gif.ended = 0;
    gif.pending = 0;
    gif.oldCode = gif.incoming = gif.firstChar = 0;
    gif.code = gifReadCode();
    if (gif.error) {
        gifFreeTables();
        return gif.error;
    }
    return KLOAD_OK;
}

static int loadBandGIF(unsigned char *rows, int count, int stride)
{
    if (!gif.file || stride < gif.width || count < 0) return KLOAD_BAD_DATA;
    if (!gif.stack) {
        int st = gifStart();
        if (st != KLOAD_OK) return st;
    }
    int done = 0, col = 0;
    unsigned char *row = rows;
#define GIF_PUT(v)                                                                                                   \
    do {                                                                                                             \
        row[col] = (unsigned char)(v);                                                                               \
        if (++col == gif.width) {                                                                                    \
            col = 0;                                                                                                 \
            done++;                                                                                                  \
            row += stride;                                                                                           \
        }                                                                                                            \
    } while (0)
    while (gif.error == 0) {
        if ((gif.code == gif.endCode && !gif.pending) || done >= count) return KLOAD_OK;
        if (gif.code == 0 && gif.ended && gif.accBits == 0 && !gif.pending) {
            /* Past the data's end every code is 0, one pixel of index 0 each. */
            while (done < count) {
                memset(row + col, 0, (size_t)(gif.width - col));
                col = 0;
                done++;
                row += stride;
            }
            return KLOAD_OK;
        }
        if (gif.code != gif.clearCode || gif.pending) {
            if (!gif.pending) {
                int in = gif.code;
                gif.incoming = in;
                if (in >= gif.nextFree) {
                    in = gif.oldCode;
                    if (gif.sp >= GIF_STACK - 1) return KLOAD_BAD_DATA;
                    gif.stack[gif.sp++] = gif.firstChar;
                }
                while (in > gif.colourMask) {
                    if (gif.sp >= GIF_STACK - 1) return KLOAD_BAD_DATA;
                    gif.stack[gif.sp++] = gif.suffix[in];
                    in = gif.prefix[in];
                }
                gif.firstChar = in & gif.colourMask;
                if (gif.sp >= GIF_STACK - 1) return KLOAD_BAD_DATA;
                gif.stack[gif.sp++] = gif.firstChar;
            }
            gif.pending = 0;
            while (gif.sp > 0) {
                if (done >= count) {
                    gif.pending = 1;
                    return KLOAD_OK;
                }
                GIF_PUT(gif.stack[--gif.sp]);
            }
            if (gif.nextFree < 4096) {
                gif.prefix[gif.nextFree] = gif.oldCode;
                gif.suffix[gif.nextFree] = gif.firstChar;
                gif.nextFree++;
                if (gif.nextFree >= gif.maxCode && gif.codeSize <= 11) {
                    gif.codeSize++;
                    gif.maxCode <<= 1;
                    gif.codeMask = gif.maxCode - 1;
                }
            }
            gif.oldCode = gif.code;
        } else {
            gifResetCodes();
            gif.code = gifReadCode();
            gif.oldCode = gif.incoming = gif.code;
            if (gif.error) break;
            gif.firstChar = gif.code & gif.colourMask;
            GIF_PUT(gif.firstChar);
        }
        gif.code = gifReadCode();
    }
#undef GIF_PUT
    return gif.error;
}

static int endLoadGIF(void)
{
    gifClose();
    return KLOAD_OK;
}

int registerLoadGIF(void)
{
    return registerLoader(tryLoadGIF, loadBandGIF, endLoadGIF);
}
