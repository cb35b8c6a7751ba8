/* Three small bilevel loaders sharing one open file: Asia Automation .CPMLD
 * (inverted rows), Eltex .EJP (rows stored right to left) and the Bonas
 * harness description in XML (one row marking the unused solenoid ends). */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "raster_p.h"

#define CPMLD_HEADER 76
#define ELTEX_HEADER 28
#define HARNESS_LINE 1000000

static const char cpmldText[] = "AA Computerized Pattern Maker Data File Ver 1.0";
static const char harnessDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

static _Thread_local FILE *sharedFile;
static _Thread_local int fileRowBytes;
static _Thread_local int harnessVersion;

static void sharedRelease(void *unused)
{
    (void)unused;
    if (sharedFile) fclose(sharedFile);
    sharedFile = NULL;
}

static int sharedRegister(void)
{
    static _Thread_local int registered;
    if (!registered) {
        if (kl_at_thread_exit(sharedRelease, NULL) != 0) return 0;
        registered = 1;
    }
    sharedRelease(NULL);
    return 1;
}

static int sharedFail(int status)
{
    sharedRelease(NULL);
    return status;
}

static void bilevelOutputs(unsigned char *type, int *xres, int *yres, int *mulX, int *mulY, unsigned char *cmap,
                           char *description, unsigned char *firstPart)
{
    *type = KLOAD_TYPE_BILEVEL;
    *xres = *yres = 0;
    *mulX = *mulY = 1;
    *firstPart = 1;
    cmap[0] = 0;
    setBlankDescription(description);
}

static int endLoadShared(void)
{
    sharedRelease(NULL);
    return KLOAD_OK;
}

/* ---- CPMLD ------------------------------------------------------------------ */

static int tryLoadCPMLD(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                        int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                        unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!sharedRegister()) return KLOAD_NO_MEMORY;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h || memcmp(h, cpmldText, 47) != 0 || strlen(path) <= 6 || !kl_ends_with_nocase(path, ".cpmld"))
        return KLOAD_NOT_FORMAT;
    int32_t picks = (int32_t)kl_get32le(h + 56), hooks = (int32_t)kl_get32le(h + 60);
    if (picks < 1 || picks > KL_MAX_DIMENSION || hooks < 1 || hooks > KL_MAX_DIMENSION) return KLOAD_NOT_FORMAT;
    int rowBytes = (hooks + 7) / 8;
    if ((int64_t)loadImgLastFilesize() <= (int64_t)picks * rowBytes + 75) return KLOAD_NOT_FORMAT;
    sharedFile = fopen(path, "rb");
    if (!sharedFile) return KLOAD_CANNOT_OPEN;
    if (fseeko(sharedFile, CPMLD_HEADER, SEEK_SET) != 0) return sharedFail(KLOAD_NOT_FORMAT);
    fileRowBytes = rowBytes;
    bilevelOutputs(type, xres, yres, mulX, mulY, cmap, description, firstPart);
    *width = hooks;
    *height = picks;
    *bottomUp = 1;
    return KLOAD_OK;
}

static int loadBandCPMLD(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0) return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!sharedFile) return KLOAD_BAD_DATA;
    size_t copy = (size_t)(stride < fileRowBytes ? stride : fileRowBytes);
    for (int y = 0; y < count; y++) {
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        if (fread(row, 1, copy, sharedFile) != copy) return KLOAD_BAD_DATA;
        if (copy < (size_t)fileRowBytes && fseeko(sharedFile, fileRowBytes - (int64_t)copy, SEEK_CUR) != 0)
            return KLOAD_BAD_DATA;
        /* A 0 bit is a set pixel; bytes the file does not give stay clear. */
        for (size_t i = 0; i < copy; i++) row[i] = (unsigned char)~row[i];
    }
    return KLOAD_OK;
}

int registerLoadCPMLD(void)
{
    return registerLoader(tryLoadCPMLD, loadBandCPMLD, endLoadShared);
}

/* ---- Eltex ------------------------------------------------------------------ */

static _Thread_local int eltexWidth;

static int tryLoadEltexEJP(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                           int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                           unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!sharedRegister()) return KLOAD_NO_MEMORY;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h || memcmp(h + 20, "ELTEX UK", 8) != 0 || strlen(path) <= 4 || !kl_ends_with_nocase(path, ".ejp"))
        return KLOAD_NOT_FORMAT;
    uint32_t picks = kl_get16le(h + 16), hooks = kl_get16le(h + 8), rowBytes = kl_get16le(h + 18);
    if (picks < 1 || picks > KL_MAX_DIMENSION || hooks < 1 || hooks > KL_MAX_DIMENSION) return KLOAD_NOT_FORMAT;
    if ((int64_t)loadImgLastFilesize() <= (int64_t)picks * rowBytes + 27) return KLOAD_NOT_FORMAT;
    sharedFile = fopen(path, "rb");
    if (!sharedFile) return KLOAD_CANNOT_OPEN;
    if (fseeko(sharedFile, ELTEX_HEADER, SEEK_SET) != 0) return sharedFail(KLOAD_NOT_FORMAT);
    fileRowBytes = (int)rowBytes;
    eltexWidth = (int)hooks;
    bilevelOutputs(type, xres, yres, mulX, mulY, cmap, description, firstPart);
    *width = (int)hooks;
    *height = (int)picks;
    *bottomUp = 1;
    return KLOAD_OK;
}

