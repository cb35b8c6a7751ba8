/* Writers 6 and 7: uncompressed Windows bitmaps (1, 8 or 24 bits per pixel)
 * and binary portable bitmaps and pixmaps (P4, P6). */
#include <stdlib.h>
#include <string.h>

#include "kp_internal.h"

/* ---- BMP ----------------------------------------------------------------------- */

typedef struct bmp_out {
    FILE *fp;
    char *name;
    int type, width, height;
    /* Bytes of a row in the file, rounded up to a multiple of four as the format demands. */
    size_t fileRowBytes;
    int started; /* palette written */
    int direct;  /* the whole image came in one band and is written */
    uint8_t *image; /* whole image in file order, for several bands */
    /* Holds one converted row. It is allocated by bmp_init_cb, and bmp_band_cb refuses to work
       without it. */
    uint8_t *row;
} bmp_out;

/* One bitmap at a time per thread. The init, band and end callbacks of a job share this state, so
   they must run on the same thread. */
static _Thread_local bmp_out bo;

static const uint8_t bmp_types[3] = {3, 1, 0};

static void bmp_info_cb(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xr, uint8_t *xrc, ResolutionEntry *yr,
                        uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset, uint8_t *flag,
                        const char **name, uint64_t *reserved)
{
    kp_fill_info(bmp_types, 3, 7, 1, "BMP", types, typeCount, xr, xrc, yr, yrc, yOffset, spare, xOffset, flag, name,
                 reserved);
}

/* Stores the low byte first whatever the byte order of the machine. */
static void le16(uint8_t *p, unsigned v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

/* The pointers are cleared so that calling this again is harmless, as happens when an init follows
   an end. */
static void bmp_release(void)
{
    free(bo.image);
    bo.image = NULL;
    free(bo.row);
    bo.row = NULL;
}

static int bmp_init_cb(int type, int width, int height, int xResolution, int yResolution, int left, int top)
{
    (void)left;
    (void)top;
    /* An earlier job that never reached bmp_end_cb may have left its file and buffers here. */
    kp_temp_abandon(&bo.fp, &bo.name);
    bmp_release();
    bo.type = type;
    bo.started = bo.direct = 0;
    if (type != 0 && type != 1 && type != 3)
        return WRITER_BAD_ARGUMENT;
    if (width <= 0 || height <= 0)
        return WRITER_BAD_ARGUMENT;
    const int bits = type == 0 ? 1 : type == 1 ? 8 : 24;
    /* The number of palette entries promised in the header, which bmp_write_palette must match, as
       the pixels start right after them. */
    const int entries = type == 0 ? 2 : type == 1 ? 256 : 0;
    /* Rounds up to four: ten pixels at 24 bits take 30 bytes and are stored in 32. */
    bo.fileRowBytes = (size_t)((kp_row_bytes(type, width) + 3) / 4 * 4);
    bo.width = width;
    bo.height = height;
    bo.row = malloc(bo.fileRowBytes);
    if (!bo.row)
        return WRITER_NO_MEMORY;
    int st = kp_temp_open(&bo.fp, &bo.name);
    if (st)
        return st;
    uint64_t imageSize = (uint64_t)bo.fileRowBytes * (uint64_t)height;
    /* 54 bytes are the 14-byte file header and the 40-byte info header. With 256 entries of four
       bytes the pixels start at 1078. */
    uint64_t offset = 54 + 4 * (uint64_t)entries;
    uint64_t fileSize = offset + imageSize;
    uint8_t h[54];
    memset(h, 0, sizeof h);
    h[0] = 'B';
    h[1] = 'M';
    /* The field has 32 bits, so a larger size is stored as the largest value instead of wrapping
       round. */
    le32(h + 2, fileSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)fileSize);
    le32(h + 10, (uint32_t)offset);
    le32(h + 14, 40);
    le32(h + 18, (uint32_t)width);
    /* A positive height means that the bottom row comes first, which is why rows are written in
       reverse order below. */
    le32(h + 22, (uint32_t)height);
    le16(h + 26, 1);
    le16(h + 28, (unsigned)bits);
    le32(h + 34, imageSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)imageSize);
    /* Turns thousandths of a dot per inch into pixels per metre, cut to a whole number: 300000
       gives 11811. */
    le32(h + 38, (uint32_t)(int32_t)(39.37007874015748 * xResolution / 1000));
    le32(h + 42, (uint32_t)(int32_t)(39.37007874015748 * yResolution / 1000));
    le32(h + 46, (uint32_t)entries);
    le32(h + 50, (uint32_t)entries);
    return kp_write(bo.fp, h, sizeof h);
}

