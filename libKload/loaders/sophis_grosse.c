/* Jacquard designs of Sophis (weave, card and image files), Schleicher
 * (.s01: a text header, hooks interleaved in blocks of 28) and Grosse (.WEA:
 * a 512-byte header checked by a CRC-24, possibly several numbered files). */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

/* The open design of each family; one at a time is in use. */
typedef struct {
    FILE *sophisFile;
    int sophisRowBytes;
    FILE *schleicherFile;
    /* A stored record is schleicherRowBytes of hook bits plus schleicherExtra further bytes, which
       are read but not turned into pixels. schleicherBlock is the number of 28-hook blocks that
       one column group interleaves. */
    int schleicherRowBytes, schleicherExtra, schleicherBlock;
    FILE *grosseFile;
    int grosseRowBytes;
    /* The offset of the first row, taken from the first file's header and used again for every
       numbered part. */
    int64_t grosseDataAt;
    /* grosseDelivered counts the rows handed out since the header was read and decides when the
       next part is due. grossePerPart is set only for a design that continues in other files, so
       it is to be used only when grosseParts is above 1. */
    int grossePerPart, grosseParts, grosseDelivered;
    /* Owned copy, held only for a design whose header says it continues; the names of the later
       parts are built from it. */
    char *grossePath;
    int grosseShortNames; /* parts found as D.02 rather than D.W02 */
} JacquardState;

static void jacquardRelease(void *state)
{
    JacquardState *j = state;
    kl_close_file(&j->sophisFile, 0);
    kl_close_file(&j->schleicherFile, 0);
    kl_close_file(&j->grosseFile, 0);
    free(j->grossePath);
    j->grossePath = NULL;
}

KL_STATE_GETTER(JacquardState, jacquardState, KL_SLOT_SOPHIS_GROSSE, jacquardRelease)

/* ---- Sophis ----------------------------------------------------------------- */

#define SOPHIS_MAP_BLOCK 1024

typedef struct {
    const char *magic;
    /* The number of bytes read before the fields are looked at, so it must cover both size fields
       and can't exceed the head buffer in fillSophis. */
    size_t header;
    size_t widthAt, heightAt;
    /* 1 for one byte per pixel with a colour block, 0 for one bit per pixel. */
    int image;
} SophisKind;

static const SophisKind sophisWeave = {"@(#)BWEAVE..FILE", 72, 66, 70, 0};
static const SophisKind sophisCard = {"@(#)CARDIM..FILE", 1088, 194, 198, 0};
static const SophisKind sophisImage = {"/*DESIGN..FILE*/", 1024, 66, 70, 1};

/* Shared by the three kinds. The magic is tested before the file is opened. On success the stream
   is left at the first stored row, where loadBandSophis goes on reading, and each failure after
   the open closes it again. */
static int fillSophis(const SophisKind *k, const char *path, KlHeader *rec)
{
    JacquardState *j = jacquardState();
    if (!j) return KLOAD_NO_MEMORY;
    kl_close_file(&j->sophisFile, 0);
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h || memcmp(h, k->magic, 16) != 0) return KLOAD_NOT_FORMAT;
    unsigned char head[1088];
    int status =
        kl_try_open(path, NULL, &j->sophisFile, KL_SLOT_COUNT, head, k->header, KLOAD_NOT_FORMAT, NULL);
    if (status != KLOAD_OK) return status;
    uint32_t w = kl_get16be(head + k->widthAt), ht = kl_get16be(head + k->heightAt);
    if (w < 1 || w > KL_MAX_DIMENSION || ht < 1 || ht > KL_MAX_DIMENSION) return kl_close_file(&j->sophisFile, KLOAD_NOT_FORMAT);
    /* A bilevel row is rounded up to whole bytes: a width of 10 gives 17 / 8 = 2 bytes. */
    j->sophisRowBytes = k->image ? (int)w : (int)(w + 7) / 8;
    if (k->image) {
        /* The colour block runs from 1024 to the pixels; a block of under
         * 1024 bytes gives the entries it holds, the others black. */
        uint32_t pixelsAt = ((uint32_t)head[89] << 16) | ((uint32_t)head[90] << 8) | head[91];
        int64_t left = kl_bytes_left(j->sophisFile);
        /* The length comes from the file, so it is held against the bytes left before memory is
           taken for it. A negative count skips that test, and the fread below then finds a short
           block. */
        if (pixelsAt < 1024 || (left >= 0 && (int64_t)pixelsAt - 1024 > left)) return kl_close_file(&j->sophisFile, KLOAD_NOT_FORMAT);
        size_t length = pixelsAt - 1024;
        /* malloc(0) may return NULL, which would be taken for a lack of memory. */
        unsigned char *block = malloc(length ? length : 1);
        if (!block) return kl_close_file(&j->sophisFile, KLOAD_NO_MEMORY);
        if (fread(block, 1, length, j->sophisFile) != length) {
            free(block);
            return kl_close_file(&j->sophisFile, KLOAD_NOT_FORMAT);
        }
        memset(rec->cmap, 0, 768);
        /* Each entry is 4 bytes, of which the first 3 are kept. A block of 10 bytes gives entries
           0 and 1, as the third would need 12. */
        for (size_t i = 0; i < 256 && 4 * i + 4 <= length; i++) memcpy(rec->cmap + 3 * i, block + 4 * i, 3);
        free(block);
    } else {
        rec->cmap[0] = 0;
    }
    /* The colour block has been read by now, so the bytes left are those of the pixels alone. */
    if (!kl_claim_fits(kl_bytes_left(j->sophisFile), (int64_t)j->sophisRowBytes * ht, KL_CUT_SHORT_SHARE))
        return kl_close_file(&j->sophisFile, KLOAD_BAD_DATA);
    if (!kl_within_limits(w, ht, (int64_t)j->sophisRowBytes * ht)) return kl_close_file(&j->sophisFile, KLOAD_NO_MEMORY);
    kl_header_picture(rec, k->image ? KLOAD_TYPE_CMAP : KLOAD_TYPE_BILEVEL, (int)w, (int)ht, 1);
    setBlankDescription(rec->description);
    return KLOAD_OK;
}

