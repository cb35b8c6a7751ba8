/* Muller .upt: bilevel rows behind a header of variable length, leftmost
 * pixel in the least significant bit. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

/* Checks a binary header, passes over its variable part and hands out the rows behind it. fillUPT
   leaves the file at the first row, and readRowsUPT reads on from wherever the previous call
   stopped, then puts the bits of each row in order. The open file and the stored row length are
   kept in UptState between the calls. */
#define UPT_MIN_FILE 128
#define UPT_FIRST_READ 32

typedef struct {
    FILE *file;
    int rowLength;
} UptState;

KL_FILE_STATE(UptState, uptState, KL_SLOT_UPT, uptRelease)

static int fillUPT(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    /* Turns away other formats from the header already at hand, before the state is touched or the
       file opened. */
    if (!h || h[0] != 0 || h[1] != 0 || h[4] != 0x20 || h[7] != 0 || loadImgLastFilesize() < UPT_MIN_FILE)
        return KLOAD_NOT_FORMAT;
    UptState *u = uptState();
    unsigned char head[UPT_FIRST_READ];
    int status = kl_try_open(path, ".upt", u ? &u->file : NULL, KL_SLOT_UPT, head, sizeof head, KLOAD_NOT_FORMAT, NULL);
    if (status != KLOAD_OK) return status;
    /* The length byte counts 14 too few: 18 means 32 bytes, the least accepted. The most is 255 +
       14 = 269, which leaves 237 to skip and so fits rest. */
    int headerLength = head[5] + 14;
    int w = (int)kl_get16be(head + 14), hgt = (int)kl_get16be(head + 18), rowLength = (int)kl_get16be(head + 20);
    /* Stored rows may be longer than the width needs but not shorter: 100 pixels need a rowLength
       of at least 13. */
    if (hgt <= 0 || hgt > KL_MAX_DIMENSION || w <= 0 || w > KL_MAX_DIMENSION || (int64_t)rowLength * 8 < w ||
        headerLength < UPT_FIRST_READ)
        return kl_fail(KL_SLOT_UPT, KLOAD_NOT_FORMAT);
    if (!kl_within_limits(w, hgt, (int64_t)rowLength * hgt)) return kl_fail(KL_SLOT_UPT, KLOAD_NO_MEMORY);
    unsigned char rest[256];
    size_t skip = (size_t)(headerLength - UPT_FIRST_READ);
    /* Reading the remainder instead of seeking over it shows that the file really holds the whole
       header. */
    if (skip && fread(rest, 1, skip, u->file) != skip) return kl_fail(KL_SLOT_UPT, KLOAD_NOT_FORMAT);
    /* Stored rows: the file must hold its share of the rows it claims. */
    if (!kl_claim_fits(kl_bytes_left(u->file), (int64_t)rowLength * hgt, KL_CUT_SHORT_SHARE))
        return kl_fail(KL_SLOT_UPT, KLOAD_BAD_DATA);
    u->rowLength = rowLength;
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, w, hgt, 0);
    kl_set_description(rec->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderUPT, fillUPT)

static int readRowsUPT(unsigned char *rows, int count, int stride)
{
    size_t total = (size_t)count * (size_t)stride;
    memset(rows, 0, total);
    UptState *u = uptState();
    if (!u || !u->file) return KLOAD_BAD_DATA;
    FILE *uptFile = u->file;
    const int uptRowLength = u->rowLength;
    /* Rows past the end of the data stay clear: the work is the rows the
     * file holds, not the rows its header declares. */
    int status = KLOAD_OK, read = 0;
    if (stride == uptRowLength) {
        size_t got = fread(rows, 1, total, uptFile);
        if (got != total) status = KLOAD_BAD_DATA;
        /* Rounds up so that a row cut off in the middle is mirrored too: 25 bytes at a stride of
           10 count as 3 rows. */
        read = stride ? (int)((got + (size_t)stride - 1) / (size_t)stride) : 0;
    } else {
        /* A whole stored row is read whatever the stride, which keeps the file at the start of the
           next one. */
        unsigned char *work = malloc((size_t)uptRowLength);
        if (!work) return KLOAD_NO_MEMORY;
        size_t copy = (size_t)(stride < uptRowLength ? stride : uptRowLength);
        for (; read < count && status == KLOAD_OK; read++) {
            if (fread(work, 1, (size_t)uptRowLength, uptFile) != (size_t)uptRowLength) {
                /* The incomplete row is not copied and stays clear; read then counts only full
                   rows, and only those are mirrored. */
                status = KLOAD_BAD_DATA;
                break;
            }
            memcpy(rows + (size_t)read * (size_t)stride, work, copy);
        }
        free(work);
    }
    /* rows read back to back are mirrored in one pass */
    if (stride == uptRowLength && (size_t)read * (size_t)stride <= (size_t)INT32_MAX)
        reverseNegateBytes(rows, read * stride, 0);
    else
        for (int y = 0; y < read; y++) reverseNegateBytes(rows + (size_t)y * (size_t)stride, stride, 0);
    return status;
}

KL_LOADER_SLOT(UPT, readHeaderUPT, readRowsUPT, KL_SLOT_UPT)
