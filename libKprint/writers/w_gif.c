/* Writer 1: GIF87a with its own variable-width LZW compressor (5003-slot
 * open-addressing hash, codes of 3 to 12 bits, 255-byte sub-blocks). */
#include <stdlib.h>
#include <string.h>

#include "kp_internal.h"

/* At most 4090 codes are stored at once, so a free slot remains and each search ends. The size is
   prime, so any step reaches all slots. */
#define GIF_HASH 5003
#define GIF_MAX_CODE 4095

typedef struct gif_out {
    FILE *fp;
    char *name;
    int type, width, height;
    int imageWidth; /* pixels a row in the image descriptor */
    /* Counts rows already compressed. Rows are taken in order of arrival, so bands must come from
       top to bottom. */
    int rowsDone;
    int started;    /* colour table and descriptor written */
    /* Stays set after a failed write. The compressor's functions return nothing, and the callbacks
       test this instead. */
    int writeFailed;
    uint8_t dark, bright; /* indices used for bilevel pixels */
    /* encoder */
    int initBits, clearCode, endCode, nextCode, bits, maxCode;
    /* The code of the pixel run matched so far but not yet written. It means nothing until
       havePixel is set. */
    int prefix, havePixel;
    /* Bits waiting to be written, the oldest lowest. At most 7 are left over when a code of up to
       12 is added, so 32 are ample. */
    uint32_t acc;
    int accBits;
    uint8_t block[256];
    int blockFill;
    /* A zero in hCode marks a free slot, which works because stored codes start at 6 or above. */
    uint16_t *hCode, *hPrefix;
    uint8_t *hPixel;
} gif_out;

/* The callbacks of one job share this state and must run on the same thread. */
static _Thread_local gif_out go;

static const uint8_t gif_types[2] = {1, 0};

static void gif_info_cb(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xr, uint8_t *xrc, ResolutionEntry *yr,
                        uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset, uint8_t *flag,
                        const char **name, uint64_t *reserved)
{
    kp_fill_info(gif_types, 2, 7, 1, "GIF", types, typeCount, xr, xrc, yr, yrc, yOffset, spare, xOffset, flag, name,
                 reserved);
}

static void gif_free_hash(void)
{
    free(go.hCode);
    free(go.hPrefix);
    free(go.hPixel);
    /* gif_band_cb takes a NULL hCode to mean that no job is open. */
    go.hCode = go.hPrefix = NULL;
    go.hPixel = NULL;
}

static void gif_put(const void *data, size_t len)
{
    if (kp_write(go.fp, data, len) != WRITER_OK)
        go.writeFailed = 1;
}

static void gif_put16(int v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    gif_put(b, 2);
}

/* ---- LZW ------------------------------------------------------------------------ */

static void gif_flush_block(void)
{
    /* An empty block must not be written, since a count of 0 ends the image data. */
    if (go.blockFill == 0)
        return;
    uint8_t count = (uint8_t)go.blockFill;
    gif_put(&count, 1);
    gif_put(go.block, (size_t)go.blockFill);
    go.blockFill = 0;
}

static void gif_byte(uint8_t b)
{
    go.block[go.blockFill++] = b;
    /* The count is a single byte, so 255 is the most a block can hold. */
    if (go.blockFill == 255)
        gif_flush_block();
}

static void gif_output(int code)
{
    /* The new code goes above the bits still waiting, as GIF packs codes from the low bit up. */
    go.acc |= (uint32_t)code << go.accBits;
    go.accBits += go.bits;
    while (go.accBits >= 8) {
        gif_byte((uint8_t)go.acc);
        go.acc >>= 8;
        go.accBits -= 8;
    }
    /* The width grows after the code is written, because the decoder adds its entries one step
       later. Starting at 3 bits, codes 6 and 7 are handed out, and once nextCode is 8 the
       following codes take 4 bits. */
    if (go.nextCode > go.maxCode && go.bits < 12) {
        go.bits++;
        go.maxCode = go.bits == 12 ? 4096 : (1 << go.bits) - 1;
    }
}

/* Clearing hCode is enough, since the other two arrays are read only where it is nonzero. */
static void gif_clear_hash(void) { memset(go.hCode, 0, GIF_HASH * sizeof(uint16_t)); }

static void gif_start_encoder(int initBits)
{
    go.initBits = initBits;
    go.clearCode = 1 << (initBits - 1);
    /* With initBits of 9, the clear code is 256, the end code 257 and the first free code 258.
       With 3 they are 4, 5 and 6. */
    go.endCode = go.clearCode + 1;
    go.nextCode = go.clearCode + 2;
    go.bits = initBits;
    go.maxCode = (1 << initBits) - 1;
    go.havePixel = 0;
    go.acc = 0;
    go.accBits = 0;
    go.blockFill = 0;
    gif_clear_hash();
    /* The stream opens with a clear code, written last here because gif_output relies on the
       fields set above. */
    gif_output(go.clearCode);
}

