/* Dornier dobby programs: DoStyle (binary records), DoTech and Muster (hex
 * pick lines) sharing one pick table, and DoWeave .des (hex records with
 * repeats). */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"

/* Loads dobby programs of four kinds into tables of 8 bytes, or 64 shafts, per pick, and hands
   them out as bilevel rows. Each fill function checks the file, and unless only the header is
   wanted it also decodes the picks; the row reader then copies bands from the table and advances a
   position. DoStyle, DoTech and Mus share one table, row reader and release function. DoWeave has
   a table of its own and expands repeats with the DobbyWalk functions. The two paths mirror bits
   at different moments: the shared table keeps the file's bit order until delivery, the DoWeave
   table is stored already mirrored. */
#define DORNIER_ROW 8
#define DOTECH_MIN_FILE 30
/* Eight hex pairs and seven blanks are 23 characters, and a two-byte line end makes 25. */
#define PICK_LINE_SIZE 25
#define DOWEAVE_LINE 100
#define DOWEAVE_OPEN 4

/* Both tables live in one state, but each loader frees only the one it uses. */
typedef struct {
    /* DoStyle, DoTech and Muster */
    unsigned char *pickTable;
    int pickCount;
    /* The next pick to deliver, counted from 0; reportPicks rewinds it at each load. */
    int nextRow;
    /* DoWeave */
    unsigned char *weaveTable;
    int weaveCount;
    int weaveNextRow;
} DornierState;

static void freePicks(DornierState *s)
{
    free(s->pickTable);
    s->pickTable = NULL;
    s->pickCount = 0;
}

static void freeWeave(DornierState *s)
{
    free(s->weaveTable);
    s->weaveTable = NULL;
    s->weaveCount = 0;
}

/* Cleanup for the whole state, so it drops both tables, unlike the release functions of the
   loaders. */
static void releaseTables(void *state)
{
    freePicks(state);
    freeWeave(state);
}

/* The calling thread's tables; NULL out of memory. */
KL_STATE_GETTER(DornierState, dornierState, KL_SLOT_DORNIER, releaseTables)

/* A table of P picks for the three loaders, zeroed unless the caller
 * writes every pick; frees the last first. */
static int newPickTable(DornierState *s, int picks, int zeroed)
{
    /* Done before allocating, so on failure pickTable is null and pickCount 0, which the row
       reader reports as bad data. */
    freePicks(s);
    s->pickTable = zeroed ? calloc((size_t)picks, DORNIER_ROW) : malloc((size_t)picks * DORNIER_ROW);
    if (!s->pickTable)
        return 0;
    s->pickCount = picks;
    return 1;
}

static int reportPicks(DornierState *s, KlHeader *hd, int picks)
{
    /* Rewinds the row reader, so the first band after a load starts at pick 0. */
    s->nextRow = 0;
    dobbyStandardOutputs(hd, 64, picks);
    kl_set_description(hd->description, " ");
    return KLOAD_OK;
}

static int releaseDoStyle(void)
{
    DornierState *s = dornierState();
    if (s)
        freePicks(s);
    return KLOAD_OK;
}

/* Serves the three loaders that fill pickTable. Rows come in file order, and each call goes on
   where the last one stopped. */
