/* Icons made from a loaded image: box-filter scaling, quantisation, zlib. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "browseio.h"
#include "icon_divide.h"
#include "kload_helpers.h"
#include "kload_protocol.h"
#include "kload_quantize.h"

/* Turns the image a load job holds into a small icon, stored zlib-compressed in an imageInfo
   record. makeIconFromLoadedImage works out the icon's size, then takes either the reduce path,
   which box-filters, quantises colour and may write the icon cache file, or the copy path, which
   keeps the image's size. Both compress through packWithJob, whose deflate stream stays in the job
   until kiconioReleasePacker frees it. The record owns iconData and colorMap, and both are null
   after a failure. */
#define ICON_DATA_LENGTH_MAX 65535
#define ICON_PALETTE_SIZE 128

/* One axis of the box filter: pairs (source index, destination index) over
 * the larger side, and the number of samples each destination index gets. */
typedef struct {
    int pairs;
    int *src;
    int *dst;
    uint32_t *count;
} AxisMap;

static void axisFree(AxisMap *m)
{
    free(m->src);
    free(m->dst);
    free(m->count);
}

/* Shrinking 10 to 4 gives destinations 0 0 0 1 1 2 2 2 3 3 and counts 3, 2, 3, 2; no destination
   is left without a sample. Growing gives each destination one sample and repeats source indices.
   On failure the arrays are already freed, so the caller must not free them again. */
static int axisMake(AxisMap *m, int srcSize, int dstSize)
{
    m->pairs = dstSize < srcSize ? srcSize : dstSize;
    m->src = malloc(sizeof(int) * (size_t)m->pairs);
    m->dst = malloc(sizeof(int) * (size_t)m->pairs);
    m->count = calloc((size_t)dstSize, sizeof(uint32_t));
    if (!m->src || !m->dst || !m->count) {
        axisFree(m);
        return 0;
    }
    if (dstSize < srcSize) {
        for (int x = 0; x < srcSize; x++) {
            /* Multiplied in 64 bits, as dstSize * x can pass the range of int before the division. */
            int d = (int)((int64_t)dstSize * x / srcSize);
            m->src[x] = x;
            m->dst[x] = d;
            m->count[d]++;
        }
    } else {
        for (int x = 0; x < dstSize; x++) {
            m->src[x] = (int)((int64_t)srcSize * x / dstSize);
            m->dst[x] = x;
            m->count[x] = 1;
        }
    }
    return 1;
}

/* Adds one source row to a destination row, destination column d taking
 * source columns runStart[d] to runStart[d + 1] - 1. */
static void accumulateRuns(const unsigned char *line, int type, const BrowseColorEntry *colors, unsigned char *used,
                           const int *runStart, int dstWidth, uint64_t *acc)
{
    switch (type) {
    case KLOAD_TYPE_BILEVEL:
        for (int d = 0; d < dstWidth; d++) {
            uint64_t white = 0;
            /* The leftmost pixel is the high bit and a set bit is black, so clear bits are
               counted. */
            for (int x = runStart[d]; x < runStart[d + 1]; x++)
                white += !(line[x >> 3] & (0x80 >> (x & 7)));
            acc[d] += white;
        }
        break;
    case KLOAD_TYPE_CMAP:
        for (int d = 0; d < dstWidth; d++) {
            uint64_t r = 0, g = 0, b = 0;
            for (int x = runStart[d]; x < runStart[d + 1]; x++) {
                const BrowseColorEntry *e = colors + line[x];
                r += e->red;
                g += e->green;
                b += e->blue;
                /* Marks the map entry as used; reduceImageToIcon counts the marks for colorCount. */
                used[line[x]] = 1;
            }
            acc[3 * d] += r;
            acc[3 * d + 1] += g;
            acc[3 * d + 2] += b;
        }
        break;
    case KLOAD_TYPE_RGB:
        for (int d = 0; d < dstWidth; d++) {
            uint64_t r = 0, g = 0, b = 0;
            const unsigned char *p = line + 3 * (size_t)runStart[d];
            const unsigned char *end = line + 3 * (size_t)runStart[d + 1];
            for (; p < end; p += 3) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
            acc[3 * d] += r;
            acc[3 * d + 1] += g;
            acc[3 * d + 2] += b;
        }
        break;
    default:
        for (int d = 0; d < dstWidth; d++) {
            uint64_t r = 0, g = 0, b = 0, a = 0;
            const unsigned char *p = line + 4 * (size_t)runStart[d];
            const unsigned char *end = line + 4 * (size_t)runStart[d + 1];
            for (; p < end; p += 4) {
                uint32_t alpha = p[3];
                /* Weighting by alpha keeps the hidden colour of clear pixels out of the average. */
                r += (uint32_t)p[0] * alpha;
                g += (uint32_t)p[1] * alpha;
                b += (uint32_t)p[2] * alpha;
                a += alpha;
            }
            acc[4 * d] += r;
            acc[4 * d + 1] += g;
            acc[4 * d + 2] += b;
            acc[4 * d + 3] += a;
        }
        break;
    }
}

