/* TIS/Actrom: a set of files in one folder, a header S<name>.P with the size
 * and D<name>.S01, .S02 ... with the bilevel rows, bottom row first. Either
 * kind of file opens the whole set. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

/* Loads one bilevel picture that is spread over numbered data parts. fillTis works out the partner
   file's name from the one it was given, checks the header text, and leaves part 01 open behind
   its first row. readRowsTis then reads rows in sequence and moves on to the next part once a
   part's share is used up. Both work on one TisState, so the header has to load first and rows can
   only be taken in order. */
#define TIS_HEADER_BYTES 112
#define TIS_HEADER_COMMAS 14

/* dataPath is owned here and ends in the two digits of the current part, which tisSetPart
   overwrites in place. rowsPerPart is set only when there is more than one part. rowsRead counts
   over the whole set, not per part. */
typedef struct {
    char *dataPath;
    FILE *file;
    int rowBytes;
    unsigned char parts;
    int64_t rowsPerPart;
    int rowsRead;
} TisState;

KL_FILE_BUFFER_STATE(TisState, tisState, KL_SLOT_TIS, tisRelease, dataPath)

/* The sibling called name beside path, exact or ignoring case; malloc'd. */
static char *tisSibling(const char *path, const char *name)
{
    char *found = kl_find_nocase(path, name);
    /* A file that is there but can't be read counts as missing, so callers have only null to test
       for. */
    if (found && access(found, R_OK) != 0) {
        free(found);
        found = NULL;
    }
    return found;
}

/* Opens a data part and passes over its first row. */
static int tisOpenPart(TisState *t)
{
    /* The old part is closed before its pointer is replaced. If the new one can't be opened, file
       is left null and readRowsTis refuses to go on. */
    if (t->file) fclose(t->file);
    t->file = fopen(t->dataPath, "rb");
    if (!t->file) return KLOAD_CANNOT_OPEN;
    /* Seeking past the end of a file succeeds, so a part shorter than one row is not noticed here
       but by the reads that follow. */
    if (fseeko(t->file, t->rowBytes, SEEK_SET) != 0) return KLOAD_CANNOT_OPEN;
    return KLOAD_OK;
}

/* Points the data path at the given part number, exact or ignoring case. */
static int tisSetPart(TisState *t, const char *digits)
{
    size_t n = strlen(t->dataPath);
    /* The length stays the same, so the buffer needs no growing. The new digits stay in dataPath
       even when no such file is found and 0 is returned. */
    memcpy(t->dataPath + n - 2, digits, 2);
    char *found = tisSibling(t->dataPath, NULL);
    if (!found) return 0;
    free(t->dataPath);
    t->dataPath = found;
    return 1;
}