static int readRowsDoStyle(unsigned char *rows, int count, int stride)
{
    DornierState *s = dornierState();
    if (!s || !s->pickTable) {
        memset(rows, 0, (size_t)count * (size_t)stride);
        return KLOAD_BAD_DATA;
    }
    const unsigned char *pickTable = s->pickTable;
    const int pickCount = s->pickCount, nextRow = s->nextRow;
    /* With 100 picks, nextRow 96 and count 10, n is 4 and the other six rows are blank. Past the
       end n is 0 and the call still succeeds. */
    int n = nextRow >= pickCount ? 0 : count < pickCount - nextRow ? count : pickCount - nextRow;
    if (stride == DORNIER_ROW) {
        /* the band is one run of bytes: copied and mirrored at once */
        memcpy(rows, pickTable + (size_t)nextRow * DORNIER_ROW, (size_t)n * DORNIER_ROW);
        /* Mirrors the caller's copy, not the table, so the table keeps the bytes as they were in
           the file. */
        reverseNegateBytes(rows, n * DORNIER_ROW, 0);
        memset(rows + (size_t)n * DORNIER_ROW, 0, (size_t)(count - n) * DORNIER_ROW);
    } else {
        memset(rows, 0, (size_t)count * (size_t)stride);
        /* A narrower stride drops the last bytes of the pick; in a wider one the extra bytes stay
           zero from the clearing above. */
        size_t length = stride < DORNIER_ROW ? (size_t)stride : DORNIER_ROW;
        for (int y = 0; y < n; y++)
            memcpy(rows + (size_t)y * (size_t)stride, pickTable + (size_t)(nextRow + y) * DORNIER_ROW, length);
        dobbyReverseRows(rows, count, stride);
    }
    s->nextRow += n;
    return KLOAD_OK;
}

/* ---- DoStyle -------------------------------------------------------------- */

static const unsigned char doStyleMagic[4] = {0x42, 0x23, 0x00, 0x00};

#define DOSTYLE_HEADER 33
/* The limits apply to the record's second byte, which counts two bytes more than the pick data: 10
   means one pick, 50 means six. */
#define DOSTYLE_RECORD_MIN 10
#define DOSTYLE_RECORD_MAX 50

/* The records come through one block buffer rather than two reads each;
 * a block large enough that a long program takes a few reads. */
#define DOSTYLE_BLOCK (64 * 1024)

typedef struct {
    FILE *f;
    /* Unread bytes lie from at up to end, with at <= end <= DOSTYLE_BLOCK. */
    size_t at, end;
    unsigned char *bytes; /* DOSTYLE_BLOCK of them */
} RecordReader;

/* The next n bytes (at most a record), or null at the end of the file. */
static const unsigned char *nextBytes(RecordReader *r, size_t n)
{
    if (r->end - r->at < n) {
        size_t keep = r->end - r->at;
        /* Moves the unread tail to the front and fills up behind it. With at 65534, end 65536 and
           n 4, two bytes are kept and up to 65534 are read. This also invalidates any pointer
           returned earlier. */
        memmove(r->bytes, r->bytes + r->at, keep);
        r->at = 0;
        r->end = keep + fread(r->bytes + keep, 1, DOSTYLE_BLOCK - keep, r->f);
        if (r->end < n)
            return NULL;
    }
    const unsigned char *p = r->bytes + r->at;
    r->at += n;
    return p;
}

/* Shared exit once the table exists: frees the buffer, which may be null, closes the file and
   drops the partly filled table. */
static int doStyleFail(DornierState *s, FILE *f, RecordReader *reader, int status)
{
    free(reader->bytes);
    fclose(f);
    freePicks(s);
    return status;
}

/* In header mode it only checks and reports the size; otherwise it also reads the records. The
   table is in place only when KLOAD_OK comes back from a full load. */