/* Runs with the first band, because the colour map arrives there and not at init. A 24-bit file
   has no palette, but is still marked as started. */
static int bmp_write_palette(const uint8_t *colourMap)
{
    uint8_t pal[1024];
    size_t len = 0;
    if (bo.type == PRINT_TYPE_BILEVEL) {
        /* Entry 0 is white and entry 1 black, so set bits show as ink and the source bits can be
           copied unchanged. */
        static const uint8_t bw[8] = {255, 255, 255, 0, 0, 0, 0, 0};
        memcpy(pal, bw, 8);
        len = 8;
    } else if (bo.type == PRINT_TYPE_MAPPED) {
        /* no map: black for ink (index 0), white for paper (index 1) */
        static const uint8_t bwMap[6] = {0, 0, 0, 255, 255, 255};
        const uint8_t *m = colourMap ? colourMap : bwMap;
        int n = colourMap ? 256 : 2;
        /* Clears the fourth byte of each entry and, without a map, the entries from 2 on. */
        memset(pal, 0, sizeof pal);
        for (int i = 0; i < n; i++) {
            /* The map is in red, green, blue order and the file wants blue first. */
            pal[4 * i] = m[3 * i + 2];
            pal[4 * i + 1] = m[3 * i + 1];
            pal[4 * i + 2] = m[3 * i];
        }
        len = 1024;
    }
    bo.started = 1;
    return len ? kp_write(bo.fp, pal, len) : WRITER_OK;
}

/* One row in file layout (padding zero) into dst. */
static void bmp_convert(uint8_t *dst, const uint8_t *src, int type, int width, const uint8_t *map)
{
    /* A wider band is cut to the image. A narrower one leaves the rest of the row zero from the
       memset. */
    int n = width < bo.width ? width : bo.width;
    memset(dst, 0, bo.fileRowBytes);
    if (bo.type == PRINT_TYPE_BILEVEL) {
        size_t nb = (size_t)kp_row_bytes(0, n);
        memcpy(dst, src, nb);
        /* For ten pixels n & 7 is 2, so the mask is 0xC0 and keeps the top two bits of the second
           byte. */
        if (n & 7) /* bits past the last pixel stay clear */
            dst[nb - 1] &= (uint8_t)(0xFF << (8 - (n & 7)));
    } else if (bo.type == PRINT_TYPE_MAPPED) {
        if (type == PRINT_TYPE_MAPPED)
            memcpy(dst, src, (size_t)n);
        else
            kp_row_bits_to_index(dst, src, n, 0, 1);
    } else {
        kp_row_to_rgb(dst, 3, 1, src, type, n, map);
    }
}

/* If the first band holds the whole image, its rows go straight to the file from the bottom up.
   Otherwise the rows are gathered in bo.image and bmp_end_cb writes them, as the file needs the
   last row first. */
