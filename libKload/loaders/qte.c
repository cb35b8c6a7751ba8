/* QTE jacquard cards (.QTE), QTE motifs (.MOT) and zipped cards (.QTZ):
 * bilevel rows, bottom row first, most significant bit leftmost. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "archive_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

/* Loads bilevel card pictures in two stages that share one state per thread. A fill function
   checks the name, dimensions and limits, then leaves the file open at its first stored row
   together with rowLength, skip and width. readRowsQTE goes on from that file position, so a fill
   must succeed first and bands come out in file order. A zipped card is unpacked into a work
   folder and then takes the path of a plain one. */
#define MOT_TRAILER 20

typedef struct {
    FILE *file;
    /* rowLength is the stored bytes of a row, skip the leading bits to pass over (0 to 7) and
       width the delivered pixels. */
    int rowLength, skip, width;
    char *workDir; /* folder a QTZ archive was unpacked into */
} QteState;

static void qteClose(QteState *s)
{
    kl_close_file(&s->file, 0);
}

/* The file is closed before the folder goes, since the card may lie inside it. Clearing workDir
   lets this run again on the same state. */
static void qteRelease(void *state)
{
    QteState *s = state;
    qteClose(s);
    if (s->workDir)
        kp_remove_tree(s->workDir);
    free(s->workDir);
    s->workDir = NULL;
}

/* The calling thread's state; NULL out of memory. */
KL_STATE_GETTER(QteState, qteState, KL_SLOT_QTE, qteRelease)

/* The state, cleared of the last load; NULL out of memory. */
static QteState *qtePrepare(void)
{
    QteState *s = qteState();
    if (s)
        qteRelease(s);
    return s;
}

/* Bilevel, bottom row first, as dobby pictures are. */
static int qteReport(KlHeader *hd, int w, int h)
{
    dobbyStandardOutputs(hd, w, h);
    setBlankDescription(hd->description);
    return KLOAD_OK;
}

/* Opens a card file; the state is clear (or holds only the QTZ folder). */
static int qteOpen(QteState *s, const char *path, KlHeader *hd, int mode)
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
    /* The limit counts delivered bytes, rounded up: a width of 100 takes 13 bytes a row here
       although 12 are stored. */
    if (!kl_within_limits(w, ht, (w + 7LL) / 8 * ht))
        return KLOAD_NO_MEMORY;
    int status = kl_try_open(path, NULL, &s->file, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    /* Rows are width / 8 bytes (rounded down) and start at that offset: stored files are so. */
    s->rowLength = w / 8;
    if (mode != KLOAD_MODE_HEADER && fseeko(s->file, s->rowLength, SEEK_SET) != 0) {
        qteClose(s);
        return KLOAD_CANNOT_OPEN;
    }
    s->skip = 0;
    s->width = w;
    return qteReport(hd, w, ht);
}

static int fillQTE(const char *path, KlHeader *hd, int mode)
{
    QteState *s = qtePrepare();
    if (!s)
        return KLOAD_NO_MEMORY;
    return qteOpen(s, path, hd, mode);
}

KL_TRY_LOAD(readHeaderQTE, fillQTE)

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

static int fillQTEMOT(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    QteState *s = qtePrepare();
    if (!s)
        return KLOAD_NO_MEMORY;
    size_t n = path ? strlen(path) : 0;
    if (!loadImgCheckHeader(path) || loadImgLastFilesize() <= 21 || n <= 4 || !kl_has_suffix3(path, "mot"))
        return KLOAD_NOT_FORMAT;
    int64_t size;
    int status = kl_try_open(path, NULL, &s->file, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, &size);
    if (status != KLOAD_OK)
        return status;
    char t[MOT_TRAILER];
    if (fseeko(s->file, (off_t)(size - MOT_TRAILER), SEEK_SET) != 0 || fread(t, 1, sizeof t, s->file) != sizeof t) {
        qteClose(s);
        return KLOAD_NOT_FORMAT;
    }
    /* A sign or letter refuses the file here, before motField could take it for the end of a
       number. */
    for (int i = 0; i < MOT_TRAILER; i++)
        if (!isspace((unsigned char)t[i]) && !(t[i] >= '0' && t[i] <= '9')) {
            qteClose(s);
            return KLOAD_NOT_FORMAT;
        }
    /* Four fields of five characters: first pixel counted from 1, last pixel, bytes per row,
       height. With 3, 50, 7 and 20, skip is 2 and the width 48. An empty first field makes skip
       -1, which the test below refuses. */
    int skip = motField(t) - 1, w = motField(t + 5) - skip, rowLength = motField(t + 10), ht = motField(t + 15);
    if (w < 1 || w > KL_MAX_DIMENSION || ht < 1 || ht > KL_MAX_DIMENSION || 8LL * rowLength < w || skip < 0 ||
        skip > 7) {
        qteClose(s);
        return KLOAD_NOT_FORMAT;
    }
    if (!kl_within_limits(w, ht, (w + 7LL) / 8 * ht)) {
        qteClose(s);
        return KLOAD_NO_MEMORY;
    }
    /* The trailer was read from the end, but the rows start at byte 0. */
    rewind(s->file);
    s->rowLength = rowLength;
    s->skip = skip;
    s->width = w;
    return qteReport(hd, w, ht);
}

