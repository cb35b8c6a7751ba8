/* Nuovo Pignone FAST .ARM dobby programs: "X"-records of up to 32 picks of
 * five bytes, shaft 1 in bit 0. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"

/* Reads a binary dobby program into the calling thread's table of five-byte picks. fillPignoneARM
   checks the leading record, then follows the data records, each of which names its first pick,
   and reads their picks straight into place. A header-only load takes its answer from the leading
   bytes and leaves the table empty. readRowsPignoneARM serves bands from that table, so it needs a
   full load on the same thread first. */
#define PIGNONE_ROW 5
#define PIGNONE_MAX_RUN 32
#define PIGNONE_MIN_FILE 21

/* The calling thread's picks; NULL out of memory. */
KL_STATE_GETTER(DobbyTable, pignoneTable, KL_SLOT_PIGNONE, dobbyTableRelease)

static int fillPignoneARM(const char *path, KlHeader *hd, int mode)
{
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "arm"))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    /* A length above 5 also keeps headLength - 4 positive in the read below. */
    if (!h || h[0] != 'X' || h[1] <= 5 || h[2] != 0 || h[3] != 0)
        return KLOAD_NOT_FORMAT;
    unsigned picks = kl_get16le(h + 4), headLength = h[1];
    if (picks < 2 || picks > DOBBY_MAX_PICKS || loadImgLastFilesize() < PIGNONE_MIN_FILE)
        return KLOAD_NOT_FORMAT;
    if (!dobbyWithinLimits(PIGNONE_ROW * 8, picks))
        return KLOAD_NO_MEMORY;
    DobbyTable *s = pignoneTable();
    if (!s)
        return KLOAD_NO_MEMORY;
    dobbyTableFree(s);
    if (mode != KLOAD_MODE_HEADER) {
        FILE *f = NULL;
        unsigned char b[256];
        int status = kl_try_open(path, NULL, &f, KL_SLOT_COUNT, b, 6, KLOAD_NOT_FORMAT, NULL);
        if (status != KLOAD_OK)
            return status;
        /* The length byte does not count the first two bytes of its record. With a length of 20
           the record has 22 bytes: 6 are already read and 16 follow. */
        if (fread(b, 1, headLength - 4, f) != headLength - 4)
            return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
        /* Picks that no record covers stay zero. */
        s->rows = calloc(picks, PIGNONE_ROW);
        if (!s->rows)
            return dobbyTableFail(s, f, KLOAD_NO_MEMORY);
        /* every record is checked before it is stored; a later one
         * overwrites the picks of an earlier one */
        unsigned read = 0;
        while (read < picks) {
            if (fread(b, 1, 4, f) != 4)
                return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
            unsigned length = b[1], first = kl_get16le(b + 2);
            /* The payload is length - 2 bytes and must be whole picks, at least one; first counts
               from 1. */
            if (b[0] != 'X' || length < 7 || (length - 2) % PIGNONE_ROW != 0 || first < 1 || first > picks)
                return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
            unsigned n = (length - 2) / PIGNONE_ROW;
            /* Keeps the read inside the table: a record of four picks starting at pick 9 of 10 is
               cut to two. */
            if (n > picks - first + 1)
                n = picks - first + 1;
            if (n < 1 || n > PIGNONE_MAX_RUN)
                return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
            if (fread(s->rows + (size_t)(first - 1) * PIGNONE_ROW, 1, n * PIGNONE_ROW, f) != n * PIGNONE_ROW)
                return dobbyTableFail(s, f, KLOAD_NOT_FORMAT);
            /* Counts picks read, not distinct ones, so a repeated record also brings the loop
               closer to its end. */
            read += n;
        }
        fclose(f);
        s->count = (int)picks;
        s->rowBytes = PIGNONE_ROW;
        reverseNegateBytes(s->rows, (int)picks * PIGNONE_ROW, 0);
    }
    dobbyStandardOutputs(hd, PIGNONE_ROW * 8, (int)picks);
    kl_set_description(hd->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderPignoneARM, fillPignoneARM)

static int readRowsPignoneARM(unsigned char *rows, int count, int stride)
{
    return dobbyTableBand(pignoneTable(), rows, count, stride);
}

KL_LOADER_SLOT(PignoneARM, readHeaderPignoneARM, readRowsPignoneARM, KL_SLOT_PIGNONE)