static int bmp_band_cb(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                       const uint8_t *colourMap)
{
    if (!bo.fp || !bo.row)
        return WRITER_BAD_ARGUMENT;
    int st = kp_check_band(rows, type, bo.type, width, bytesPerRow, firstRow, rowCount);
    if (st)
        return st;
    if (bo.direct)
        return WRITER_OK; /* the image is complete; further rows lie beyond it */
    /* Summed in 64 bits so that a large firstRow plus rowCount cannot overflow. */
    int64_t last = (int64_t)firstRow + (rowCount > 0 ? rowCount : 0);
    if (last > bo.height)
        last = bo.height; /* rows beyond the image are dropped */
    if (!bo.started) {
        /* The palette comes from the first band's map, and maps of later bands do not change it. */
        if ((st = bmp_write_palette(colourMap)) != 0)
            return st;
        if (firstRow == 0 && last == bo.height) {
            for (int64_t r = last - 1; r >= 0; r--) {
                bmp_convert(bo.row, rows + r * bytesPerRow, type, width, colourMap);
                if ((st = kp_write(bo.fp, bo.row, bo.fileRowBytes)) != 0)
                    return st;
            }
            bo.direct = 1;
            return WRITER_OK;
        }
    }
    if (!bo.image) {
        /* Zeroed memory, so rows that no band delivers come out as index 0, or as black at 24
           bits. */
        bo.image = calloc((size_t)bo.height, bo.fileRowBytes);
        if (!bo.image)
            return WRITER_NO_MEMORY;
    }
    /* Row r goes to slot height - 1 - r: in an image of 100 rows, row 0 lands in slot 99. */
    for (int64_t r = firstRow; r < last; r++)
        bmp_convert(bo.image + (size_t)(bo.height - 1 - r) * bo.fileRowBytes, rows + (r - firstRow) * bytesPerRow,
                    type, width, colourMap);
    return WRITER_OK;
}

/* A nonzero status from the caller means the job is given up, so nothing is queued and only the
   cleanup runs. */
static int bmp_end_cb(int status)
{
    /* Without a band there is no palette, so the file cannot be valid. */
    if (status == 0 && (!bo.fp || !bo.started))
        status = WRITER_BAD_ARGUMENT;
    if (status == 0) {
        if (bo.image)
            status = kp_write(bo.fp, bo.image, bo.fileRowBytes * (size_t)bo.height);
        /* The file must be finished before it is queued, since enqueuePrintFile syncs it by path
           and then moves it or hands it to a command. */
        if (status == 0)
            status = kp_temp_finish(&bo.fp);
        if (status == 0)
            status = enqueuePrintFile(bo.name);
    }
    kp_temp_discard(&bo.fp);
    bmp_release();
    removeFileFreeFilename(bo.name, status);
    /* removeFileFreeFilename has freed the name, so the pointer is cleared before the next
       bmp_init_cb looks at it. */
    bo.name = NULL;
    return status;
}

void registerBMP(void) { registerPrinter(bmp_info_cb, bmp_init_cb, bmp_band_cb, bmp_end_cb); }

/* ---- PbmPlus ----------------------------------------------------------------------- */

typedef struct pbm_out {
    FILE *fp;
    char *name;
    int type, width, height;
    /* Rows written so far, which is also the position of the next row in the file. */
    int rowsDone;
    /* Stays set after a failed write, so that later bands and pbm_end_cb report it too. */
    int failed;
    uint8_t *row;
} pbm_out;

static _Thread_local pbm_out qo;

static const uint8_t pbm_types[2] = {3, 0};

static void pbm_info_cb(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xr, uint8_t *xrc, ResolutionEntry *yr,
                        uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset, uint8_t *flag,
                        const char **name, uint64_t *reserved)
{
    kp_fill_info(pbm_types, 2, 6, 1, "PbmPlus", types, typeCount, xr, xrc, yr, yrc, yOffset, spare, xOffset, flag,
                 name, reserved);
}

