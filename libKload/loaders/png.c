/* PNG loader: libpng behind the three-callback protocol. */
#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_protocol.h"

#include <limits.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define PNG_MAX_SIDE 262140

typedef struct PngLoadState {
    FILE *file;
    png_structp png;
    png_infop info;
    int passes;
    int colorType;
    int width;
    int height;
    int rowsDone;
    int outBytesPerRow;    /* bytes per row of the delivered type */
    size_t pngRowBytes;    /* bytes per row libpng writes */
    uint64_t fileBytes;
    uint64_t rawBytes;     /* the file's pixel data as rows of bytes, filter bytes not counted */
    unsigned char *whole;  /* an interlaced picture, decoded at the first band */
    int wholeFailed;
    unsigned char convert; /* 0 none, 1 grey + alpha to RGBA, 2 palette to RGBA */
    unsigned char alpha[256];
    unsigned char cmap[768]; /* own copy: the caller's map lives only for the first call */
} PngLoadState;

/* Deflate inflates one byte to 1032 at most; every row lies in some pass, so
 * the passes' filter bytes make up for the rows' rounding to bytes. */
#define DEFLATE_MAX_RATIO 1032u

enum { CONVERT_NONE = 0, CONVERT_GREY_ALPHA = 1, CONVERT_PALETTE = 2 };

static void releasePng(void *state)
{
    PngLoadState *ps = state;
    if (ps->png && ps->info)
        png_destroy_read_struct(&ps->png, &ps->info, NULL);
    else if (ps->png)
        png_destroy_read_struct(&ps->png, NULL, NULL);
    ps->png = NULL;
    ps->info = NULL;
    free(ps->whole);
    ps->whole = NULL;
    ps->wholeFailed = 0;
    kl_close_file(&ps->file, 0);
}

KL_STATE_GETTER(PngLoadState, pngState, KL_SLOT_PNG, releasePng)

