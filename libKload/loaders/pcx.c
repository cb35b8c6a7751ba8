/* PCX loader: run-length palette images (1 or 8 bits in one plane, 1 bit in up to
 * eight planes) and 24-bit images in three 8-bit planes. */
#include <stdlib.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_protocol.h"
#include "raster_p.h"

/* Decodes run-length packed pictures and hands them out in bands of rows. fillPCX checks the
   header, sets up the colour map and stores the layout in the slot's state. Palette pictures are
   then unpacked line by line from the still open file as readRowsPCX asks for them, with pixels as
   a one-line buffer. A 24-bit picture is unpacked completely by fillPCX when mode is not 0, and
   pixels then holds all of it. Rows can be read only after a successful header call, and done
   marks where the next band starts. */
typedef struct PcxState {
    FILE *file;
    int planes;
    int bits;
    int width;
    int height;
    int bytesPerLine;
    int64_t lineLen;
    int colours;
    int done;
    int trueColour;
    unsigned char *pixels;
    int runCount;
    int runValue;
} PcxState;

KL_FILE_BUFFER_STATE(PcxState, pcxState, KL_SLOT_PCX, pcxClose, pixels)

/* Fills up to n bytes of line; returns the count filled, -1 on a read error. */
static int64_t pcxDecodeLine(PcxState *s, unsigned char *line, int64_t n)
{
    int64_t filled = 0;
    while (filled < n) {
        /* A run may cross the end of a line, so its remainder stays in the state for the next
           call. With n = 3, a run of five fills this line and leaves runCount at 2. */
        if (s->runCount > 0) {
            int64_t k = s->runCount < n - filled ? s->runCount : n - filled;
            memset(line + filled, s->runValue, (size_t)k);
            filled += k;
            s->runCount -= (int)k;
            continue;
        }
        int c = getc(s->file);
        if (c == EOF) break;
        /* Two set top bits mark a run whose length is in the low six bits: 0xC5 0x07 gives five
           bytes of 7. A single value of 0xC0 or above therefore has to be stored as a run of one. */
        if ((c & 0xC0) == 0xC0) {
            int v = getc(s->file);
            if (v == EOF) break;
            s->runCount = c & 0x3F;
            s->runValue = v;
        } else {
            s->runCount = 1;
            s->runValue = c;
        }
    }
    /* The end of the file gives a short count and a read error gives -1; the caller compares with
       lineLen, so both fail the row. */
    if (ferror(s->file)) return -1;
    return filled;
}

