/* TIFF loader: strip and tile TIFF through libtiff, delivered colour-mapped, RGB or RGBA. */
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <tiffio.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_protocol.h"
#include "kplatform.h"
#include "raster_p.h"
#include "tiff_p.h"

#include "kload_raster.h"

/* TK_GREY means one byte per pixel into the colour map, so it also serves palettes of up to 8
   bits. TK_PAL16 palettes have too many entries for that and are expanded to RGB. */
enum { TK_GREY, TK_PAL16, TK_RGB, TK_CMYK, TK_LAB };

/* Carries one load across the callbacks: fillTIFF sets it up, readRowsTIFF advances nextRow and
   refills the blocks, and releaseTIFF drops it. It outlives a single load, so fields that are only
   set under a condition must be reset at the start. */
typedef struct {
    TIFF *tif;
    uint16_t bps, spp, photo, planar, orient;
    int width, height, levels, nextRow;
    int kind;
    int alpha;
    int premultiplied; /* associated alpha: colours were multiplied by it */
    int mirror;
    int tiled;
    uint32_t rowsPerBlock; /* rows per strip, or tile height */
    uint32_t tileWidth;
    int64_t lineBytes;     /* one row of one plane (planar) or of all samples */
    int planes;            /* planes read per row */
    /* These point into memory owned by libtiff: never free them, and do not use them after
       TIFFClose. */
    uint16_t *rmap, *gmap, *bmap;
    /* One decoded strip or row of tiles per plane; interleaved files use block[0] alone. */
    unsigned char *block[4];
    int64_t blockFirst[4]; /* first row held, -1 when empty */
    int64_t blockRows[4];  /* rows held */
    unsigned char *tileBuf;
    char *jdnWorkDir; /* a JD&N design's unpacked folder, removed at the end */
} TiffState;

static void jdnRelease(TiffState *s)
{
    /* Deletes the folder on disk, not just its name. Clearing the pointer makes a second call
       harmless. */
    if (s->jdnWorkDir)
        kp_remove_tree(s->jdnWorkDir);
    free(s->jdnWorkDir);
    s->jdnWorkDir = NULL;
}

/* Declared ahead because the state getter below names it before its definition. */
static void tiffThreadEnd(void *state);

KL_STATE_GETTER(TiffState, tiffState, KL_SLOT_TIFF, tiffThreadEnd)

void tiffSetJdnWorkDir(const char *dir)
{
    TiffState *s = tiffState();
    if (!s) return;
    /* A folder set earlier is deleted here, even when dir is NULL or empty. The name is copied, so
       the caller keeps its own string. tiffClose leaves the folder alone, so it survives the
       opening of a TIFF by fillTIFF. */
    jdnRelease(s);
    s->jdnWorkDir = dir && *dir ? strdup(dir) : NULL;
}

static int tiffErrorHandler(TIFF *tif, void *user, const char *module, const char *fmt, va_list ap)
{
    (void)tif;
    (void)user;
    (void)module;
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    /* A nonzero result tells libtiff that the message has been dealt with, so its process-wide
       handler is not called as well. */
    return 1;
}

static int tiffWarningHandler(TIFF *tif, void *user, const char *module, const char *fmt, va_list ap)
{
    return tiffErrorHandler(tif, user, module, fmt, ap);
}

static void tiffFreeBlocks(TiffState *s)
{
    for (int p = 0; p < 4; p++) {
        free(s->block[p]);
        s->block[p] = NULL;
        /* -1 makes tiffRow decode again instead of using the buffer just freed. */
        s->blockFirst[p] = -1;
        s->blockRows[p] = 0;
    }
    free(s->tileBuf);
    s->tileBuf = NULL;
}

static void tiffClose(TiffState *s)
{
    tiffFreeBlocks(s);
    if (s->tif) TIFFClose(s->tif);
    s->tif = NULL;
}

/* A thread that ends between the callbacks closes its file and drops unpacked JD&N files. */
static void tiffThreadEnd(void *state)
{
    tiffClose(state);
    jdnRelease(state);
}

/* Every refusal after s->tif is set goes through here, so a file that is turned down does not stay
   open. */
static int tiffRefuse(TiffState *s, int status)
{
    tiffClose(s);
    return status;
}

/* Converts to thousandths per inch: 100 per inch gives 100000 and 100 per centimetre 254000,
   before the added half is cut off. Without a unit the value is scaled by 10000, and an unknown
   unit gives 0. */