/* Wraps fillSophis in the three-argument form the other fill functions have, with the kind bound
   in, and builds the header reader from it. */
#define SOPHIS_TRY(name, kind)                                 \
    static int fill##name(const char *path, KlHeader *rec, int mode) \
    {                                                          \
        (void)mode;                                            \
        return fillSophis(&kind, path, rec);                   \
    }                                                          \
    KL_TRY_LOAD(readHeader##name, fill##name)

SOPHIS_TRY(SophisW, sophisWeave)
SOPHIS_TRY(SophisC, sophisCard)
SOPHIS_TRY(SophisI, sophisImage)

static int loadBandSophis(unsigned char *rows, int count, int stride)
{
    /* Cleared before anything can fail, so the caller gets defined rows even with an error status.
       Bands carry on from the stream's position and so must be read in order. */
    memset(rows, 0, (size_t)count * (size_t)stride);
    JacquardState *j = jacquardState();
    if (!j || !j->sophisFile) return KLOAD_BAD_DATA;
    return kl_read_stored_rows(j->sophisFile, rows, count, stride, j->sophisRowBytes) ? KLOAD_OK : KLOAD_BAD_DATA;
}

static int endLoadSophis(void)
{
    JacquardState *j = jacquardState();
    if (!j) return KLOAD_NO_MEMORY;
    kl_close_file(&j->sophisFile, 0);
    return KLOAD_OK;
}

/* The three kinds share one band reader, because the row length left in the state is all it needs
   to know of the kind. */
KL_LOADER(SophisW, readHeaderSophisW, loadBandSophis, endLoadSophis)

KL_LOADER(SophisC, readHeaderSophisC, loadBandSophis, endLoadSophis)

KL_LOADER(SophisI, readHeaderSophisI, loadBandSophis, endLoadSophis)

/* ---- Schleicher ------------------------------------------------------------- */

#define SCHLEICHER_HEADER 56
#define SCHLEICHER_GROUP 28

/* A decimal field read like atoi: blanks, a sign, then digits. */
static int fieldNumber(const unsigned char *p, size_t n)
{
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t')) i++;
    int negative = 0;
    if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    /* Digits stop once the value reaches 100000000, so the largest result is 999999999 and fits an
       int. A blank field gives 0. */
    long v = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9' && v < 100000000) v = v * 10 + (p[i++] - '0');
    return (int)(negative ? -v : v);
}

static int fillSchleicher(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    JacquardState *j = jacquardState();
    if (!j) return KLOAD_NO_MEMORY;
    kl_close_file(&j->schleicherFile, 0);
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    size_t n = path ? strlen(path) : 0;
    /* The length test comes before path[n - 3], which would otherwise lie before the start of a
       very short name. */
    if (!h || h[37] != 'S' || h[40] != 0 || n < 3 || tolowerAZ(path[n - 3]) != 's')
        return KLOAD_NOT_FORMAT;
    unsigned char head[SCHLEICHER_HEADER];
    int status = kl_try_open(path, NULL, &j->schleicherFile, KL_SLOT_COUNT, head, sizeof head,
                             KLOAD_NOT_FORMAT, NULL);
    if (status != KLOAD_OK) return status;
    /* The fields are fixed-width text: picks in bytes 0 to 4, hooks in 5 to 9, the block count in
       34 and 35, the extra bytes in 50 and 51. */
    int picks = fieldNumber(head, 5), hooks = fieldNumber(head + 5, 5);
    int extra = fieldNumber(head + 50, 2), block = fieldNumber(head + 34, 2);
    if (extra == 0 && head[28] == 'Y') extra = 3;
    /* Block 0 has no column groups; a record shorter than the header it holds has no room for it. */
    if (picks <= 0 || hooks <= 0 || block <= 0 || extra < 0) return kl_close_file(&j->schleicherFile, KLOAD_NOT_FORMAT);
    int rowBytes = (hooks + 7) / 8;
    /* The header fills the first record, so the rows start one whole record into the file. With
       1344 hooks and no extra bytes a record is 168 bytes, and the seek below skips the 112 after
       the header. With 400 hooks it would be 50 bytes, less than the header, and the file is
       refused. */
    if (rowBytes + extra < SCHLEICHER_HEADER) return kl_close_file(&j->schleicherFile, KLOAD_NOT_FORMAT);
    if (fseeko(j->schleicherFile, rowBytes + extra - SCHLEICHER_HEADER, SEEK_CUR) != 0)
        return kl_close_file(&j->schleicherFile, KLOAD_NOT_FORMAT);
    /* One record of rowBytes + extra bytes per pick; missing picks stay
     * clear in a file cut short, not in one that never held them. */
    if (picks > KL_MAX_DIMENSION || hooks > KL_MAX_DIMENSION ||
        !kl_claim_fits(kl_bytes_left(j->schleicherFile), (int64_t)(rowBytes + extra) * picks, KL_CUT_SHORT_SHARE))
        return kl_close_file(&j->schleicherFile, KLOAD_BAD_DATA);
    if (!kl_within_limits(hooks, picks, (int64_t)rowBytes * picks)) return kl_close_file(&j->schleicherFile, KLOAD_NO_MEMORY);
    j->schleicherRowBytes = rowBytes;
    j->schleicherExtra = extra;
    j->schleicherBlock = block;
    /* The header field has no terminator, so it is copied and closed before being printed with %s. */
    char name[9];
    memcpy(name, head + 10, 8);
    name[8] = 0;
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, hooks, picks, 1);
    rec->cmap[0] = 0;
    kl_set_description(rec->description, "\nV%c.%c%c\n%s\nDate %c%c.%c%c.%c%c\nBlock %d\nType %c", head[41],
                       head[42], head[43], name, head[22], head[23], head[20], head[21], head[18], head[19], block,
                       head[36]);
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderSchleicher, fillSchleicher)

