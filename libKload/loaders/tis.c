/* TIS/Actrom: a set of files in one folder, a header S<name>.P with the size
 * and D<name>.S01, .S02 ... with the bilevel rows, bottom row first. Either
 * kind of file opens the whole set. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "raster_p.h"

#define TIS_HEADER_BYTES 112
#define TIS_HEADER_COMMAS 14

static _Thread_local char *tisDataPath;
static _Thread_local FILE *tisFile;
static _Thread_local int tisRowBytes;
static _Thread_local unsigned char tisParts;
static _Thread_local int64_t tisRowsPerPart;
static _Thread_local int tisRowsRead;

static void tisRelease(void *unused)
{
    (void)unused;
    if (tisFile) fclose(tisFile);
    tisFile = NULL;
    free(tisDataPath);
    tisDataPath = NULL;
}

static int tisFail(int status)
{
    tisRelease(NULL);
    return status;
}

static int endLoadTis(void)
{
    return tisFail(KLOAD_OK);
}

/* The sibling called name beside path, exact or ignoring case; malloc'd. */
static char *tisSibling(const char *path, const char *name)
{
    char *found = kl_find_nocase(path, name);
    if (found && access(found, R_OK) != 0) {
        free(found);
        found = NULL;
    }
    return found;
}

/* Opens a data part and passes over its first row. */
static int tisOpenPart(void)
{
    if (tisFile) fclose(tisFile);
    tisFile = fopen(tisDataPath, "rb");
    if (!tisFile) return KLOAD_CANNOT_OPEN;
    if (fseeko(tisFile, tisRowBytes, SEEK_SET) != 0) return KLOAD_CANNOT_OPEN;
    return KLOAD_OK;
}

/* Points the data path at the given part number, exact or ignoring case. */
static int tisSetPart(const char *digits)
{
    size_t n = strlen(tisDataPath);
    memcpy(tisDataPath + n - 2, digits, 2);
    char *found = tisSibling(tisDataPath, NULL);
    if (!found) return 0;
    free(tisDataPath);
    tisDataPath = found;
    return 1;
}

static int tryLoadTis(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX,
                      int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)cmap;
    (void)mode;
    tisRelease(NULL);
    static _Thread_local int releaseRegistered;
    if (!releaseRegistered) {
        if (kl_at_thread_exit(tisRelease, NULL) != 0) return KLOAD_NO_MEMORY;
        releaseRegistered = 1;
    }
    const char *base = path ? baseName(path) : NULL;
    size_t n = base ? strlen(base) : 0;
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
        first = 0;
        other[0] = (char)(other[0] + 15);
        other[n - 3] = (char)(other[n - 3] - 3);
        other[n - 2] = '\0';
        headerPath = tisSibling(path, other);
        tisDataPath = kl_strdup(path);
    } else if ((base[0] == 's' || base[0] == 'S') && base[n - 2] == '.' && (base[n - 1] == 'p' || base[n - 1] == 'P')) {
        first = 1;
        other[0] = (char)(other[0] - 15);
        other[n - 1] = (char)(other[n - 1] + 3);
        char *dataName = kl_strprintf("%s01", other);
        tisDataPath = dataName ? tisSibling(path, dataName) : NULL;
        free(dataName);
        headerPath = tisDataPath ? kl_strdup(path) : NULL;
    } else {
        free(other);
        return KLOAD_NOT_FORMAT;
    }
    free(other);
    if (!headerPath || !tisDataPath) {
        free(headerPath);
        return tisFail(KLOAD_NOT_FORMAT);
    }

    FILE *hf = fopen(headerPath, "rb");
    free(headerPath);
    if (!hf) return tisFail(KLOAD_CANNOT_OPEN);
    char head[TIS_HEADER_BYTES + 1];
    size_t got = fread(head, 1, TIS_HEADER_BYTES, hf);
    fclose(hf);
    if (got != TIS_HEADER_BYTES) return tisFail(KLOAD_NOT_FORMAT);
    head[TIS_HEADER_BYTES] = '\0';
    int commas = 0;
    for (int i = 0; i < TIS_HEADER_BYTES; i++)
        if (head[i] == ',') {
            head[i] = '\0';
            commas++;
        }
    if (head[111] != '0' || commas != TIS_HEADER_COMMAS) return tisFail(KLOAD_NOT_FORMAT);
    long w = strtol(head, NULL, 10), hgt = strtol(head + 6, NULL, 10);
    unsigned char parts = (unsigned char)strtol(head + 106, NULL, 10);
    if (w <= 0 || hgt <= 0 || parts == 0) return tisFail(KLOAD_NOT_FORMAT);
    if (w > KL_MAX_DIMENSION || hgt > KL_MAX_DIMENSION) return tisFail(KLOAD_BAD_DATA);
    tisRowBytes = (int)((w + 7) / 8);
    tisParts = parts;

    if (!tisSetPart("01")) return tisFail(KLOAD_CANNOT_OPEN);
    if (parts > 1) {
        int64_t size = 0;
        if (kl_file_size(tisDataPath, &size) != 0) return tisFail(KLOAD_CANNOT_OPEN);
        tisRowsPerPart = size / tisRowBytes - 1;
        if (tisRowsPerPart < 1) return tisFail(KLOAD_BAD_DATA); /* no room for a row per part */
    }
    int status = tisOpenPart();
    if (status != KLOAD_OK) return tisFail(status);
    tisRowsRead = 0;
    *type = KLOAD_TYPE_BILEVEL;
    *width = (int)w;
    *height = (int)hgt;
    *xres = *yres = 0;
    *mulX = *mulY = 1;
    *bottomUp = 1;
    *firstPart = first;
    kl_set_description(description, " ");
    return KLOAD_OK;
}

/* Next part number: 09 becomes 10, 19 becomes 20. */
static int tisNextPart(void)
{
    size_t n = strlen(tisDataPath);
    char digits[2] = {tisDataPath[n - 2], tisDataPath[n - 1]};
    if (digits[1] == '9') {
        if (digits[0] == '9') return 0;
        digits[0]++;
        digits[1] = '0';
    } else {
        digits[1]++;
    }
    return tisSetPart(digits);
}

static int loadBandTis(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0) return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!tisFile || !tisDataPath) return KLOAD_BAD_DATA;
    size_t want = (size_t)(stride < tisRowBytes ? stride : tisRowBytes);
    for (int y = 0; y < count; y++) {
        if (tisParts > 1 && tisRowsRead > 0 && tisRowsRead % tisRowsPerPart == 0) {
            if (!tisNextPart()) return KLOAD_CANNOT_OPEN;
            int status = tisOpenPart();
            if (status != KLOAD_OK) return status;
        }
        /* A short part leaves its rows clear. */
        if (fread(rows + (size_t)y * (size_t)stride, 1, want, tisFile) == want && want < (size_t)tisRowBytes)
            fseeko(tisFile, tisRowBytes - (off_t)want, SEEK_CUR);
        tisRowsRead++;
    }
    return KLOAD_OK;
}

int registerLoadTis(void)
{
    return registerLoader(tryLoadTis, loadBandTis, endLoadTis);
}