/* Extends the current run by one pixel. If the longer run is known, its code becomes the new
   prefix and nothing is written. If not, the prefix is written, the longer run gets the next code
   and a new run starts at this pixel. */
static void gif_pixel(int p)
{
    if (!go.havePixel) {
        go.prefix = p;
        go.havePixel = 1;
        return;
    }
    /* At most 255 * 16 + 4095 = 8175, so a single subtraction brings it into the table. */
    int h = (p << 4) + go.prefix;
    if (h > GIF_HASH - 1)
        h -= GIF_HASH;
    if (go.hCode[h]) {
        if (go.hPrefix[h] == go.prefix && go.hPixel[h] == p) {
            go.prefix = go.hCode[h];
            return;
        }
        /* The step depends on the first slot, which spreads colliding entries. It must not be 0,
           hence the 1 for slot 0. */
        int d = h == 0 ? 1 : GIF_HASH - h;
        for (;;) {
            h -= d;
            if (h < 0)
                h += GIF_HASH;
            if (!go.hCode[h])
                break;
            if (go.hPrefix[h] == go.prefix && go.hPixel[h] == p) {
                go.prefix = go.hCode[h];
                return;
            }
        }
    }
    /* Written before nextCode moves on, as the width test in gif_output counts on that order. */
    gif_output(go.prefix);
    if (go.nextCode <= GIF_MAX_CODE) {
        go.hCode[h] = (uint16_t)go.nextCode++;
        go.hPrefix[h] = (uint16_t)go.prefix;
        go.hPixel[h] = (uint8_t)p;
    } else {
        gif_clear_hash();
        go.nextCode = go.clearCode + 2;
        /* The clear code still goes out at the old width of 12 bits, so the width is reset only
           after it. */
        gif_output(go.clearCode);
        go.bits = go.initBits;
        go.maxCode = (1 << go.bits) - 1;
    }
    go.prefix = p;
}

static void gif_finish_encoder(void)
{
    /* The last run is still pending here, as gif_pixel writes a run only when the next pixel
       breaks it. */
    if (go.havePixel)
        gif_output(go.prefix);
    gif_output(go.endCode);
    /* The last bits are padded with zeros to a full byte. */
    if (go.accBits > 0)
        gif_byte((uint8_t)go.acc);
    go.acc = 0;
    go.accBits = 0;
    gif_flush_block();
}

/* ---- writer ------------------------------------------------------------------------ */

static int gif_init_cb(int type, int width, int height, int xResolution, int yResolution, int left, int top)
{
    (void)xResolution;
    (void)yResolution;
    (void)left;
    (void)top;
    go.height = height;
    /* Stored before the type is tested, so that gif_end_cb can give the same refusal. */
    go.type = type;
    if (type > 2)
        return WRITER_NOT_ACCEPTED;
    kp_temp_abandon(&go.fp, &go.name);
    gif_free_hash();
    go.started = go.writeFailed = 0;
    go.rowsDone = 0;
    if (type != 0 && type != 1)
        return WRITER_BAD_ARGUMENT;
    /* Width and height are stored in 16 bits each. */
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return WRITER_BAD_ARGUMENT;
    int st = kp_temp_open(&go.fp, &go.name);
    if (st)
        return st;
    go.hCode = malloc(GIF_HASH * sizeof(uint16_t));
    go.hPrefix = malloc(GIF_HASH * sizeof(uint16_t));
    go.hPixel = malloc(GIF_HASH);
    if (!go.hCode || !go.hPrefix || !go.hPixel)
        return WRITER_NO_MEMORY;
    go.width = width;
    gif_put("GIF87a", 6);
    if (go.writeFailed)
        return WRITER_FILE_ERROR;
    gif_put16(width);
    gif_put16(height);
    /* 0xF7 announces a colour table of 256 entries and 0x80 one of two. The table that gif_start
       writes must have the same size. */
    uint8_t screen[3] = {type == PRINT_TYPE_MAPPED ? 0xF7 : 0x80, 0, 0};
    gif_put(screen, 3);
    return WRITER_OK;
}

