/* Writer 3: lossy WebP through libwebp, with the resolution in an EXIF
 * chunk added by libwebpmux; and the EXIF block builder. */
#include <stdlib.h>
#include <string.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "kp_internal.h"

/* Collects the bands of an image as ARGB pixels in memory and encodes them in one go when the
   output ends. webp_init_cb opens the temporary file, prepares the EXIF block and allocates the
   picture; webp_band_cb stores rows and marks them as filled; webp_end_cb has webp_write_file
   whiten the unmarked rows, encode, add the EXIF chunk and write the file. The state is
   thread-local, so the calls of one output belong on one thread. create_EXIF works without that
   state, from its arguments alone. */
typedef struct webp_out {
    FILE *fp;
    char *name;
    int type, width, height;
    uint8_t *exif;
    uint8_t *filled; /* per row: delivered by a band */
    int pictureReady;
    WebPConfig config;
    WebPPicture picture;
} webp_out;

static _Thread_local webp_out wo;

static const uint8_t webp_types[2] = {3, 7};

static void webp_info_cb(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xr, uint8_t *xrc, ResolutionEntry *yr,
                         uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset, uint8_t *flag,
                         const char **name, uint64_t *reserved)
{
    kp_fill_info(webp_types, 2, 7, 1, "WebP", types, typeCount, xr, xrc, yr, yrc, yOffset, spare, xOffset, flag, name,
                 reserved);
}

/* pictureReady is set once WebPPictureAlloc has succeeded, so a release after a failed init does
   not touch pixels that were not allocated. Everything is cleared, so a second call does nothing. */
static void webp_release(void)
{
    if (wo.pictureReady)
        WebPPictureFree(&wo.picture);
    wo.pictureReady = 0;
    free(wo.exif);
    wo.exif = NULL;
    free(wo.filled);
    wo.filled = NULL;
}

/* ---- EXIF block -------------------------------------------------------------- */

#define EXIF_BLOCK_SIZE 32768

/* 42 becomes 00 2A in big-endian order and 2A 00 in little-endian order. */
static void exif_put16(uint8_t *p, unsigned v, int big)
{
    if (big) {
        p[0] = (uint8_t)(v >> 8);
        p[1] = (uint8_t)v;
    } else {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
    }
}

static void exif_put32(uint8_t *p, uint32_t v, int big)
{
    /* Takes the bytes from the highest down and places them from the front or from the back: 8
       becomes 00 00 00 08 or 08 00 00 00. */
    for (int i = 0; i < 4; i++)
        p[big ? i : 3 - i] = (uint8_t)(v >> (24 - 8 * i));
}

/* Finds a decimal fraction whose parts both fit in 32 bits. For 72.5 the scale falls from
   1000000000 to 10000000, which gives 725000000 / 10000000, and dropping common zeros leaves 725 /
   10. */
static void exif_rational(double v, uint32_t *num, uint32_t *den)
{
    const double top = 4294967295.0;
    *num = 0;
    *den = 1;
    /* Written as a negation so that NaN ends here too, with zero and negative values: the answer
       is 0/1. */
    if (!(v > 0))
        return;
    if (v > top) {
        *num = 4294967295u;
        return;
    }
    /* The scale below would cut such a value to zero, so the largest denominator is used: 5e-10
       becomes 2 / 4294967295. When even that gives no numerator, the result stays 0/1. */
    if (v < 1e-9) {
        uint32_t n = (uint32_t)(top * v);
        if (n) {
            *num = n;
            *den = 4294967295u;
        }
        return;
    }
    uint64_t c = 1000000000u;
    while (c > 1 && (double)c * v > top)
        c /= 10;
    uint64_t d = (uint64_t)((double)c * v);
    /* The test on c keeps the denominator at 1 or more, and also ends the loop when d is 0. */
    while (d % 10 == 0 && c >= 10) {
        d /= 10;
        c /= 10;
    }
    *num = (uint32_t)d;
    *den = (uint32_t)c;
}

/* Builds a block of fixed size that the caller frees: "EXIF", a 32-bit length, then a TIFF header
   with one directory. Offsets inside count from byte 8, where the TIFF header starts, hence the "-
   8" below. Tags 282, 283 and 296 are known; another tag, bad arguments or too many entries give
   NULL. A NULL value is read as "0". */