/* Sums the source samples that fall on each icon pixel, then divides by their number. The two axes
   are mapped apart, so one may shrink while the other grows. Refused arguments and short memory
   return 0 before dst is touched. */
int reduceImageToIcon(const unsigned char *src, int srcStride, int srcWidth, int srcHeight, int type,
                      const BrowseColorEntry *colors, unsigned char *dst, int dstStride, int dstWidth, int dstHeight,
                      int *colorCount)
{
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return 0;
    if (type != KLOAD_TYPE_BILEVEL && type != KLOAD_TYPE_CMAP && type != KLOAD_TYPE_RGB && type != KLOAD_TYPE_RGBA)
        return 0;
    if (type == KLOAD_TYPE_CMAP && !colors)
        return 0;
    /* the icon has grey bytes for bilevel sources, RGB for colour-mapped ones */
    const int iconType = type == KLOAD_TYPE_BILEVEL ? KLOAD_TYPE_CMAP : type == KLOAD_TYPE_CMAP ? KLOAD_TYPE_RGB : type;
    /* Strides may be negative; src and dst then still point at the first row, and later rows lie
       before it in memory. */
    if (!kiconioStrideHolds(srcStride, kiconioRowBytes(type, srcWidth)) ||
        !kiconioStrideHolds(dstStride, kiconioRowBytes(iconType, dstWidth)))
        return 0;
    /* Sums kept per icon pixel: the white count, three colours, or three weighted colours and
       alpha. */
    const int k = type == KLOAD_TYPE_BILEVEL ? 1 : type == KLOAD_TYPE_RGBA ? 4 : 3;

    AxisMap cols, rows;
    if (!axisMake(&cols, srcWidth, dstWidth))
        return 0;
    if (!axisMake(&rows, srcHeight, dstHeight)) {
        axisFree(&cols);
        return 0;
    }
    /* 64-bit sums: an RGBA sample adds up to 255 x 255 */
    uint64_t *sums = calloc((size_t)dstWidth * (size_t)dstHeight * (size_t)k, sizeof(uint64_t));
    if (!sums) {
        axisFree(&cols);
        axisFree(&rows);
        return 0;
    }

    /* Shrinking columns map runs of neighbouring source columns onto one
     * destination column: sum each run in registers. */
    int *runStart = NULL;
    if (dstWidth < srcWidth) {
        runStart = malloc(sizeof(int) * ((size_t)dstWidth + 1));
        if (!runStart) {
            free(sums);
            axisFree(&cols);
            axisFree(&rows);
            return 0;
        }
        runStart[0] = 0;
        /* Running totals of the counts: 3, 2, 3, 2 become 0, 3, 5, 8, 10, so destination column 1
           takes source columns 3 and 4. */
        for (int d = 0; d < dstWidth; d++)
            runStart[d + 1] = runStart[d] + (int)cols.count[d];
    }

    unsigned char used[256] = {0};
    /* When rows shrink, several source rows add to the same sums; when they grow, one source row
       is read again for several icon rows. */
    for (int r = 0; r < rows.pairs; r++) {
        const unsigned char *line = src + (int64_t)rows.src[r] * srcStride;
        uint64_t *acc = sums + (size_t)rows.dst[r] * (size_t)dstWidth * (size_t)k;
        if (runStart) {
            accumulateRuns(line, type, colors, used, runStart, dstWidth, acc);
            continue;
        }
        /* Columns that grow or keep their size take one source sample each, so there are no runs
           to sum. */
        const int *cs = cols.src, *cd = cols.dst;
        const int n = cols.pairs;
        switch (type) {
        case KLOAD_TYPE_BILEVEL:
            for (int c = 0; c < n; c++) {
                int x = cs[c];
                if (!(line[x >> 3] & (0x80 >> (x & 7))))
                    acc[cd[c]]++;
            }
            break;
        case KLOAD_TYPE_CMAP:
            for (int c = 0; c < n; c++) {
                unsigned char i = line[cs[c]];
                uint64_t *a = acc + 3 * cd[c];
                a[0] += colors[i].red;
                a[1] += colors[i].green;
                a[2] += colors[i].blue;
                used[i] = 1;
            }
            break;
        case KLOAD_TYPE_RGB:
            for (int c = 0; c < n; c++) {
                const unsigned char *p = line + 3 * cs[c];
                uint64_t *a = acc + 3 * cd[c];
                a[0] += p[0];
                a[1] += p[1];
                a[2] += p[2];
            }
            break;
        default:
            for (int c = 0; c < n; c++) {
                const unsigned char *p = line + 4 * cs[c];
                uint64_t *a = acc + 4 * cd[c];
                uint32_t alpha = p[3];
                a[0] += (uint32_t)p[0] * alpha;
                a[1] += (uint32_t)p[1] * alpha;
                a[2] += (uint32_t)p[2] * alpha;
                a[3] += alpha;
            }
            break;
        }
    }
    free(runStart);

    if (colorCount) {
        if (type == KLOAD_TYPE_BILEVEL) {
            *colorCount = 2;
        } else if (type == KLOAD_TYPE_CMAP) {
            /* With all 256 entries in use the count wraps to 0, as the record holds it in 8 bits. */
            int u = 0;
            for (int i = 0; i < 256; i++)
                u += used[i];
            *colorCount = u & 0xFF;
        } else {
            *colorCount = 0;
        }
    }

    uint64_t recip[ICON_DIVIDE_SMALL + 1];
    iconReciprocals(recip);
    for (int y = 0; y < dstHeight; y++) {
        const uint64_t *acc = sums + (size_t)y * (size_t)dstWidth * (size_t)k;
        unsigned char *out = dst + (int64_t)y * dstStride;
        for (int x = 0; x < dstWidth; x++) {
            uint64_t n = (uint64_t)cols.count[x] * rows.count[y];
            const uint64_t *a = acc + (size_t)k * (size_t)x;
            if (type == KLOAD_TYPE_BILEVEL) {
                /* The white share scaled to 255: 6 white samples of 9 give 6 * 255 / 9 = 170. */
                out[x] = (unsigned char)iconDivide(a[0] * 255, n, recip);
            } else if (type == KLOAD_TYPE_RGBA) {
                unsigned char *o = out + 4 * x;
                /* Colours are divided by the alpha sum, alpha by the box size. One opaque red
                   pixel among three clear ones gives 65025 / 255 = 255 for red and 255 / 4 = 63
                   for alpha. A box without alpha has nothing to divide by and becomes all zero. */
                if (a[3] && cols.count[x]) {
                    o[0] = (unsigned char)(a[0] / a[3]);
                    o[1] = (unsigned char)(a[1] / a[3]);
                    o[2] = (unsigned char)(a[2] / a[3]);
                    o[3] = (unsigned char)(a[3] / n);
                } else {
                    o[0] = o[1] = o[2] = o[3] = 0;
                }
            } else {
                unsigned char *o = out + 3 * x;
                o[0] = (unsigned char)iconDivide(a[0], n, recip);
                o[1] = (unsigned char)iconDivide(a[1], n, recip);
                o[2] = (unsigned char)iconDivide(a[2], n, recip);
            }
        }
    }
    free(sums);
    axisFree(&cols);
    axisFree(&rows);
    return 1;
}