/* Colour table and image descriptor, written with the first band. */
static int gif_start(int width, int type, const uint8_t *colourMap)
{
    uint8_t table[768];
    /* Works on a copy, so the changes below do not touch the caller's map. */
    memcpy(table, colourMap ? colourMap : kp_default_map(), 768);
    go.dark = 0;
    go.bright = 1;
    if (go.type == PRINT_TYPE_BILEVEL) {
        /* a black-and-white file: ink black, paper white */
        memset(table, 0, 3);
        memset(table + 3, 255, 3);
    } else if (type == PRINT_TYPE_BILEVEL) {
        /* bilevel rows into a colour-mapped file use the map's darkest
         * entry for ink and its brightest for paper */
        int lo = 0, hi = 0, loSum = 1 << 30, hiSum = -1;
        /* Brightness is the plain sum of the three parts, from 0 to 765. On a tie the lowest index
           wins. */
        for (int i = 0; i < 256; i++) {
            int s = table[3 * i] + table[3 * i + 1] + table[3 * i + 2];
            if (s < loSum) {
                loSum = s;
                lo = i;
            }
            if (s > hiSum) {
                hiSum = s;
                hi = i;
            }
        }
        /* Both are equal only if all sums are the same, as both then stay at 0. */
        if (lo != hi) {
            go.dark = (uint8_t)lo;
            go.bright = (uint8_t)hi;
        } else {
            /* all entries equally bright: black at 0, white at 1 */
            memset(table, 0, 3);
            memset(table + 3, 255, 3);
        }
    }
    gif_put(table, go.type == PRINT_TYPE_MAPPED ? 768 : 6);
    if (go.writeFailed)
        return WRITER_FILE_ERROR;
    /* The first band fixes the image width. Later bands are cut to it or filled up with index 0. */
    go.imageWidth = width < go.width ? width : go.width;
    uint8_t sep = ',';
    gif_put(&sep, 1);
    gif_put16(0);
    gif_put16(0);
    gif_put16(go.imageWidth);
    gif_put16(go.height);
    /* The second byte is the smallest code size, 8 or 2. The encoder starts one bit wider, at 9 or
       3, to fit the clear and end codes. */
    uint8_t flags[2] = {0, go.type == PRINT_TYPE_MAPPED ? 8 : 2};
    gif_put(flags, 2);
    gif_start_encoder(go.type == PRINT_TYPE_MAPPED ? 9 : 3);
    go.started = 1;
    return WRITER_OK;
}

static int gif_band_cb(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                       const uint8_t *colourMap)
{
    if (!go.hCode || !go.fp)
        return WRITER_BAD_ARGUMENT;
    int st = kp_check_band(rows, type, go.type, width, bytesPerRow, firstRow, rowCount);
    if (st)
        return st;
    if (!go.started && (st = gif_start(width, type, colourMap)) != 0)
        return st;
    int n = width < go.imageWidth ? width : go.imageWidth;
    /* Rows beyond the height are dropped, since the descriptor has already fixed it. */
    for (int i = 0; i < rowCount && go.rowsDone < go.height; i++, go.rowsDone++) {
        const uint8_t *src = rows + (int64_t)i * bytesPerRow;
        if (type == PRINT_TYPE_MAPPED) {
            for (int x = 0; x < n; x++)
                gif_pixel(src[x]);
        } else {
            for (int x = 0; x < n; x++)
                gif_pixel(kp_bit(src, x) ? go.dark : go.bright);
        }
        for (int x = n; x < go.imageWidth; x++)
            gif_pixel(0);
    }
    return go.writeFailed ? WRITER_FILE_ERROR : WRITER_OK;
}

static int gif_end_cb(int status)
{
    /* gif_init_cb refused this type before touching the file, so there is nothing to finish here. */
    if (go.type > 2)
        return WRITER_NOT_ACCEPTED;
    if (status == 0 && (!go.started || !go.fp))
        status = WRITER_BAD_ARGUMENT;
    if (status == 0) {
        /* rows no band delivered are index 0 */
        for (; go.rowsDone < go.height; go.rowsDone++)
            for (int x = 0; x < go.imageWidth; x++)
                gif_pixel(0);
        gif_finish_encoder();
        /* The 0 ends the image data and the semicolon ends the file. */
        uint8_t tail[2] = {0, ';'};
        gif_put(tail, 2);
        status = kp_temp_finish(&go.fp);
        /* A write that failed earlier must keep the file out of the queue even if finishing it
           went well. */
        if (status == 0 && go.writeFailed)
            status = WRITER_FILE_ERROR;
        if (status == 0)
            status = enqueuePrintFile(go.name);
    } else {
        kp_temp_discard(&go.fp);
    }
    gif_free_hash();
    removeFileFreeFilename(go.name, status);
    /* The name has just been freed, so the pointer is cleared for the next gif_init_cb. */
    go.name = NULL;
    return status;
}

void registerGIF(void) { registerPrinter(gif_info_cb, gif_init_cb, gif_band_cb, gif_end_cb); }
