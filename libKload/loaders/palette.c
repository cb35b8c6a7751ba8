/* Palette files as pictures of their colours: JASC and GIMP text palettes
 * (and bare RGB lists), Adobe colour swatches (.aco), colour books (.acb) and
 * swatch exchange files (.ase). Under 256 colours the picture is colour
 * mapped with pixels 0, 1, 2 ...; from 256 on it is RGB, one pixel a swatch. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "palette_p.h"
#include "raster_p.h"

#define PAL_TEXT_MAX_BYTES 50000
#define PAL_ADOBE_MAX_BYTES 1000000
#define ASE_MAX_SWATCHES 10000
#define PAL_LINE 100

enum { PAL_ACO = 1, PAL_ACB = 2, PAL_ASE = 3 };

_Thread_local FILE *paletteFile;

/* PaletteLoaderState */
static _Thread_local int palEntries;
static _Thread_local int palWidth;
static _Thread_local int palRowsDone;
static _Thread_local unsigned char palType;
static _Thread_local int palKind;
static _Thread_local uint16_t palNextSwatch;
static _Thread_local uint16_t palSwatchVersion;
static _Thread_local uint16_t palBookSpace;
static _Thread_local unsigned char *palSwatches;

static void palClose(void)
{
    if (paletteFile) fclose(paletteFile);
    paletteFile = NULL;
}

static int palFail(int status)
{
    palClose();
    return status;
}

int endLoadPalette(void)
{
    palClose();
    return KLOAD_OK;
}

static void freeSwatches(void *unused)
{
    (void)unused;
    free(palSwatches);
    palSwatches = NULL;
}

static int endLoadPhotoshopASE(void)
{
    palClose();
    freeSwatches(NULL);
    return KLOAD_OK;
}

static int suffixIs(const char *path, const char *ext)
{
    return path && strlen(path) > 4 && kl_ends_with_nocase(path, ext);
}

/* Reports the picture of n colours laid out w to a row. */
static void palReport(int n, int w, unsigned char type, unsigned char *typeOut, int *width, int *height, int *xres,
                      int *yres, int *mulX, int *mulY, unsigned char *bottomUp, unsigned char *firstPart,
                      unsigned char up)
{
    int h = (n + w - 1) / w;
    if (h == 1) w = n;
    palEntries = n;
    palWidth = w;
    palRowsDone = 0;
    palType = type;
    *typeOut = type;
    *width = w;
    *height = h;
    *xres = *yres = 0;
    *mulX = *mulY = 1;
    *bottomUp = up;
    *firstPart = 1;
}

/* ---- big-endian readers ---------------------------------------------------- */

static int readBE16(FILE *f, uint32_t *v)
{
    unsigned char b[2];
    if (fread(b, 1, 2, f) != 2) return 0;
    *v = kl_get16be(b);
    return 1;
}

static int readBE32(FILE *f, uint32_t *v)
{
    unsigned char b[4];
    if (fread(b, 1, 4, f) != 4) return 0;
    *v = kl_get32be(b);
    return 1;
}

static int readBEFloat(FILE *f, float *v)
{
    uint32_t bits;
    if (!readBE32(f, &bits)) return 0;
    *v = binary32_to_float(bits);
    return 1;
}

/* Moves n bytes on; fails when that passes the end of the file. */
static int skipBytes(FILE *f, int64_t n)
{
    if (n <= 0) return 1;
    int64_t left = kl_bytes_left(f);
    if (left < 0 || n > left) return 0;
    return fseeko(f, (off_t)n, SEEK_CUR) == 0;
}

static int skipUnicodeString32(FILE *f)
{
    uint32_t n;
    return readBE32(f, &n) && skipBytes(f, 2 * (int64_t)n);
}

static int skipUnicodeString16(FILE *f, uint32_t *n)
{
    return readBE16(f, n) && skipBytes(f, 2 * (int64_t)*n);
}

