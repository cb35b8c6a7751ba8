/* WebP loader: still images decoded by libwebp straight into the caller's rows. */
#include <stdlib.h>
#include <webp/decode.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_exif.h"
#include "kload_protocol.h"
#include "raster_p.h"

/* Loads still WebP pictures in two steps that share the thread's WebpState. fillWebP walks the
   RIFF chunks to find the image and an EXIF resolution, lets libwebp read the features and fills
   the header, leaving the file open at its start. readRowsWebP then reads the whole file and
   decodes it in one call into the caller's rows, so it needs a band that holds the full picture.
   Animated files are refused as not this format. */
#define WEBP_MAX_SIDE 16383

/* config carries the size and the colour space from fillWebP to readRowsWebP. height is the
   smallest band that the decode accepts. */
typedef struct WebpState {
    FILE *file;
    WebPDecoderConfig config;
    int height;
} WebpState;

static void webpClose(void *state)
{
    WebpState *s = state;
    kl_close_file(&s->file, 0);
    /* Rows passed in as external memory stay the caller's; libwebp frees only memory it allocated
       itself. */
    WebPFreeDecBuffer(&s->config.output);
}

KL_STATE_GETTER(WebpState, webpState, KL_SLOT_WEBP, webpClose)

/* Resolution from an EXIF chunk of size bytes whose header starts at pos. */
static void webpExifResolution(WebpState *s, int64_t pos, uint32_t size, int64_t fsize, int *xres, int *yres)
{
    /* The chunk has to lie inside the file, and the cap keeps size + 8 within an int for
       process_EXIF. */
    if (fsize < 0 || pos + 8 + (int64_t)size > fsize || size > 0x7FFFFFF0u) return;
    unsigned char *buf = malloc((size_t)size + 8);
    ExifInfo *info = calloc(1, sizeof *info);
    if (buf && info && fseeko(s->file, (off_t)pos, SEEK_SET) == 0 &&
        fread(buf, 1, (size_t)size + 8, s->file) == (size_t)size + 8) {
        process_EXIF(buf, (int)size + 8, info, 1);
        if (info->resolutionX > 0 && info->resolutionY > 0) {
            float x = 1000.0f * info->resolutionX, y = 1000.0f * info->resolutionY;
            /* Unit 3 is the centimetre. The result is in thousandths of a dot per inch: 100 per cm
               becomes 100000 * 2.54 = 254000. */
            if (info->resolutionUnit == 3) {
                *xres = clampRes(0.5 + (double)x * 2.54);
                *yres = clampRes(0.5 + (double)y * 2.54);
            } else {
                *xres = clampRes(x);
                *yres = clampRes(y);
            }
        }
    }
    free(buf);
    free(info);
}

