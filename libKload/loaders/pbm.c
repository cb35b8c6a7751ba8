/* PBM loader: binary P4 bitmaps, P5 greymaps and P6 pixmaps, one header item per line. */
#include <stdlib.h>

#include "kload_protocol.h"
#include "raster_p.h"

static _Thread_local FILE *pbmFile;
static _Thread_local int64_t pbmRowBytes;
static _Thread_local int pbmHeight;
static _Thread_local int pbmDone;

static void pbmClose(void)
{
    if (pbmFile) fclose(pbmFile);
    pbmFile = NULL;
}

/* Reads one line into a cleared buffer whose last byte stays 0. */
static int pbmLine(char *line, int size)
{
    memset(line, 0, (size_t)size);
    return fgets(line, size - 1, pbmFile) != NULL;
}

static int pbmFail(int status)
{
    pbmClose();
    return status;
}

static int tryLoadPBM(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() < 3 || h[0] != 'P' || h[1] < '4' || h[1] > '6') return KLOAD_NOT_FORMAT;
    pbmClose();
    pbmFile = fopen(path, "rb");
    if (!pbmFile) return KLOAD_CANNOT_OPEN;

    char line[300];
    if (!pbmLine(line, sizeof line) || strlen(line) != 3 || line[0] != 'P' || line[2] != '\n' || line[1] < '4' ||
        line[1] > '6')
        return pbmFail(KLOAD_NOT_FORMAT);
    char kind = line[1];

    if (!pbmLine(line, sizeof line)) return pbmFail(KLOAD_BAD_DATA);
    snprintf(description, KLOAD_DESCRIPTION_MAX + 1, "\nType P%c\n%.250s", kind, line[0] == '#' ? line + 1 : "");
    while (line[0] == '#')
        if (!pbmLine(line, sizeof line)) return pbmFail(KLOAD_BAD_DATA);

    int w = 0, hgt = 0;
    if (sscanf(line, "%5d %5d\n", &w, &hgt) != 2) return pbmFail(KLOAD_BAD_DATA);
    if (w < 1 || w > KLOAD_MAX_SIDE || hgt < 1 || hgt > KLOAD_MAX_SIDE) return pbmFail(KLOAD_BAD_DATA);

    if (kind == '4') {
        pbmRowBytes = (w + 7) / 8;
        *type = KLOAD_TYPE_BILEVEL;
    } else {
        if (!pbmLine(line, sizeof line)) return pbmFail(KLOAD_BAD_DATA);
        long maxval = strtol(line, NULL, 10);
        if (kind == '5') {
            if (maxval < 2 || maxval > 255) return pbmFail(KLOAD_BAD_DATA);
            for (long i = 0; i <= maxval; i++)
                cmap[3 * i] = cmap[3 * i + 1] = cmap[3 * i + 2] = (unsigned char)(i * 255 / maxval);
            pbmRowBytes = w;
            *type = KLOAD_TYPE_CMAP;
        } else {
            if (maxval != 255) return pbmFail(KLOAD_BAD_DATA);
            pbmRowBytes = 3 * (int64_t)w;
            *type = KLOAD_TYPE_RGB;
        }
    }
    pbmHeight = hgt;
    pbmDone = 0;
    *width = w;
    *height = hgt;
    *xres = *yres = 0;
    *bottomUp = 0;
    *mulX = *mulY = 1;
    *firstPart = 1;
    return KLOAD_OK;
}

static int loadBandPBM(unsigned char *rows, int count, int stride)
{
    if (!pbmFile || stride < pbmRowBytes || count < 0) return KLOAD_BAD_DATA;
    if (count > pbmHeight - pbmDone) count = pbmHeight - pbmDone;
    if (stride == pbmRowBytes) {
        size_t n = (size_t)count * (size_t)stride;
        if (fread(rows, 1, n, pbmFile) != n) return KLOAD_BAD_DATA;
    } else {
        for (int i = 0; i < count; i++)
            if (fread(rows + (size_t)i * (size_t)stride, 1, (size_t)pbmRowBytes, pbmFile) != (size_t)pbmRowBytes)
                return KLOAD_BAD_DATA;
    }
    pbmDone += count;
    return KLOAD_OK;
}

static int endLoadPBM(void)
{
    pbmClose();
    return KLOAD_OK;
}

int registerLoadPBM(void)
{
    return registerLoader(tryLoadPBM, loadBandPBM, endLoadPBM);
}