/* ---- colour conversions ------------------------------------------------------ */

static unsigned char unitToByte(float v)
{
    if (!(v > 0.0f)) return 0; /* also NaN */
    if (v >= 1.0f) return 255;
    return (unsigned char)(int)(255.0f * v);
}

static int clampToInt(float v, float limit)
{
    if (!(v == v)) return 0;
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    return (int)v;
}

/* Hue in degrees, saturation and brightness 0 to 1. */
static void hsbToRgb(double hue, double sat, double bri, unsigned char *rgb)
{
    double c = bri * sat;
    double hp = fmod(hue, 360.0) / 60.0;
    double x = c * (1.0 - fabs(fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch ((int)hp) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
    }
    double m = bri - c;
    rgb[0] = (unsigned char)(int)((r + m) * 255.0 + 0.5);
    rgb[1] = (unsigned char)(int)((g + m) * 255.0 + 0.5);
    rgb[2] = (unsigned char)(int)((b + m) * 255.0 + 0.5);
}

static double labInverse(double f)
{
    return f > 0.206893 ? f * f * f : (f - 16.0 / 116.0) / 7.787;
}

static unsigned char srgbByte(double v)
{
    if (!(v > 0.0)) return 0; /* also NaN */
    if (v >= 1.0) return 255;
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
    return (unsigned char)(int)(255.0 * v + 0.5);
}

/* L*a*b* in hundredths to sRGB. Adobe palettes give Lab relative to D50
 * (the colour-management white); the colours go to the D65 of sRGB by the
 * Bradford adaptation and get the sRGB curve, as a screen shows them. */
static void labToRgb(int L, int a, int b, unsigned char *rgb)
{
    double ls = L / 100.0, as = a / 100.0, bs = b / 100.0;
    double t = (16.0 + ls) / 116.0;
    double Y = t * t * t;
    if (Y < 0.008856) Y = ls / 903.3;
    double fy = Y > 0.008856 ? cbrt(Y) : 7.787 * Y + 16.0 / 116.0;
    double X = 0.96422 * labInverse(fy + as / 500.0);
    double Z = 0.82521 * labInverse(fy - bs / 200.0);
    rgb[0] = srgbByte(3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z);
    rgb[1] = srgbByte(-0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z);
    rgb[2] = srgbByte(0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z);
}

/* CMYK stored inverted (0 is full ink). */
static void invertedCmykToRgb(unsigned c, unsigned m, unsigned y, unsigned k, unsigned char *rgb)
{
    rgb[0] = (unsigned char)(c * k / 255);
    rgb[1] = (unsigned char)(m * k / 255);
    rgb[2] = (unsigned char)(y * k / 255);
}

/* ---- text palettes ------------------------------------------------------------ */

/* One line into buf; 0 only at the end of the file (an empty line gives "").
 * A line of any length is read whole; a colour needs only its start, and a
 * comment or name longer than the buffer is passed over to its end. */
static int palLine(char *buf)
{
    memset(buf, 0, PAL_LINE);
    if (kl_fgets_whole_line(buf, PAL_LINE, paletteFile)) return 1;
    return !feof(paletteFile) && !ferror(paletteFile);
}

static int readTriplet(const char *line, unsigned char *rgb)
{
    return sscanf(line, "%hhu %hhu %hhu", &rgb[0], &rgb[1], &rgb[2]) == 3;
}

/* Colours from the line at hand (when have) and the lines after it. */
static int readColourLines(char *line, int have, unsigned char *cmap)
{
    int n = 0;
    while (n < 256 && (have || palLine(line))) {
        have = 0;
        if (line[0] == '#' || strlen(line) < 3) continue;
        if (!readTriplet(line, cmap + 3 * n)) return -1;
        n++;
    }
    return n;
}

static int tryLoadPAL(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)mode;
    int isPal = suffixIs(path, ".pal");
    if (!isPal && !suffixIs(path, ".gpl")) return KLOAD_NOT_FORMAT;
    if (!loadImgCheckHeader(path) || loadImgLastFilesize() > PAL_TEXT_MAX_BYTES) return KLOAD_NOT_FORMAT;
    palClose();
    paletteFile = fopen(path, "rb");
    if (!paletteFile) return KLOAD_CANNOT_OPEN;
    memset(cmap, 0, 768);

    char line[PAL_LINE];
    if (!palLine(line)) return palFail(KLOAD_NOT_FORMAT);
    if (memcmp(line, "\xEF\xBB\xBF", 3) == 0) memmove(line, line + 3, PAL_LINE - 3); /* UTF-8 mark */
    int n = 0, w = 16;
    const char *text;
    if (isPal && strncmp(line, "JASC-PAL", 8) == 0) {
        if (!palLine(line) || strncmp(line, "0100", 4) != 0 || !palLine(line)) return palFail(KLOAD_NOT_FORMAT);
        n = atoi(line);
        if (n != 16 && n != 256) return palFail(KLOAD_NOT_FORMAT);
        for (int i = 0; i < n; i++)
            if (!palLine(line) || !readTriplet(line, cmap + 3 * i)) return palFail(KLOAD_NOT_FORMAT);
        text = "\nJasc .PAL";
    } else if (!isPal && strncmp(line, "GIMP Palette", 12) == 0) {
        int have = palLine(line);
        if (have && strncmp(line, "Name:", 5) == 0) have = palLine(line);
        if (have && strncmp(line, "Columns:", 8) == 0) {
            long c = strlen(line) > 8 ? strtol(line + 8, NULL, 10) : 0;
            if (c == 0)
                w = 16; /* GIMP writes 0 for no column count */
            else if (c < 1 || c > 256)
                return palFail(KLOAD_NOT_FORMAT);
            else
                w = (int)c;
            have = palLine(line);
        }
        n = have ? readColourLines(line, 1, cmap) : 0;
        text = "\nGimp .GPL";
    } else {
        int r, g, b;
        if (sscanf(line, "%d %d %d", &r, &g, &b) != 3 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
            return palFail(KLOAD_NOT_FORMAT);
        rewind(paletteFile);
        n = 0;
        for (int first = 1; n < 256 && palLine(line); first = 0) {
            if (first && memcmp(line, "\xEF\xBB\xBF", 3) == 0) memmove(line, line + 3, PAL_LINE - 3);
            if (strlen(line) < 3) continue;
            if (!readTriplet(line, cmap + 3 * n)) return palFail(KLOAD_NOT_FORMAT);
            n++;
        }
        text = isPal ? "\nJasc .PAL" : "\nPalette";
    }
    if (n < 1) return palFail(KLOAD_NOT_FORMAT);
    palKind = 0;
    palReport(n, w, KLOAD_TYPE_CMAP, type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, 1);
    kl_set_description(description, "%s", text);
    return KLOAD_OK;
}

/* Type 1 rows: entry numbers in reading order, 0 beyond the palette. */
static int bandIndices(unsigned char *rows, int count, int stride)
{
    for (int y = 0; y < count; y++) {
        unsigned char *r = rows + (size_t)y * (size_t)stride;
        int64_t first = (int64_t)(palRowsDone + y) * palWidth;
        for (int x = 0; x < palWidth && x < stride; x++)
            if (first + x < palEntries) r[x] = (unsigned char)(first + x);
    }
    palRowsDone += count;
    return KLOAD_OK;
}

static int loadBandPAL(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0) return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    return bandIndices(rows, count, stride);
}