static int tiffResolution(float v, uint16_t unit)
{
    switch (unit) {
    case RESUNIT_NONE: return clampRes(0.5 + (double)(10000.0f * v));
    case RESUNIT_INCH: return clampRes(0.5 + (double)(1000.0f * v));
    case RESUNIT_CENTIMETER: return clampRes(0.5 + (double)(1000.0f * v) * 2.54);
    default: return 0;
    }
}

/* Opens the file, turns down the combinations that tiffConvert cannot handle, then fixes the
   colour kind, the colour map and the block layout. On success the file stays open for
   readRowsTIFF. */
static int fillTIFF(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    /* Both byte orders of classic TIFF pass, each with the number 42, which is '*'. Its fixed
       header is 8 bytes long. */
    if (!h || loadImgLastFilesize() < 8 ||
        !((h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == '*') ||
          (h[0] == 'I' && h[1] == 'I' && h[2] == '*' && h[3] == 0)))
        return KLOAD_NOT_FORMAT;
    TiffState *s = tiffState();
    if (!s) return KLOAD_NO_MEMORY;
    /* Closes a file left from an earlier load. alpha and premultiplied are only ever switched on
       further down, so without the reset they would carry over from the previous picture. */
    tiffClose(s);
    s->alpha = 0;
    s->premultiplied = 0;
    s->mirror = 0;

    /* Handlers set through the options belong to this one file and leave libtiff's global handlers
       as they are. The options may be freed as soon as TIFFOpenExt returns. */
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts) return KLOAD_NO_MEMORY;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffErrorHandler, NULL);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarningHandler, NULL);
    TIFF *tif = TIFFOpenExt(path, "r", opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) return KLOAD_NOT_FORMAT;
    s->tif = tif;

    uint16_t bps = 1, spp = 1, photo = 0, planar = PLANARCONFIG_CONTIG, orient = ORIENTATION_TOPLEFT;
    uint16_t unit = RESUNIT_INCH, compression = COMPRESSION_NONE;
    uint32_t w = 0, hgt = 0;
    float xr = 0, yr = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    /* The photometric tag has no default in TIFF, so a file without it cannot be interpreted. */
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo)) return tiffRefuse(s, KLOAD_NOT_FORMAT);
    if (spp != 1 && spp != 3 && spp != 4) return tiffRefuse(s, KLOAD_NOT_FORMAT);
    if (photo == PHOTOMETRIC_MASK || (photo == PHOTOMETRIC_SEPARATED && spp != 4))
        return tiffRefuse(s, KLOAD_NOT_FORMAT);
    if ((photo == PHOTOMETRIC_RGB || photo == PHOTOMETRIC_YCBCR || photo == PHOTOMETRIC_CIELAB) && spp == 1)
        return tiffRefuse(s, KLOAD_NOT_FORMAT);
    /* Grey and palette images have one sample; other interpretations are not read. */
    if ((photo <= PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_PALETTE) && spp != 1)
        return tiffRefuse(s, KLOAD_NOT_FORMAT);
    if (photo != PHOTOMETRIC_MINISWHITE && photo != PHOTOMETRIC_MINISBLACK && photo != PHOTOMETRIC_RGB &&
        photo != PHOTOMETRIC_PALETTE && photo != PHOTOMETRIC_SEPARATED && photo != PHOTOMETRIC_YCBCR &&
        photo != PHOTOMETRIC_CIELAB)
        return tiffRefuse(s, KLOAD_NOT_FORMAT);
    if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16) return tiffRefuse(s, KLOAD_NOT_FORMAT);

    uint16_t extraCount = 0;
    uint16_t *extra = NULL;
    /* Four-sample RGB counts as having alpha only when the extra sample is declared as alpha.
       Otherwise alpha stays 0 and the fourth sample is skipped on output. */
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra && spp == 4 &&
        photo == PHOTOMETRIC_RGB && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
        s->alpha = 1;
        s->premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }

    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &hgt);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
    /* A missing width or length tag leaves the 0 from above and is refused here. */
    if (w < 1 || w > KLOAD_MAX_SIDE || hgt < 1 || hgt > KLOAD_MAX_SIDE) return tiffRefuse(s, KLOAD_BAD_DATA);
    /* Only the TK_RGB branch of tiffConvert looks beyond src[0], so separate planes are accepted
       for RGB alone. */
    if (planar == PLANARCONFIG_SEPARATE && photo != PHOTOMETRIC_RGB) return tiffRefuse(s, KLOAD_NOT_FORMAT);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_OJPEG) {
        printf("llib: old style JPEG not supported in TIFF %s\n", path);
        return tiffRefuse(s, KLOAD_NOT_FORMAT);
    }

    int levels = 1 << bps;
    int t;
    if (photo == PHOTOMETRIC_PALETTE) {
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &s->rmap, &s->gmap, &s->bmap))
            return tiffRefuse(s, KLOAD_NOT_FORMAT);
        /* At most 256 entries, so the samples can be delivered as indexes. TIFF colour maps hold
           16-bit values, of which the top byte is kept. */
        if (bps <= 8) {
            for (int j = 0; j < levels; j++) {
                hd->cmap[3 * j] = (unsigned char)(s->rmap[j] >> 8);
                hd->cmap[3 * j + 1] = (unsigned char)(s->gmap[j] >> 8);
                hd->cmap[3 * j + 2] = (unsigned char)(s->bmap[j] >> 8);
            }
            t = KLOAD_TYPE_CMAP;
            s->kind = TK_GREY;
        } else {
            t = KLOAD_TYPE_RGB;
            s->kind = TK_PAL16;
        }
    } else if (photo <= PHOTOMETRIC_MINISBLACK) {
        /* A grey ramp with one entry per sample value: at 4 bits, sample 5 becomes 5 * 255 / 15 =
           85, or 170 when 0 means white. 16-bit samples are cut to their top byte by tiffConvert,
           so 256 entries are enough for them. */
        int n = bps == 16 ? 256 : levels;
        for (int j = 0; j < n; j++) {
            int v = bps == 16 ? j : j * 255 / (levels - 1);
            if (photo == PHOTOMETRIC_MINISWHITE) v = 255 - v;
            hd->cmap[3 * j] = hd->cmap[3 * j + 1] = hd->cmap[3 * j + 2] = (unsigned char)v;
        }
        t = KLOAD_TYPE_CMAP;
        s->kind = TK_GREY;
    } else {
        if (photo == PHOTOMETRIC_YCBCR) {
            /* Only the JPEG codec turns YCbCr into RGB here. */
            if (compression != COMPRESSION_JPEG || bps != 8) return tiffRefuse(s, KLOAD_NOT_FORMAT);
            /* Must be set before any strip or tile is read; the codec then delivers RGB samples,
               and the image goes on as TK_RGB. */
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (photo == PHOTOMETRIC_SEPARATED) {
            s->kind = TK_CMYK;
        } else if (photo == PHOTOMETRIC_CIELAB) {
            s->kind = TK_LAB;
        } else {
            s->kind = TK_RGB;
        }
        t = s->alpha ? KLOAD_TYPE_RGBA : KLOAD_TYPE_RGB;
    }

    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orient);
    s->tiled = TIFFIsTiled(tif);
    if (s->tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        /* Interleaved tile rows have to fill whole bytes, since tiffFillBlock joins neighbouring
           tiles with memcpy: a 20-pixel tile of 1-bit samples is refused. */
        if (tw < 1 || th < 1 || (int64_t)tw * bps * spp % 8 != 0) return tiffRefuse(s, KLOAD_NOT_FORMAT);
        s->tileWidth = tw;
        s->rowsPerBlock = th;
    } else {
        uint32_t rps = hgt;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        if (rps < 1) return tiffRefuse(s, KLOAD_BAD_DATA);
        s->rowsPerBlock = rps;
    }
    /* libtiff's default for a missing rows-per-strip tag is the largest 32-bit number, meaning one
       strip for everything. The cap keeps the block buffer no taller than the picture. */
    if (s->rowsPerBlock > hgt) s->rowsPerBlock = hgt;

    /* Asked before a row buffer is allocated; the type matters because it sets the bytes per
       pixel. */
    if (!kl_picture_within_limits(t, w, hgt)) return tiffRefuse(s, KLOAD_NO_MEMORY);

    int sampleGroup = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
    /* Rows are padded to whole bytes: 1001 pixels of 1 bit take 126 bytes, and 1001 interleaved
       8-bit RGB pixels take 3003. */
    s->lineBytes = ((int64_t)w * bps * sampleGroup + 7) / 8;
    /* With separate planes, a fourth plane that is not alpha is never read. */
    s->planes = planar == PLANARCONFIG_SEPARATE ? (s->alpha ? 4 : 3) : 1;
    s->bps = bps;
    s->spp = spp;
    s->photo = photo;
    s->planar = planar;
    s->orient = orient;
    s->width = (int)w;
    s->height = (int)hgt;
    s->levels = levels;
    s->nextRow = 0;
    /* Left-right flips are carried out by tiffConvert. Top-bottom order is only reported through
       bottomUp, and the rows are delivered as stored. */
    s->mirror = orient == ORIENTATION_TOPRIGHT || orient == ORIENTATION_BOTRIGHT;
    for (int p = 0; p < 4; p++) s->blockFirst[p] = -1;

    hd->type = (unsigned char)t;
    hd->width = (int)w;
    hd->height = (int)hgt;
    hd->xres = tiffResolution(xr, unit);
    hd->yres = tiffResolution(yr, unit);
    hd->mulX = hd->mulY = 1;
    setBlankDescription(hd->description);
    hd->bottomUp = orient == ORIENTATION_BOTRIGHT || orient == ORIENTATION_BOTLEFT || orient == ORIENTATION_RIGHTTOP ||
                orient == ORIENTATION_RIGHTBOT;
    hd->firstPart = 1;
    return KLOAD_OK;
}