/* Decodes the whole 24-bit image into s->pixels, samples as stored. */
static int pcxDecodeTrueColour(PcxState *s)
{
    size_t total = (size_t)s->width * (size_t)s->height * 3;
    /* Zeroed memory matters here: a file that ends early still returns KLOAD_OK, and the samples
       it did not reach stay 0. */
    s->pixels = calloc(total, 1);
    if (!s->pixels) return KLOAD_NO_MEMORY;
    /* Counts the stored samples including line padding, since bytesPerLine may exceed width. */
    int64_t samples = (int64_t)s->height * s->bytesPerLine * 3;
    int64_t produced = 0;
    /* Each row is stored as three consecutive plane lines, while the output interleaves them. With
       width 5, column 2 of plane 1 in row 0 goes to offset (0 * 5 + 2) * 3 + 1 = 7. */
    int col = 0, plane = 0, y = 0;
    while (produced < samples) {
        int c = getc(s->file);
        if (c == EOF) break;
        int count = 1, v = c;
        if ((c & 0xC0) == 0xC0) {
            v = getc(s->file);
            if (v == EOF) break;
            count = c & 0x3F;
        }
        /* Runs may cross planes and rows; the second condition cuts off a run that goes past the
           last row, which keeps y below height. */
        for (int k = 0; k < count && produced < samples; k++, produced++) {
            /* Padding samples are consumed but not stored, otherwise they would land in the next
               row's pixels. */
            if (col < s->width)
                s->pixels[((size_t)y * (size_t)s->width + (size_t)col) * 3 + (size_t)plane] = (unsigned char)v;
            if (++col == s->bytesPerLine) {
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

static int fillPCX(const char *path, KlHeader *hd, int mode)
{
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() < 3 || h[0] != 0x0A || h[1] > 5 || h[2] != 1) return KLOAD_NOT_FORMAT;
    PcxState *s = pcxState();
    unsigned char hdr[128];
    int64_t fsize;
    int status = kl_try_open(path, NULL, s ? &s->file : NULL, KL_SLOT_PCX, hdr, sizeof hdr, KLOAD_CANNOT_OPEN, &fsize);
    if (status != KLOAD_OK) return status;
    /* A remainder from an earlier picture would otherwise be written into the first line of this
       one. */
    s->runCount = 0;
    s->runValue = 0;
    int version = hdr[1];
    int bits = hdr[3];
    /* The corners are inclusive: 0 to 639 gives a width of 640. Swapped corners give a value below
       1 and are refused below. */
    int w = (int)rdLE16(hdr + 8) - (int)rdLE16(hdr + 4) + 1;
    int hgt = (int)rdLE16(hdr + 10) - (int)rdLE16(hdr + 6) + 1;
    int planes = hdr[65];
    int bpl = (int)rdLE16(hdr + 66);
    if (w < 1 || w > KLOAD_MAX_SIDE || hgt < 1 || hgt > KLOAD_MAX_SIDE)
        return kl_fail(KL_SLOT_PCX, KLOAD_NOT_FORMAT);
    /* Only the layouts this loader knows how to unpack. */
    int trueColour = bits == 8 && planes == 3;
    if (!((bits == 1 && planes >= 1 && planes <= 8) || (bits == 8 && planes == 1) || trueColour))
        return kl_fail(KL_SLOT_PCX, KLOAD_NOT_FORMAT);
    /* Bytes one plane needs for a row, for example (10 + 7) / 8 = 2 for ten 1-bit pixels. A
       smaller bytesPerLine would let the unpacking read beyond its plane. */
    int64_t needed = bits == 1 ? (w + 7) / 8 : w;
    if (bpl < needed)
        return kl_fail(KL_SLOT_PCX, KLOAD_BAD_DATA);
    if (!kl_picture_within_limits(trueColour ? KLOAD_TYPE_RGB : KLOAD_TYPE_CMAP, w, hgt))
        return kl_fail(KL_SLOT_PCX, KLOAD_NO_MEMORY);
    /* Four 1-bit planes give 16 colours and one 8-bit plane gives 256. */
    int colours = trueColour ? 0 : 1 << (bits * planes);
    /* Two-colour pictures get black for index 0 and white for index 1 in place of the header's
       entries. */
    if (colours == 2) {
        memset(hdr + 16, 0, 3);
        memset(hdr + 19, 255, 3);
    }
    if (mode != 0 && !trueColour) {
        int fromEnd = 0;
        /* The map at the end is one marker byte and 256 * 3 colour bytes, so a file of 10000 bytes
           has its marker at 9231. The size test keeps it from overlapping the header. */
        if (version == 5 && fsize >= 128 + 769) {
            long pos = ftell(s->file);
            unsigned char mark;
            if (fseeko(s->file, (off_t)(fsize - 769), SEEK_SET) == 0 && fread(&mark, 1, 1, s->file) == 1 &&
                mark == 12 && fread(hd->cmap, 1, 768, s->file) == 768)
                fromEnd = 1;
            /* Row decoding continues from this stream, so it must stand at the first packed byte
               again. */
            if (fseek(s->file, pos, SEEK_SET) != 0)
                return kl_fail(KL_SLOT_PCX, KLOAD_CANNOT_OPEN);
        }
        if (!fromEnd) {
            /* The header holds 16 entries; a larger map is padded with black. */
            int n = colours < 16 ? colours : 16;
            memcpy(hd->cmap, hdr + 16, (size_t)n * 3);
            if (colours > 16) memset(hd->cmap + 48, 0, (size_t)(colours - 16) * 3);
        }
    }
    s->planes = planes;
    s->bits = bits;
    s->width = w;
    s->height = hgt;
    s->bytesPerLine = bpl;
    s->lineLen = (int64_t)bpl * planes;
    s->colours = colours;
    s->done = 0;
    s->trueColour = trueColour;
    hd->type = trueColour ? KLOAD_TYPE_RGB : KLOAD_TYPE_CMAP;
    hd->width = w;
    hd->height = hgt;
    hd->xres = (int)rdLE16(hdr + 12) * 1000;
    hd->yres = (int)rdLE16(hdr + 14) * 1000;
    setBlankDescription(hd->description);
    hd->bottomUp = 0;
    hd->mulX = hd->mulY = 1;
    hd->firstPart = 1;
    /* The size test comes before the picture is allocated: a file of 1128 bytes passes with at
       most 32 * 1000 = 32000 samples. */
    if (trueColour && mode != 0) {
        /* A run code yields at most 63 samples from two bytes. */
        if (fsize < 0 || s->lineLen * hgt > 32 * (fsize - 128))
            return kl_fail(KL_SLOT_PCX, KLOAD_BAD_DATA);
        int st = pcxDecodeTrueColour(s);
        if (st != KLOAD_OK)
            return kl_fail(KL_SLOT_PCX, st);
    }
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderPCX, fillPCX)

static int readRowsPCX(unsigned char *rows, int count, int stride)
{
    PcxState *s = pcxState();
    if (!s) return KLOAD_NO_MEMORY;
    if (!s->file || count < 0) return KLOAD_BAD_DATA;
    /* Once all rows are delivered, count becomes 0 and the call succeeds without writing anything. */
    if (count > s->height - s->done) count = s->height - s->done;
    if (s->trueColour) {
        size_t rowBytes = (size_t)s->width * 3;
        if (!s->pixels || (size_t)stride < rowBytes) return KLOAD_BAD_DATA;
        const unsigned char *src = s->pixels + (size_t)s->done * rowBytes;
        if ((size_t)stride == rowBytes)
            memcpy(rows, src, rowBytes * (size_t)count);
        else
            for (int i = 0; i < count; i++) memcpy(rows + (size_t)i * (size_t)stride, src + (size_t)i * rowBytes, rowBytes);
        s->done += count;
        return KLOAD_OK;
    }
    if (stride < s->width) return KLOAD_BAD_DATA;
    if (!s->pixels) {
        s->pixels = malloc((size_t)s->lineLen);
        if (!s->pixels) return KLOAD_NO_MEMORY;
    }
    const unsigned char *line = s->pixels;
    for (int i = 0; i < count; i++) {
        if (pcxDecodeLine(s, s->pixels, s->lineLen) != s->lineLen) return KLOAD_BAD_DATA;
        unsigned char *dst = rows + (size_t)i * (size_t)stride;
        if (s->colours == 2) {
            for (int x = 0; x < s->width; x++) dst[x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
        } else if (s->bits == 8) {
            memcpy(dst, line, (size_t)s->width);
        } else {
            /* Plane k supplies bit k of the index: a pixel set in planes 0 and 2 becomes 5. Within
               a byte the leftmost pixel is the highest bit, so x = 10 reads bit 5 of byte 1. */
            for (int x = 0; x < s->width; x++) {
                int v = 0;
                for (int k = 0; k < s->planes; k++)
                    v |= ((line[(size_t)k * (size_t)s->bytesPerLine + (size_t)(x >> 3)] >> (7 - (x & 7))) & 1) << k;
                dst[x] = (unsigned char)v;
            }
        }
        /* Advances per row, so a failure in mid-band leaves done at the number of rows really
           unpacked. */
        s->done++;
    }
    return KLOAD_OK;
}

static int releasePCX(void)
{
    kl_state_drop(KL_SLOT_PCX);
    return KLOAD_OK;
}

KL_LOADER(PCX, readHeaderPCX, readRowsPCX, releasePCX)