/* The text as atoi reads it, clamped to the int range; 0 without digits. */
static int textToInt(const char *s)
{
    long long v = 0;
    int neg = 0;
    if (!s)
        return 0;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    while (*s >= '0' && *s <= '9') {
        if (v < (long long)INT_MAX + 1)
            v = v * 10 + (*s - '0');
        s++;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

static int clampRes(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= (double)INT_MAX)
        return INT_MAX;
    return (int)v;
}

static const char *const kEmptyTextWords[10] = {"Author",   "Description", "Copyright", "Creation time", "Software",
                                                "Disclaimer", "Warning",   "Source",    "Comment",       "Title"};

/* The header work of readHeaderPNG after the jump buffer is armed. Returns a
 * status; libpng errors leave by the long jump. */
static int readPngHeader(PngLoadState *ps, KlHeader *hd)
{
    png_structp png = ps->png;
    png_infop info = ps->info;
    png_uint_32 w, h;
    int bitDepth, colorType, i;
    png_colorp palette;
    int numPalette = 0;
    png_textp text;
    int numText = 0, emptyWords = 0;
    png_uint_32 resX, resY;
    int unit;
    png_bytep transAlpha;
    int numTrans = 0;
    png_color_16p transColor;
    unsigned char outType;
    int bytesPerPixelOut = 0;

    png_init_io(png, ps->file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, NULL, NULL, NULL);
    if (w < 1 || h < 1 || w > PNG_MAX_SIDE || h > PNG_MAX_SIDE)
        return KLOAD_BAD_DATA;

    if (png_get_PLTE(png, info, &palette, &numPalette) && palette) {
        if (numPalette > 256)
            numPalette = 256;
        for (i = 0; i < numPalette; i++) {
            hd->cmap[3 * i] = palette[i].red;
            hd->cmap[3 * i + 1] = palette[i].green;
            hd->cmap[3 * i + 2] = palette[i].blue;
        }
    }

    hd->mulX = 1;
    hd->mulY = 1;
    if (png_get_text(png, info, &text, &numText) > 0 && text) {
        for (i = 0; i < numText; i++) {
            const char *key = text[i].key ? text[i].key : "";
            size_t k;
            if (strncmp(key, "MulX", 4) == 0)
                hd->mulX = textToInt(text[i].text);
            else if (strncmp(key, "MulY", 4) == 0)
                hd->mulY = textToInt(text[i].text);
            if (!text[i].text || text[i].text[0] == 0)
                for (k = 0; k < 10; k++)
                    if (strncmp(key, kEmptyTextWords[k], strlen(kEmptyTextWords[k])) == 0) {
                        emptyWords++;
                        break;
                    }
        }
    }
    /* A multiplier of 0 or below means nothing: show each pixel once. */
    if (hd->mulX <= 0)
        hd->mulX = 1;
    if (hd->mulY <= 0)
        hd->mulY = 1;

    hd->xres = 0;
    hd->yres = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit)) {
        double fx = 25.4 * (double)resX, fy = 25.4 * (double)resY;
        if (emptyWords == 10) {
            fx *= 2.54;
            fy *= 2.54;
        }
        hd->xres = clampRes(0.5 + fx);
        hd->yres = clampRes(0.5 + fy);
    }

    ps->convert = CONVERT_NONE;
    if ((colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY) &&
        png_get_tRNS(png, info, &transAlpha, &numTrans, &transColor)) {
        memset(ps->alpha, 255, sizeof ps->alpha);
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            if (transAlpha && numTrans > 0) {
                if (numTrans > 256)
                    numTrans = 256;
                memcpy(ps->alpha, transAlpha, (size_t)numTrans);
            }
            ps->convert = CONVERT_PALETTE;
        } else {
            /* The key is compared at the file's own depth by libpng's
             * expansion to an alpha channel, before any stripping. */
            png_set_tRNS_to_alpha(png);
            png_set_expand_gray_1_2_4_to_8(png);
            ps->convert = CONVERT_GREY_ALPHA;
        }
    }

    png_set_invert_mono(png);
    ps->passes = png_set_interlace_handling(png);

    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: {
        int levels = bitDepth >= 8 ? 256 : 1 << bitDepth;
        int step = 255 / (levels - 1);
        if (bitDepth == 16)
            png_set_strip_16(png);
        if (ps->convert == CONVERT_GREY_ALPHA) {
            outType = KLOAD_TYPE_RGBA;
            bytesPerPixelOut = 4;
        } else if (bitDepth == 1) {
            outType = KLOAD_TYPE_BILEVEL;
        } else {
            if (bitDepth < 8)
                png_set_packing(png);
            outType = KLOAD_TYPE_CMAP;
            bytesPerPixelOut = 1;
        }
        /* Inverted samples: index 0 is white, except that the bilevel map
         * lists black first. */
        for (i = 0; i < levels; i++) {
            unsigned char g = (unsigned char)(bitDepth == 1 ? step * i : 255 - step * i);
            hd->cmap[3 * i] = hd->cmap[3 * i + 1] = hd->cmap[3 * i + 2] = g;
        }
        break;
    }
    case PNG_COLOR_TYPE_PALETTE:
        if (bitDepth < 8)
            png_set_packing(png);
        if (ps->convert == CONVERT_PALETTE) {
            outType = KLOAD_TYPE_RGBA;
            bytesPerPixelOut = 4;
        } else {
            outType = KLOAD_TYPE_CMAP;
            bytesPerPixelOut = 1;
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (bitDepth == 16)
            png_set_strip_16(png);
        for (i = 0; i < 256; i++)
            hd->cmap[3 * i] = hd->cmap[3 * i + 1] = hd->cmap[3 * i + 2] = (unsigned char)(255 - i);
        ps->convert = CONVERT_GREY_ALPHA;
        outType = KLOAD_TYPE_RGBA;
        bytesPerPixelOut = 4;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (bitDepth == 16)
            png_set_strip_16(png);
        outType = KLOAD_TYPE_RGB;
        bytesPerPixelOut = 3;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (bitDepth == 16)
            png_set_strip_16(png);
        outType = KLOAD_TYPE_RGBA;
        bytesPerPixelOut = 4;
        break;
    default:
        return KLOAD_BAD_DATA;
    }

    memcpy(ps->cmap, hd->cmap, sizeof ps->cmap);
    ps->rawBytes = (uint64_t)h * (((uint64_t)w * png_get_channels(png, info) * (uint64_t)bitDepth + 7) / 8);
    /* A file cannot hold more pixels than its size inflates to: refused
     * before the caller allocates rows for them. */
    if (ps->rawBytes > (uint64_t)DEFLATE_MAX_RATIO * ps->fileBytes)
        return KLOAD_BAD_DATA;
    if (!kl_picture_within_limits(outType, w, h))
        return KLOAD_NO_MEMORY;
    png_read_update_info(png, info);
    ps->pngRowBytes = png_get_rowbytes(png, info);

    ps->colorType = colorType;
    ps->width = (int)w;
    ps->height = (int)h;
    ps->rowsDone = 0;
    ps->outBytesPerRow = outType == KLOAD_TYPE_BILEVEL ? ((int)w + 7) / 8 : (int)w * bytesPerPixelOut;
    /* libpng's row must fit the delivered row, which the conversions widen in place. */
    if (ps->pngRowBytes > (size_t)ps->outBytesPerRow)
        return KLOAD_BAD_DATA;

    hd->type = outType;
    hd->width = (int)w;
    hd->height = (int)h;
    return KLOAD_OK;
}