KL_TRY_LOAD_AS(, readHeaderTIFF, fillTIFF)

/* Decodes the strip or tile row that holds row r of plane p. */
static int tiffFillBlock(TiffState *s, int p, int64_t r)
{
    /* With 32 rows per block and a height of 80, row 70 lies in the block starting at 64, which
       holds only 16 rows. */
    int64_t first = r / s->rowsPerBlock * s->rowsPerBlock;
    int64_t rows = s->height - first < s->rowsPerBlock ? s->height - first : s->rowsPerBlock;
    size_t size = (size_t)(rows * s->lineBytes);
    if (!s->block[p]) {
        /* Sized for a full block, not for the current one, because the buffer is kept and reused
           for later blocks of this plane. */
        s->block[p] = malloc((size_t)(s->rowsPerBlock * s->lineBytes));
        if (!s->block[p]) return KLOAD_NO_MEMORY;
    }
    /* Marked empty while decoding, so a failure cannot leave half-overwritten rows that look valid
       to tiffRow. */
    s->blockFirst[p] = -1;
    if (!s->tiled) {
        tmsize_t got = TIFFReadEncodedStrip(s->tif, TIFFComputeStrip(s->tif, (uint32_t)r, (uint16_t)p), s->block[p],
                                            (tmsize_t)size);
        if (got < 0) return KLOAD_BAD_DATA;
        /* A strip that decodes short still counts with its whole rows: 1000 bytes at 300 per row
           give 3 rows. tiffRow reports bad data for the rows after them. */
        s->blockRows[p] = got / s->lineBytes;
    } else {
        tmsize_t tileSize = TIFFTileSize(s->tif);
        int64_t tileRowBytes = (int64_t)s->tileWidth * s->bps * (s->planar == PLANARCONFIG_SEPARATE ? 1 : s->spp) / 8;
        /* Guarantees that tileBuf covers every row the copy loop below takes from it. */
        if (tileSize <= 0 || tileRowBytes * s->rowsPerBlock > tileSize) return KLOAD_BAD_DATA;
        if (!s->tileBuf) {
            s->tileBuf = malloc((size_t)tileSize);
            if (!s->tileBuf) return KLOAD_NO_MEMORY;
        }
        /* Gathers one row of tiles into block[p], so that the rest of the code sees full picture
           rows just as it does with strips. */
        for (uint32_t x = 0; x < (uint32_t)s->width; x += s->tileWidth) {
            tmsize_t got = TIFFReadEncodedTile(s->tif, TIFFComputeTile(s->tif, x, (uint32_t)r, 0, (uint16_t)p),
                                               s->tileBuf, tileSize);
            /* Unlike a strip, one short tile fails the whole block, since each row needs a part of
               every tile. */
            if (got < tileRowBytes * rows) return KLOAD_BAD_DATA;
            int64_t off = (int64_t)x * s->bps * (s->planar == PLANARCONFIG_SEPARATE ? 1 : s->spp) / 8;
            /* The rightmost tile is clipped to the picture: 1000 grey 8-bit pixels in tiles of 256
               take only 232 bytes from the tile at x = 768. */
            int64_t n = s->lineBytes - off < tileRowBytes ? s->lineBytes - off : tileRowBytes;
            for (int64_t y = 0; y < rows; y++)
                memcpy(s->block[p] + y * s->lineBytes + off, s->tileBuf + y * tileRowBytes, (size_t)n);
        }
        s->blockRows[p] = rows;
    }
    s->blockFirst[p] = first;
    return KLOAD_OK;
}