/* Replaces *buffer, which must come from malloc, by its compressed form. When zlib fails, the
   input is freed and *buffer is null; when the work buffer cannot be had, the input stays with the
   caller. Both return 0. */
int compressIconData(unsigned char **buffer, int length, int *compressedLength)
{
    if (!buffer || !*buffer || length < 0)
        return 0;
    uLongf size = compressBound((uLong)length);
    unsigned char *work = malloc(size);
    if (!work)
        return 0;
    if (compress(work, &size, *buffer, (uLong)length) != Z_OK) {
        free(work);
        free(*buffer);
        *buffer = NULL;
        return 0;
    }
    /* Gives back the unused part of the worst-case size. If realloc fails, work is still valid and
       is kept instead. */
    unsigned char *exact = realloc(work, size ? size : 1);
    free(*buffer);
    *buffer = exact ? exact : work;
    if (compressedLength)
        *compressedLength = (int)size;
    return 1;
}

/* zlib-compresses length bytes of src into a new buffer of the compressed
 * length (*out, *outLength), with the job's deflate stream: a fresh stream
 * costs more to set up than a small icon takes to compress, and the bytes
 * are those compress gives. 0 when zlib fails or memory is short. */
static int packWithJob(BrowseIOLoadJob *job, const unsigned char *src, int length, unsigned char **out, int *outLength)
{
    if (!src || length < 0)
        return 0;
    z_stream *z = job->packer;
    /* The stream is set up for the first icon and reset for later ones. If either fails, z is null
       and this call falls back to compress; the next call tries to set up a new stream. */
    if (!z) {
        z = calloc(1, sizeof *z);
        if (z && deflateInit(z, Z_DEFAULT_COMPRESSION) != Z_OK) {
            free(z);
            z = NULL;
        }
        job->packer = z;
    } else if (deflateReset(z) != Z_OK) {
        kiconioReleasePacker(job);
        z = NULL;
    }
    /* The bound covers the worst case, so one deflate call with Z_FINISH can reach the end of the
       stream. */
    uLong size = z ? deflateBound(z, (uLong)length) : compressBound((uLong)length);
    unsigned char *work = malloc(size ? size : 1);
    if (!work)
        return 0;
    if (z) {
        z->next_in = (unsigned char *)src;
        z->avail_in = (uInt)length;
        z->next_out = work;
        z->avail_out = (uInt)size;
        if (deflate(z, Z_FINISH) != Z_STREAM_END) {
            free(work);
            return 0;
        }
        size = z->total_out;
    } else {
        uLongf got = size;
        if (compress(work, &got, src, (uLong)length) != Z_OK) {
            free(work);
            return 0;
        }
        size = got;
    }
    unsigned char *exact = realloc(work, size ? size : 1);
    *out = exact ? exact : work;
    *outLength = (int)size;
    return 1;
}