KL_TRY_LOAD(readHeaderQTEMOT, fillQTEMOT)

static int fillQTZ(const char *path, KlHeader *hd, int mode)
{
    QteState *s = qtePrepare();
    if (!s)
        return KLOAD_NO_MEMORY;
    const char *tmp = llibGetTmpDir(), *unzip = llibGetUnzipCommand();
    if (!tmp || !*tmp || !unzip || !*unzip)
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    size_t n = path ? strlen(path) : 0;
    if (!h || h[0] != 'P' || h[1] != 'K' || h[2] != 3 || h[3] != 4 || n <= 5 || !kl_has_suffix3(path, "qtz"))
        return KLOAD_NOT_FORMAT;
    s->workDir = kl_make_work_dir("qtz");
    if (!s->workDir)
        return KLOAD_NOT_FORMAT;
    kl_unzip_into(path, s->workDir); /* a failed unpack leaves the card missing */
    const char *base = baseName(path);
    /* Swaps the last three letters of the archive's base name, so "rose.qtz" is searched for
       "rose.qte". */
    char *name = kl_strprintf("%.*sqte", (int)(strlen(base) - 3), base);
    char *card = name ? kl_find_member(s->workDir, name) : NULL;
    int status = card ? qteOpen(s, card, hd, mode) : KLOAD_NOT_FORMAT;
    free(name);
    free(card);
    /* After a full load the folder must stay, because readRowsQTE still reads the card inside it;
       the next load removes it. */
    if (status != KLOAD_OK || mode == KLOAD_MODE_HEADER)
        qteRelease(s);
    return status;
}

KL_TRY_LOAD(readHeaderQTZ, fillQTZ)

/* Pixel p of a delivered row is bit skip + p of the stored row; pixels with
 * no stored bit are clear. */
static void qteUnpackRow(unsigned char *out, size_t outBytes, const unsigned char *in, size_t inBytes, int skip,
                         int width)
{
    for (size_t i = 0; i < outBytes; i++) {
        /* With skip 2, bytes 0x3F 0x80 give 0xFC | 0x02 = 0xFE: the cast drops the two skipped
           bits and the next byte fills the gap. */
        unsigned hi = i < inBytes ? in[i] : 0, lo = i + 1 < inBytes ? in[i + 1] : 0;
        out[i] = (unsigned char)(skip ? ((hi << skip) | (lo >> (8 - skip))) : hi);
    }
    size_t whole = (size_t)width / 8;
    /* Clears the bits behind the last pixel: width 100 leaves 4 pixels in byte 12, so the mask is
       0xF0. */
    if (width % 8 && whole < outBytes)
        out[whole] &= (unsigned char)(0xFF << (8 - width % 8));
}

static int readRowsQTE(unsigned char *rows, int count, int stride)
{
    const QteState *s = qteState();
    if (!s || !s->file)
        return KLOAD_BAD_DATA;
    size_t full = ((size_t)s->width + 7) / 8;
    size_t outBytes = full < (size_t)stride ? full : (size_t)stride;
    size_t inBytes = (size_t)s->rowLength;
    /* One spare byte keeps the request above zero for cards under 8 pixels wide, whose rowLength
       is 0; malloc(0) may return NULL. */
    unsigned char *row = malloc(inBytes + 1);
    if (!row)
        return KLOAD_NO_MEMORY;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        /* Such narrow cards read nothing and deliver clear rows. */
        if (inBytes && fread(row, 1, inBytes, s->file) != inBytes) {
            status = KLOAD_BAD_DATA;
            break;
        }
        qteUnpackRow(rows + (size_t)y * (size_t)stride, outBytes, row, inBytes, s->skip, s->width);
    }
    free(row);
    return status;
}

KL_LOADER_SLOT(QTE, readHeaderQTE, readRowsQTE, KL_SLOT_QTE)

KL_LOADER_SLOT(QTEMOT, readHeaderQTEMOT, readRowsQTE, KL_SLOT_QTE)

KL_LOADER_SLOT(QTZ, readHeaderQTZ, readRowsQTE, KL_SLOT_QTE)