static const unsigned char *tiffRow(TiffState *s, int p, int64_t r, int *status)
{
    /* Compares with rowsPerBlock and not with blockRows, so a strip that came out short is not
       decoded again for each of its missing rows. */
    if (s->blockFirst[p] < 0 || r < s->blockFirst[p] || r >= s->blockFirst[p] + s->rowsPerBlock) {
        *status = tiffFillBlock(s, p, r);
        if (*status != KLOAD_OK) return NULL;
    }
    if (r - s->blockFirst[p] >= s->blockRows[p]) {
        *status = KLOAD_BAD_DATA;
        return NULL;
    }
    /* The pointer is good until the next block of the same plane is decoded. */
    return s->block[p] + (r - s->blockFirst[p]) * s->lineBytes;
}

/* Sample i of a row, MSB first; 16-bit samples are in the machine's order. */
static inline unsigned tiffSample(const unsigned char *row, int64_t i, int bps)
{
    switch (bps) {
    case 8: return row[i];
    case 16: {
        uint16_t v;
        /* memcpy avoids a misaligned 16-bit read, as row need not start at an even address. */
        memcpy(&v, row + 2 * i, 2);
        return v;
    }
    default: {
        /* Sample 5 at 2 bits starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4 and masked
           with 3. */
        int64_t bit = i * bps;
        return (unsigned)(row[bit >> 3] >> (8 - bps - (bit & 7))) & ((1u << bps) - 1);
    }
    }
}