/* deflateEnd comes before free because it releases buffers reached through the stream. Clearing
   packer makes a second call harmless and lets packWithJob start a new stream. */
void kiconioReleasePacker(BrowseIOLoadJob *job)
{
    if (job && job->packer) {
        deflateEnd(job->packer);
        free(job->packer);
        job->packer = NULL;
    }
}

/* ---- icon making ------------------------------------------------------------------ */

static void dropIcon(imageInfo *info)
{
    /* With null pointers and a length of 0 the record can be dropped again, and the cache writer
       sees no pixels. Icon size, state and colour counts keep their old values. */
    free(info->iconData);
    free(info->colorMap);
    info->iconData = NULL;
    info->colorMap = NULL;
    info->iconDataLength = 0;
}

/* Compresses length bytes of iconData into the record; 0 (no icon) when
 * compression fails or the result does not fit iconDataLength. */
static int storeCompressed(BrowseIOLoadJob *job, imageInfo *info, int length)
{
    unsigned char *packed = NULL;
    int packedLength = 0;
    /* iconDataLength has 16 bits, so 65535 is the longest result it can describe. packed is still
       null when packing failed, which free accepts. */
    if (!packWithJob(job, info->iconData, length, &packed, &packedLength) || packedLength > ICON_DATA_LENGTH_MAX) {
        free(packed);
        dropIcon(info);
        return 0;
    }
    free(info->iconData);
    info->iconData = packed;
    info->iconDataLength = (uint16_t)packedLength;
    return 1;
}

