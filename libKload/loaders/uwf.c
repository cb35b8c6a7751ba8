/* Sulzer .uwf: a bilevel design with two tagged header sections, the rows,
 * a checksum over all of it and a fixed trailer; checked whole on opening. */
#include <stdlib.h>
#include <string.h>

#include "raster_p.h"

#define UWF_MAX_RECORDS 50
#define UWF_MAX_RECORD_BYTES 1024
#define UWF_MIN_FILE 100

static _Thread_local unsigned char *uwfRows;
static _Thread_local int uwfRowBytes;
static _Thread_local int uwfHeight;
static _Thread_local int uwfNextRow;

static void uwfRelease(void *unused)
{
    (void)unused;
    free(uwfRows);
    uwfRows = NULL;
}

typedef struct {
    FILE *f;
    int64_t size;
    unsigned int crc;
} UwfReader;

static int uwfRead(UwfReader *r, unsigned char *out, size_t n)
{
    if (fread(out, 1, n, r->f) != n) return 0;
    r->crc = crcUWF((int)r->crc, out, (int)n);
    return 1;
}

/* Reads a section's count and records: the first section gives the date,
 * the second the width terms. */
static int uwfSection(UwfReader *r, int first, int *dateSet, unsigned char *date, uint64_t *widthTerms)
{
    unsigned char b[UWF_MAX_RECORD_BYTES];
    if (!uwfRead(r, b, 4)) return 0;
    uint32_t count = kl_get32be(b);
    if (count < 1 || count > UWF_MAX_RECORDS) return 0;
    static const unsigned widthTags[4] = {35, 31, 18, 19};
    for (uint32_t i = 0; i < count; i++) {
        if (!uwfRead(r, b, 8)) return 0;
        unsigned tag = kl_get16be(b + 2);
        int32_t bits = (int32_t)kl_get32be(b + 4);
        if (bits < 0) return 0;
        int64_t n = ((int64_t)bits + 7) / 8;
        if (n >= UWF_MAX_RECORD_BYTES || n >= r->size) return 0;
        if (n && !uwfRead(r, b, (size_t)n)) return 0;
        if (first && tag == 10 && n == 5) {
            memcpy(date, b, 5);
            *dateSet = 1;
        }
        if (!first && n == 4)
            for (int k = 0; k < 4; k++)
                if (tag == widthTags[k]) widthTerms[k] = kl_get32be(b);
    }
    return 1;
}

static int uwfFail(UwfReader *r, int status)
{
    if (r->f) fclose(r->f);
    r->f = NULL;
    uwfRelease(NULL);
    return status;
}

static int tryLoadUWF(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX,
                      int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)cmap;
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "UWFCR2", 6) != 0 || loadImgLastFilesize() <= UWF_MIN_FILE) return KLOAD_NOT_FORMAT;
    if (strlen(path) <= 4 || !kl_ends_with_nocase(path, ".uwf")) return KLOAD_NOT_FORMAT;
    static _Thread_local int releaseRegistered;
    if (!releaseRegistered) {
        if (kl_at_thread_exit(uwfRelease, NULL) != 0) return KLOAD_NO_MEMORY;
        releaseRegistered = 1;
    }
    uwfRelease(NULL);
    uwfNextRow = 0;
    UwfReader r = {fopen(path, "rb"), loadImgLastFilesize(), 0};
    if (!r.f) return KLOAD_CANNOT_OPEN;

    unsigned char b[8];
    if (!uwfRead(&r, b, 8) || memcmp(b, "UWFCR2", 6) != 0) return uwfFail(&r, KLOAD_NOT_FORMAT);
    int dateSet = 0;
    unsigned char date[5] = {0};
    uint64_t terms[4] = {0, 0, 0, 0};
    if (!uwfSection(&r, 1, &dateSet, date, terms) || !uwfSection(&r, 0, &dateSet, date, terms))
        return uwfFail(&r, KLOAD_NOT_FORMAT);
    if (!uwfRead(&r, b, 4)) return uwfFail(&r, KLOAD_NOT_FORMAT);
    uint32_t rowCount = kl_get32be(b);
    uint64_t rowBytes = (terms[0] + terms[1] + terms[2] + terms[3] + 7) / 8;
    uint64_t w = rowBytes * 8;
    if (w < 8 || w > KL_MAX_DIMENSION || rowCount < 2 || rowCount > KL_MAX_DIMENSION ||
        rowCount * rowBytes > (uint64_t)r.size)
        return uwfFail(&r, KLOAD_NOT_FORMAT);
    size_t total = (size_t)(rowCount * rowBytes);
    uwfRows = malloc(total);
    if (!uwfRows) return uwfFail(&r, KLOAD_NO_MEMORY);
    if (!uwfRead(&r, uwfRows, total)) return uwfFail(&r, KLOAD_NOT_FORMAT);
    unsigned int computed = r.crc;
    unsigned char tail[6];
    if (fread(tail, 1, 6, r.f) != 6 || kl_get16be(tail) != computed || memcmp(tail + 2, "\x00\xF7\xFE\x0F", 4) != 0)
        return uwfFail(&r, KLOAD_NOT_FORMAT);
    fclose(r.f);

    uwfRowBytes = (int)rowBytes;
    uwfHeight = (int)rowCount;
    *type = KLOAD_TYPE_BILEVEL;
    *width = (int)w;
    *height = (int)rowCount;
    *xres = *yres = 0;
    *mulX = *mulY = 1;
    *bottomUp = 1;
    *firstPart = 1;
    if (dateSet && date[0] != 0)
        kl_set_description(description, "\n%d-%d-%d %d:%d\n", date[0], date[1], date[2] + 1900, date[3], date[4]);
    else
        kl_set_description(description, " ");
    return KLOAD_OK;
}

static int loadBandUWF(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0) return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!uwfRows) return KLOAD_BAD_DATA;
    size_t copy = (size_t)(stride < uwfRowBytes ? stride : uwfRowBytes);
    for (int y = 0; y < count && uwfNextRow < uwfHeight; y++, uwfNextRow++)
        memcpy(rows + (size_t)y * (size_t)stride, uwfRows + (size_t)uwfNextRow * (size_t)uwfRowBytes, copy);
    return KLOAD_OK;
}

static int endLoadUWF(void)
{
    uwfRelease(NULL);
    return KLOAD_OK;
}

int registerLoadUWF(void)
{
    return registerLoader(tryLoadUWF, loadBandUWF, endLoadUWF);
}
