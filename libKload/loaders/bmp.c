/* BMP loader: uncompressed Windows and OS/2 bitmaps of 1, 4, 8, 24 and 32 bits. */
#include <stdlib.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_protocol.h"
#include "raster_p.h"

#include "kload_raster.h"

/* Reads bitmap headers and colour tables, then delivers picture rows from the top down although
   the file stores them from the bottom up. The header step tests the bytes, opens the file, works
   out output type and row length and, when mode is not 0, also reads the colour table and
   allocates the row buffer. The row step depends on the state left by that fuller pass and counts
   delivered rows in done, so successive calls continue down the picture. The 1-bit setting lives
   in the same state and is consulted by both steps. */
typedef struct BmpState {
    FILE *file;
    int depth;
    int64_t fileRow; /* bytes per file row without padding */
    int width;
    int height;
    int done;
    int64_t dataStart; /* file offset of the bottom row */
    int invert;
    unsigned char oneBitAsCmapOff; /* 0: 1-bit files come out colour-mapped; kept from load to load */
    unsigned char *rowBuf;
} BmpState;

KL_FILE_BUFFER_STATE(BmpState, bmpState, KL_SLOT_BMP, bmpClose, rowBuf)

int llibUpscale1BitToCmapBMP(int flag)
{
    BmpState *s = bmpState();
    if (!s) return KLOAD_NO_MEMORY;
    /* Stored negated, so that 0 stands for colour-mapped output. Set it before the header is read:
       the type is chosen there, and the row step looks at the setting again to pick its layout. */
    s->oneBitAsCmapOff = (unsigned char)flag ? 0 : 1;
    return 0;
}

/* Needs at least two characters before the extension: "ab.dsn" matches, "a.dsn" does not. Setting
   bit 0x20 folds upper case to lower. */
static int endsWithDsn(const char *path)
{
    size_t n = strlen(path);
    if (n <= 5) return 0;
    const char *s = path + n - 4;
    return s[0] == '.' && (s[1] | 0x20) == 'd' && (s[2] | 0x20) == 's' && (s[3] | 0x20) == 'n';
}