/* Colour entries for a colour-mapped source: the caller's, or the loader's
 * colour map when no entries were handed over. */
static const BrowseColorEntry *sourceColors(const BrowseIOLoadJob *job, BrowseColorEntry own[256])
{
    if (job->iconColorMap)
        return job->iconColorMap;
    /* The result points into the caller's array, which must therefore outlive its use. */
    memset(own, 0, 256 * sizeof *own);
    for (int i = 0; i < 256; i++) {
        own[i].red = job->colorMap[3 * i];
        own[i].green = job->colorMap[3 * i + 1];
        own[i].blue = job->colorMap[3 * i + 2];
    }
    return own;
}

/* Reduce path: box filter to iconWidth x iconHeight, then grey (bilevel) or
 * 128 colours. */
static int reduceIcon(BrowseIOLoadJob *job, imageInfo *info, int iw, int ih)
{
    BrowseColorEntry own[256];
    const BrowseColorEntry *colors = sourceColors(job, own);
    const size_t pixels = (size_t)iw * (size_t)ih;
    int type = job->imageType;
    int colorCount = 0;
    info->iconWidth = (uint8_t)iw;
    info->iconHeight = (uint8_t)ih;
    info->colorMapCount = 0;
    /* One byte per pixel, a grey level or a palette index, until storeCompressed replaces the
       buffer. */
    info->iconData = malloc(pixels);
    if (!info->iconData)
        return 0;
    if (type == KLOAD_TYPE_BILEVEL) {
        info->iconState = ICON_STATE_GREY;
        if (!reduceImageToIcon(job->imageData, job->stride, job->imageWidth, job->imageHeight, type, colors,
                               info->iconData, iw, iw, ih, &colorCount)) {
            dropIcon(info);
            return 0;
        }
        info->colorCount = (uint8_t)colorCount;
    } else {
        int k = type == KLOAD_TYPE_RGBA ? 4 : 3;
        int stride = k * iw;
        unsigned char *tmp = malloc(pixels * (size_t)k);
        if (!tmp || !reduceImageToIcon(job->imageData, job->stride, job->imageWidth, job->imageHeight, type, colors,
                                       tmp, stride, iw, ih, &colorCount)) {
            free(tmp);
            dropIcon(info);
            return 0;
        }
        info->colorCount = (uint8_t)colorCount;
        /* Flattening may move the rows and change stride, so both are taken over for the
           quantiser. */
        if (type == KLOAD_TYPE_RGBA)
            tmp = collapseRGBA(tmp, iw, ih, &stride, 1);
        /* Room for 256 triples whatever the count, with the rest zero; readIconCacheFile allocates
           the same size, so a one-byte index cannot run past the map. */
        unsigned char *map = calloc(768, 1);
        int count = ICON_PALETTE_SIZE;
        /* The indices go to iconData and the palette is picked up from job->colorMap, so the job's
           own map does not survive this path. count goes in as 128 and comes back as the number of
           entries to keep. */
        if (!tmp || !map || !colorQuantize(tmp, stride, info->iconData, iw, iw, ih, job->colorMap, &count)) {
            free(tmp);
            free(map);
            dropIcon(info);
            return 0;
        }
        free(tmp);
        memcpy(map, job->colorMap, (size_t)count * 3);
        info->colorMap = map;
        info->colorMapCount = (uint8_t)count;
        info->iconState = ICON_STATE_CMAP;
    }
    /* Must come before the cache write below, which stores iconData in its compressed form with
       iconDataLength. */
    if (!storeCompressed(job, info, (int)pixels))
        return 0;
    /* The results of the writes are ignored: the icon stands even if no cache file could be made.
       A cacheKey is used as the full path; without one the path is built from browsePath and the
       record. */
    if (job->browse && job->browse->cacheEnabled && job->dirJob) {
        if (job->cacheKey)
            writeIconCacheFileForPath(job->dirJob, info, job->cacheKey);
        else
            writeIconCacheFile(job->dirJob, info, job->browse->browsePath);
    }
    return 1;
}

