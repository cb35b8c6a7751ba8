/* Sulzer .uwf: a bilevel design with two tagged header sections, the rows,
 * a checksum over all of it and a fixed trailer; checked whole on opening. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

/* Reads and verifies the complete design on opening and serves the rows from memory afterwards.
   fillUWF goes through the signature, two sections, the row count and the rows in file order, with
   uwfRead adding each piece to a running checksum that is compared at the end. UwfState keeps the
   rows and the next one to hand out, so the file can be closed before readRowsUWF is called. */
#define UWF_MAX_RECORDS 50
#define UWF_MAX_RECORD_BYTES 1024
#define UWF_MIN_FILE 100

/* rows is an owned block of height times rowBytes bytes. nextRow carries the position from one
   band to the next. */
typedef struct {
    unsigned char *rows;
    int rowBytes;
    int height;
    int nextRow;
} UwfState;

static void uwfRelease(void *state)
{
    UwfState *u = state;
    free(u->rows);
    /* Clearing the pointer makes a second release harmless and lets readRowsUWF see that nothing
       is loaded. */
    u->rows = NULL;
}

KL_STATE_GETTER(UwfState, uwfState, KL_SLOT_UWF, uwfRelease)

typedef struct {
    FILE *f;
    /* The file's size, used as an upper bound for lengths the file claims. */
    int64_t size;
    unsigned int crc;
} UwfReader;

/* The checksum depends on every byte in order, so anything it covers must be read through here,
   and just once. */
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
    /* The place in this list is the index into widthTerms. A tag that is absent leaves its term at
       0, and one that is repeated replaces the earlier value. */
    static const unsigned widthTags[4] = {35, 31, 18, 19};
    for (uint32_t i = 0; i < count; i++) {
        if (!uwfRead(r, b, 8)) return 0;
        /* Tag and length are taken out first, because the record's data is read into the same
           buffer. */
        unsigned tag = kl_get16be(b + 2);
        int32_t bits = (int32_t)kl_get32be(b + 4);
        if (bits < 0) return 0;
        /* Lengths are given in bits and rounded up to bytes: 33 bits take 5. */
        int64_t n = ((int64_t)bits + 7) / 8;
        /* Keeps the data inside b; the largest record accepted is 1023 bytes. */
        if (n >= UWF_MAX_RECORD_BYTES || n >= r->size) return 0;
        if (n && !uwfRead(r, b, (size_t)n)) return 0;
        if (first && tag == 10 && n == 5) {
            memcpy(date, b, 5);
            *dateSet = 1;
        }
        /* Only four-byte records are taken, since kl_get32be needs all four. */
        if (!first && n == 4)
            for (int k = 0; k < 4; k++)
                if (tag == widthTags[k]) widthTerms[k] = kl_get32be(b);
    }
    return 1;
}

static int fillUWF(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "UWFCR2", 6) != 0 || loadImgLastFilesize() <= UWF_MIN_FILE) return KLOAD_NOT_FORMAT;
    UwfState *u = uwfState();
    UwfReader r = {NULL, loadImgLastFilesize(), 0};
    int status = kl_try_open(path, ".uwf", u ? &r.f : NULL, KL_SLOT_UWF, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK) return status;
    u->nextRow = 0;

    unsigned char b[8];
    if (!uwfRead(&r, b, 8) || memcmp(b, "UWFCR2", 6) != 0) return kl_close_file(&r.f, kl_fail(KL_SLOT_UWF, KLOAD_NOT_FORMAT));
    int dateSet = 0;
    unsigned char date[5] = {0};
    uint64_t terms[4] = {0, 0, 0, 0};
    /* The sections must be read in this order, as only the first is searched for the date and only
       the second for widths. */
    if (!uwfSection(&r, 1, &dateSet, date, terms) || !uwfSection(&r, 0, &dateSet, date, terms))
        return kl_close_file(&r.f, kl_fail(KL_SLOT_UWF, KLOAD_NOT_FORMAT));
    if (!uwfRead(&r, b, 4)) return kl_close_file(&r.f, kl_fail(KL_SLOT_UWF, KLOAD_NOT_FORMAT));
    uint32_t rowCount = kl_get32be(b);
    /* The 64-bit terms keep the sum from wrapping. Terms of 100 and 50 make 150 pixels, stored in
       19 bytes, so the width becomes 152. */
    uint64_t rowBytes = (terms[0] + terms[1] + terms[2] + terms[3] + 7) / 8;
    uint64_t w = rowBytes * 8;
    /* The rows can't be larger than the file, which is settled before memory is asked for. */
    if (w < 8 || w > KL_MAX_DIMENSION || rowCount < 2 || rowCount > KL_MAX_DIMENSION ||
        rowCount * rowBytes > (uint64_t)r.size)
        return kl_close_file(&r.f, kl_fail(KL_SLOT_UWF, KLOAD_NOT_FORMAT));
    size_t total = (size_t)(rowCount * rowBytes);
    if (!kl_within_limits((int64_t)w, rowCount, (int64_t)total)) return kl_close_file(&r.f, kl_fail(KL_SLOT_UWF, KLOAD_NO_MEMORY));
    u->rows = malloc(total);
    if (!u->rows) return kl_close_file(&r.f, kl_fail(KL_SLOT_UWF, KLOAD_NO_MEMORY));
    if (!uwfRead(&r, u->rows, total)) return kl_close_file(&r.f, kl_fail(KL_SLOT_UWF, KLOAD_NOT_FORMAT));
    /* Taken before the trailer, which is read with plain fread to keep its own bytes out of the
       checksum. */
    unsigned int computed = r.crc;
    unsigned char tail[6];
    if (fread(tail, 1, 6, r.f) != 6 || kl_get16be(tail) != computed || memcmp(tail + 2, "\x00\xF7\xFE\x0F", 4) != 0)
        return kl_close_file(&r.f, kl_fail(KL_SLOT_UWF, KLOAD_NOT_FORMAT));
    fclose(r.f);

    u->rowBytes = (int)rowBytes;
    u->height = (int)rowCount;
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, (int)w, (int)rowCount, 1);
    /* The third byte counts years from 1900, so 98 is shown as 1998. A first byte of 0 means no
       date is shown. */
    if (dateSet && date[0] != 0)
        kl_set_description(rec->description, "\n%d-%d-%d %d:%d\n", date[0], date[1], date[2] + 1900, date[3],
                           date[4]);
    else
        kl_set_description(rec->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderUWF, fillUWF)

static int readRowsUWF(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    UwfState *u = uwfState();
    if (!u || !u->rows) return KLOAD_BAD_DATA;
    size_t copy = (size_t)(stride < u->rowBytes ? stride : u->rowBytes);
    /* Rows asked for beyond the height stay clear, and the call still succeeds. */
    for (int y = 0; y < count && u->nextRow < u->height; y++, u->nextRow++)
        memcpy(rows + (size_t)y * (size_t)stride, u->rows + (size_t)u->nextRow * (size_t)u->rowBytes, copy);
    return KLOAD_OK;
}

KL_LOADER_SLOT(UWF, readHeaderUWF, readRowsUWF, KL_SLOT_UWF)