static int fillBMP(const char *path, KlHeader *hd, int mode)
{
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() < 30) return KLOAD_NOT_FORMAT;
    /* Bytes 14 to 17 are the little-endian header size; with the upper three zero, h[14] alone
       holds it. */
    if (h[0] != 'B' || h[1] != 'M' || h[15] || h[16] || h[17]) return KLOAD_NOT_FORMAT;
    unsigned hsize = h[14];
    if (hsize != 12 && hsize != 40 && hsize != 124) return KLOAD_NOT_FORMAT;
    /* The 12-byte header has 16-bit sides, so its plane count comes four bytes earlier than in the
       longer ones. */
    const unsigned char *planes = hsize == 12 ? h + 22 : h + 26;
    if (planes[0] != 1 || planes[1] != 0) return KLOAD_NOT_FORMAT;

    BmpState *s = bmpState();
    unsigned char hdr[14 + 124];
    int64_t fsize;
    int status = kl_try_open(path, NULL, s ? &s->file : NULL, KL_SLOT_BMP, hdr, 14 + hsize, KLOAD_NOT_FORMAT, &fsize);
    if (status != KLOAD_OK) return status;
    int64_t dataOffset = rdLE32(hdr + 10);
    int64_t w, hgt;
    unsigned depth, compression = 0;
    uint32_t used = 0;
    int xr = 0, yr = 0;
    if (hsize == 12) {
        w = rdLE16(hdr + 18);
        hgt = rdLE16(hdr + 20);
        depth = rdLE16(hdr + 24);
    } else {
        /* The longer headers hold signed sides. A negative height, which marks rows stored from
           the top down, fails the range test below. */
        w = (int32_t)rdLE32(hdr + 18);
        hgt = (int32_t)rdLE32(hdr + 22);
        depth = rdLE16(hdr + 28);
        compression = rdLE32(hdr + 30);
        int32_t ppmX = (int32_t)rdLE32(hdr + 38);
        int32_t ppmY = (int32_t)rdLE32(hdr + 42);
        used = rdLE32(hdr + 46);
        /* Pixels per metre times 25.4 gives thousandths of a dot per inch: 2835 becomes 72009,
           about 72 dpi. */
        xr = clampRes(ppmX * 25.4);
        yr = clampRes(ppmY * 25.4);
        if (ppmX > 10 && ppmY > 1) {
            int32_t big = ppmX > ppmY ? ppmX : ppmY, small = ppmX > ppmY ? ppmY : ppmX;
            /* Integer division, so the ratio has to reach 51 before both resolutions are dropped:
               5100 to 100 clears them, 5099 to 100 does not. The test above keeps the divisor at 2
               or more. */
            if (big / small > 50) xr = yr = 0;
        }
        if (endsWithDsn(path)) {
            int t = xr;
            xr = yr;
            yr = t;
        }
    }
    if (compression != 0) return kl_fail(KL_SLOT_BMP, KLOAD_NOT_FORMAT);
    int64_t colours = used;
    /* A count of 0 means a full table, such as 16 entries for 4 bits. Depths above 32 shift by 0
       to keep the shift defined; the switch below refuses them. */
    if (used == 0 && depth != 24) colours = (int64_t)1 << (depth > 32 ? 0 : depth);
    int64_t fileRow;
    int t;
    switch (depth) {
    case 1: t = s->oneBitAsCmapOff ? KLOAD_TYPE_BILEVEL : KLOAD_TYPE_CMAP; fileRow = (w + 7) / 8; break;
    case 4: t = KLOAD_TYPE_CMAP; fileRow = (w + 1) / 2; break;
    case 8: t = KLOAD_TYPE_CMAP; fileRow = w; break;
    case 24: t = KLOAD_TYPE_RGB; fileRow = 3 * w; break;
    case 32: t = KLOAD_TYPE_RGBA; fileRow = 4 * w; break;
    default: return kl_fail(KL_SLOT_BMP, KLOAD_NOT_FORMAT);
    }
    if (w < 1 || w > KLOAD_MAX_SIDE || hgt < 1 || hgt > KLOAD_MAX_SIDE) return kl_fail(KL_SLOT_BMP, KLOAD_BAD_DATA);
    int64_t entrySize = hsize == 12 ? 3 : 4;
    /* Where the pixels start if the header's offset can't be used: 14 + 40 + 256 * 4 = 1078 for a
       full 8-bit table behind a 40-byte header. */
    int64_t tableEnd = 14 + hsize + (depth <= 8 ? colours * entrySize : 0);
    /* Uncompressed rows of whole 32-bit words: the file must hold its share of them. */
    if (!kl_claim_fits(fsize - (14 + (int64_t)hsize), ((fileRow + 3) & ~(int64_t)3) * hgt, KL_CUT_SHORT_SHARE))
        return kl_fail(KL_SLOT_BMP, KLOAD_BAD_DATA);
    if (!kl_picture_within_limits(t, w, hgt)) return kl_fail(KL_SLOT_BMP, KLOAD_NO_MEMORY);

    /* With mode 0 only the description is filled in. No row buffer is made, and the row step
       refuses to run without one. */
    if (mode != 0) {
        s->invert = 0;
        if (depth <= 8) {
            /* At most 256 entries fit the map; the rest of a longer table is skipped. */
            int64_t n = colours > 256 ? 256 : colours;
            unsigned char e[4];
            /* Reading carries on right behind the header. Entries are stored blue, green, red,
               with a fourth byte in the longer formats that is not used. */
            for (int64_t i = 0; i < n; i++) {
                if (fread(e, 1, (size_t)entrySize, s->file) != (size_t)entrySize)
                    return kl_fail(KL_SLOT_BMP, KLOAD_BAD_DATA);
                hd->cmap[3 * i] = e[2];
                hd->cmap[3 * i + 1] = e[1];
                hd->cmap[3 * i + 2] = e[0];
            }
            const unsigned char *m = hd->cmap;
            /* Compares the brightness sums of the two colours. Black followed by white gives 0 <
               765, so packed bits are complemented on output; equal sums leave them alone. */
            if (depth == 1 && n >= 2 && m[0] + m[1] + m[2] < m[3] + m[4] + m[5]) s->invert = 1;
        }
        /* Rows start at the header's pixel-data offset when it is plausible. */
        int64_t start = (dataOffset >= 14 + (int64_t)hsize && (fsize < 0 || dataOffset < fsize)) ? dataOffset
                                                                                               : tableEnd;
        if (fseeko(s->file, (off_t)start, SEEK_SET) != 0) return kl_fail(KL_SLOT_BMP, KLOAD_BAD_DATA);
        s->dataStart = start;
        s->rowBuf = malloc((size_t)((fileRow + 3) & ~(int64_t)3));
        if (!s->rowBuf) return kl_fail(KL_SLOT_BMP, KLOAD_NO_MEMORY);
    }
    s->depth = (int)depth;
    s->fileRow = fileRow;
    s->width = (int)w;
    s->height = (int)hgt;
    s->done = 0;
    hd->type = (unsigned char)t;
    hd->width = (int)w;
    hd->height = (int)hgt;
    hd->xres = xr;
    hd->yres = yr;
    hd->mulX = hd->mulY = 1;
    setBlankDescription(hd->description);
    /* The row step already turns the rows round, so the picture is reported as top-down. */
    hd->bottomUp = 0;
    hd->firstPart = 1;
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderBMP, fillBMP)