/* Copy path: the image fits the icon and has square pixels. Answers -1 when
 * the compressed copy would not fit iconDataLength. The job's image is left
 * as it was: callers read it after the icon is made. */
static int copyIcon(BrowseIOLoadJob *job, imageInfo *info)
{
    const int w = job->imageWidth, h = job->imageHeight, type = job->imageType;
    /* rows packed, as the renderer unpacks them */
    int stride = type == KLOAD_TYPE_BILEVEL ? (w + 7) / 8 : type == KLOAD_TYPE_CMAP ? w : type == KLOAD_TYPE_RGB ? 3 * w : 4 * w;
    size_t size = (size_t)stride * (size_t)h;
    info->iconState = (uint8_t)type;
    info->iconWidth = (uint8_t)w;
    info->iconHeight = (uint8_t)h;
    info->colorMapCount = 0;
    /* Packed rows are compressed where they lie; padded rows, and RGBA rows
     * to flatten, are copied first. */
    const unsigned char *rows = job->imageData;
    unsigned char *own = NULL;
    if (job->stride != stride || type == KLOAD_TYPE_RGBA) {
        own = malloc(size ? size : 1);
        if (!own)
            return 0;
        for (int y = 0; y < h; y++)
            memcpy(own + (size_t)y * stride, job->imageData + (size_t)y * job->stride, (size_t)stride);
        rows = own;
    }
    info->colorCount = type == KLOAD_TYPE_BILEVEL ? 2 : 0;
    if (type == KLOAD_TYPE_CMAP) {
        BrowseColorEntry ownColors[256];
        const BrowseColorEntry *colors = sourceColors(job, ownColors);
        unsigned char used[256] = {0};
        for (int y = 0; y < h; y++) {
            const unsigned char *line = rows + (size_t)y * (size_t)stride;
            for (int x = 0; x < w; x++)
                used[line[x]] = 1;
        }
        /* The map is kept up to the highest index in use, so the pixels need no renumbering: with
           only 0 and 5 in use, colorCount is 2 and colorMapCount 6. With index 255 in use,
           colorMapCount wraps to 0. */
        int count = 0, highest = -1;
        for (int i = 0; i < 256; i++)
            if (used[i]) {
                count++;
                highest = i;
            }
        info->colorCount = (uint8_t)count;
        info->colorMap = calloc(768, 1);
        if (!info->colorMap) {
            free(own);
            dropIcon(info);
            return 0;
        }
        for (int i = 0; i <= highest; i++) {
            info->colorMap[3 * i] = colors[i].red;
            info->colorMap[3 * i + 1] = colors[i].green;
            info->colorMap[3 * i + 2] = colors[i].blue;
        }
        info->colorMapCount = (uint8_t)(highest + 1);
    }
    if (type == KLOAD_TYPE_RGBA) {
        /* stride may change too, so size is worked out again below. A null result is turned away
           by packWithJob. */
        own = collapseRGBA(own, w, h, &stride, 1); /* may move the rows */
        rows = own;
        info->iconState = ICON_STATE_RGB;
        size = (size_t)stride * (size_t)h;
    }
    unsigned char *packed = NULL;
    int packedLength = 0;
    int ok = packWithJob(job, rows, (int)size, &packed, &packedLength);
    free(own);
    if (!ok) {
        dropIcon(info);
        return 0;
    }
    if (packedLength > ICON_DATA_LENGTH_MAX) {
        free(packed);
        /* Also frees the colour map, which matters here because reduceIcon sets both pointers
           without freeing what they held. */
        dropIcon(info);
        return -1;
    }
    info->iconData = packed;
    info->iconDataLength = (uint16_t)packedLength;
    return 1;
}

/* Returns 1 with a new icon in info, else 0. The old icon is dropped before the image is checked,
   so a refused image leaves the record without one. The resolutions in info must be set
   beforehand, as they decide the icon's proportions. */