/* ---- Adobe colour swatches (.aco) ------------------------------------------ */

/* Reads one record (and its name in version 2) as RGB; 0 at a short read. */
static int readAcoRecord(unsigned char *rgb)
{
    uint32_t v[5];
    for (int i = 0; i < 5; i++)
        if (!readBE16(paletteFile, &v[i])) return 0;
    if (palSwatchVersion == 2 && !skipUnicodeString32(paletteFile)) return 0;
    switch (v[0]) {
    case 0:
        rgb[0] = (unsigned char)(v[1] >> 8);
        rgb[1] = (unsigned char)(v[2] >> 8);
        rgb[2] = (unsigned char)(v[3] >> 8);
        break;
    case 1:
        hsbToRgb((v[1] >> 8) * 360.0 / 256.0, (v[2] >> 8) / 255.0, (v[3] >> 8) / 255.0, rgb);
        break;
    case 2:
        invertedCmykToRgb(v[1] >> 8, v[2] >> 8, v[3] >> 8, v[4] >> 8, rgb);
        break;
    case 7:
        labToRgb((int)v[1], (int16_t)v[2], (int16_t)v[3], rgb);
        break;
    case 8: {
        int g = (int)(v[1] / 39.0625);
        rgb[0] = rgb[1] = rgb[2] = (unsigned char)(g > 255 ? 255 : g);
        break;
    }
    default: break;
    }
    return 1;
}