uint8_t *create_EXIF(bool bigEndian, const uint16_t *tags, char **values, int count)
{
    if (count < 0 || (count > 0 && (!tags || !values)))
        return NULL;
    /* header, entries, next-directory offset, rationals, trailing zero */
    if ((int64_t)18 + 20 * (int64_t)count + 5 > EXIF_BLOCK_SIZE)
        return NULL;
    uint8_t *b = calloc(1, EXIF_BLOCK_SIZE);
    if (!b)
        return NULL;
    const int big = bigEndian;
    memcpy(b, "EXIF", 4);
    memcpy(b + 8, big ? "MM" : "II", 2);
    exif_put16(b + 10, 42, big);
    exif_put32(b + 12, 8, big);
    exif_put16(b + 16, (unsigned)count, big);
    /* The rationals follow the 12-byte entries and the next-directory offset. With three entries
       they start at 22 + 36 = 58; two of them move end to 74, and the stored length becomes 66. */
    size_t values0 = 22 + 12 * (size_t)count, end = values0;
    for (int i = 0; i < count; i++) {
        uint8_t *e = b + 18 + 12 * i;
        const char *text = values[i] ? values[i] : "0";
        exif_put16(e, tags[i], big);
        exif_put32(e + 4, 1, big);
        if (tags[i] == 282 || tags[i] == 283) {
            uint32_t num, den;
            exif_rational(strtod(text, NULL), &num, &den);
            /* Type 5 is a rational: its eight bytes do not fit in the entry, which holds their
               offset instead. */
            exif_put16(e + 2, 5, big);
            exif_put32(e + 8, (uint32_t)(end - 8), big);
            exif_put32(b + end, num, big);
            exif_put32(b + end + 4, den, big);
            end += 8;
        } else if (tags[i] == 296) {
            /* Type 3 is a 16-bit number, kept in the first two bytes of the value field in either
               byte order; the other two are zero from calloc. */
            exif_put16(e + 2, 3, big);
            exif_put16(e + 8, (unsigned)atoi(text), big);
        } else {
            free(b);
            return NULL;
        }
    }
    exif_put32(b + values0 - 4, 0, big);
    b[end] = 0;
    exif_put32(b + 4, (uint32_t)(end - 8), big);
    return b;
}

/* Reads back the length that create_EXIF stored, in the byte order shown by the "MM" or "II" mark
   at byte 8. The first eight bytes are not counted in it. */
static uint32_t exif_length(const uint8_t *b)
{
    int big = b[8] == 'M';
    const uint8_t *p = b + 4;
    return big ? ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3])
               : ((uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]);
}

/* ---- writer --------------------------------------------------------------------- */

static int webp_init_cb(int type, int width, int height, int xResolution, int yResolution, int left, int top)
{
    (void)left;
    (void)top;
    /* Clears what an output that stopped without webp_end_cb has left behind. */
    kp_temp_abandon(&wo.fp, &wo.name);
    webp_release();
    wo.type = type;
    if (type != PRINT_TYPE_RGB && type != PRINT_TYPE_RGBA)
        return WRITER_BAD_ARGUMENT;
    /* 16383 pixels is the longest side the WebP format can hold. */
    if (width > 16383 || height > 16383)
        return WRITER_NOT_ACCEPTED;
    if (width <= 0 || height <= 0)
        return WRITER_BAD_ARGUMENT;
    int st = kp_temp_open(&wo.fp, &wo.name);
    if (st)
        return st;
    if (!WebPConfigPreset(&wo.config, WEBP_PRESET_DEFAULT, 85.0f))
        return WRITER_BAD_ARGUMENT;
    wo.config.thread_level = 1;
    wo.config.use_sharp_yuv = 0;
    if (!WebPValidateConfig(&wo.config))
        return WRITER_BAD_ARGUMENT;
    wo.width = width;
    wo.height = height;
    /* Without both resolutions no EXIF block is made. 300000 becomes the text "300.00000" and then
       the rational 300/1; unit 2 means inches. If the block cannot be built, the image is written
       without it. */
    if (xResolution != 0 && yResolution != 0) {
        char xs[48], ys[48], unit[] = "2";
        snprintf(xs, sizeof xs, "%.5f", (double)(float)(xResolution / 1000.0f));
        snprintf(ys, sizeof ys, "%.5f", (double)(float)(yResolution / 1000.0f));
        static const uint16_t tags[3] = {282, 283, 296};
        char *values[3] = {xs, ys, unit};
        wo.exif = create_EXIF(false, tags, values, 3);
    }
    if (!WebPPictureInit(&wo.picture))
        return WRITER_BAD_ARGUMENT;
    /* Must be set before WebPPictureAlloc, which then allocates the argb plane that webp_band_cb
       fills. */
    wo.picture.use_argb = 1;
    wo.picture.width = width;
    wo.picture.height = height;
    /* the picture's ARGB pixels are the collected image */
    wo.filled = calloc((size_t)height, 1);
    if (!wo.filled || !WebPPictureAlloc(&wo.picture))
        return WRITER_NO_MEMORY;
    wo.pictureReady = 1;
    return WRITER_OK;
}

