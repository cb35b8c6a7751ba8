/* Three small bilevel loaders sharing one open file: Asia Automation .CPMLD
 * (inverted rows), Eltex .EJP (rows stored right to left) and the Bonas
 * harness description in XML (one row marking the unused solenoid ends). */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

#define CPMLD_HEADER 76
#define ELTEX_HEADER 28
/* Size of the buffer for one line of XML, taken from the heap by both harness callbacks. */
#define HARNESS_LINE 1000000

static const char cpmldText[] = "AA Computerized Pattern Maker Data File Ver 1.0";
static const char harnessDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

/* One record serves all three formats: the header callback of a format fills what its row callback
   needs later, and the file position carries over between calls. */
typedef struct {
    FILE *file;
    /* Length of a row as stored in the file. CPMLD derives it from the width, Eltex takes it from
       its header, and the harness loader does not use it. */
    int rowBytes;
    /* Ten times the major digit plus the minor one, so 2.0 is 20; it selects which tags both
       harness callbacks look for. */
    int harnessVersion;
    /* Width in pixels, kept because the stored row length alone does not tell where an Eltex row's
       pixels end. */
    int eltexWidth;
} SharedState;

/* The calling thread's state; NULL out of memory. */
KL_FILE_STATE(SharedState, sharedState, KL_SLOT_CPMLD_ELTEX, sharedRelease)

static void bilevelOutputs(KlHeader *hd)
{
    hd->type = KLOAD_TYPE_BILEVEL;
    hd->xres = hd->yres = 0;
    hd->mulX = hd->mulY = 1;
    hd->firstPart = 1;
    hd->cmap[0] = 0;
    setBlankDescription(hd->description);
}

/* Opens path, ending in suffix, as the thread's shared file and reads its
 * fixed header of headBytes into head (the frame's opening). */
static int openShared(const char *path, const char *suffix, SharedState **s, unsigned char *head, size_t headBytes,
                      int64_t *size)
{
    *s = sharedState();
    /* *s may be NULL here, so callers must not touch it before they have seen KLOAD_OK. */
    return kl_try_open(path, suffix, *s ? &(*s)->file : NULL, KL_SLOT_CPMLD_ELTEX, head, headBytes, KLOAD_NOT_FORMAT,
                       size);
}

/* A file of picks rows of fileRow bytes, hooks pixels wide, the first pick
 * at the bottom: it must hold every row in the dataBytes behind its header. */
static int keepPicks(SharedState *s, KlHeader *hd, int64_t picks, int64_t hooks, int64_t fileRow, int64_t dataBytes)
{
    /* The range tests come first and the arithmetic is 64-bit, so picks * fileRow cannot overflow.
       Extra bytes behind the last row are accepted. */
    if (picks < 1 || picks > KL_MAX_DIMENSION || hooks < 1 || hooks > KL_MAX_DIMENSION || dataBytes < picks * fileRow)
        return kl_fail(KL_SLOT_CPMLD_ELTEX, KLOAD_NOT_FORMAT);
    /* The limit is checked against the packed output rows, not the stored ones, which may be
       longer. */
    if (!kl_within_limits(hooks, picks, (hooks + 7) / 8 * picks))
        return kl_fail(KL_SLOT_CPMLD_ELTEX, KLOAD_NO_MEMORY);
    s->rowBytes = (int)fileRow;
    bilevelOutputs(hd);
    hd->width = (int)hooks;
    hd->height = (int)picks;
    hd->bottomUp = 1;
    return KLOAD_OK;
}

/* ---- CPMLD ------------------------------------------------------------------ */

static int fillCPMLD(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    /* 47 is the length of the text without its terminating zero. */
    if (!h || memcmp(h, cpmldText, 47) != 0) return KLOAD_NOT_FORMAT;
    SharedState *s;
    unsigned char head[CPMLD_HEADER];
    int64_t size;
    int status = openShared(path, ".cpmld", &s, head, sizeof head, &size);
    if (status != KLOAD_OK) return status;
    /* Read as signed, so a value of 2^31 or more turns negative and fails the range test in
       keepPicks. */
    int32_t picks = (int32_t)kl_get32le(head + 56), hooks = (int32_t)kl_get32le(head + 60);
    /* Widened before 7 is added, so a huge hook count cannot overflow; 100 hooks give 13 bytes. */
    return keepPicks(s, hd, picks, hooks, ((int64_t)hooks + 7) / 8, size - CPMLD_HEADER);
}

KL_TRY_LOAD(readHeaderCPMLD, fillCPMLD)