static int fillTis(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    TisState *t = tisState();
    if (!t) return KLOAD_NO_MEMORY;
    /* Drops the file and path of an earlier load before dataPath is assigned again. */
    tisRelease(t);
    const char *base = path ? baseName(path) : NULL;
    size_t n = base ? strlen(base) : 0;
    /* Four characters, as in S1.P, is the shortest name that can match; this also keeps the
       indexes counted back from n inside the name. */
    if (n <= 3) return KLOAD_NOT_FORMAT;
    char *other = kl_strdup(base);
    if (!other) return KLOAD_NO_MEMORY;
    char *headerPath = NULL;
    unsigned char first;
    if (base[0] == 'd' || base[0] == 'D') {
        if (n <= 5 || base[n - 4] != '.' || (base[n - 3] != 's' && base[n - 3] != 'S') ||
            !isdigit((unsigned char)base[n - 2]) || !isdigit((unsigned char)base[n - 1])) {
            free(other);
            return KLOAD_NOT_FORMAT;
        }
        /* Reaches the caller as firstPart: 1 when the header file was opened, 0 when a data part
           was. */
        first = 0;
        /* Adding 15 turns D into S and taking 3 from S gives P, with upper or lower case kept.
           D12.S03 becomes S12.P after the cut. */
        other[0] = (char)(other[0] + 15);
        other[n - 3] = (char)(other[n - 3] - 3);
        other[n - 2] = '\0';
        headerPath = tisSibling(path, other);
        t->dataPath = kl_strdup(path);
    } else if ((base[0] == 's' || base[0] == 'S') && base[n - 2] == '.' && (base[n - 1] == 'p' || base[n - 1] == 'P')) {
        first = 1;
        /* The same steps backwards: S12.P becomes D12.S, and 01 is appended to give D12.S01. */
        other[0] = (char)(other[0] - 15);
        other[n - 1] = (char)(other[n - 1] + 3);
        char *dataName = kl_strprintf("%s01", other);
        t->dataPath = dataName ? tisSibling(path, dataName) : NULL;
        free(dataName);
        headerPath = t->dataPath ? kl_strdup(path) : NULL;
    } else {
        free(other);
        return KLOAD_NOT_FORMAT;
    }
    free(other);
    /* headerPath is a local copy and must be freed on each way out, while dataPath belongs to the
       state. */
    if (!headerPath || !t->dataPath) {
        free(headerPath);
        return kl_fail(KL_SLOT_TIS, KLOAD_NOT_FORMAT);
    }

    FILE *hf = fopen(headerPath, "rb");
    free(headerPath);
    if (!hf) return kl_fail(KL_SLOT_TIS, KLOAD_CANNOT_OPEN);
    char head[TIS_HEADER_BYTES + 1];
    size_t got = fread(head, 1, TIS_HEADER_BYTES, hf);
    fclose(hf);
    if (got != TIS_HEADER_BYTES) return kl_fail(KL_SLOT_TIS, KLOAD_NOT_FORMAT);
    head[TIS_HEADER_BYTES] = '\0';
    int commas = 0;
    /* Ending each field with a zero byte lets strtol read it as a string of its own: width at
       offset 0, height at 6, number of parts at 106. */
    for (int i = 0; i < TIS_HEADER_BYTES; i++)
        if (head[i] == ',') {
            head[i] = '\0';
            commas++;
        }
    if (head[111] != '0' || commas != TIS_HEADER_COMMAS) return kl_fail(KL_SLOT_TIS, KLOAD_NOT_FORMAT);
    long w = strtol(head, NULL, 10), hgt = strtol(head + 6, NULL, 10);
    unsigned char parts = (unsigned char)strtol(head + 106, NULL, 10);
    if (w <= 0 || hgt <= 0 || parts == 0) return kl_fail(KL_SLOT_TIS, KLOAD_NOT_FORMAT);
    /* Both sides are capped before they are multiplied for the size limits below. */
    if (w > KL_MAX_DIMENSION || hgt > KL_MAX_DIMENSION) return kl_fail(KL_SLOT_TIS, KLOAD_BAD_DATA);
    if (!kl_within_limits(w, hgt, (int64_t)((w + 7) / 8) * hgt)) return kl_fail(KL_SLOT_TIS, KLOAD_NO_MEMORY);
    /* Rows are padded to whole bytes: 100 pixels take 13. */
    t->rowBytes = (int)((w + 7) / 8);
    t->parts = parts;

    /* Reading starts at part 01 even if the user opened D12.S03. */
    if (!tisSetPart(t, "01")) return kl_fail(KL_SLOT_TIS, KLOAD_CANNOT_OPEN);
    int64_t size = 0;
    if (kl_file_size(t->dataPath, &size) != 0) return kl_fail(KL_SLOT_TIS, KLOAD_CANNOT_OPEN);
    if (parts > 1) {
        /* One row is taken off for the skipped one: 1300 bytes at 13 a row are 100 rows, 99 of
           them usable. The test for less than 1 also keeps readRowsTis from dividing by zero. */
        t->rowsPerPart = size / t->rowBytes - 1;
        if (t->rowsPerPart < 1) return kl_fail(KL_SLOT_TIS, KLOAD_BAD_DATA); /* no room for a row per part */
    }
    /* Every part holds at most the rows of part 01 behind its skipped row:
     * the set must hold its share of the rows it claims. */
    if (!kl_claim_fits((size - t->rowBytes) * parts, (int64_t)t->rowBytes * hgt, KL_CUT_SHORT_SHARE))
        return kl_fail(KL_SLOT_TIS, KLOAD_BAD_DATA);
    int status = tisOpenPart(t);
    if (status != KLOAD_OK) return kl_fail(KL_SLOT_TIS, status);
    t->rowsRead = 0;
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, (int)w, (int)hgt, 1);
    rec->firstPart = first;
    kl_set_description(rec->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderTis, fillTis)

/* Next part number: 09 becomes 10, 19 becomes 20. */
static int tisNextPart(TisState *t)
{
    size_t n = strlen(t->dataPath);
    char digits[2] = {t->dataPath[n - 2], t->dataPath[n - 1]};
    if (digits[1] == '9') {
        /* Part numbers have two digits, so nothing follows 99. */
        if (digits[0] == '9') return 0;
        digits[0]++;
        digits[1] = '0';
    } else {
        digits[1]++;
    }
    return tisSetPart(t, digits);
}

static int readRowsTis(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    TisState *t = tisState();
    if (!t || !t->file || !t->dataPath) return KLOAD_BAD_DATA;
    /* Limits the read to what fits the caller's row and to what the file stores for one. */
    size_t want = (size_t)(stride < t->rowBytes ? stride : t->rowBytes);
    for (int y = 0; y < count; y++) {
        /* With 99 rows a part, the change to part 02 comes before row 99 and to part 03 before row
           198. Testing rowsRead > 0 keeps part 01 from being passed over at the start. */
        if (t->parts > 1 && t->rowsRead > 0 && t->rowsRead % t->rowsPerPart == 0) {
            if (!tisNextPart(t)) return KLOAD_CANNOT_OPEN;
            int status = tisOpenPart(t);
            if (status != KLOAD_OK) return status;
        }
        /* A short part leaves its rows clear. */
        if (fread(rows + (size_t)y * (size_t)stride, 1, want, t->file) == want && want < (size_t)t->rowBytes)
            fseeko(t->file, t->rowBytes - (off_t)want, SEEK_CUR);
        /* Counts rows that came up short too, so that later parts still begin at their proper row. */
        t->rowsRead++;
    }
    return KLOAD_OK;
}

KL_LOADER_SLOT(Tis, readHeaderTis, readRowsTis, KL_SLOT_TIS)