static int pbm_init_cb(int type, int width, int height, int xResolution, int yResolution, int left, int top)
{
    (void)xResolution;
    (void)yResolution;
    (void)left;
    (void)top;
    kp_temp_abandon(&qo.fp, &qo.name);
    free(qo.row);
    qo.row = NULL;
    qo.type = type;
    qo.rowsDone = 0;
    qo.failed = 0;
    /* The file is opened before the arguments are checked. After a refusal it stays in qo until
       pbm_end_cb or the next init disposes of it, and the missing row buffer makes pbm_band_cb
       refuse. */
    int st = kp_temp_open(&qo.fp, &qo.name);
    if (st)
        return st;
    if ((type != 0 && type != 3) || width <= 0 || height <= 0)
        return WRITER_BAD_ARGUMENT;
    qo.width = width;
    qo.height = height;
    qo.row = calloc(1, (size_t)kp_row_bytes(type, width));
    if (!qo.row)
        return WRITER_NO_MEMORY;
    /* In P4 a set bit is black, so bilevel rows need no inversion. The 255 in the P6 header is the
       largest sample value. */
    if (type == 0)
        fprintf(qo.fp, "P4\n#Creator: Selvik\n%d %d\n", width, height);
    else
        fprintf(qo.fp, "P6\n#Creator: Selvik\n%d %d\n255\n", width, height);
    return ferror(qo.fp) ? WRITER_FILE_ERROR : WRITER_OK;
}

/* Rows are appended in the order they arrive and firstRow does not place them, so bands must come
   from top to bottom without gaps. */
static int pbm_band_cb(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                       const uint8_t *colourMap)
{
    if (!qo.fp || !qo.row)
        return WRITER_BAD_ARGUMENT;
    int st = kp_check_band(rows, type, qo.type, width, bytesPerRow, firstRow, rowCount);
    if (st)
        return st;
    int n = width < qo.width ? width : qo.width;
    size_t outBytes = (size_t)kp_row_bytes(qo.type, qo.width);
    for (int i = 0; i < rowCount && qo.rowsDone < qo.height; i++, qo.rowsDone++) {
        const uint8_t *src = rows + (int64_t)i * bytesPerRow;
        const uint8_t *out = src;
        /* A row of the right type and at least full width is written straight from the source, cut
           to outBytes. Any other goes through qo.row, where the missing right part stays zero:
           white in P4, black in P6. */
        if (type != qo.type || width < qo.width) {
            memset(qo.row, 0, outBytes);
            if (qo.type == PRINT_TYPE_BILEVEL)
                memcpy(qo.row, src, (size_t)kp_row_bytes(0, n));
            else
                kp_row_to_rgb(qo.row, 3, 0, src, type, n, colourMap);
            out = qo.row;
        }
        if (kp_write(qo.fp, out, outBytes) != 0)
            qo.failed = 1;
    }
    return qo.failed ? WRITER_FILE_ERROR : WRITER_OK;
}

static int pbm_end_cb(int status)
{
    /* At least one row must have arrived for the job to count as a success. */
    if (status == 0 && (!qo.fp || !qo.row || qo.rowsDone == 0))
        status = WRITER_BAD_ARGUMENT;
    if (status == 0) {
        /* keep the file whole: rows no band delivered are zero */
        memset(qo.row, 0, (size_t)kp_row_bytes(qo.type, qo.width));
        /* The header has already promised height rows, so a file with fewer would be cut short. */
        for (; qo.rowsDone < qo.height; qo.rowsDone++)
            if (kp_write(qo.fp, qo.row, (size_t)kp_row_bytes(qo.type, qo.width)) != 0)
                qo.failed = 1;
        status = qo.failed ? WRITER_FILE_ERROR : kp_temp_finish(&qo.fp);
        if (status == 0)
            status = enqueuePrintFile(qo.name);
    }
    kp_temp_discard(&qo.fp);
    free(qo.row);
    qo.row = NULL;
    removeFileFreeFilename(qo.name, status);
    qo.name = NULL;
    return status;
}

void registerPbmPlus(void) { registerPrinter(pbm_info_cb, pbm_init_cb, pbm_band_cb, pbm_end_cb); }