/* libpng only warns about an oversized ancillary chunk and then allocates and
 * clears it anyway; a hostile length of nearly 2 GiB cost seconds per file.
 * Its allocations are rows and chunks, far below this bound in real files. */
#define PNG_ALLOC_CAP ((png_alloc_size_t)32 << 20)

static png_voidp pngMalloc(png_structp png, png_alloc_size_t size)
{
    (void)png;
    return size > PNG_ALLOC_CAP ? NULL : malloc(size);
}

static void pngFree(png_structp png, png_voidp ptr)
{
    (void)png;
    free(ptr);
}

static int fillPNG(const char *path, KlHeader *hd, int mode)
{
    unsigned char sig[8];
    int status;
    (void)mode;

    PngLoadState *ps = pngState();
    int64_t size;
    status = kl_try_open(path, NULL, ps ? &ps->file : NULL, KL_SLOT_PNG, sig, sizeof sig, KLOAD_NOT_FORMAT, &size);
    if (status != KLOAD_OK)
        return status;
    ps->fileBytes = size > 0 ? (uint64_t)size : 0;
    if (png_sig_cmp(sig, 0, sizeof sig) != 0)
        return kl_fail(KL_SLOT_PNG, KLOAD_NOT_FORMAT);
    ps->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL, NULL, pngMalloc, pngFree);
    if (!ps->png) {
        releasePng(ps);
        return KLOAD_NO_MEMORY;
    }
    ps->info = png_create_info_struct(ps->png);
    if (!ps->info) {
        releasePng(ps);
        return KLOAD_NO_MEMORY;
    }
    png_set_user_limits(ps->png, 262140, 262140);
    png_set_chunk_cache_max(ps->png, 1000);
    if (setjmp(png_jmpbuf(ps->png))) {
        releasePng(ps);
        return KLOAD_BAD_DATA;
    }
    status = readPngHeader(ps, hd);
    if (status != KLOAD_OK) {
        releasePng(ps);
        return status;
    }
    hd->description[0] = ' ';
    hd->description[1] = 0;
    hd->bottomUp = 0;
    hd->firstPart = 1;
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderPNG, fillPNG)

static void convertRows(const PngLoadState *ps, unsigned char *rows, int count, int stride)
{
    int y, x, w = ps->width;
    for (y = 0; y < count; y++) {
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        if (ps->convert == CONVERT_GREY_ALPHA) {
            for (x = w - 1; x >= 0; x--) {
                /* the grey arrives inverted */
                unsigned char g = (unsigned char)(255 - row[2 * x]), a = row[2 * x + 1];
                row[4 * x] = g;
                row[4 * x + 1] = g;
                row[4 * x + 2] = g;
                row[4 * x + 3] = a;
            }
        } else {
            for (x = w - 1; x >= 0; x--) {
                unsigned i = row[x];
                row[4 * x] = ps->cmap[3 * i];
                row[4 * x + 1] = ps->cmap[3 * i + 1];
                row[4 * x + 2] = ps->cmap[3 * i + 2];
                row[4 * x + 3] = ps->alpha[i];
            }
        }
    }
}

/* Runs all the passes of an interlaced picture over height rows starting
 * at base, rowStride bytes apart. libpng's passes write only each row's
 * pixels and keep the bits after a packed row's last pixel as they find
 * them: the last byte of every row is cleared first. Returns a status; on
 * failure the picture is not tried again. */
