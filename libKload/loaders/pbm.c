/* PBM loader: binary P4 bitmaps, P5 greymaps and P6 pixmaps, one header item per line. */
#include <stdlib.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_protocol.h"
#include "raster_p.h"

/* Loads binary bitmaps, greymaps and pixmaps. The try-load step reads the text header line by
   line, which leaves the open file at the first pixel byte, and stores the bytes per row; the band
   callback then reads rows of that length straight from the file. File and row length live in the
   thread's state until releasePBM drops it, so the header has to succeed before bands are read. */
typedef struct PbmState {
    FILE *file;
    int64_t rowBytes;
} PbmState;

KL_FILE_STATE(PbmState, pbmState, KL_SLOT_PBM, pbmClose)

/* Reads one line into a cleared buffer whose last byte stays 0. */
static int pbmLine(PbmState *s, char *line, int size)
{
    memset(line, 0, (size_t)size);
    return fgets(line, size - 1, s->file) != NULL;
}

static int fillPBM(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() < 3 || h[0] != 'P' || h[1] < '4' || h[1] > '6') return KLOAD_NOT_FORMAT;
    PbmState *s = pbmState();
    int status = kl_try_open(path, NULL, s ? &s->file : NULL, KL_SLOT_PBM, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK) return status;

    char line[300];
    /* The first line has to be exactly "P4", "P5" or "P6" and a newline; a header with its items
       on one line is refused. */
    if (!pbmLine(s, line, sizeof line) || strlen(line) != 3 || line[0] != 'P' || line[2] != '\n' || line[1] < '4' ||
        line[1] > '6')
        return kl_fail(KL_SLOT_PBM, KLOAD_NOT_FORMAT);
    char kind = line[1];

    if (!pbmLine(s, line, sizeof line)) return kl_fail(KL_SLOT_PBM, KLOAD_BAD_DATA);
    /* Only the first comment line reaches the description, without its '#' and cut to 250
       characters; further ones are skipped below. */
    snprintf(hd->description, KLOAD_DESCRIPTION_MAX + 1, "\nType P%c\n%.250s", kind, line[0] == '#' ? line + 1 : "");
    while (line[0] == '#')
        if (!pbmLine(s, line, sizeof line)) return kl_fail(KL_SLOT_PBM, KLOAD_BAD_DATA);

    int w = 0, hgt = 0;
    if (sscanf(line, "%5d %5d\n", &w, &hgt) != 2) return kl_fail(KL_SLOT_PBM, KLOAD_BAD_DATA);
    if (w < 1 || w > KLOAD_MAX_SIDE || hgt < 1 || hgt > KLOAD_MAX_SIDE) return kl_fail(KL_SLOT_PBM, KLOAD_BAD_DATA);

    if (kind == '4') {
        /* Rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes. */
        s->rowBytes = (w + 7) / 8;
        hd->type = KLOAD_TYPE_BILEVEL;
    } else {
        /* Bitmaps have no maximum line; reading one for them would swallow pixel data. */
        if (!pbmLine(s, line, sizeof line)) return kl_fail(KL_SLOT_PBM, KLOAD_BAD_DATA);
        long maxval = strtol(line, NULL, 10);
        if (kind == '5') {
            if (maxval < 2 || maxval > 255) return kl_fail(KL_SLOT_PBM, KLOAD_BAD_DATA);
            /* Stretches the greys to the full range: with a maximum of 15, value 7 becomes 7 * 255
               / 15 = 119. */
            for (long i = 0; i <= maxval; i++)
                hd->cmap[3 * i] = hd->cmap[3 * i + 1] = hd->cmap[3 * i + 2] = (unsigned char)(i * 255 / maxval);
            s->rowBytes = w;
            hd->type = KLOAD_TYPE_CMAP;
        } else {
            if (maxval != 255) return kl_fail(KL_SLOT_PBM, KLOAD_BAD_DATA);
            s->rowBytes = 3 * (int64_t)w;
            hd->type = KLOAD_TYPE_RGB;
        }
    }
    if (!kl_within_limits(w, hgt, s->rowBytes * hgt)) return kl_fail(KL_SLOT_PBM, KLOAD_NO_MEMORY);
    /* Has to come after the last header line is read, so that the bytes left are pixel data alone. */
    if (!kl_claim_fits(kl_bytes_left(s->file), s->rowBytes * hgt, KL_CUT_SHORT_SHARE))
        return kl_fail(KL_SLOT_PBM, KLOAD_BAD_DATA);
    hd->width = w;
    hd->height = hgt;
    hd->xres = hd->yres = 0;
    hd->bottomUp = 0;
    hd->mulX = hd->mulY = 1;
    hd->firstPart = 1;
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderPBM, fillPBM)

static int readRowsPBM(unsigned char *rows, int count, int stride)
{
    PbmState *s = pbmState();
    if (!s) return KLOAD_NO_MEMORY;
    if (!s->file) return KLOAD_BAD_DATA;
    return kl_read_stored_rows(s->file, rows, count, stride, s->rowBytes) ? KLOAD_OK : KLOAD_BAD_DATA;
}

static int releasePBM(void)
{
    kl_state_drop(KL_SLOT_PBM);
    return KLOAD_OK;
}

KL_LOADER(PBM, readHeaderPBM, readRowsPBM, releasePBM)