/* Top byte of a sample. */
static inline unsigned tiffByte(const unsigned char *row, int64_t i, int bps)
{
    unsigned v = tiffSample(row, i, bps);
    /* Small samples are stretched to the full range, so 9 at 4 bits becomes 9 * 255 / 15 = 153. */
    return bps == 16 ? v >> 8 : bps == 8 ? v : v * 255 / ((1u << bps) - 1);
}

/* Goes from L, a and b through XYZ to RGB. L arrives as 0 to 255 and is brought to a scale of 100,
   while a and b are signed. */
static void tiffLab(unsigned L, int a, int b, unsigned char *out)
{
    int Ls = (int)((L * 100) >> 8);
    double y = ((Ls + 16) / 116.0);
    y = y * y * y;
    /* Dark values use the straight part of the Lab curve. For L = 0 the cube gives about 0.0026,
       which falls below the limit, so y becomes 0 and neutral black comes out as 0. */
    if (y < 0.008856) y = Ls / 903.3;
    double fy = y > 0.008856 ? cbrt(y) : 7.787 * y + 0.13793103448275862;
    float fx = (float)(fy + a / 500.0), fz = (float)(fy - b / 200.0);
    fx = fx > 0.206893f ? fx * fx * fx : (fx - 0.13793103448275862f) / 7.787f;
    fz = fz > 0.206893f ? fz * fz * fz : (fz - 0.13793103448275862f) / 7.787f;
    /* The factor 255 is already in X, Y and Z, so the sums below need only rounding and clamping
       to a byte. */
    double X = 242.36628 * fx, Y = 255.0 * y, Z = 277.63227 * fz;
    double c[3] = {3.240479 * X - 1.53715 * Y - 0.498535 * Z, -0.969256 * X + 1.875992 * Y + 0.041556 * Z,
                   0.055648 * X - 0.204043 * Y + 1.057311 * Z};
    for (int k = 0; k < 3; k++) {
        double v = c[k] + 0.5;
        out[k] = v <= 0 ? 0 : v >= 255 ? 255 : (unsigned char)(int)v;
    }
}

/* Converts one row. src[0] holds all samples of an interleaved file, while separate planes come
   one per entry. dst must have room for width times outBytes. */