static int readRowsCPMLD(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    const SharedState *s = sharedState();
    if (!s || !s->file) return KLOAD_BAD_DATA;
    /* The first call finds the file just behind the header; each later one goes on where the last
       stopped, so bands must be read in order. */
    FILE *sharedFile = s->file;
    const int fileRowBytes = s->rowBytes;
    size_t copy = (size_t)(stride < fileRowBytes ? stride : fileRowBytes);
    for (int y = 0; y < count; y++) {
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        if (fread(row, 1, copy, sharedFile) != copy) return KLOAD_BAD_DATA;
        /* Skips what the caller's row has no room for, or the next row would start in the middle
           of this one: 13 stored bytes and a stride of 8 skip 5. */
        if (copy < (size_t)fileRowBytes && fseeko(sharedFile, fileRowBytes - (int64_t)copy, SEEK_CUR) != 0)
            return KLOAD_BAD_DATA;
        /* A 0 bit is a set pixel; bytes the file does not give stay clear. */
        for (size_t i = 0; i < copy; i++) row[i] = (unsigned char)~row[i];
    }
    return KLOAD_OK;
}

KL_LOADER_SLOT(CPMLD, readHeaderCPMLD, readRowsCPMLD, KL_SLOT_CPMLD_ELTEX)

/* ---- Eltex ------------------------------------------------------------------ */

static int fillEltexEJP(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h || memcmp(h + 20, "ELTEX UK", 8) != 0) return KLOAD_NOT_FORMAT;
    SharedState *s;
    unsigned char head[ELTEX_HEADER];
    int64_t size;
    int status = openShared(path, ".ejp", &s, head, sizeof head, &size);
    if (status != KLOAD_OK) return status;
    /* All three are 16-bit, so they fit an int; the row length is the file's own and need not
       match the hook count. */
    uint32_t picks = kl_get16le(head + 16), hooks = kl_get16le(head + 8), rowBytes = kl_get16le(head + 18);
    s->eltexWidth = (int)hooks;
    return keepPicks(s, hd, picks, hooks, rowBytes, size - ELTEX_HEADER);
}

KL_TRY_LOAD(readHeaderEltexEJP, fillEltexEJP)

static int readRowsEltexEJP(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    const SharedState *s = sharedState();
    if (!s || !s->file) return KLOAD_BAD_DATA;
    FILE *sharedFile = s->file;
    const int eltexWidth = s->eltexWidth;
    size_t r = (size_t)s->rowBytes;
    /* A stored row length of 0 passes keepPicks, and malloc(0) may return NULL, which would look
       like lack of memory. */
    unsigned char *line = malloc(r ? r : 1);
    if (!line) return KLOAD_NO_MEMORY;
    /* Pixel x is bit x mod 8, least significant first, of byte r - 1 - x / 8. */
    int64_t limit = eltexWidth < 8 * (int64_t)r ? eltexWidth : 8 * (int64_t)r;
    /* The limit is now the least of the width, the bits stored and the bits of the output row,
       which keeps both indexes below inside their buffers. */
    if (limit > 8 * (int64_t)stride) limit = 8 * (int64_t)stride;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        if (fread(line, 1, r, sharedFile) != r) {
            status = KLOAD_BAD_DATA;
            break;
        }
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        /* With r = 4, pixel 10 is bit 2 of line[2] and sets 0x20 in row[1]. */
        for (int64_t x = 0; x < limit; x++)
            if (line[r - 1 - (size_t)(x >> 3)] & (1u << (x & 7))) row[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
    }
    free(line);
    return status;
}

KL_LOADER_SLOT(EltexEJP, readHeaderEltexEJP, readRowsEltexEJP, KL_SLOT_CPMLD_ELTEX)

/* ---- Bonas harness XML ------------------------------------------------------ */

/* A number read like atoi, kept inside the int range. */
static int textNumber(const char *s)
{
    while (*s == ' ' || *s == '\t') s++;
    int negative = 0;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    long long v = 0;
    while (*s >= '0' && *s <= '9') {
        /* Digits past the int range are still consumed but no longer added, so v cannot overflow:
           99999999999 stops growing at 9999999999 and is then clamped. */
        if (v < INT_MAX) v = v * 10 + (*s - '0');
        s++;
    }
    /* The lowest result is -INT_MAX, so a caller can subtract 1 without overflow. */
    if (v > INT_MAX) v = INT_MAX;
    return (int)(negative ? -v : v);
}

/* The next line, or NULL at the end of the file (an empty line gives ""). */
static char *nextLine(char *buffer, FILE *f)
{
    if (fgetsDosMac(buffer, HARNESS_LINE, f)) return buffer;
    buffer[0] = 0;
    /* A NULL from fgetsDosMac counts as the end only when feof agrees; otherwise the caller gets
       an empty line and goes on. */
    return feof(f) ? NULL : buffer;
}