/* ---- Adobe colour books (.acb) ---------------------------------------------- */

static int readAcbRecord(unsigned char *rgb)
{
    unsigned char c[4];
    if (!skipUnicodeString32(paletteFile) || !skipBytes(paletteFile, 6)) return 0;
    size_t n = palBookSpace == 2 ? 4 : 3;
    if (fread(c, 1, n, paletteFile) != n) return 0;
    if (palBookSpace == 0)
        memcpy(rgb, c, 3);
    else if (palBookSpace == 2)
        invertedCmykToRgb(c[0], c[1], c[2], c[3], rgb);
    else
        labToRgb((int)(c[0] / 255.0 * 10000), (c[1] - 128) * 100, (c[2] - 128) * 100, rgb);
    return 1;
}

static int readAdobeRecord(unsigned char *rgb)
{
    return palKind == PAL_ACO ? readAcoRecord(rgb) : readAcbRecord(rgb);
}

static int tryLoadPhotoshopACO(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                               int *mulX, int *mulY, unsigned char *cmap, char *description,
                               unsigned char *bottomUp, unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!suffixIs(path, ".aco")) return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() > PAL_ADOBE_MAX_BYTES || h[0] != 0 || (h[1] != 1 && h[1] != 2) ||
        (h[2] == 0 && h[3] == 0) || h[4] != 0 || (h[5] != 0 && h[5] != 1 && h[5] != 2 && h[5] != 7 && h[5] != 8))
        return KLOAD_NOT_FORMAT;
    palClose();
    paletteFile = fopen(path, "rb");
    if (!paletteFile) return KLOAD_CANNOT_OPEN;
    memset(cmap, 0, 768);
    uint32_t version, count;
    if (!readBE16(paletteFile, &version) || !readBE16(paletteFile, &count)) return palFail(KLOAD_NOT_FORMAT);
    palSwatchVersion = (uint16_t)version;
    palKind = PAL_ACO;
    palNextSwatch = 0;
    /* Version 1 records have a fixed size: a file too short for them is not one. */
    if (version == 1 && kl_bytes_left(paletteFile) < 10 * (int64_t)count) return palFail(KLOAD_NOT_FORMAT);
    if (count < 256)
        for (uint32_t i = 0; i < count; i++)
            if (!readAcoRecord(cmap + 3 * i)) return palFail(KLOAD_NOT_FORMAT);
    palReport((int)count, 7, count < 256 ? KLOAD_TYPE_CMAP : KLOAD_TYPE_RGB, type, width, height, xres, yres, mulX,
              mulY, bottomUp, firstPart, 0);
    kl_set_description(description, " ");
    return KLOAD_OK;
}

