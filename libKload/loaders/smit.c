/* SMIT Textile .ARM dobby programs: a 23-byte header and "X"-records of up
 * to 32 picks of 48 or 96 shafts, stored most significant bit first. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"

/* Decodes a pick program into a per-thread table and hands out rows from it. fillSMIT matches the
   header to the file size, copies the picks of each record to the row number it names and closes
   the file. readRowsSMIT then serves bands from memory, so it needs a successful load before it. */
#define SMIT_HEADER 23
/* The smallest file: 23 header bytes, a 4-byte record head and two picks of 6 bytes. */
#define SMIT_MIN_FILE 39
#define SMIT_MAX_RUN 32

/* The calling thread's picks; NULL out of memory. */
KL_STATE_GETTER(DobbyTable, smitTable, KL_SLOT_SMIT, dobbyTableRelease)

static int fillSMIT(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "X\x15\0", 3) != 0)
        return KLOAD_NOT_FORMAT;
    if (loadImgLastFilesize() < SMIT_MIN_FILE)
        return KLOAD_NOT_FORMAT;
    DobbyTable *s = smitTable();
    FILE *f = NULL;
    unsigned char head[SMIT_HEADER];
    int64_t size;
    int status = kl_try_open(path, ".arm", s ? &f : NULL, KL_SLOT_SMIT, head, sizeof head, KLOAD_NOT_FORMAT, &size);
    if (status != KLOAD_OK)
        return status;
    if (memcmp(head, "X\x15\0", 3) != 0)
        return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
    int shafts, recordHead;
    /* 32 picks of 6 bytes plus 2 make 194, which fits one length byte; at 12 bytes they make 386,
       so the 96-shaft record head has two. */
    if (head[3] == 0xA5) {
        shafts = 48;
        recordHead = 4;
    } else if (head[3] == 0xA6) {
        shafts = 96;
        recordHead = 5;
    } else {
        return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
    }
    unsigned pickSize = (unsigned)shafts / 8, picks = kl_get16le(head + 4);
    /* 100 picks of 48 shafts take 4 records: 23 + 600 + 16 = 639 bytes. */
    if (picks < 2 || picks > DOBBY_MAX_PICKS ||
        size != SMIT_HEADER + (int64_t)picks * pickSize + (int64_t)((picks + 31) / 32) * recordHead)
        return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
    if (!dobbyWithinLimits(shafts, picks))
        return dobbyTableFail(s, f, KLOAD_NO_MEMORY);
    s->rows = calloc(picks, pickSize);
    if (!s->rows)
        return dobbyTableFail(s, f, KLOAD_NO_MEMORY);
    unsigned read = 0;
    while (read < picks) {
        unsigned char b[5];
        if (fread(b, 1, (size_t)recordHead, f) != (size_t)recordHead)
            return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
        unsigned length = recordHead == 4 ? b[1] : kl_get16be(b + 1);
        /* The row number counts from 1 and is stored low byte first, unlike the two-byte length. */
        long row = (long)kl_get16le(b + recordHead - 2) - 1;
        /* The length includes the two row number bytes, so 194 gives 32 picks. The lower bound
           keeps length - 2 from wrapping. */
        if (b[0] != 'X' || length < pickSize || (length - 2) % pickSize != 0)
            return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
        unsigned n = (length - 2) / pickSize;
        /* Must come before the read below, which writes straight into the table. */
        if (row < 0 || row + (long)n > (long)picks || n < 1 || n > SMIT_MAX_RUN)
            return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
        if (fread(s->rows + (size_t)row * pickSize, 1, length - 2, f) != length - 2)
            return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
        read += n;
    }
    fclose(f);
    s->count = (int)picks;
    s->rowBytes = pickSize;
    dobbyStandardOutputs(hd, shafts, (int)picks);
    kl_set_description(hd->description, "%s", shafts == 96 ? "\nterry" : " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderSMIT, fillSMIT)

static int readRowsSMIT(unsigned char *rows, int count, int stride)
{
    return dobbyTableBand(smitTable(), rows, count, stride);
}

KL_LOADER_SLOT(SMIT, readHeaderSMIT, readRowsSMIT, KL_SLOT_SMIT)
