/* The frame of every loader: the band rules of kload_protocol.h, kept once
 * for all of them. */
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "raster_p.h"

/* What a loader's bands may still deliver on this thread. */
typedef struct BandRecord {
    unsigned char ready; /* a full try-load succeeded and no end followed */
    int64_t rowBytes;    /* of the type the try-load reported */
    int rowsLeft;
} BandRecord;

/* The records of all loaders lie in one block in KL_SLOT_FRAME, indexed by loader. NULL means the
   block could not be had, and every caller tests for it. */
static BandRecord *bandRecord(KlLoader loader)
{
    BandRecord *all = kl_state(KL_SLOT_FRAME, sizeof(BandRecord) * (KLOAD_NUM_LOADERS + 1), NULL);
    return all ? all + loader : NULL;
}

/* A bilevel row is rounded up to whole bytes, so 10 pixels give (10 + 7) / 8 = 2. The 64-bit width
   keeps 3 * width and 4 * width from overflowing an int. */
static int64_t rowBytesOf(unsigned char type, int64_t width)
{
    switch (type) {
    case KLOAD_TYPE_BILEVEL: return (width + 7) / 8;
    case KLOAD_TYPE_CMAP: return width;
    case KLOAD_TYPE_RGB: return 3 * width;
    default: return 4 * width;
    }
}

int kl_frame_try(KlLoader loader, TryLoadFunc own, const char *path, unsigned char *type, int *width, int *height,
                 int *xres, int *yres, int *mulX, int *mulY, unsigned char *cmap, char *description,
                 unsigned char *bottomUp, unsigned char *firstPart, int mode)
{
    BandRecord *r = bandRecord(loader);
    if (!r)
        return KLOAD_NO_MEMORY;
    /* Cleared before own runs, so that a failed try-load cannot leave the bands of an earlier
       picture open. */
    r->ready = 0;
    /* The frame reads the picture's size even from a caller that does not ask for it. */
    unsigned char ownType = 0;
    int ownWidth = 0, ownHeight = 0;
    if (!type)
        type = &ownType;
    if (!width)
        width = &ownWidth;
    if (!height)
        height = &ownHeight;
    int status = own(path, type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart, mode);
    if (status == KLOAD_OK && *width >= 0 && *height >= 0) {
        r->ready = 1;
        r->rowBytes = rowBytesOf(*type, *width);
        r->rowsLeft = *height;
    }
    return status;
}

int kl_frame_band(KlLoader loader, LoadBandFunc rows, unsigned char *buffer, int count, int stride)
{
    BandRecord *r = bandRecord(loader);
    if (!r)
        return KLOAD_NO_MEMORY;
    if (!r->ready)
        return KLOAD_BAND_NO_LOAD;
    if (!buffer || count < 0 || stride < r->rowBytes)
        return KLOAD_BAND_REFUSED;
    /* With 10 rows left and a count of 16, n is 10: rows 10 to 15 are cleared here and the row
       code fills the first 10. The next band finds no rows left, is cleared whole and returns
       KLOAD_OK. */
    const int n = count < r->rowsLeft ? count : r->rowsLeft;
    if (count > n)
        memset(buffer + (size_t)n * (size_t)stride, 0, (size_t)(count - n) * (size_t)stride);
    if (r->rowsLeft == 0)
        return KLOAD_OK;
    const int status = rows(buffer, n, stride);
    /* Counted down only on success, so a failed band leaves the count as it was. */
    if (status == KLOAD_OK)
        r->rowsLeft -= n;
    return status;
}

int kl_try_open(const char *path, const char *suffix, FILE **file, KlSlot slot, void *head, size_t headBytes,
                int shortStatus, int64_t *size)
{
    if (suffix && (!path || strlen(path) <= strlen(suffix) || !kl_ends_with_nocase(path, suffix)))
        return KLOAD_NOT_FORMAT;
    if (!file)
        return KLOAD_NO_MEMORY;
    /* The earlier load must be released before the new file is opened: file may point into that
       same state, and a release afterwards would take the new file with it. */
    kl_fail(slot, KLOAD_OK);
    kl_close_file(file, KLOAD_OK);
    *file = fopen(path, "rb");
    if (!*file)
        return KLOAD_CANNOT_OPEN;
    /* With headBytes 0 nothing is read, so head may then be NULL. */
    if (headBytes && fread(head, 1, headBytes, *file) != headBytes)
        return kl_close_file(file, shortStatus);
    if (size)
        *size = fileSize64(*file);
    return KLOAD_OK;
}

int kl_try_peek(const char *path, const char *suffix, void *head, size_t headBytes, int shortStatus)
{
    FILE *f = NULL;
    int status = kl_try_open(path, suffix, &f, KL_SLOT_COUNT, head, headBytes, shortStatus, NULL);
    return kl_close_file(&f, status);
}

FILE *kl_open_any_case(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (f)
        return f;
    /* The search runs only after the exact name failed, so an exact match wins over one in another
       case. */
    char *found = kl_find_nocase(path, NULL);
    if (found)
        f = fopen(found, "rb");
    free(found);
    return f;
}

int kl_frame_end_slot(KlLoader loader, int slot)
{
    BandRecord *r = bandRecord(loader);
    if (r)
        r->ready = 0;
    return kl_fail((KlSlot)slot, KLOAD_OK);
}

int kl_frame_end(KlLoader loader, EndLoadFunc release)
{
    BandRecord *r = bandRecord(loader);
    /* Without a record there are no bands to stop, but the release must still run. */
    if (r)
        r->ready = 0;
    return release ? release() : KLOAD_OK;
}