static int fillWebP(const char *path, KlHeader *hd, int mode)
{
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() < 12 || memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WEBP", 4) != 0)
        return KLOAD_NOT_FORMAT;
    WebpState *s = webpState();
    int64_t fsize;
    int status = kl_try_open(path, NULL, s ? &s->file : NULL, KL_SLOT_WEBP, NULL, 0, KLOAD_OK, &fsize);
    if (status != KLOAD_OK) return status;
    if (!WebPInitDecoderConfig(&s->config)) return kl_close_file(&s->file, KLOAD_BUSY);
    /* The RIFF size leaves out its own 8-byte header. The first chunk follows the "WEBP" mark, at
       12. */
    int64_t riffEnd = (int64_t)rdLE32(h + 4) + 8;
    int64_t pos = 12, imagePos = -1, exifPos = -1;
    uint32_t exifSize = 0;
    int animated = 0;
    while (pos < riffEnd) {
        unsigned char ch[8];
        if (fseeko(s->file, (off_t)pos, SEEK_SET) != 0 || fread(ch, 1, 8, s->file) != 8) break;
        uint32_t size = rdLE32(ch + 4);
        if (memcmp(ch, "VP8 ", 4) == 0 || memcmp(ch, "VP8L", 4) == 0) {
            imagePos = pos;
            break;
        }
        /* An odd chunk's pad byte shifts the next header by one. */
        if (ch[0] == 0 && memcmp(ch + 1, "VP8", 3) == 0) {
            /* A chunk of 5 bytes at 12 ends at 25, where the zero pad byte sits, so the image
               header starts at 26. */
            imagePos = pos + 1;
            break;
        }
        if (memcmp(ch, "EXIF", 4) == 0) {
            exifPos = pos;
            exifSize = size;
        } else if (memcmp(ch, "ANIM", 4) == 0) {
            animated = 1;
            break;
        }
        /* The sum is 64-bit, so a huge chunk size cannot wrap round; one that leads past the RIFF
           end stops the walk. */
        int64_t next = pos + 8 + (int64_t)size;
        if (next > riffEnd) break;
        pos = next;
    }
    if (animated) return kl_fail(KL_SLOT_WEBP, KLOAD_NOT_FORMAT);
    if (imagePos < 0) return kl_fail(KL_SLOT_WEBP, KLOAD_BAD_DATA);

    int xr = 0, yr = 0;
    if (exifPos >= 0) webpExifResolution(s, exifPos, exifSize, fsize, &xr, &yr);

    unsigned char head[512];
    /* The image's chunk header and 20 bytes of its data. An image at 12 gives a probe of 40 bytes. */
    int64_t want = imagePos + 8 + 20;
    if (want > (int64_t)sizeof head) want = sizeof head;
    if (fseeko(s->file, 0, SEEK_SET) != 0) return kl_fail(KL_SLOT_WEBP, KLOAD_CANNOT_OPEN);
    size_t got = fread(head, 1, (size_t)want, s->file);
    if (fseeko(s->file, 0, SEEK_SET) != 0) return kl_fail(KL_SLOT_WEBP, KLOAD_CANNOT_OPEN);
    /* Metadata chunks before the image can exceed the probe: then let the decoder read more. */
    VP8StatusCode st = WebPGetFeatures(head, got, &s->config.input);
    /* Only a shortage caused by the 512-byte cap is tried again, with a read from the start up to
       the image's first bytes. The 64 MiB bound keeps that buffer limited. */
    if (st == VP8_STATUS_NOT_ENOUGH_DATA && imagePos + 28 > (int64_t)sizeof head && imagePos < (64 << 20)) {
        int64_t n = imagePos + 28;
        unsigned char *big = malloc((size_t)n);
        if (!big) return kl_fail(KL_SLOT_WEBP, KLOAD_NO_MEMORY);
        size_t g = fread(big, 1, (size_t)n, s->file);
        st = WebPGetFeatures(big, g, &s->config.input);
        free(big);
        /* The file has to be back at its start, as readRowsWebP decodes from the current position. */
        if (fseeko(s->file, 0, SEEK_SET) != 0) return kl_fail(KL_SLOT_WEBP, KLOAD_CANNOT_OPEN);
    }
    WebPBitstreamFeatures *f = &s->config.input;
    if (st != VP8_STATUS_OK || f->has_animation || f->width < 1 || f->width > WEBP_MAX_SIDE || f->height < 1 ||
        f->height > WEBP_MAX_SIDE)
        return kl_fail(KL_SLOT_WEBP, KLOAD_NOT_FORMAT);

    int t = f->has_alpha ? KLOAD_TYPE_RGBA : KLOAD_TYPE_RGB;
    /* readRowsWebP takes its bytes per pixel from this field, so it must agree with the type given
       in the header. */
    if (mode != 0) s->config.output.colorspace = t == KLOAD_TYPE_RGBA ? MODE_RGBA : MODE_RGB;
    if (!kl_picture_within_limits(t, f->width, f->height)) return kl_fail(KL_SLOT_WEBP, KLOAD_NO_MEMORY);
    s->height = f->height;
    hd->type = (unsigned char)t;
    hd->width = f->width;
    hd->height = f->height;
    hd->xres = xr;
    hd->yres = yr;
    hd->mulX = hd->mulY = 1;
    snprintf(hd->description, KLOAD_DESCRIPTION_MAX + 1, "WebP");
    hd->bottomUp = 0;
    hd->firstPart = 1;
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderWebP, fillWebP)

static int readRowsWebP(unsigned char *rows, int count, int stride)
{
    WebpState *s = webpState();
    if (!s) return KLOAD_NO_MEMORY;
    if (!s->file) return KLOAD_BAD_DATA;
    /* The widest row, 16383 pixels of 4 bytes, is 65532 bytes, the largest stride let through. */
    if (stride >= 65533 || stride < 1) return KLOAD_CANNOT_OPEN;
    int bpp = s->config.output.colorspace == MODE_RGBA ? 4 : 3;
    /* The decoder writes the whole picture: it takes no smaller band. */
    if (count < s->height) return KLOAD_WHOLE_PICTURE_ONLY;
    if (stride < bpp * s->config.input.width) return KLOAD_BAD_DATA;
    WebPDecBuffer *out = &s->config.output;
    /* libwebp then writes into rows instead of allocating a buffer, and it needs the stride and
       the total size to check that the picture fits. */
    out->is_external_memory = 1;
    out->u.RGBA.rgba = rows;
    out->u.RGBA.stride = stride;
    out->u.RGBA.size = (size_t)stride * (size_t)s->height;
    /* One decode over the whole file: the incremental decoder keeps a copy of
     * it all the same and is much slower on lossless data. */
    int64_t n = kl_bytes_left(s->file);
    /* After one decode the file stands at its end, so a second call without a new load finds
       nothing left and returns bad data. */
    if (n <= 0 || n >= KL_MAX_FILE_SIZE) return KLOAD_BAD_DATA;
    unsigned char *data = malloc((size_t)n);
    if (!data) return KLOAD_NO_MEMORY;
    size_t got = fread(data, 1, (size_t)n, s->file);
    VP8StatusCode st = WebPDecode(data, got, &s->config);
    free(data);
    /* Corrupt or cut-short data is bad data. */
    return st == VP8_STATUS_OK ? KLOAD_OK : KLOAD_BAD_DATA;
}

static int releaseWebP(void)
{
    kl_state_drop(KL_SLOT_WEBP);
    return KLOAD_OK;
}

KL_LOADER(WebP, readHeaderWebP, readRowsWebP, releaseWebP)
