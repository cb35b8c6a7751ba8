/* JinagYin TongYuan .dy: a text design 32 pixels wide, a row count and then
 * one line "a,b,c" per row giving its 32 bits. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "palette_p.h"
#include "raster_p.h"

/* Turns lines of three decimal numbers into packed rows of four bytes. fillTongYuanDY reads the
   row count and leaves the file open just behind that line; readRowsTongYuanDY takes one line per
   row from there. The open file is shared through paletteFileSlot, so the header must be read
   first. */
#define DY_LINE 100
#define DY_MAX_A 1048575 /* the 20 bits a row holds */
#define DY_MAX_B 128
#define DY_MAX_C 8

static int fillTongYuanDY(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    FILE **file = paletteFileSlot();
    int status = kl_try_open(path, ".dy", file, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK) return status;
    char line[DY_LINE];
    memset(line, 0, sizeof line);
    fgetsDosMac(line, sizeof line, *file);
    /* A first line that doesn't start with a digit gives 0 rows and is refused below, which also
       rules out signs and leading blanks. */
    long long rows = isdigit((unsigned char)line[0]) ? strtoll(line, NULL, 10) : 0;
    if (rows < 2 || rows > KL_MAX_DIMENSION) {
        endLoadPalette();
        return KLOAD_NOT_FORMAT;
    }
    if (!kl_within_limits(32, rows, 4 * rows)) {
        endLoadPalette();
        return KLOAD_NO_MEMORY;
    }
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, 32, (int)rows, 0);
    kl_set_description(rec->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderTongYuanDY, fillTongYuanDY)

static int readRowsTongYuanDY(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    FILE **file = paletteFileSlot();
    /* Each row writes four bytes, so a narrower stride would run into the next row. */
    if (!file || !*file || stride < 4) return KLOAD_BAD_DATA;
    char line[DY_LINE];
    for (int y = 0; y < count; y++) {
        long a, b, c;
        memset(line, 0, sizeof line);
        if (!fgetsDosMac(line, sizeof line, *file) || sscanf(line, "%ld,%ld,%ld", &a, &b, &c) != 3 || a < 0 ||
            a > DY_MAX_A || b < 0 || b > DY_MAX_B || c < 0 || c > DY_MAX_C)
            return KLOAD_BAD_DATA;
        unsigned char *r = rows + (size_t)y * (size_t)stride;
        r[0] = (unsigned char)(a >> 12);
        r[1] = (unsigned char)(a >> 4);
        r[2] = (unsigned char)(((a & 15) << 4) | ((b & 15) == 0 ? b >> 4 : 0));
        r[3] = (unsigned char)(((b & 15) != 0 ? (b & 15) << 4 : 0) | c);
    }
    return KLOAD_OK;
}

KL_LOADER(TongYuanDY, readHeaderTongYuanDY, readRowsTongYuanDY, endLoadPalette)