static int readRowsBMP(unsigned char *rows, int count, int stride)
{
    BmpState *s = bmpState();
    if (!s) return KLOAD_NO_MEMORY;
    if (!s->file || !s->rowBuf) return KLOAD_BAD_DATA;
    /* Smallest stride that holds one output row. For 10 pixels that is 30 bytes at 24 bits, 40 at
       32, 2 for packed bits and 10 for one index per pixel. */
    int64_t outRow = s->depth == 24 ? 3 * (int64_t)s->width
                     : s->depth == 32 ? 4 * (int64_t)s->width
                     : (s->depth == 1 && s->oneBitAsCmapOff) ? s->fileRow
                                                             : s->width;
    if (stride < outRow) return KLOAD_BAD_DATA;
    size_t padded = (size_t)((s->fileRow + 3) & ~(int64_t)3);
    /* The file holds the bottom row first: the next n picture rows are the n
     * file rows that end where the rows already delivered begin. */
    int n = count < s->height - s->done ? count : s->height - s->done;
    /* Once the picture is used up, further calls succeed and leave rows untouched. */
    if (n <= 0) return KLOAD_OK;
    /* With 10 rows asked for in fours, the reads start at file rows 6, 2 and 0, the last one
       taking just 2 rows. */
    int64_t first = s->dataStart + (int64_t)(s->height - s->done - n) * (int64_t)padded;
    if (fseeko(s->file, (off_t)first, SEEK_SET) != 0) return KLOAD_BAD_DATA;
    for (int i = 0; i < n; i++) {
        if (fread(s->rowBuf, 1, padded, s->file) != padded) return KLOAD_BAD_DATA;
        /* The lowest file row goes to the bottom of the band: with n = 4, the first row read lands
           in row 3. */
        unsigned char *dst = rows + (size_t)(n - 1 - i) * (size_t)stride;
        const unsigned char *src = s->rowBuf;
        int w = s->width;
        switch (s->depth) {
        case 4:
            /* The high half of a byte is the left pixel: 0x3A gives 3, then 10. */
            for (int x = 0; x < w; x++) dst[x] = (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4);
            break;
        case 24:
            for (int x = 0; x < w; x++, dst += 3, src += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            break;
        case 32:
            for (int x = 0; x < w; x++, dst += 4, src += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
            break;
        case 1:
            if (!s->oneBitAsCmapOff) {
                /* The top bit is the leftmost pixel; x = 10 takes bit 5 of byte 1. The invert flag
                   is not applied, because these are indices into the colour map. */
                for (int x = 0; x < w; x++) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            }
            __attribute__((fallthrough)); /* packed bits are copied */
        /* 8-bit rows are copied here too; invert is 0 for them, as it is set for depth 1 alone. */
        default:
            if (s->invert)
                for (int64_t x = 0; x < s->fileRow; x++) dst[x] = (unsigned char)~src[x];
            else
                memcpy(dst, src, (size_t)s->fileRow);
            break;
        }
    }
    /* Advanced only after the whole band was read, so a failed call leaves the position as it was. */
    s->done += n;
    return KLOAD_OK;
}

KL_LOADER_SLOT(BMP, readHeaderBMP, readRowsBMP, KL_SLOT_BMP)
