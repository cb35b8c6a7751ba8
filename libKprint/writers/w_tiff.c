/* Writer 5: TIFF through libtiff, one scan line per strip. */
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>
#include <unistd.h>

#include "kp_internal.h"

/* Writes an image to a temporary TIFF file as its bands of rows arrive. The state sits in one
   thread-local structure, so the init, band and end calls of one output must run on the same
   thread and in that order. tiff_init_cb opens the file and sets the tags, tiff_band_cb converts
   rows to the output's type and hands them to libtiff, and tiff_end_cb flushes, closes and queues
   the result. Failures on the way are kept in the structure and decide the final status. */
typedef struct tiff_out {
    TIFF *tif;
    char *name;
    int type, width, height;
    int mapSet;
    int failed; /* a scan line could not be written */
    int anyRows;
    int errorShown;
    uint8_t *row;
} tiff_out;

static _Thread_local tiff_out to;

/* The same five types that tiff_init_cb accepts; a new one also needs a layout entry there and a
   case in tiff_convert. */
static const uint8_t tiff_types[5] = {3, 1, 0, 7, 8};

static void tiff_info_cb(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xr, uint8_t *xrc, ResolutionEntry *yr,
                         uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset, uint8_t *flag,
                         const char **name, uint64_t *reserved)
{
    kp_fill_info(tiff_types, 5, 7, 0, "TIFF", types, typeCount, xr, xrc, yr, yrc, yOffset, spare, xOffset, flag, name,
                 reserved);
}

/* The legacy Deflate code draws a warning on every file: warnings are
 * dropped, and only the first error of an output is shown. */
static int tiff_warning(TIFF *tif, void *user, const char *module, const char *fmt, va_list ap)
{
    (void)tif;
    (void)user;
    (void)module;
    (void)fmt;
    (void)ap;
    /* A non-zero answer tells libtiff that the message is dealt with, so its global handlers are
       not called as well. */
    return 1;
}

/* user points at errorShown of the running output, which tiff_init_cb resets before it opens the
   file. */
static int tiff_error(TIFF *tif, void *user, const char *module, const char *fmt, va_list ap)
{
    (void)tif;
    int *shown = user;
    /* A file system error that libtiff met while writing is the caller's to
     * report, with its reason. */
    if (errno == EFBIG || errno == ENOSPC || errno == EDQUOT || errno == EIO) {
        /* Marking the error as shown without printing it also silences the later messages of this
           output. */
        kp_note_errno();
        *shown = 1;
    }
    if (!*shown) {
        *shown = 1;
        fprintf(stderr, "plib: TIFF %s: ", module ? module : "");
        vfprintf(stderr, fmt, ap);
        fputc('\n', stderr);
    }
    return 1;
}

/* Can be called twice in a row, as both pointers are cleared. TIFFClose also closes the descriptor
   under it; the file's name is left to the caller. */
static void tiff_drop(void)
{
    if (to.tif)
        TIFFClose(to.tif);
    to.tif = NULL;
    free(to.row);
    to.row = NULL;
}