static int readRowsSchleicher(unsigned char *rows, int count, int stride)
{
    /* Turns interleaved records into design rows. The column order is the same for each row, so it
       is worked out once per call in fileBit and then only looked up. */
    memset(rows, 0, (size_t)count * (size_t)stride);
    JacquardState *j = jacquardState();
    if (!j || !j->schleicherFile) return KLOAD_BAD_DATA;
    size_t recordBytes = (size_t)j->schleicherRowBytes + (size_t)j->schleicherExtra;
    int64_t pixels = 8 * (int64_t)j->schleicherRowBytes;
    unsigned char *record = malloc(recordBytes);
    int32_t *fileBit = malloc((size_t)pixels * sizeof *fileBit);
    if (!record || !fileBit) {
        free(record);
        free(fileBit);
        return KLOAD_NO_MEMORY;
    }
    int64_t group = (int64_t)SCHLEICHER_GROUP * j->schleicherBlock;
    for (int64_t x = 0; x < pixels; x++) {
        int64_t g = x / group, r = x % group;
        /* Neighbouring columns come from different blocks, counted back from the record's last
           bit. With block 2 and 112 bits, columns 0, 1 and 2 take bits 111, 83 and 110. */
        int64_t bit = pixels - 1 - (group * g + SCHLEICHER_GROUP * (r % j->schleicherBlock) + r / j->schleicherBlock);
        /* This happens when the last group is incomplete: with 64 bits and block 2, column 57
           would need bit 63 - 84 = -21. */
        fileBit[x] = bit >= 0 && bit < pixels ? (int32_t)bit : -1; /* outside the record: stays clear */
    }
    /* Keeps the writes inside the caller's row when the stride is shorter than the stored row. */
    int64_t limit = pixels < 8 * (int64_t)stride ? pixels : 8 * (int64_t)stride;
    for (int y = 0; y < count; y++) {
        size_t got = fread(record, 1, recordBytes, j->schleicherFile);
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        for (int64_t x = 0; x < limit; x++) {
            int32_t b = fileBit[x];
            /* A clear file bit sets the pixel. The test against got keeps out bytes the last fread
               didn't deliver, which would still hold the record before. Rows missing from a short
               file thus stay clear and the status stays KLOAD_OK. */
            if (b >= 0 && (size_t)(b >> 3) < got && !(record[b >> 3] & (0x80 >> (b & 7))))
                row[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
        }
    }
    free(record);
    free(fileBit);
    return KLOAD_OK;
}

static int releaseSchleicher(void)
{
    JacquardState *j = jacquardState();
    if (!j) return KLOAD_NO_MEMORY;
    kl_close_file(&j->schleicherFile, 0);
    return KLOAD_OK;
}

KL_LOADER(Schleicher, readHeaderSchleicher, readRowsSchleicher, releaseSchleicher)

/* ---- Grosse ----------------------------------------------------------------- */

#define GROSSE_HEADER 512
#define GROSSE_CHECKED 508
#define GROSSE_MAX_PART 99

/* CRC-24 of polynomial 0x800063, most significant bit first, initial value
 * and final exclusive-or 0xFFFFFF. Not static: the tests reach it. */
uint32_t crc24Grosse(const unsigned char *bytes, size_t length);
uint32_t crc24Grosse(const unsigned char *bytes, size_t length)
{
    uint32_t crc = 0xFFFFFF;
    for (size_t i = 0; i < length; i++) {
        /* The byte enters at the top of the 24-bit register. Bits shifted beyond it don't affect
           the test of 0x800000 and are masked off after each byte. */
        crc ^= (uint32_t)bytes[i] << 16;
        for (int b = 0; b < 8; b++) crc = (crc & 0x800000) ? ((crc << 1) ^ 0x800063) : (crc << 1);
        crc &= 0xFFFFFF;
    }
    return crc ^ 0xFFFFFF;
}

/* Used both before a new header is read and at the end of a load, so a path kept for an earlier
   design can't be taken for the new one's. */
static void grosseRelease(JacquardState *j)
{
    kl_close_file(&j->grosseFile, 0);
    free(j->grossePath);
    j->grossePath = NULL;
}

static int fillGrosse(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    JacquardState *j = jacquardState();
    if (!j) return KLOAD_NO_MEMORY;
    grosseRelease(j);
    unsigned char h[GROSSE_HEADER + 1];
    int status = kl_try_open(path, ".wea", &j->grosseFile, KL_SLOT_COUNT, h, GROSSE_HEADER, KLOAD_CANNOT_OPEN, NULL);
    if (status != KLOAD_OK) return status;
    /* Read as signed, so that counts of 0x80000000 and above turn negative and are refused below. */
    int32_t bits = (int32_t)kl_get32be(h), picks = (int32_t)kl_get32be(h + 4);
    uint32_t dataBytes = kl_get32be(h + 8), dataAt = kl_get32be(h + 12);
    unsigned version = kl_get16be(h + 16), extra = kl_get16be(h + 18);
    int total = (int)kl_get16be(h + 124), hooks = (int)kl_get16be(h + 134);
    int continues = kl_get16be(h + 128) == 1;
    unsigned char checked[GROSSE_CHECKED + 1];
    memcpy(checked, h, GROSSE_CHECKED);
    checked[GROSSE_CHECKED] = 0;
    /* The sum covers the first 508 bytes and one zero byte after them, 509 in all; leaving out the
       zero would change the result. The stored value sits at 508, outside the range. */
    uint32_t crc = crc24Grosse(checked, sizeof checked);
    /* With 1344 bits and 2 extra bytes a row is 168 + 2 = 170 bytes, so 100 picks must claim 17000
       data bytes. The extra bytes are shown as well, adding 16 columns to the width. */
    int64_t rowBytes = ((int64_t)bits + 7) / 8 + extra;
    int64_t w = hooks + 8 * (int64_t)extra;
    /* Rows are read with the length the data check uses, which the hook count must not pass. */
    if (bits <= 0 || picks <= 0 || (int64_t)dataBytes != rowBytes * picks || hooks < 2 || total < 2 ||
        hooks > bits || kl_get32be(h + GROSSE_CHECKED) != crc || w > KL_MAX_DIMENSION)
        return kl_close_file(&j->grosseFile, KLOAD_NOT_FORMAT);
    if (!kl_within_limits(w, total, ((w + 7) / 8) * total)) return kl_close_file(&j->grosseFile, KLOAD_NO_MEMORY);
    j->grosseParts = 1;
    if (continues && total != picks) {
        /* Rounded up, so the last part may be partly filled: 2500 rows at 1000 per file need 3
           parts. */
        j->grosseParts = (int)((total + (int64_t)picks - 1) / picks);
        j->grossePerPart = picks;
        j->grossePath = kl_strdup(path);
        if (!j->grossePath) return kl_close_file(&j->grosseFile, KLOAD_NO_MEMORY);
    }
    if (fseeko(j->grosseFile, dataAt, SEEK_SET) != 0) return kl_close_file(&j->grosseFile, KLOAD_NOT_FORMAT);
    j->grosseRowBytes = (int)rowBytes;
    j->grosseDataAt = dataAt;
    j->grosseDelivered = 0;
    j->grosseShortNames = 0;
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, (int)w, total, 1);
    rec->cmap[0] = 0;
    /* The version is stored in hundredths: 305 is printed as 3.05. */
    kl_set_description(rec->description, "\nVersion %u.%02u", version / 100, version % 100);
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderGrosse, fillGrosse)