static void tiffConvert(const TiffState *s, const unsigned char *const *src, unsigned char *dst)
{
    int w = s->width, bps = s->bps;
    int step = 1;
    int outBytes = s->kind == TK_GREY ? 1 : s->alpha ? 4 : 3;
    if (s->mirror) {
        /* A mirrored row is written from its last pixel backwards: 100 RGB pixels start at byte
           297 and move by -3. */
        dst += (int64_t)(w - 1) * outBytes;
        step = -1;
    }
    int64_t d = (int64_t)step * outBytes;
    switch (s->kind) {
    case TK_GREY:
        if (bps == 8 && step == 1) {
            memcpy(dst, src[0], (size_t)w);
            break;
        }
        for (int x = 0; x < w; x++, dst += d)
            *dst = (unsigned char)(bps == 16 ? tiffSample(src[0], x, 16) >> 8 : tiffSample(src[0], x, bps));
        break;
    case TK_PAL16:
        for (int x = 0; x < w; x++, dst += d) {
            /* Only 16-bit palettes reach this branch, so v can address each of the 65536 map
               entries and no others. */
            unsigned v = tiffSample(src[0], x, bps);
            dst[0] = (unsigned char)(s->rmap[v] >> 8);
            dst[1] = (unsigned char)(s->gmap[v] >> 8);
            dst[2] = (unsigned char)(s->bmap[v] >> 8);
        }
        break;
    case TK_RGB:
        if (s->planar == PLANARCONFIG_SEPARATE && bps == 8) {
            for (int x = 0; x < w; x++, dst += d)
                for (int k = 0; k < outBytes; k++) dst[k] = src[k][x];
        } else if (s->planar == PLANARCONFIG_SEPARATE) {
            for (int x = 0; x < w; x++, dst += d)
                for (int k = 0; k < outBytes; k++) dst[k] = (unsigned char)tiffByte(src[k], x, bps);
        } else if (bps == 8 && step == 1 && s->spp == outBytes) {
            memcpy(dst, src[0], (size_t)w * (size_t)outBytes);
        } else if (bps == 8) {
            const unsigned char *p = src[0];
            for (int x = 0; x < w; x++, dst += d, p += s->spp) {
                dst[0] = p[0];
                dst[1] = p[1];
                dst[2] = p[2];
                if (outBytes == 4) dst[3] = p[3];
            }
        } else {
            for (int x = 0; x < w; x++, dst += d)
                for (int k = 0; k < outBytes; k++) dst[k] = (unsigned char)tiffByte(src[0], (int64_t)x * s->spp + k, bps);
        }
        break;
    case TK_CMYK:
        for (int x = 0; x < w; x++, dst += d) {
            unsigned c = tiffByte(src[0], 4 * (int64_t)x, bps), m = tiffByte(src[0], 4 * (int64_t)x + 1, bps);
            unsigned yy = tiffByte(src[0], 4 * (int64_t)x + 2, bps), k = tiffByte(src[0], 4 * (int64_t)x + 3, bps);
            /* Ink is taken away from white, then dimmed by black: c = 55 and k = 155 give 200 *
               100 / 255 = 78. */
            dst[0] = (unsigned char)((255 - c) * (255 - k) / 255);
            dst[1] = (unsigned char)((255 - m) * (255 - k) / 255);
            dst[2] = (unsigned char)((255 - yy) * (255 - k) / 255);
        }
        break;
    case TK_LAB:
        for (int x = 0; x < w; x++, dst += d) {
            unsigned L = tiffByte(src[0], (int64_t)x * s->spp, bps);
            /* TIFF stores a and b as signed numbers, so byte 246 means -10. For 16-bit samples the
               top byte keeps the sign. */
            int a = (signed char)tiffByte(src[0], (int64_t)x * s->spp + 1, bps);
            int b = (signed char)tiffByte(src[0], (int64_t)x * s->spp + 2, bps);
            tiffLab(L, a, b, dst);
        }
        break;
    }
}

/* Associated alpha back to straight colours: c * 255 / a, rounded; alpha 0 gives black. */
static void tiffUnpremultiply(unsigned char *p, int width)
{
    for (int x = 0; x < width; x++, p += 4) {
        unsigned a = p[3];
        for (int k = 0; k < 3; k++) {
            /* A colour of 64 under alpha 128 gives (16320 + 64) / 128 = 128. A colour larger than
               its alpha would pass 255, as 200 under 100 gives 510, hence the clamp. */
            unsigned v = a ? (p[k] * 255u + a / 2) / a : 0;
            p[k] = (unsigned char)(v > 255 ? 255 : v);
        }
    }
}