static int tiff_init_cb(int type, int width, int height, int xResolution, int yResolution, int left, int top)
{
    (void)left;
    (void)top;
    /* An earlier output may have stopped without tiff_end_cb: its handle, buffer and file go
       first. */
    tiff_drop();
    if (to.name) {
        unlink(to.name);
        free(to.name);
        to.name = NULL;
    }
    to.type = type;
    to.mapSet = 0;
    to.failed = 0;
    to.anyRows = 0;
    /* Also guards the layout table below, which has holes at 2, 4, 5 and 6. After a refusal to.tif
       is NULL, so tiff_band_cb refuses rows too. */
    if (type != 0 && type != 1 && type != 3 && type != 7 && type != 8)
        return WRITER_BAD_ARGUMENT;
    if (width <= 0 || height <= 0)
        return WRITER_BAD_ARGUMENT;
    int fd;
    int st = kp_temp_open_fd(&fd, &to.name);
    if (st)
        return st;
    to.errorShown = 0;
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (opts) {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, &to.errorShown);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, NULL);
    }
    /* Once this succeeds the descriptor belongs to the TIFF handle; on failure it is still ours to
       close. The name stays in the structure, where tiff_end_cb or the next init finds it. */
    to.tif = TIFFFdOpenExt(fd, to.name, "wb", opts);
    TIFFOpenOptionsFree(opts);
    if (!to.tif) {
        close(fd);
        return WRITER_FILE_ERROR;
    }
    /* Asked for type 7, whose four 8-bit samples are the widest layout, so the buffer suits the
       other types as well. */
    to.row = malloc((size_t)kp_row_bytes(7, width) + 8);
    if (!to.row)
        return WRITER_NO_MEMORY;
    to.width = width;
    to.height = height;
    static const struct { uint16_t photometric, samples, bits; } layout[9] = {
        [0] = {PHOTOMETRIC_MINISBLACK, 1, 1}, [1] = {PHOTOMETRIC_PALETTE, 1, 8}, [3] = {PHOTOMETRIC_RGB, 3, 8},
        [7] = {PHOTOMETRIC_RGB, 4, 8},        [8] = {PHOTOMETRIC_CIELAB, 3, 8},
    };
    /* The tags that describe the samples must be in place before the first scan line, because
       libtiff sets up its coding from them. */
    TIFFSetField(to.tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(to.tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(to.tif, TIFFTAG_PHOTOMETRIC, layout[type].photometric);
    TIFFSetField(to.tif, TIFFTAG_SAMPLESPERPIXEL, layout[type].samples);
    TIFFSetField(to.tif, TIFFTAG_BITSPERSAMPLE, layout[type].bits);
    if (type == PRINT_TYPE_RGBA) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA; /* straight, not premultiplied */
        TIFFSetField(to.tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(to.tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(to.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(to.tif, TIFFTAG_COMPRESSION, kp_settings.tiffLZW ? COMPRESSION_LZW : COMPRESSION_DEFLATE);
    /* Strips are compressed independently, so a row does not depend on the one before it and a
       band may start at any row. */
    TIFFSetField(to.tif, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(to.tif, TIFFTAG_SOFTWARE, getSoftwareNamePlib());
    TIFFSetField(to.tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    /* Resolutions come in thousandths: 300000 is stored as 300.0 dots per inch. */
    TIFFSetField(to.tif, TIFFTAG_XRESOLUTION, (float)(xResolution / 1000.0));
    TIFFSetField(to.tif, TIFFTAG_YRESOLUTION, (float)(yResolution / 1000.0));
    return WRITER_OK;
}

/* Runs for the first band of a mapped output; maps that come with later bands no longer change the
   file's colour table. */
static void tiff_set_map(const uint8_t *colourMap)
{
    uint16_t r[256], g[256], b[256];
    const uint8_t *m = colourMap ? colourMap : kp_default_map();
    for (int i = 0; i < 256; i++) {
        /* TIFF colour maps hold 16-bit values. Times 257 spreads 8 bits over the full range: 0
           stays 0, 128 becomes 32896 and 255 becomes 65535. */
        r[i] = (uint16_t)(m[3 * i] * 257);
        g[i] = (uint16_t)(m[3 * i + 1] * 257);
        b[i] = (uint16_t)(m[3 * i + 2] * 257);
    }
    TIFFSetField(to.tif, TIFFTAG_COLORMAP, r, g, b);
    to.mapSet = 1;
}

/* The row in the output's type, or NULL when nothing is written. */
static uint8_t *tiff_convert(const uint8_t *src, int type, int width, const uint8_t *map)
{
    int n = width < to.width ? width : to.width;
    size_t outBytes = (size_t)kp_row_bytes(to.type, to.width);
    /* Returns the caller's own row without a copy when nothing has to change. Bilevel rows are
       excluded because their bits must be inverted. */
    if (type == to.type && width >= to.width && type != PRINT_TYPE_BILEVEL)
        return (uint8_t *)src; /* 8-bit samples without a predictor: libtiff only reads them */
    /* Pixels to the right of a narrow row are zero: black in RGB, index 0 in a mapped file, fully
       transparent in RGBA. */
    if (n < to.width)
        memset(to.row, 0, outBytes);
    switch (to.type) {
    case PRINT_TYPE_BILEVEL: {
        size_t nb = (size_t)kp_row_bytes(0, n);
        /* A set source bit is black, while MINISBLACK wants 0 for black: 0xF0 becomes 0x0F. */
        for (size_t i = 0; i < nb; i++)
            to.row[i] = (uint8_t)~src[i];
        break;
    }
    case PRINT_TYPE_MAPPED:
        if (type == PRINT_TYPE_MAPPED)
            memcpy(to.row, src, (size_t)n);
        else
            kp_row_bits_to_index(to.row, src, n, 255, 254);
        break;
    case PRINT_TYPE_LAB:
        /* RGBA is not converted to Lab; tiff_band_cb skips such a row. */
        if (type == PRINT_TYPE_RGBA)
            return NULL;
        if (type == PRINT_TYPE_BILEVEL) {
            for (int x = 0; x < n; x++) {
                /* A set bit gets L 0. A clear one gets L 255, which 8-bit CIELAB reads as 100, and
                   a and b at 0 are neutral. */
                to.row[3 * x] = kp_bit(src, x) ? 0 : 255;
                to.row[3 * x + 1] = to.row[3 * x + 2] = 0;
            }
        } else {
            kp_row_to_rgb(to.row, 3, 0, src, type, n, map);
        }
        break;
    default:
        kp_row_to_rgb(to.row, to.type == PRINT_TYPE_RGBA ? 4 : 3, 0, src, type, n, map);
        break;
    }
    return to.row;
}

static int tiff_band_cb(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                        const uint8_t *colourMap)
{
    if (!to.tif || !to.row)
        return WRITER_BAD_ARGUMENT;
    int st = kp_check_band(rows, type, to.type, width, bytesPerRow, firstRow, rowCount);
    if (st)
        return st;
    /* After one failed scan line the further bands are refused without touching the file. */
    if (to.failed)
        return WRITER_FILE_ERROR;
    if (to.type == PRINT_TYPE_MAPPED && !to.mapSet)
        tiff_set_map(colourMap);
    /* Rows below the image are dropped. The 64-bit sum keeps a firstRow near the top of int from
       overflowing. */
    for (int i = 0; i < rowCount && (int64_t)firstRow + i < to.height; i++) {
        const uint8_t *src = rows + (int64_t)i * bytesPerRow;
        uint8_t *line = tiff_convert(src, type, width, colourMap);
        /* anyRows is not set here, so an output that gets nothing but such rows ends as a bad
           argument. */
        if (!line)
            continue;
        if (TIFFWriteScanline(to.tif, line, (uint32_t)(firstRow + i), 0) < 0) {
            to.failed = 1;
            break;
        }
        to.anyRows = 1;
    }
    return to.failed ? WRITER_FILE_ERROR : WRITER_OK;
}

static int tiff_end_cb(int status)
{
    /* A non-zero status from the caller is kept as it is; the checks here can turn a success into
       a failure but not the reverse. */
    if (status == 0 && (!to.tif || !to.anyRows))
        status = WRITER_BAD_ARGUMENT;
    if (status == 0 && to.failed)
        status = WRITER_FILE_ERROR;
    if (to.tif) {
        /* TIFFClose returns nothing, so a write error in the last data would be lost without this
           flush. */
        if (status == 0 && !TIFFFlush(to.tif))
            status = WRITER_FILE_ERROR;
        TIFFClose(to.tif);
        to.tif = NULL;
    }
    free(to.row);
    to.row = NULL;
    /* Queued after the close, when the directory and all the strips are in the file. */
    if (status == 0)
        status = enqueuePrintFile(to.name);
    removeFileFreeFilename(to.name, status);
    /* Otherwise the next tiff_init_cb would unlink and free the same name again. */
    to.name = NULL;
    return status;
}

void registerTIFF(void) { registerPrinter(tiff_info_cb, tiff_init_cb, tiff_band_cb, tiff_end_cb); }
