/* QTE jacquard cards (.QTE), QTE motifs (.MOT) and zipped cards (.QTZ):
 * bilevel rows, bottom row first, most significant bit leftmost. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "archive_p.h"
#include "raster_p.h"

#define MOT_TRAILER 20

static _Thread_local FILE *qteFile;
static _Thread_local int qteRowLength, qteSkip, qteWidth;
static _Thread_local char *qteWorkDir; /* folder a QTZ archive was unpacked into */

static void qteClose(void)
{
    if (qteFile)
        fclose(qteFile);
    qteFile = NULL;
}

static void qteRelease(void *unused)
{
    (void)unused;
    qteClose();
    if (qteWorkDir)
        kp_remove_tree(qteWorkDir);
    free(qteWorkDir);
    qteWorkDir = NULL;
}

static int qtePrepare(void)
{
    static _Thread_local int registered;
    qteRelease(NULL);
    if (!registered) {
        if (kl_at_thread_exit(qteRelease, NULL) != 0)
            return 0;
        registered = 1;
    }
    return 1;
}

static int qteReport(unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX, int *mulY,
                     char *description, unsigned char *bottomUp, unsigned char *firstPart, int w, int h)
{
    *type = KLOAD_TYPE_BILEVEL;
    *width = w;
    *height = h;
    *xres = *yres = 0;
    *mulX = *mulY = 1;
    setBlankDescription(description);
    *bottomUp = 1;
    *firstPart = 1;
    return KLOAD_OK;
}

/* Opens a card file; the state is clear (or holds only the QTZ folder). */
static int qteOpen(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX,
                   int *mulY, char *description, unsigned char *bottomUp, unsigned char *firstPart, int mode)
{
    size_t n = path ? strlen(path) : 0;
    if (n <= 4 || !kl_has_suffix3(path, "qte"))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h)
        return KLOAD_NOT_FORMAT;
    int w = (int)kl_get16le(h), ht = (int)kl_get16le(h + 2);
    if (w < 1 || w > KL_MAX_DIMENSION || ht < 1 || ht > KL_MAX_DIMENSION)
        return KLOAD_NOT_FORMAT;
    qteFile = fopen(path, "rb");
    if (!qteFile)
        return KLOAD_CANNOT_OPEN;
    /* Rows are width / 8 bytes (rounded down) and start at that offset: stored files are so. */
    qteRowLength = w / 8;
    if (mode != KLOAD_MODE_HEADER && fseeko(qteFile, qteRowLength, SEEK_SET) != 0) {
        qteClose();
        return KLOAD_CANNOT_OPEN;
    }
    qteSkip = 0;
    qteWidth = w;
    return qteReport(type, width, height, xres, yres, mulX, mulY, description, bottomUp, firstPart, w, ht);
}

static int tryLoadQTE(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)cmap;
    if (!qtePrepare())
        return KLOAD_NO_MEMORY;
    return qteOpen(path, type, width, height, xres, yres, mulX, mulY, description, bottomUp, firstPart, mode);
}

/* A trailer field: leading blanks, then digits; an empty field is 0. */
static int motField(const char *p)
{
    int i = 0, v = 0;
    while (i < 5 && isspace((unsigned char)p[i]))
        i++;
    while (i < 5 && p[i] >= '0' && p[i] <= '9')
        v = v * 10 + (p[i++] - '0');
    return v;
}

static int tryLoadQTEMOT(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                         int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                         unsigned char *firstPart, int mode)
{
    (void)cmap;
    (void)mode;
    if (!qtePrepare())
        return KLOAD_NO_MEMORY;
    size_t n = path ? strlen(path) : 0;
    if (!loadImgCheckHeader(path) || loadImgLastFilesize() <= 21 || n <= 4 || !kl_has_suffix3(path, "mot"))
        return KLOAD_NOT_FORMAT;
    int64_t size = loadImgLastFilesize();
    qteFile = fopen(path, "rb");
    if (!qteFile)
        return KLOAD_CANNOT_OPEN;
    char t[MOT_TRAILER];
    if (fseeko(qteFile, (off_t)(size - MOT_TRAILER), SEEK_SET) != 0 || fread(t, 1, sizeof t, qteFile) != sizeof t) {
        qteClose();
        return KLOAD_NOT_FORMAT;
    }
    for (int i = 0; i < MOT_TRAILER; i++)
        if (!isspace((unsigned char)t[i]) && !(t[i] >= '0' && t[i] <= '9')) {
            qteClose();
            return KLOAD_NOT_FORMAT;
        }
    int skip = motField(t) - 1, w = motField(t + 5) - skip, rowLength = motField(t + 10), ht = motField(t + 15);
    if (w < 1 || w > KL_MAX_DIMENSION || ht < 1 || ht > KL_MAX_DIMENSION || 8LL * rowLength < w || skip < 0 ||
        skip > 7) {
        qteClose();
        return KLOAD_NOT_FORMAT;
    }
    rewind(qteFile);
    qteRowLength = rowLength;
    qteSkip = skip;
    qteWidth = w;
    return qteReport(type, width, height, xres, yres, mulX, mulY, description, bottomUp, firstPart, w, ht);
}

