/* Writer 0: PNG through libpng, row by row. */
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "kp_internal.h"

/* Writes one page to a temporary PNG file and hands it to enqueuePrintFile. png_init_cb opens the
   file and sets everything known beforehand, but the header waits for the first png_band_cb,
   because the palette comes with that band. Bands must arrive from top to bottom; gaps between
   them and the rest of the page are filled with zero rows, the rest by png_end_cb. All of it works
   on po, one per thread. Errors inside libpng pass through png_fail to the setjmp of the running
   callback, which returns a status. */
typedef struct png_out {
    FILE *fp;
    char *name;
    int type, width, height;
    int rowsDone; /* rows written so far (-1: header not yet written) */
    png_structp png;
    png_infop info;
    uint8_t *row;
    char mulX[16], mulY[16];
} png_out;

static _Thread_local png_out po;

static const uint8_t png_types[4] = {3, 1, 0, 7};

static void png_info_cb(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xr, uint8_t *xrc, ResolutionEntry *yr,
                        uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset, uint8_t *flag,
                        const char **name, uint64_t *reserved)
{
    kp_fill_info(png_types, 4, 7, 1, "PNG", types, typeCount, xr, xrc, yr, yrc, yOffset, spare, xOffset, flag, name,
                 reserved);
}

/* Touches neither the file nor its name. Clearing po.png also makes png_band_cb and png_end_cb
   refuse to go on after a failed init. */
static void png_release(void)
{
    if (po.png)
        png_destroy_write_struct(&po.png, &po.info);
    po.png = NULL;
    po.info = NULL;
    free(po.row);
    po.row = NULL;
}

/* Bytes go out through the library's checked write, so that a failed write
 * keeps its system error for the caller. */
static void png_write_cb(png_structp png, png_bytep data, size_t len)
{
    /* png_error does not return: it ends in png_fail, which finds the system error noted and
       prints nothing. */
    if (kp_write(po.fp, data, len) != WRITER_OK)
        png_error(png, "Write Error");
}

static void png_flush_cb(png_structp png) { (void)png; } /* kp_temp_finish flushes */

/* A write error is the caller's to report with its reason; anything else is
 * said here, as libpng would. */
static void png_fail(png_structp png, png_const_charp message)
{
    if (!getWriteErrno())
        fprintf(stderr, "libpng error: %s\n", message);
    png_longjmp(png, 1);
}

static png_uint_32 png_ppm(int resolution)
{
    if (resolution <= 0)
        return 0;
    /* 25.4 is 508 / 20, so whole numbers suffice, and adding 254, half of 508, rounds. 300000
       thousandths of dpi give 6000254 / 508 = 11811 pixels per metre. The product needs 64 bits. */
    return (png_uint_32)(((int64_t)resolution * 20 + 254) / 508); /* resolution / 25.4, half up */
}

static int png_init_cb(int type, int width, int height, int xResolution, int yResolution, int left, int top)
{
    (void)left;
    (void)top;
    kp_temp_abandon(&po.fp, &po.name);
    png_release();
    po.type = type;
    po.rowsDone = -1;
    if (type != 0 && type != 1 && type != 3 && type != 7)
        return WRITER_BAD_ARGUMENT;
    if (width <= 0 || height <= 0)
        return WRITER_BAD_ARGUMENT;
    int st = kp_temp_open(&po.fp, &po.name);
    if (st)
        return st;
    po.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, png_fail, NULL);
    po.info = po.png ? png_create_info_struct(po.png) : NULL;
    /* Sized for type 7, four bytes a pixel and the widest of the types, so the buffer serves
       whatever the page type is. */
    po.row = malloc((size_t)kp_row_bytes(7, width) + 8);
    if (!po.png || !po.info || !po.row) {
        kp_temp_discard(&po.fp);
        png_release();
        return WRITER_NO_MEMORY;
    }
    /* Catches errors from the setup calls below; png_band_cb and png_end_cb arm their own, as this
       target ends with the function. */
    if (setjmp(png_jmpbuf(po.png))) {
        kp_temp_discard(&po.fp);
        png_release();
        return WRITER_FILE_ERROR;
    }
    png_set_write_fn(po.png, NULL, png_write_cb, png_flush_cb);
    po.width = width;
    po.height = height;
    png_set_pHYs(po.png, po.info, png_ppm(xResolution), png_ppm(yResolution), PNG_RESOLUTION_METER);
    if (kp_settings.colourSpace == 1)
        png_set_sRGB(po.png, po.info, PNG_sRGB_INTENT_ABSOLUTE);
    /* A level outside 1 to 9 leaves the compression at the library's default. */
    if (kp_settings.pngLevel >= 1 && kp_settings.pngLevel <= 9)
        png_set_compression_level(po.png, kp_settings.pngLevel);
    png_set_filter(po.png, PNG_FILTER_TYPE_BASE, kp_settings.pngAllFilters ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
    png_text text[3];
    memset(text, 0, sizeof text);
    int n = 0;
    text[n].compression = PNG_TEXT_COMPRESSION_NONE;
    text[n].key = (png_charp) "Software";
    text[n++].text = (png_charp)getSoftwareNamePlib();
    /* Both entries are written as soon as one factor exceeds 1: factors 2 and 1 give MulX 2 and
       MulY 1. */
    if (kp_settings.mulX > 1 || kp_settings.mulY > 1) {
        snprintf(po.mulX, sizeof po.mulX, "%d", kp_settings.mulX);
        snprintf(po.mulY, sizeof po.mulY, "%d", kp_settings.mulY);
        text[n].compression = PNG_TEXT_COMPRESSION_NONE;
        text[n].key = (png_charp) "MulX";
        text[n++].text = po.mulX;
        text[n].compression = PNG_TEXT_COMPRESSION_NONE;
        text[n].key = (png_charp) "MulY";
        text[n++].text = po.mulY;
    }
    png_set_text(po.png, po.info, text, n);
    return WRITER_OK;
}