static int webp_band_cb(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                        const uint8_t *colourMap)
{
    if (!rows || !wo.pictureReady)
        return WRITER_BAD_ARGUMENT;
    int st = kp_check_band(rows, type, wo.type, width, bytesPerRow, firstRow, rowCount);
    if (st)
        return st;
    int n = width < wo.width ? width : wo.width;
    const uint8_t *map = colourMap ? colourMap : kp_default_map();
    for (int i = 0; i < rowCount && (int64_t)firstRow + i < wo.height; i++) {
        const uint8_t *src = rows + (int64_t)i * bytesPerRow;
        /* argb_stride counts pixels, not bytes, which fits the pointer's type. */
        uint32_t *dst = wo.picture.argb + (size_t)(firstRow + i) * (size_t)wo.picture.argb_stride;
        int x = 0;
        switch (type) {
        case PRINT_TYPE_RGB:
            /* libwebp takes pixels as 32-bit words with alpha on top: bytes 10 20 30 (hex) become
               0xFF102030. */
            for (; x < n; x++, src += 3)
                dst[x] = 0xFF000000u | (uint32_t)src[0] << 16 | (uint32_t)src[1] << 8 | src[2];
            break;
        case PRINT_TYPE_RGBA:
            for (; x < n; x++, src += 4)
                dst[x] = (uint32_t)src[3] << 24 | (uint32_t)src[0] << 16 | (uint32_t)src[1] << 8 | src[2];
            break;
        case PRINT_TYPE_MAPPED:
            for (; x < n; x++) {
                const uint8_t *e = map + 3 * src[x];
                dst[x] = 0xFF000000u | (uint32_t)e[0] << 16 | (uint32_t)e[1] << 8 | e[2];
            }
            break;
        default:
            /* A set bit is black and a clear one white, both opaque. */
            for (; x < n; x++)
                dst[x] = kp_bit(src, x) ? 0xFF000000u : 0xFFFFFFFFu;
            break;
        }
        for (; x < wo.width; x++) /* a narrow band leaves white */
            dst[x] = 0xFFFFFFFFu;
        /* Marks the row as complete, with its white margin; a later band for the same row
           overwrites it. */
        wo.filled[firstRow + i] = 1;
    }
    return WRITER_OK;
}

static int webp_write_file(void)
{
    for (int y = 0; y < wo.height; y++) /* rows no band delivered are white */
        if (!wo.filled[y])
            for (int x = 0; x < wo.width; x++)
                wo.picture.argb[(size_t)y * (size_t)wo.picture.argb_stride + (size_t)x] = 0xFFFFFFFFu;
    WebPMemoryWriter mem;
    WebPMemoryWriterInit(&mem);
    wo.picture.writer = WebPMemoryWrite;
    wo.picture.custom_ptr = &mem;
    int ok = WebPEncode(&wo.config, &wo.picture);
    /* The encoded bytes are in mem by now. With pictureReady cleared, further bands are refused
       until the next init. */
    WebPPictureFree(&wo.picture);
    wo.pictureReady = 0;
    WebPMux *mux = ok ? WebPMuxNew() : NULL;
    WebPData image = {mem.mem, mem.size}, assembled = {NULL, 0};
    /* The last argument 0 makes the mux refer to the bytes instead of copying them, so mem and
       wo.exif must stay alive until WebPMuxAssemble is done. */
    ok = mux && WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK;
    if (ok && wo.exif) {
        /* Skips the leading "EXIF" and length: the chunk itself starts with the TIFF header. */
        WebPData chunk = {wo.exif + 8, exif_length(wo.exif)};
        ok = WebPMuxSetChunk(mux, "EXIF", &chunk, 0) == WEBP_MUX_OK;
    }
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    /* A failure of the encoder or the mux is reported as lack of memory; a failed write keeps its
       own status. */
    int st = ok ? kp_write(wo.fp, assembled.bytes, assembled.size) : WRITER_NO_MEMORY;
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    WebPMemoryWriterClear(&mem);
    return st;
}

static int webp_end_cb(int status)
{
    if (status == 0 && (!wo.fp || !wo.pictureReady))
        status = WRITER_BAD_ARGUMENT;
    if (status == 0) {
        status = webp_write_file();
        /* The file has to be finished before it is queued under its name. */
        if (status == 0)
            status = kp_temp_finish(&wo.fp);
        if (status == 0)
            status = enqueuePrintFile(wo.name);
    }
    kp_temp_discard(&wo.fp);
    if (wo.name) /* nothing to touch when init failed before the file */
        removeFileFreeFilename(wo.name, status);
    wo.name = NULL;
    /* Runs on success and on failure, so the EXIF block and the row marks do not outlive the
       output. */
    webp_release();
    return status;
}

void registerWebP(void) { registerPrinter(webp_info_cb, webp_init_cb, webp_band_cb, webp_end_cb); }
