/* PCX loader: run-length palette images (1 or 8 bits in one plane, 1 bit in up to
 * eight planes) and 24-bit images in three 8-bit planes. */
#include <stdlib.h>

#include "kload_protocol.h"
#include "raster_p.h"

static _Thread_local FILE *pcxFile;
static _Thread_local int pcxPlanes;
static _Thread_local int pcxBits;
static _Thread_local int pcxWidth;
static _Thread_local int pcxHeight;
static _Thread_local int pcxBytesPerLine;
static _Thread_local int64_t pcxLineLen;
static _Thread_local int pcxColours;
static _Thread_local int pcxDone;
static _Thread_local int pcxTrueColour;
static _Thread_local unsigned char *pcxPixels;
static _Thread_local int pcxRunCount;
static _Thread_local int pcxRunValue;

static void pcxClose(void)
{
    free(pcxPixels);
    pcxPixels = NULL;
    if (pcxFile) fclose(pcxFile);
    pcxFile = NULL;
}

/* Fills up to n bytes of line; returns the count filled, -1 on a read error. */
static int64_t pcxDecodeLine(unsigned char *line, int64_t n)
{
    int64_t filled = 0;
    while (filled < n) {
        if (pcxRunCount > 0) {
            int64_t k = pcxRunCount < n - filled ? pcxRunCount : n - filled;
            memset(line + filled, pcxRunValue, (size_t)k);
            filled += k;
            pcxRunCount -= (int)k;
            continue;
        }
        int c = getc(pcxFile);
        if (c == EOF) break;
        if ((c & 0xC0) == 0xC0) {
            int v = getc(pcxFile);
            if (v == EOF) break;
            pcxRunCount = c & 0x3F;
            pcxRunValue = v;
        } else {
            pcxRunCount = 1;
            pcxRunValue = c;
        }
    }
    if (ferror(pcxFile)) return -1;
    return filled;
}

/* Decodes the whole 24-bit image into pcxPixels, samples as stored. */
static int pcxDecodeTrueColour(void)
{
    size_t total = (size_t)pcxWidth * (size_t)pcxHeight * 3;
    pcxPixels = calloc(total, 1);
    if (!pcxPixels) return KLOAD_NO_MEMORY;
    int64_t samples = (int64_t)pcxHeight * pcxBytesPerLine * 3;
    int64_t produced = 0;
    int col = 0, plane = 0, y = 0;
    while (produced < samples) {
        int c = getc(pcxFile);
        if (c == EOF) break;
        int count = 1, v = c;
        if ((c & 0xC0) == 0xC0) {
            v = getc(pcxFile);
            if (v == EOF) break;
            count = c & 0x3F;
        }
        for (int k = 0; k < count && produced < samples; k++, produced++) {
            if (col < pcxWidth) pcxPixels[((size_t)y * (size_t)pcxWidth + (size_t)col) * 3 + (size_t)plane] = (unsigned char)v;
            if (++col == pcxBytesPerLine) {
                col = 0;
                if (++plane == 3) {
                    plane = 0;
                    y++;
                }
            }
        }
    }
    return KLOAD_OK;
}