static int fillDoStyle(const char *path, KlHeader *hd, int mode)
{
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, doStyleMagic, 4) != 0)
        return KLOAD_NOT_FORMAT;
    DornierState *s = dornierState();
    FILE *f = NULL;
    unsigned char head[4 + DOSTYLE_HEADER];
    int status = kl_try_open(path, NULL, s ? &f : NULL, KL_SLOT_COUNT, head, sizeof head, KLOAD_NOT_FORMAT, NULL);
    if (status != KLOAD_OK)
        return status;
    unsigned picks = kl_get16le(head + 26);
    /* The 32-bit value at 28 must be the size of all pick data, 8 bytes each: 100 picks need 800.
       The magic is compared again because these bytes come from the newly opened file. */
    if (memcmp(head, doStyleMagic, 4) != 0 || picks < 2 || kl_get32le(head + 28) != 8u * picks || head[32] < 2 ||
        head[32] > 28 || head[33] < 1 || head[33] > 16 || head[34] < 1 || head[34] > 8 || head[35] < 1 ||
        head[35] > 8 || head[36] < 1 || head[36] > 8)
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    if (!dobbyWithinLimits(64, picks))
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    if (mode == KLOAD_MODE_HEADER) {
        fclose(f);
        return reportPicks(s, hd,
                           (int)picks);
    }
    /* Not zeroed, because the loop below ends with success only when every pick has been written. */
    if (!newPickTable(s, (int)picks, 0))
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    RecordReader reader;
    reader.f = f;
    reader.at = reader.end = 0;
    reader.bytes = malloc(DOSTYLE_BLOCK);
    if (!reader.bytes)
        return doStyleFail(s, f, &reader, KLOAD_NO_MEMORY);
    unsigned stored = 0;
    while (stored < picks) {
        const unsigned char *rec = nextBytes(&reader, 4);
        /* The record's own index must equal the number of picks stored so far, so gaps, repeats
           and records out of order are rejected. */
        if (!rec || rec[0] != 0x43 || rec[1] < DOSTYLE_RECORD_MIN || rec[1] > DOSTYLE_RECORD_MAX ||
            kl_get16le(rec + 2) != stored)
            return doStyleFail(s, f, &reader, KLOAD_NOT_FORMAT);
        /* Taken before the next nextBytes call, which may move the buffer and leave rec pointing
           at other bytes. */
        size_t data = (size_t)rec[1] - 2;
        const unsigned char *bytes = nextBytes(&reader, data);
        if (!bytes)
            return doStyleFail(s, f, &reader, KLOAD_NOT_FORMAT);
        /* a remainder under 8 bytes lands in the next pick, which the next
         * record overwrites; nothing goes past the table, and every pick
         * is written whole before the loop ends */
        size_t room = (size_t)(picks - stored) * DORNIER_ROW;
        /* Cut to the room left: at pick 98 of 100, a record of 48 bytes copies only 16. */
        memcpy(s->pickTable + (size_t)stored * DORNIER_ROW, bytes, data < room ? data : room);
        /* Each record holds at least 8 bytes, so stored grows every time and the loop ends. It may
           pass picks, as in 98 + 6 = 104, which also ends it. */
        stored += (unsigned)(data / DORNIER_ROW);
    }
    free(reader.bytes);
    fclose(f);
    return reportPicks(s, hd, (int)picks);
}

KL_TRY_LOAD(readHeaderDoStyle, fillDoStyle)

/* ---- hex pick lines (DoTech, Muster) -------------------------------------- */