static int fillBonasHarnessXML(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h || memcmp(h, "<?xml version=", 14) != 0) return KLOAD_NOT_FORMAT;
    SharedState *s;
    /* No fixed header is read, so the text lines start at the beginning of the file. */
    int status = openShared(path, ".xml", &s, NULL, 0, NULL);
    if (status != KLOAD_OK) return status;
    FILE *sharedFile = s->file;
    bilevelOutputs(hd);
    hd->width = 0;
    hd->height = 1;
    hd->bottomUp = 0;
    int harnessVersion = s->harnessVersion = 0;
    char *line = malloc(HARNESS_LINE);
    if (!line) return kl_fail(KL_SLOT_CPMLD_ELTEX, KLOAD_NO_MEMORY);
    int w = 0;
    char *m;
    if (!nextLine(line, sharedFile) || strncmp(line, harnessDeclaration, strlen(harnessDeclaration)) != 0) goto refused;
    /* The tag is 22 characters long, so m[22] and m[24] are the digits on either side of the
       point: "1.5" gives 15. The length test keeps m[24] inside the string. */
    if (nextLine(line, sharedFile) && (m = strstr(line, "<HarnessInfo version=\"")) != NULL && strlen(m) > 24)
        harnessVersion = s->harnessVersion = 10 * (m[22] - '0') + (m[24] - '0');
    if (harnessVersion <= 0) goto refused;
    if (harnessVersion < 20) {
        while (nextLine(line, sharedFile)) {
            if (strstr(line, "</Electrical>")) break;
            /* Each match replaces w, so the last solenoid number before the closing tag becomes
               the width, not the highest. */
            if ((m = strstr(line, "<Solenoid nr=\"")) != NULL && strlen(m) > 15) w = textNumber(m + 14);
        }
    } else if (nextLine(line, sharedFile) && (m = strstr(line, "<Solenoids nrSolenoids=\"")) != NULL &&
               strlen(m) > 25) {
        /* From version 2.0 on the count is stated outright, and it is looked for on the third line
           only. */
        w = textNumber(m + 24);
    }
    /* w is still 0 when no solenoid tag was found, so such a file is refused here. */
    if (w < 1 || w > KL_MAX_DIMENSION) goto refused;
    if (!kl_within_limits(w, 1, (w + 7LL) / 8)) {
        free(line);
        return kl_fail(KL_SLOT_CPMLD_ELTEX, KLOAD_NO_MEMORY);
    }
    free(line);
    rewind(sharedFile);
    hd->width = w;
    return KLOAD_OK;
refused:
    free(line);
    return kl_fail(KL_SLOT_CPMLD_ELTEX, KLOAD_NOT_FORMAT);
}

KL_TRY_LOAD(readHeaderBonasHarnessXML, fillBonasHarnessXML)

static int readRowsBonasHarnessXML(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    const SharedState *s = sharedState();
    FILE *sharedFile = s ? s->file : NULL;
    if (!sharedFile || count < 1) return sharedFile ? KLOAD_OK : KLOAD_BAD_DATA;
    const int harnessVersion = s->harnessVersion;
    char *line = malloc(HARNESS_LINE);
    if (!line) return KLOAD_NO_MEMORY;
    /* Each call scans the whole file again, since the header callback kept only the width and the
       version. Only the first row is ever marked. */
    rewind(sharedFile);
    const char *tag = harnessVersion < 20 ? "<End nr=\"" : "<End bottomBelt=\"";
    /* need is never less than from, so m + from stays within the string, at most on its
       terminator. */
    size_t tagLength = strlen(tag), need = harnessVersion < 20 ? 11 : 19, from = harnessVersion < 20 ? 11 : 18;
    while (nextLine(line, sharedFile)) {
        char *m = strstr(line, tag);
        if (!m || strlen(m) < need) continue;
        /* Ends are numbered from 1: nr="10" becomes 9 and sets 0x40 in the second byte. A missing
           number gives -1 and is skipped. */
        int end = textNumber(m + tagLength) - 1;
        if (end >= 0 && end < 8 * (int64_t)stride && strstr(m + from, "used=\"false\""))
            rows[end >> 3] |= (unsigned char)(0x80 >> (end & 7));
    }
    free(line);
    return KLOAD_OK;
}

KL_LOADER_SLOT(BonasHarnessXML, readHeaderBonasHarnessXML, readRowsBonasHarnessXML, KL_SLOT_CPMLD_ELTEX)