static void png_write_header(const uint8_t *colourMap)
{
    /* Indexed by the page type; png_init_cb lets only 0, 1, 3 and 7 through, so the zero entries
       in between are not used. */
    static const int colourTypes[8] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_PALETTE, 0, PNG_COLOR_TYPE_RGB,
                                       0, 0, 0, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(po.png, po.info, (png_uint_32)po.width, (png_uint_32)po.height, po.type == 0 ? 1 : 8,
                 colourTypes[po.type], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (po.type == PRINT_TYPE_MAPPED) {
        png_color pal[256];
        const uint8_t *m = colourMap ? colourMap : kp_default_map();
        for (int i = 0; i < 256; i++) {
            pal[i].red = m[3 * i];
            pal[i].green = m[3 * i + 1];
            pal[i].blue = m[3 * i + 2];
        }
        png_set_PLTE(po.png, po.info, pal, 256); /* libpng keeps its own copy */
    }
    png_write_info(po.png, po.info);
    /* A set bit is ink in the rows, while 1 means white in a one-bit grey PNG; libpng flips the
       bits as it writes. */
    if (po.type == PRINT_TYPE_BILEVEL)
        png_set_invert_mono(po.png);
    po.rowsDone = 0;
}

/* One row in the output's type: the caller's row itself or the buffer. */
static const uint8_t *png_convert(const uint8_t *src, int type, int width, const uint8_t *map)
{
    int n = width < po.width ? width : po.width;
    if (type == po.type && width >= po.width)
        return src;
    /* The buffer still holds an earlier row, and a narrower band overwrites only the start of it. */
    if (n < po.width)
        memset(po.row, 0, (size_t)kp_row_bytes(po.type, po.width));
    if (type == po.type)
        memcpy(po.row, src, (size_t)kp_row_bytes(type, n));
    else if (po.type == PRINT_TYPE_MAPPED)
        kp_row_bits_to_index(po.row, src, n, 255, 254);
    else
        kp_row_to_rgb(po.row, po.type == PRINT_TYPE_RGBA ? 4 : 3, 0, src, type, n, map);
    return po.row;
}

static int png_band_cb(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                       const uint8_t *colourMap)
{
    if (!po.png)
        return WRITER_BAD_ARGUMENT;
    int st = kp_check_band(rows, type, po.type, width, bytesPerRow, firstRow, rowCount);
    if (st)
        return st;
    if (po.rowsDone > firstRow)
        return WRITER_BAD_ARGUMENT; /* rows go out in order, once */
    /* Added in 64 bits so that a large firstRow cannot overflow, then cut at the page end: on 100
       rows, a band of 20 from row 90 writes 10. */
    int64_t last = (int64_t)firstRow + (rowCount > 0 ? rowCount : 0);
    if (last > po.height)
        last = po.height;
    if (setjmp(png_jmpbuf(po.png)))
        return WRITER_FILE_ERROR;
    if (po.rowsDone < 0)
        png_write_header(colourMap);
    /* With 4 rows done and firstRow 10, rows 4 to 9 are written as zeros. A band that starts below
       the page adds nothing. */
    if (po.rowsDone < firstRow && firstRow < po.height) {
        /* rows no band delivered stay zero */
        memset(po.row, 0, (size_t)kp_row_bytes(po.type, po.width));
        while (po.rowsDone < firstRow) {
            png_write_row(po.png, po.row);
            po.rowsDone++;
        }
    }
    for (int64_t r = firstRow; r < last; r++) {
        const uint8_t *src = rows + (r - firstRow) * (int64_t)bytesPerRow;
        png_write_row(po.png, png_convert(src, type, width, colourMap));
        po.rowsDone++;
    }
    return WRITER_OK;
}

static int png_end_cb(int status)
{
    if (status == 0 && !po.png)
        status = WRITER_BAD_ARGUMENT;
    /* -1 means that no header was written, so there is no image to finish. */
    if (status == 0 && po.rowsDone < 0)
        status = WRITER_BAD_ARGUMENT; /* no rows were given */
    if (status == 0) {
        if (setjmp(png_jmpbuf(po.png))) {
            status = WRITER_FILE_ERROR;
        } else {
            memset(po.row, 0, (size_t)kp_row_bytes(po.type, po.width));
            /* libpng expects as many rows as the header announced, so the page is filled up before
               png_write_end. */
            while (po.rowsDone < po.height) {
                png_write_row(po.png, po.row);
                po.rowsDone++;
            }
            png_write_end(po.png, po.info);
        }
    }
    /* Comes after png_write_end, which still needs the structures, and also clears up when the
       page failed. */
    png_release();
    if (status == 0) {
        status = kp_temp_finish(&po.fp);
        if (status == 0)
            status = enqueuePrintFile(po.name);
    } else {
        kp_temp_discard(&po.fp);
    }
    removeFileFreeFilename(po.name, status);
    /* The name was given up in the call above; a pointer left here would reach kp_temp_abandon on
       the next page. */
    po.name = NULL;
    return status;
}

void registerPNG(void) { registerPrinter(png_info_cb, png_init_cb, png_band_cb, png_end_cb); }