static int decodePasses(PngLoadState *ps, unsigned char *base, size_t rowStride)
{
    png_bytep *volatile ptrs = NULL;
    int i, pass;

    if (ps->wholeFailed)
        return KLOAD_BAD_DATA;
    /* A file cannot hold more pixels than its size inflates to. */
    if (ps->rawBytes > (uint64_t)DEFLATE_MAX_RATIO * ps->fileBytes) {
        ps->wholeFailed = 1;
        return KLOAD_BAD_DATA;
    }
    ptrs = (png_bytep *)malloc((size_t)ps->height * sizeof(png_bytep));
    if (!ptrs) {
        ps->wholeFailed = 1;
        return KLOAD_NO_MEMORY;
    }
    for (i = 0; i < ps->height; i++) {
        ptrs[i] = base + (size_t)i * rowStride;
        ptrs[i][ps->pngRowBytes - 1] = 0;
    }
    if (setjmp(png_jmpbuf(ps->png))) {
        free(ptrs);
        ps->wholeFailed = 1;
        return KLOAD_BAD_DATA;
    }
    for (pass = 0; pass < ps->passes; pass++)
        png_read_rows(ps->png, ptrs, NULL, (png_uint_32)ps->height);
    free(ptrs);
    return KLOAD_OK;
}

/* The passes of an interlaced picture run over all its rows: when the rows
 * are asked for in bands, the picture is decoded whole, once, into the
 * loader's own buffer. Returns a status. */
static int decodeWhole(PngLoadState *ps)
{
    uint64_t bytes = (uint64_t)ps->height * ps->pngRowBytes;
    int st;

    if (ps->wholeFailed)
        return KLOAD_BAD_DATA;
    if (ps->rawBytes > (uint64_t)DEFLATE_MAX_RATIO * ps->fileBytes || bytes > (uint64_t)SIZE_MAX / 2) {
        ps->wholeFailed = 1;
        return KLOAD_BAD_DATA;
    }
    ps->whole = (unsigned char *)malloc((size_t)bytes);
    if (!ps->whole) {
        ps->wholeFailed = 1;
        return KLOAD_NO_MEMORY;
    }
    st = decodePasses(ps, ps->whole, ps->pngRowBytes);
    if (st != KLOAD_OK) {
        free(ps->whole);
        ps->whole = NULL;
    }
    return st;
}

static int readRowsPNG(unsigned char *rows, int count, int stride)
{
    png_bytep *volatile rowPointers = NULL;
    int i, pass;
    PngLoadState *ps = pngState();

    if (!ps)
        return KLOAD_NO_MEMORY;
    if (!ps->png || !ps->info)
        return KLOAD_CANNOT_OPEN;
    if (count > ps->height - ps->rowsDone)
        count = ps->height - ps->rowsDone;
    if (count <= 0)
        return KLOAD_OK;
    if (!rows || stride < ps->outBytesPerRow)
        return KLOAD_CANNOT_OPEN;
    if (ps->passes > 1 && !ps->whole && ps->rowsDone == 0 && count == ps->height) {
        /* The whole picture in one call: the passes run over the caller's
         * rows, without a copy of the picture of the loader's own. */
        int st = decodePasses(ps, rows, (size_t)stride);
        if (st != KLOAD_OK)
            return st;
    } else if (ps->passes > 1) {
        if (!ps->whole) {
            int st = decodeWhole(ps);
            if (st != KLOAD_OK)
                return st;
        }
        for (i = 0; i < count; i++)
            memcpy(rows + (size_t)i * (size_t)stride, ps->whole + (size_t)(ps->rowsDone + i) * ps->pngRowBytes,
                   ps->pngRowBytes);
    } else {
        rowPointers = (png_bytep *)malloc((size_t)count * sizeof(png_bytep));
        if (!rowPointers)
            return KLOAD_NO_MEMORY;
        for (i = 0; i < count; i++)
            rowPointers[i] = rows + (size_t)i * (size_t)stride;
        if (setjmp(png_jmpbuf(ps->png))) {
            free(rowPointers);
            return KLOAD_BAD_DATA;
        }
        for (pass = 0; pass < ps->passes; pass++)
            png_read_rows(ps->png, rowPointers, NULL, (png_uint_32)count);
        free(rowPointers);
        rowPointers = NULL;
    }
    if (ps->convert != CONVERT_NONE)
        convertRows(ps, rows, count, stride);
    ps->rowsDone += count;
    if (ps->rowsDone >= ps->height) {
        if (setjmp(png_jmpbuf(ps->png)))
            return KLOAD_BAD_DATA;
        png_read_end(ps->png, NULL);
    }
    return KLOAD_OK;
}

static int releasePNG(void)
{
    kl_state_drop(KL_SLOT_PNG);
    return 0;
}

KL_LOADER(PNG, readHeaderPNG, readRowsPNG, releasePNG)