int makeIconFromLoadedImage(BrowseIOLoadJob *job, imageInfo *info)
{
    if (!job || !info)
        return 0;
    dropIcon(info);
    const int type = job->imageType;
    const int W = job->imageWidth, H = job->imageHeight;
    /* Without a browsing context the size is 0, which is refused below. */
    const int s = job->browse ? job->browse->iconSize : 0;
    if (!job->imageData || W <= 0 || H <= 0 || s < 1)
        return 0;
    if (type != KLOAD_TYPE_BILEVEL && type != KLOAD_TYPE_CMAP && type != KLOAD_TYPE_RGB && type != KLOAD_TYPE_RGBA)
        return 0;
    int rowBytes = type == KLOAD_TYPE_BILEVEL ? (W + 7) / 8 : type == KLOAD_TYPE_CMAP ? W : type == KLOAD_TYPE_RGB ? 3 * W : 4 * W;
    /* This also refuses negative strides, which the box filter would take but the unsigned row
       offsets in copyIcon would not. */
    if (job->stride < rowBytes)
        return 0;

    info->multiplierX = (uint8_t)job->multiplierX;
    info->multiplierY = (uint8_t)job->multiplierY;
    /* Zero stands for loaders that validForRepeatChecking turns down. */
    info->repeatX = info->repeatY = 0;
    if (validForRepeatChecking(job->lastLoader)) {
        unsigned short rx = 0, ry = 0;
        getRepeatBorder(job->imageData, type, W, H, job->stride, &rx, &ry);
        info->repeatX = rx;
        info->repeatY = ry;
    }

    /* quotients in double, products in single precision */
    float scale;
    float r = 1.0f;
    int aspect = 0;
    int iw, ih;
    /* Pixels count as square when the resolutions agree or either is 0. Otherwise r is their
       ratio: 200 across and 100 down give 2. */
    if (info->xResolution != info->yResolution && info->xResolution != 0 && info->yResolution != 0) {
        r = (float)((double)info->xResolution / (double)info->yResolution);
        aspect = 1;
        /* A ratio this extreme is replaced by 1, but aspect stays set, so the image still takes
           the reduce path. */
        if (r > 100.0f || r < 0.01f)
            r = 1.0f;
    }
    if (!aspect) {
        /* The smaller factor lets both sides fit: 300 x 200 with s = 100 gives 1/3 and 1/2, so the
           icon is 100 x 67. */
        double a = (double)s / W, b = (double)s / H;
        scale = (float)(a < b ? a : b);
        iw = (int)(0.5 + (float)W * scale);
        ih = (int)(0.5 + (float)H * scale);
    } else if (r > 1.0f) {
        /* The height is stretched by r. For 400 x 300 with r = 2 and s = 100, a is 0.25 and b is
           100 / 600, so b wins and the icon is 67 x 100. */
        double a = (double)s / W, b = (double)s / ((float)H * r);
        scale = (float)(a < b ? a : b);
        iw = (int)(0.5 + (float)W * scale);
        ih = (int)(0.5 + (float)H * scale * r);
    } else {
        /* Here the width is stretched by 1 / r. The same image with r = 0.5 gives a = 100 / 800 =
           0.125 against b = 0.33, and an icon of 100 x 38. */
        double a = (double)s / ((double)W / r), b = (double)s / H;
        scale = (float)(a < b ? a : b);
        iw = (int)(0.5 + (double)((float)W * scale) / r);
        ih = (int)(0.5 + (float)H * scale);
    }
    iw &= 0xFF;
    ih &= 0xFF;
    /* A very thin image can round to nothing: 1000 x 2 with s = 100 leaves 0.2 of a row. It is
       raised to 1 because reduceImageToIcon refuses empty sides. */
    if (iw == 0)
        iw = 1;
    if (ih == 0)
        ih = 1;
    if (iw > s)
        iw = s;
    if (ih > s)
        ih = s;

    /* Past this test both sides are at most s, so copyIcon keeps the image's own size and iw and
       ih go unused; small images with square pixels are not enlarged. Unequal resolutions need
       resampling even when the image is small. */
    if (scale < 1.0f || aspect)
        return reduceIcon(job, info, iw, ih);
    int copied = copyIcon(job, info);
    if (copied >= 0)
        return copied;
    /* too long compressed: 128 colours at the image's own size */
    return reduceIcon(job, info, W, H);
}