/* Part number part (2 for the second file): D.WEA gives D.W02, or D.02. */
static int openGrossePart(JacquardState *j, int part)
{
    kl_close_file(&j->grosseFile, 0);
    if (!j->grossePath || part < 2 || part > GROSSE_MAX_PART) return KLOAD_CANNOT_OPEN;
    int n = (int)strlen(j->grossePath);
    /* The search starts with the form that last worked. Once the shorter name has matched, the
       longer one isn't tried for later parts. */
    for (int shorter = j->grosseShortNames; shorter < 2 && !j->grosseFile; shorter++) {
        int keep = n - 2 - shorter;
        char *name = kl_strprintf("%.*s%02d", keep, j->grossePath, part);
        if (!name) return KLOAD_NO_MEMORY;
        j->grosseFile = kl_open_any_case(name);
        free(name);
        if (j->grosseFile) j->grosseShortNames = shorter;
    }
    /* Only the position is set here; the part's own header isn't read, so its rows are taken to
       have the first file's layout. */
    if (!j->grosseFile || fseeko(j->grosseFile, j->grosseDataAt, SEEK_SET) != 0) return KLOAD_CANNOT_OPEN;
    return KLOAD_OK;
}

static int readRowsGrosse(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    JacquardState *j = jacquardState();
    /* A missing file is let through for a design in several parts, since a part that failed to
       open leaves none and the loop below may try it again. */
    if (!j || (!j->grosseFile && j->grosseParts <= 1)) return KLOAD_BAD_DATA;
    unsigned char *line = malloc((size_t)j->grosseRowBytes);
    if (!line) return KLOAD_NO_MEMORY;
    size_t copy = (size_t)(stride < j->grosseRowBytes ? stride : j->grosseRowBytes);
    int status = KLOAD_OK;
    for (int y = 0; y < count && status == KLOAD_OK; y++) {
        /* The next part is opened only when one of its rows is wanted. With 1000 rows per part,
           row 1000 opens part 2; row 0 is left out because fillGrosse already has the first file
           open. */
        if (j->grosseParts > 1 && j->grosseDelivered > 0 && j->grosseDelivered % j->grossePerPart == 0)
            status = openGrossePart(j, j->grosseDelivered / j->grossePerPart + 1);
        if (status != KLOAD_OK) break;
        /* A row that comes short isn't copied, and the load fails with the rows before it in place
           and the rest clear. */
        if (!j->grosseFile || fread(line, 1, (size_t)j->grosseRowBytes, j->grosseFile) != (size_t)j->grosseRowBytes) {
            status = KLOAD_BAD_DATA;
            break;
        }
        memcpy(rows + (size_t)y * (size_t)stride, line, copy);
        j->grosseDelivered++;
    }
    free(line);
    return status;
}

static int releaseGrosse(void)
{
    JacquardState *j = jacquardState();
    if (j) grosseRelease(j);
    return KLOAD_OK;
}

KL_LOADER(Grosse, readHeaderGrosse, readRowsGrosse, releaseGrosse)