/* Delivers the next count rows, so bands must be asked for in order from the top of the file. Rows
   past the picture's height are left untouched and are not an error. */
int readRowsTIFF(unsigned char *rows, int count, int stride)
{
    TiffState *s = tiffState();
    if (!s) return KLOAD_NO_MEMORY;
    if (!s->tif || count < 0) return KLOAD_BAD_DATA;
    int64_t outRow = (int64_t)s->width * (s->kind == TK_GREY ? 1 : s->alpha ? 4 : 3);
    /* tiffConvert writes full rows without knowing the stride, so a narrower one would spill into
       the next row. */
    if (stride < outRow) return KLOAD_BAD_DATA;
    int status = KLOAD_OK;
    /* Rows stored exactly as delivered: whole strips are decoded in place. */
    int direct = !s->tiled && s->planes == 1 && !s->mirror && !s->premultiplied && s->bps == 8 &&
                 stride == s->lineBytes &&
                 ((s->kind == TK_GREY && s->spp == 1) || (s->kind == TK_RGB && s->spp == (s->alpha ? 4 : 3)));
    int i;
    for (i = 0; i < count && s->nextRow + i < s->height; i++) {
        int64_t r = s->nextRow + i;
        /* Decoding in place needs the start of a strip and room for all of it. With 32-row strips
           and 50 rows asked, rows 0 to 31 go straight to the caller; 32 to 49 come through
           block[0], which still holds the strip when the next call begins at row 50. */
        if (direct && r % s->rowsPerBlock == 0) {
            int64_t n = s->height - r < s->rowsPerBlock ? s->height - r : s->rowsPerBlock;
            if (i + n <= count) {
                tmsize_t got = TIFFReadEncodedStrip(s->tif, TIFFComputeStrip(s->tif, (uint32_t)r, 0),
                                                    rows + (size_t)i * (size_t)stride, (tmsize_t)(n * s->lineBytes));
                if (got != n * s->lineBytes) {
                    status = KLOAD_BAD_DATA;
                    break;
                }
                /* The loop's own i++ adds the last row of the strip. */
                i += (int)n - 1;
                continue;
            }
        }
        const unsigned char *src[4] = {NULL, NULL, NULL, NULL};
        for (int p = 0; p < s->planes; p++) {
            /* Each plane has its own block, so fetching one plane does not invalidate the pointers
               already in src. */
            src[p] = tiffRow(s, p, s->nextRow + i, &status);
            if (!src[p]) break;
        }
        if (status != KLOAD_OK) break;
        tiffConvert(s, src, rows + (size_t)i * (size_t)stride);
        /* Has to follow the conversion, since it works in place on finished RGBA pixels. */
        if (s->premultiplied) tiffUnpremultiply(rows + (size_t)i * (size_t)stride, s->width);
    }
    /* Moves on by the full count even after an error, so a later call continues at the row after
       this band. */
    s->nextRow += count;
    return status;
}

int releaseTIFF(void)
{
    /* Gives up the whole slot, not just the open file; a later load gets its state from tiffState
       again. */
    kl_state_drop(KL_SLOT_TIFF);
    return KLOAD_OK;
}

int llibRemoveTmpFilesDIS(char *path)
{
    static const char *const variants[][3] = {{"BMP", "bmp", "Bmp"}, {"INF", "inf", NULL}, {"MIC", "mic", NULL},
                                              {"NDL", "ndl", NULL},  {"NTG", "ntg", NULL}, {"RAP", "rap", NULL}};
    size_t n = strlen(path);
    if (n <= 4) return (int)n;
    /* The three letters after the dot are overwritten in the caller's own string, so path must be
       writable and already end in a three-letter suffix. It does not get its old suffix back. */
    char *tail = path + n - 3;
    int result = -1;
    for (size_t g = 0; g < sizeof variants / sizeof variants[0]; g++) {
        /* Tries the spellings of one suffix until a file is removed; NULL ends the shorter lists. */
        for (int v = 0; v < 3 && variants[g][v]; v++) {
            memcpy(tail, variants[g][v], 3);
            result = remove(path);
            if (result == 0) break;
        }
    }
    return result == 0 ? 0 : -1;
}

KL_LOADER(TIFF, readHeaderTIFF, readRowsTIFF, releaseTIFF)