static int tryLoadPCX(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() < 3 || h[0] != 0x0A || h[1] > 5 || h[2] != 1) return KLOAD_NOT_FORMAT;
    pcxRunCount = 0;
    pcxRunValue = 0;
    pcxClose();
    pcxFile = fopen(path, "rb");
    if (!pcxFile) return KLOAD_CANNOT_OPEN;
    unsigned char hdr[128];
    if (fread(hdr, 1, 128, pcxFile) != 128) {
        pcxClose();
        return KLOAD_CANNOT_OPEN;
    }
    int64_t fsize = fileSize64(pcxFile);
    int version = hdr[1];
    int bits = hdr[3];
    int w = (int)rdLE16(hdr + 8) - (int)rdLE16(hdr + 4) + 1;
    int hgt = (int)rdLE16(hdr + 10) - (int)rdLE16(hdr + 6) + 1;
    int planes = hdr[65];
    int bpl = (int)rdLE16(hdr + 66);
    if (w < 1 || w > KLOAD_MAX_SIDE || hgt < 1 || hgt > KLOAD_MAX_SIDE) {
        pcxClose();
        return KLOAD_NOT_FORMAT;
    }
    /* Only the layouts this loader knows how to unpack. */
    int trueColour = bits == 8 && planes == 3;
    if (!((bits == 1 && planes >= 1 && planes <= 8) || (bits == 8 && planes == 1) || trueColour)) {
        pcxClose();
        return KLOAD_NOT_FORMAT;
    }
    int64_t needed = bits == 1 ? (w + 7) / 8 : w;
    if (bpl < needed) {
        pcxClose();
        return KLOAD_BAD_DATA;
    }
    int colours = trueColour ? 0 : 1 << (bits * planes);
    if (colours == 2) {
        memset(hdr + 16, 0, 3);
        memset(hdr + 19, 255, 3);
    }
    if (mode != 0 && !trueColour) {
        int fromEnd = 0;
        if (version == 5 && fsize >= 128 + 769) {
            long pos = ftell(pcxFile);
            unsigned char mark;
            if (fseeko(pcxFile, (off_t)(fsize - 769), SEEK_SET) == 0 && fread(&mark, 1, 1, pcxFile) == 1 &&
                mark == 12 && fread(cmap, 1, 768, pcxFile) == 768)
                fromEnd = 1;
            if (fseek(pcxFile, pos, SEEK_SET) != 0) {
                pcxClose();
                return KLOAD_CANNOT_OPEN;
            }
        }
        if (!fromEnd) {
            /* The header holds 16 entries; a larger map is padded with black. */
            int n = colours < 16 ? colours : 16;
            memcpy(cmap, hdr + 16, (size_t)n * 3);
            if (colours > 16) memset(cmap + 48, 0, (size_t)(colours - 16) * 3);
        }
    }
    pcxPlanes = planes;
    pcxBits = bits;
    pcxWidth = w;
    pcxHeight = hgt;
    pcxBytesPerLine = bpl;
    pcxLineLen = (int64_t)bpl * planes;
    pcxColours = colours;
    pcxDone = 0;
    pcxTrueColour = trueColour;
    *type = trueColour ? KLOAD_TYPE_RGB : KLOAD_TYPE_CMAP;
    *width = w;
    *height = hgt;
    *xres = (int)rdLE16(hdr + 12) * 1000;
    *yres = (int)rdLE16(hdr + 14) * 1000;
    setBlankDescription(description);
    *bottomUp = 0;
    *mulX = *mulY = 1;
    *firstPart = 1;
    if (trueColour && mode != 0) {
        /* A run code yields at most 63 samples from two bytes. */
        if (fsize < 0 || pcxLineLen * hgt > 32 * (fsize - 128)) {
            pcxClose();
            return KLOAD_BAD_DATA;
        }
        int st = pcxDecodeTrueColour();
        if (st != KLOAD_OK) {
            pcxClose();
            return st;
        }
    }
    return KLOAD_OK;
}

static int loadBandPCX(unsigned char *rows, int count, int stride)
{
    if (!pcxFile || count < 0) return KLOAD_BAD_DATA;
    if (count > pcxHeight - pcxDone) count = pcxHeight - pcxDone;
    if (pcxTrueColour) {
        size_t rowBytes = (size_t)pcxWidth * 3;
        if (!pcxPixels || (size_t)stride < rowBytes) return KLOAD_BAD_DATA;
        const unsigned char *src = pcxPixels + (size_t)pcxDone * rowBytes;
        if ((size_t)stride == rowBytes)
            memcpy(rows, src, rowBytes * (size_t)count);
        else
            for (int i = 0; i < count; i++) memcpy(rows + (size_t)i * (size_t)stride, src + (size_t)i * rowBytes, rowBytes);
        pcxDone += count;
        return KLOAD_OK;
    }
    if (stride < pcxWidth) return KLOAD_BAD_DATA;
    if (!pcxPixels) {
        pcxPixels = malloc((size_t)pcxLineLen);
        if (!pcxPixels) return KLOAD_NO_MEMORY;
    }
    const unsigned char *line = pcxPixels;
    for (int i = 0; i < count; i++) {
        if (pcxDecodeLine(pcxPixels, pcxLineLen) != pcxLineLen) return KLOAD_BAD_DATA;
        unsigned char *dst = rows + (size_t)i * (size_t)stride;
        if (pcxColours == 2) {
            for (int x = 0; x < pcxWidth; x++) dst[x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
        } else if (pcxBits == 8) {
            memcpy(dst, line, (size_t)pcxWidth);
        } else {
            for (int x = 0; x < pcxWidth; x++) {
                int v = 0;
                for (int k = 0; k < pcxPlanes; k++)
                    v |= ((line[(size_t)k * (size_t)pcxBytesPerLine + (size_t)(x >> 3)] >> (7 - (x & 7))) & 1) << k;
                dst[x] = (unsigned char)v;
            }
        }
        pcxDone++;
    }
    return KLOAD_OK;
}

static int endLoadPCX(void)
{
    pcxClose();
    return KLOAD_OK;
}

int registerLoadPCX(void)
{
    return registerLoader(tryLoadPCX, loadBandPCX, endLoadPCX);
}
