/* Nissan .NAX dobby programs: a text header and one record of hex
 * characters per pick, four shafts to a character. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"

/* Recognises a dobby program by its signature, takes the pick count from the header and checks it
   against the file size, then reports a bilevel picture 40 pixels wide with one row per pick. The
   open file stays in the thread's state between the callbacks, so the header has to be read first
   and each band goes on where the last one stopped. A band packs each 11-byte record into 5 bytes
   of pixels. */
#define NAX_HEADER 22
#define NAX_RECORD 11
#define NAX_ROW 5

typedef struct {
    FILE *file;
} NaxState;

KL_FILE_STATE(NaxState, naxState, KL_SLOT_NISSAN, closeNax)

/* A space counts as 0; -1 for anything but a hex digit. */
static int naxDigit(int c)
{
    c = tolowerAZ(c);
    if (c == ' ')
        return 0;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static int fillNissan(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "patfil", 6) != 0)
        return KLOAD_NOT_FORMAT;
    NaxState *nax = naxState();
    unsigned char head[NAX_HEADER];
    int64_t size;
    int status = kl_try_open(path, NULL, nax ? &nax->file : NULL, KL_SLOT_NISSAN, head, sizeof head,
                             KLOAD_NOT_FORMAT, &size);
    if (status != KLOAD_OK)
        return status;
    int64_t picks = 0;
    /* The count is four hex digits, highest first, and spaces work as zeros: "  1F" gives 31
       picks. */
    for (int i = 0; i < 4; i++) {
        int d = naxDigit(head[17 + i]);
        if (d < 0)
            return kl_fail(KL_SLOT_NISSAN, KLOAD_NOT_FORMAT);
        picks = picks * 16 + d;
    }
    /* The size has to match exactly: 100 picks need 22 + 11 * 100 = 1122 bytes. */
    if (picks < 2 || picks > DOBBY_MAX_PICKS || size != NAX_HEADER + NAX_RECORD * picks)
        return kl_fail(KL_SLOT_NISSAN, KLOAD_NOT_FORMAT);
    if (!kl_within_limits(NAX_ROW * 8, picks, NAX_ROW * picks))
        return kl_fail(KL_SLOT_NISSAN, KLOAD_NO_MEMORY);
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, NAX_ROW * 8, (int)picks, 1);
    kl_set_description(rec->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderNissan, fillNissan)

static int readRowsNissan(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    NaxState *nax = naxState();
    FILE *naxFile = nax ? nax->file : NULL;
    if (!naxFile)
        return KLOAD_BAD_DATA;
    int status = KLOAD_OK;
    size_t n = stride < NAX_ROW ? (size_t)stride : NAX_ROW;
    for (int y = 0; y < count; y++) {
        unsigned char record[NAX_RECORD], row[NAX_ROW];
        if (fread(record, 1, NAX_RECORD, naxFile) != NAX_RECORD) {
            status = KLOAD_BAD_DATA;
            break;
        }
        for (int j = 0; j < NAX_ROW; j++) {
            /* The first character of a pair is the low half: '1' then '2' gives 0x21. The eleventh
               byte of the record is not looked at. */
            int lo = naxDigit(record[2 * j]), hi = naxDigit(record[2 * j + 1]);
            /* One bad character sets all eight pixels of its pair and the band goes on. */
            row[j] = lo < 0 || hi < 0 ? 0xFF : (unsigned char)(lo | hi << 4);
        }
        memcpy(rows + (size_t)y * (size_t)stride, row, n);
    }
    dobbyReverseRows(rows, count, stride);
    return status;
}

KL_LOADER_SLOT(Nissan, readHeaderNissan, readRowsNissan, KL_SLOT_NISSAN)