static int tryLoadPhotoshopACB(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                               int *mulX, int *mulY, unsigned char *cmap, char *description,
                               unsigned char *bottomUp, unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!suffixIs(path, ".acb")) return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() > PAL_ADOBE_MAX_BYTES || memcmp(h, "8BCB\0\1", 6) != 0)
        return KLOAD_NOT_FORMAT;
    palClose();
    paletteFile = fopen(path, "rb");
    if (!paletteFile) return KLOAD_CANNOT_OPEN;
    memset(cmap, 0, 768);
    uint32_t count, page, key, space;
    if (!skipBytes(paletteFile, 8)) return palFail(KLOAD_NOT_FORMAT); /* signature, version, book id */
    for (int i = 0; i < 4; i++)
        if (!skipUnicodeString32(paletteFile)) return palFail(KLOAD_NOT_FORMAT);
    if (!readBE16(paletteFile, &count) || !readBE16(paletteFile, &page) || !readBE16(paletteFile, &key) ||
        !readBE16(paletteFile, &space) || (space != 0 && space != 2 && space != 7) || count == 0)
        return palFail(KLOAD_NOT_FORMAT);
    palBookSpace = (uint16_t)space;
    palKind = PAL_ACB;
    palNextSwatch = 0;
    if (count < 256)
        for (uint32_t i = 0; i < count; i++)
            if (!readAcbRecord(cmap + 3 * i)) return palFail(KLOAD_NOT_FORMAT);
    palReport((int)count, page ? (int)page : 16, count < 256 ? KLOAD_TYPE_CMAP : KLOAD_TYPE_RGB, type, width, height,
              xres, yres, mulX, mulY, bottomUp, firstPart, 0);
    kl_set_description(description, " ");
    return KLOAD_OK;
}

/* Type 2 rows: the next swatches as R, G, B, black after the last. */
static int bandSwatches(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (palType == KLOAD_TYPE_CMAP) return bandIndices(rows, count, stride);
    int perRow = palWidth < stride / 3 ? palWidth : stride / 3;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++)
        for (int x = 0; x < perRow && palNextSwatch < palEntries; x++) {
            unsigned char *p = rows + (size_t)y * (size_t)stride + 3 * (size_t)x;
            if (palKind == PAL_ASE) {
                memcpy(p, palSwatches + 3 * (size_t)palNextSwatch, 3);
            } else if (status == KLOAD_OK && !readAdobeRecord(p)) {
                memset(p, 0, 3);
                status = KLOAD_BAD_DATA; /* the file ended early */
            }
            palNextSwatch++;
        }
    palRowsDone += count;
    return status;
}

static int loadBandAdobe(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0) return KLOAD_BAD_DATA;
    if (palType == KLOAD_TYPE_RGB && (palKind == PAL_ASE ? !palSwatches : !paletteFile)) return KLOAD_BAD_DATA;
    return bandSwatches(rows, count, stride);
}

/* ---- Adobe swatch exchange (.ase) ------------------------------------------- */

static int aseFail(int status)
{
    free(palSwatches);
    palSwatches = NULL;
    return palFail(status);
}

static void aseConvert(int model, const float *v, unsigned char *rgb)
{
    switch (model) {
    case 1:
        labToRgb(clampToInt(10000.0f * v[0], 1e6f), clampToInt(100.0f * v[1], 1e6f), clampToInt(100.0f * v[2], 1e6f),
                 rgb);
        break;
    case 2: {
        for (int i = 0; i < 3; i++) {
            float c = (1.0f - v[i]) * (1.0f - v[3]);
            rgb[i] = unitToByte(c);
        }
        break;
    }
    case 3: rgb[0] = rgb[1] = rgb[2] = unitToByte(v[0]); break;
    default:
        for (int i = 0; i < 3; i++) rgb[i] = unitToByte(v[i]);
        break;
    }
}