static int hexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Eight hex pairs at columns 0, 3, ..., 21 split by single blanks. */
static int decodePickLine(const char *line, unsigned char *out)
{
    /* The 23 characters of the pairs and blanks must be followed by at least one more, normally
       the line end. */
    if (strlen(line) < 24)
        return 0;
    for (int k = 0; k < DORNIER_ROW; k++) {
        int hi = hexDigit((unsigned char)line[3 * k]), lo = hexDigit((unsigned char)line[3 * k + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        /* The last pair has no blank to check, since the line end follows it. */
        if (k < DORNIER_ROW - 1 && !isspace((unsigned char)line[3 * k + 2]))
            return 0;
        /* The high digit comes first: "A5" gives 10 << 4 | 5 = 165. On a bad digit further on, the
           bytes already written stay in out. */
        out[k] = (unsigned char)(hi << 4 | lo);
    }
    return 1;
}

/* Reads picks first to pickCount - 1; a file that ends without a final line
 * end leaves the rest clear. Frees the table on failure. */
static int readPickLines(DornierState *s, FILE *f, int first)
{
    /* feof turns true only after a read has met the end. If the last line was complete but picks
       are still due, the loop goes on, fgets fails and the result is KLOAD_BAD_DATA. */
    for (int i = first; i < s->pickCount && !feof(f); i++) {
        /* Room for a full line of 25 bytes, one spare character and the terminating zero. */
        char line[PICK_LINE_SIZE + 2];
        if (!fgets(line, sizeof line, f)) {
            freePicks(s);
            return KLOAD_BAD_DATA;
        }
        if (!decodePickLine(line, s->pickTable + (size_t)i * DORNIER_ROW)) {
            freePicks(s);
            return KLOAD_NOT_FORMAT;
        }
    }
    return KLOAD_OK;
}

static int fillDoTech(const char *path, KlHeader *hd, int mode)
{
    if (!loadImgCheckHeader(path) || loadImgLastFilesize() < DOTECH_MIN_FILE || strlen(path) <= 4 ||
        !kl_has_suffix3(path, "pat"))
        return KLOAD_NOT_FORMAT;
    int64_t size = loadImgLastFilesize();
    DornierState *s = dornierState();
    FILE *f = NULL;
    int status = kl_try_open(path, NULL, s ? &f : NULL, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    char line[100];
    if (!fgets(line, sizeof line, f))
        return kl_close_file(&f, KLOAD_CANNOT_OPEN);
    char name[100];
    int shafts = 0, picks = 0;
    /* The size has to fit the pick count: 100 picks allow 2505 to 2600 bytes, the excess being the
       lines before the picks. The range of picks is tested before it enters the product. */
    if (sscanf(line, "%99s %d %d", name, &shafts, &picks) != 3 || shafts < 0 || shafts > 32 || picks < 1 ||
        picks > DOBBY_MAX_PICKS || size <= (int64_t)PICK_LINE_SIZE * picks + 4 ||
        size > (int64_t)PICK_LINE_SIZE * picks + 100)
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    if (!dobbyWithinLimits(64, picks))
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    if (mode != KLOAD_MODE_HEADER) {
        /* Two more lines come before the picks, and the second must start with byte 0x05. They are
           read only for a full load. */
        if (!fgets(line, sizeof line, f) || !fgets(line, sizeof line, f) || line[0] != 0x05)
            return kl_close_file(&f, KLOAD_CANNOT_OPEN);
        if (!newPickTable(s, picks, 1))
            return kl_close_file(&f, KLOAD_NO_MEMORY);
        /* On failure readPickLines has already freed the table, so only the file is left to close. */
        status = readPickLines(s, f, 0);
        if (status != KLOAD_OK)
            return kl_close_file(&f, status);
    }
    fclose(f);
    return reportPicks(s, hd, picks);
}

KL_TRY_LOAD(readHeaderDoTech, fillDoTech)

static int fillMus(const char *path, KlHeader *hd, int mode)
{
    if (!loadImgCheckHeader(path))
        return KLOAD_NOT_FORMAT;
    int size = loadImgLastFilesize();
    /* There is no magic to test, so a file qualifies by its length, a multiple of 25, and then by
       its first line: 2500 bytes make 100 picks. An empty file fails on the count. */
    if (size % PICK_LINE_SIZE != 0 || size / PICK_LINE_SIZE < 1 || size / PICK_LINE_SIZE > DOBBY_MAX_PICKS)
        return KLOAD_NOT_FORMAT;
    int picks = size / PICK_LINE_SIZE;
    DornierState *s = dornierState();
    FILE *f = NULL;
    int status = kl_try_open(path, NULL, s ? &f : NULL, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    char line[PICK_LINE_SIZE + 2];
    unsigned char first[DORNIER_ROW];
    if (!fgets(line, sizeof line, f))
        return kl_close_file(&f, KLOAD_CANNOT_OPEN);
    /* Decoded into a local buffer, so a file of another kind is turned away before the old table
       is replaced, in header mode too. */
    if (!decodePickLine(line, first))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    if (!dobbyWithinLimits(64, picks))
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    if (mode != KLOAD_MODE_HEADER) {
        if (!newPickTable(s, picks, 1))
            return kl_close_file(&f, KLOAD_NO_MEMORY);
        /* The first line has been consumed by the check, so its pick is stored here and reading
           goes on with pick 1. */
        memcpy(s->pickTable, first, DORNIER_ROW);
        status = readPickLines(s, f, 1);
        if (status != KLOAD_OK)
            return kl_close_file(&f, status);
    }
    fclose(f);
    return reportPicks(s, hd, picks);
}

KL_TRY_LOAD(readHeaderMus, fillMus)

/* ---- DoWeave .des ----------------------------------------------------------- */

/* The value of n hex digits at text, or -1. */
static long hexField(const char *text, int n)
{
    long v = 0;
    for (int i = 0; i < n; i++) {
        int d = hexDigit((unsigned char)text[i]);
        /* The terminating zero is no hex digit either, so a line that is too short stops here
           instead of being read past its end. */
        if (d < 0)
            return -1;
        v = v << 4 | d;
    }
    return v;
}

/* Data byte i of a record line (two hex digits from column 12), or -1. */
static long recordByte(const char *line, int i)
{
    /* Columns 0 to 11 hold three fields of four digits: the record kind, a second value and the
       data length in bytes. Byte 7 is at columns 26 and 27. */
    return hexField(line + 12 + 2 * i, 2);
}

static int isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

/* Pick count and 0x43 record count of the description record; 0 when it is
 * not one. */
static int describeWeave(const char *line, long *picks, long *records)
{
    size_t n = strlen(line);
    if (n <= 12)
        return 0;
    long kind = hexField(line, 4), second = hexField(line + 4, 4), d = hexField(line + 8, 4);
    /* The line must hold all the data it announces, two digits per byte: d = 32 needs 76
       characters. Testing second against 0 also rejects a field that is not hex. */
    if (kind < 0 || second != 0 || d < 0 || n < (size_t)(2 * d + 12))
        return 0;
    unsigned char data[33];
    /* Only the leading bytes that carry the two counts are decoded, at most 28 of the 33 that data
       can hold. */
    int need;
    if (kind == 0x42 && (d == 32 || d == 33))
        need = 28;
    else if (kind == 0x44 && d == 26)
        need = 8;
    else
        return 0;
    for (int i = 0; i < need; i++) {
        long b = recordByte(line, i);
        if (b < 0)
            return 0;
        data[i] = (unsigned char)b;
    }
    /* Kind 0x42 gives the size of the record data in bytes, 8 per record, so 800 means 100
       records; kind 0x44 gives the count itself. */
    if (kind == 0x42) {
        *picks = (long)kl_get16le(data + 22);
        *records = (long)(kl_get32le(data + 24) / 8);
    } else {
        *picks = (long)kl_get16le(data);
        *records = (long)kl_get32le(data + 4);
    }
    return 1;
}

/* Leaves no partly decoded table behind, so readRowsDoWeaveDES reports bad data after a failed
   load. */
static int weaveFail(DornierState *s, FILE *f, int status)
{
    fclose(f);
    freeWeave(s);
    return status;
}

static int fillDoWeaveDES(const char *path, KlHeader *hd, int mode)
{
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "des"))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "0010", 4) != 0 || !isDigit(h[5]) || !isDigit(h[6]) || h[7] != '.' || !isDigit(h[11]) ||
        !isDigit(h[12]))
        return KLOAD_NOT_FORMAT;
    hd->width = 32;
    hd->height = 0;
    DornierState *s = dornierState();
    FILE *f = NULL;
    int status = kl_try_open(path, NULL, s ? &f : NULL, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    char line[DOWEAVE_LINE];
    memset(line, 0, sizeof line);
    long picks = 0, records = 0;
    /* The first line is read only to get past it; the second has to be the description. */
    if (!fgetsDosMac(line, sizeof line, f) || !fgetsDosMac(line, sizeof line, f) ||
        !describeWeave(line, &picks, &records))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    hd->width = 64;
    hd->height = (int)picks;
    if (picks < 2 || picks > DOBBY_MAX_PICKS || records == 0)
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    if (!dobbyWithinLimits(64, picks))
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    if (mode != KLOAD_MODE_HEADER) {
        freeWeave(s);
        s->weaveTable = calloc((size_t)picks, DORNIER_ROW);
        if (!s->weaveTable)
            return weaveFail(s, f, KLOAD_NOT_FORMAT);
        s->weaveCount = (int)picks;
        DobbyWalk walk;
        /* Stored rows end at the announced pick count, even when a repeat expands beyond it. */
        dobbyWalkBegin(&walk, DOWEAVE_OPEN, s->weaveTable, picks, DORNIER_ROW);
        long read43 = 0;
        /* Counts 0x43 records, markers included, so it differs from the number of picks once there
           are repeats. */
        while (read43 < records) {
            if (!fgetsDosMac(line, sizeof line, f)) {
                if (feof(f) || ferror(f))
                    break;
                continue; /* an empty line */
            }
            long kind = strlen(line) >= 12 ? hexField(line, 4) : -1;
            /* These kinds carry no picks and don't count towards records. */
            if (kind == 0x1A || kind == 0x4B || kind == 0x51 || kind == 0x52)
                continue;
            if (kind != 0x43) {
                printf("DoWeave %s contains unknown record(%ld): %s\n", baseName(path), kind, line);
                return weaveFail(s, f, KLOAD_NOT_FORMAT);
            }
            read43++;
            unsigned char data[DORNIER_ROW];
            /* The length field must say 8, and the line then needs 12 + 16 = 28 characters. */
            if (hexField(line + 8, 4) != DORNIER_ROW || strlen(line) < 12 + 2 * DORNIER_ROW)
                return weaveFail(s, f, KLOAD_NOT_FORMAT);
            for (int i = 0; i < DORNIER_ROW; i++) {
                long b = recordByte(line, i);
                if (b < 0)
                    return weaveFail(s, f, KLOAD_NOT_FORMAT);
                data[i] = (unsigned char)b;
            }
            unsigned char mark = data[7];
            int status;
            /* The top two bits of the last byte tell markers from picks: 01 is a marker, anything
               else a pick. Bit 0x20 then separates end from start, so 0x40 opens a repeat and 0x60
               closes it. The count is in the first two bytes of the start marker. */
            if ((mark & 0xC0) == 0x40) {
                status = (mark & 0x20) ? dobbyRepeatEnd(&walk) : dobbyRepeatStart(&walk, kl_get16le(data));
            } else {
                /* A pick beyond the announced count is an error, while a repeat running past it is
                   only cut at the table's end. */
                if (walk.r >= picks)
                    return weaveFail(s, f, KLOAD_NOT_FORMAT);
                /* shaft 1 in bit 0 becomes the first pixel */
                reverseNegateBytes(data, DORNIER_ROW, 0);
                status = dobbyPick(&walk, data, DORNIER_ROW, 1);
            }
            if (status != KLOAD_OK)
                return weaveFail(s, f, status);
        }
    }
    fclose(f);
    /* Rewinds the row reader, which would otherwise go on from where the previous picture stopped. */
    s->weaveNextRow = 0;
    dobbyStandardOutputs(hd, 64, (int)picks);
    kl_set_description(hd->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderDoWeaveDES, fillDoWeaveDES)

static int readRowsDoWeaveDES(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    DornierState *s = dornierState();
    if (!s || !s->weaveTable)
        return KLOAD_BAD_DATA;
    size_t n = stride < DORNIER_ROW ? (size_t)stride : DORNIER_ROW;
    /* The position moves together with y, so the next band continues with the following pick; rows
       past the last pick stay blank. */
    for (int y = 0; y < count && s->weaveNextRow < s->weaveCount; y++, s->weaveNextRow++)
        memcpy(rows + (size_t)y * (size_t)stride, s->weaveTable + (size_t)s->weaveNextRow * DORNIER_ROW, n);
    return KLOAD_OK;
}

static int releaseDoWeaveDES(void)
{
    DornierState *s = dornierState();
    if (s)
        freeWeave(s);
    return KLOAD_OK;
}

/* The first three loaders differ only in how they read the file; rows and release are the same
   because they share pickTable. */
KL_LOADER(DoStyle, readHeaderDoStyle, readRowsDoStyle, releaseDoStyle)

KL_LOADER(DoTech, readHeaderDoTech, readRowsDoStyle, releaseDoStyle)

KL_LOADER(Mus, readHeaderMus, readRowsDoStyle, releaseDoStyle)

KL_LOADER(DoWeaveDES, readHeaderDoWeaveDES, readRowsDoWeaveDES, releaseDoWeaveDES)