static int loadBandEltexEJP(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0) return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!sharedFile) return KLOAD_BAD_DATA;
    size_t r = (size_t)fileRowBytes;
    unsigned char *line = malloc(r ? r : 1);
    if (!line) return KLOAD_NO_MEMORY;
    /* Pixel x is bit x mod 8, least significant first, of byte r - 1 - x / 8. */
    int64_t limit = eltexWidth < 8 * (int64_t)r ? eltexWidth : 8 * (int64_t)r;
    if (limit > 8 * (int64_t)stride) limit = 8 * (int64_t)stride;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        if (fread(line, 1, r, sharedFile) != r) {
            status = KLOAD_BAD_DATA;
            break;
        }
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        for (int64_t x = 0; x < limit; x++)
            if (line[r - 1 - (size_t)(x >> 3)] & (1u << (x & 7))) row[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
    }
    free(line);
    return status;
}

int registerLoadEltexEJP(void)
{
    return registerLoader(tryLoadEltexEJP, loadBandEltexEJP, endLoadShared);
}

/* ---- Bonas harness XML ------------------------------------------------------ */

/* A number read like atoi, kept inside the int range. */
static int textNumber(const char *s)
{
    while (*s == ' ' || *s == '\t') s++;
    int negative = 0;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    long long v = 0;
    while (*s >= '0' && *s <= '9') {
        if (v < INT_MAX) v = v * 10 + (*s - '0');
        s++;
    }
    if (v > INT_MAX) v = INT_MAX;
    return (int)(negative ? -v : v);
}

/* The next line, or NULL at the end of the file (an empty line gives ""). */
static char *nextLine(char *buffer, FILE *f)
{
    if (fgetsDosMac(buffer, HARNESS_LINE, f)) return buffer;
    buffer[0] = 0;
    return feof(f) ? NULL : buffer;
}

static int tryLoadBonasHarnessXML(const char *path, unsigned char *type, int *width, int *height, int *xres,
                                  int *yres, int *mulX, int *mulY, unsigned char *cmap, char *description,
                                  unsigned char *bottomUp, unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!sharedRegister()) return KLOAD_NO_MEMORY;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h || memcmp(h, "<?xml version=", 14) != 0 || strlen(path) <= 4 || !kl_ends_with_nocase(path, ".xml"))
        return KLOAD_NOT_FORMAT;
    sharedFile = fopen(path, "rb");
    if (!sharedFile) return KLOAD_CANNOT_OPEN;
    bilevelOutputs(type, xres, yres, mulX, mulY, cmap, description, firstPart);
    *width = 0;
    *height = 1;
    *bottomUp = 0;
    harnessVersion = 0;
    char *line = malloc(HARNESS_LINE);
    if (!line) return sharedFail(KLOAD_NO_MEMORY);
    int w = 0;
    char *m;
    if (!nextLine(line, sharedFile) || strncmp(line, harnessDeclaration, strlen(harnessDeclaration)) != 0) goto refused;
    if (nextLine(line, sharedFile) && (m = strstr(line, "<HarnessInfo version=\"")) != NULL && strlen(m) > 24)
        harnessVersion = 10 * (m[22] - '0') + (m[24] - '0');
    if (harnessVersion <= 0) goto refused;
    if (harnessVersion < 20) {
        while (nextLine(line, sharedFile)) {
            if (strstr(line, "</Electrical>")) break;
            if ((m = strstr(line, "<Solenoid nr=\"")) != NULL && strlen(m) > 15) w = textNumber(m + 14);
        }
    } else if (nextLine(line, sharedFile) && (m = strstr(line, "<Solenoids nrSolenoids=\"")) != NULL &&
               strlen(m) > 25) {
        w = textNumber(m + 24);
    }
    if (w < 1 || w > KL_MAX_DIMENSION) goto refused;
    free(line);
    rewind(sharedFile);
    *width = w;
    return KLOAD_OK;
refused:
    free(line);
    return sharedFail(KLOAD_NOT_FORMAT);
}

static int loadBandBonasHarnessXML(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0) return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!sharedFile || count < 1) return sharedFile ? KLOAD_OK : KLOAD_BAD_DATA;
    char *line = malloc(HARNESS_LINE);
    if (!line) return KLOAD_NO_MEMORY;
    rewind(sharedFile);
    const char *tag = harnessVersion < 20 ? "<End nr=\"" : "<End bottomBelt=\"";
    size_t tagLength = strlen(tag), need = harnessVersion < 20 ? 11 : 19, from = harnessVersion < 20 ? 11 : 18;
    while (nextLine(line, sharedFile)) {
        char *m = strstr(line, tag);
        if (!m || strlen(m) < need) continue;
        int end = textNumber(m + tagLength) - 1;
        if (end >= 0 && end < 8 * (int64_t)stride && strstr(m + from, "used=\"false\""))
            rows[end >> 3] |= (unsigned char)(0x80 >> (end & 7));
    }
    free(line);
    return KLOAD_OK;
}

int registerLoadBonasHarnessXML(void)
{
    return registerLoader(tryLoadBonasHarnessXML, loadBandBonasHarnessXML, endLoadShared);
}