static int tryLoadPhotoshopASE(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                               int *mulX, int *mulY, unsigned char *cmap, char *description,
                               unsigned char *bottomUp, unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!suffixIs(path, ".ase")) return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() > PAL_ADOBE_MAX_BYTES || memcmp(h, "ASEF\0\1\0\0", 8) != 0 || h[8] != 0)
        return KLOAD_NOT_FORMAT;
    uint32_t blocks = kl_get32be(h + 8);
    if (blocks < 1 || blocks > ASE_MAX_SWATCHES) return KLOAD_NOT_FORMAT;
    palClose();
    paletteFile = fopen(path, "rb");
    if (!paletteFile) return KLOAD_CANNOT_OPEN;
    static _Thread_local int releaseRegistered;
    if (!releaseRegistered && kl_at_thread_exit(freeSwatches, NULL) == 0) releaseRegistered = 1;
    free(palSwatches);
    palSwatches = releaseRegistered ? calloc(ASE_MAX_SWATCHES, 3) : NULL;
    if (!palSwatches) return palFail(KLOAD_NO_MEMORY);
    if (!skipBytes(paletteFile, 12)) return aseFail(KLOAD_CANNOT_OPEN);

    int stored = 0;
    for (uint32_t b = 0; b < blocks; b++) {
        uint32_t blockType, length, nameLength;
        if (!readBE16(paletteFile, &blockType) || !readBE32(paletteFile, &length)) return aseFail(KLOAD_CANNOT_OPEN);
        if (length == 0) continue;
        if (!skipUnicodeString16(paletteFile, &nameLength)) return aseFail(KLOAD_CANNOT_OPEN);
        int64_t rest = (int64_t)length - 2 - 2 * (int64_t)nameLength;
        if (blockType == 0x0001) {
            unsigned char model[4];
            if (fread(model, 1, 4, paletteFile) != 4) return aseFail(KLOAD_CANNOT_OPEN);
            int m = 0, n = 3;
            if (memcmp(model, "LAB", 3) == 0) {
                m = 1;
            } else if (memcmp(model, "CMYK", 4) == 0) {
                m = 2;
                n = 4;
            } else if (memcmp(model, "Gray", 4) == 0) {
                m = 3;
                n = 1;
            }
            float v[4] = {0, 0, 0, 0};
            for (int i = 0; i < n; i++)
                if (!readBEFloat(paletteFile, &v[i])) return aseFail(KLOAD_CANNOT_OPEN);
            if (stored < ASE_MAX_SWATCHES) aseConvert(m, v, palSwatches + 3 * stored++);
            rest -= 4 + 4 * n;
        }
        if (rest > 0 && fseeko(paletteFile, (off_t)rest, SEEK_CUR) != 0) return aseFail(KLOAD_CANNOT_OPEN);
    }
    if (stored == 0) return aseFail(KLOAD_NOT_FORMAT);
    palKind = PAL_ASE;
    palNextSwatch = 0;
    if (stored < 256) {
        memcpy(cmap, palSwatches, 3 * (size_t)stored);
        free(palSwatches);
        palSwatches = NULL;
    }
    palReport(stored, strstr(path, "Archroma") ? 8 : 10, stored < 256 ? KLOAD_TYPE_CMAP : KLOAD_TYPE_RGB, type, width,
              height, xres, yres, mulX, mulY, bottomUp, firstPart, 0);
    kl_set_description(description, " ");
    return KLOAD_OK;
}

int registerLoadPAL(void)
{
    return registerLoader(tryLoadPAL, loadBandPAL, endLoadPalette);
}

int registerLoadPhotoshopACO(void)
{
    return registerLoader(tryLoadPhotoshopACO, loadBandAdobe, endLoadPalette);
}

int registerLoadPhotoshopACB(void)
{
    return registerLoader(tryLoadPhotoshopACB, loadBandAdobe, endLoadPalette);
}

int registerLoadPhotoshopASE(void)
{
    return registerLoader(tryLoadPhotoshopASE, loadBandAdobe, endLoadPhotoshopASE);
}