static int tryLoadQTZ(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                      int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                      unsigned char *firstPart, int mode)
{
    (void)cmap;
    if (!qtePrepare())
        return KLOAD_NO_MEMORY;
    const char *tmp = llibGetTmpDir(), *unzip = llibGetUnzipCommand();
    if (!tmp || !*tmp || !unzip || !*unzip)
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    size_t n = path ? strlen(path) : 0;
    if (!h || h[0] != 'P' || h[1] != 'K' || h[2] != 3 || h[3] != 4 || n <= 5 || !kl_has_suffix3(path, "qtz"))
        return KLOAD_NOT_FORMAT;
    qteWorkDir = kl_make_work_dir("qtz");
    if (!qteWorkDir)
        return KLOAD_NOT_FORMAT;
    kl_unzip_into(path, qteWorkDir); /* a failed unpack leaves the card missing */
    const char *base = baseName(path);
    char *name = kl_strprintf("%.*sqte", (int)(strlen(base) - 3), base);
    char *card = name ? kl_find_member(qteWorkDir, name) : NULL;
    int status = card ? qteOpen(card, type, width, height, xres, yres, mulX, mulY, description, bottomUp, firstPart,
                                mode)
                      : KLOAD_NOT_FORMAT;
    free(name);
    free(card);
    if (status != KLOAD_OK || mode == KLOAD_MODE_HEADER)
        qteRelease(NULL);
    return status;
}

/* Pixel p of a delivered row is bit skip + p of the stored row; pixels with
 * no stored bit are clear. */
static void qteUnpackRow(unsigned char *out, size_t outBytes, const unsigned char *in, size_t inBytes, int skip,
                         int width)
{
    for (size_t i = 0; i < outBytes; i++) {
        unsigned hi = i < inBytes ? in[i] : 0, lo = i + 1 < inBytes ? in[i + 1] : 0;
        out[i] = (unsigned char)(skip ? ((hi << skip) | (lo >> (8 - skip))) : hi);
    }
    size_t whole = (size_t)width / 8;
    if (width % 8 && whole < outBytes)
        out[whole] &= (unsigned char)(0xFF << (8 - width % 8));
}

static int loadBandQTE(unsigned char *rows, int count, int stride)
{
    if (!qteFile || !rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    size_t full = ((size_t)qteWidth + 7) / 8;
    size_t outBytes = full < (size_t)stride ? full : (size_t)stride;
    size_t inBytes = (size_t)qteRowLength;
    unsigned char *row = malloc(inBytes + 1);
    if (!row)
        return KLOAD_NO_MEMORY;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        if (inBytes && fread(row, 1, inBytes, qteFile) != inBytes) {
            status = KLOAD_BAD_DATA;
            break;
        }
        qteUnpackRow(rows + (size_t)y * (size_t)stride, outBytes, row, inBytes, qteSkip, qteWidth);
    }
    free(row);
    return status;
}

static int endLoadQTE(void)
{
    qteRelease(NULL);
    return KLOAD_OK;
}

int registerLoadQTE(void)
{
    return registerLoader(tryLoadQTE, loadBandQTE, endLoadQTE);
}

int registerLoadQTEMOT(void)
{
    return registerLoader(tryLoadQTEMOT, loadBandQTE, endLoadQTE);
}

int registerLoadQTZ(void)
{
    return registerLoader(tryLoadQTZ, loadBandQTE, endLoadQTE);
}
