/* Nuovo Pignone FAST .ARM dobby programs: "X"-records of up to 32 picks of
 * five bytes, shaft 1 in bit 0. */
#include <stdlib.h>
#include <string.h>

#include "dobby_p.h"
#include "kload_p.h"

#define PIGNONE_ROW 5
#define PIGNONE_MAX_RUN 32
#define PIGNONE_MIN_FILE 21

static _Thread_local unsigned char *pignoneProgram;
static _Thread_local int pignonePicks;
static _Thread_local int pignoneNext;
static _Thread_local int releaseRegistered;

static void freeProgram(void)
{
    free(pignoneProgram);
    pignoneProgram = NULL;
    pignonePicks = 0;
    pignoneNext = 0;
}

static void releasePignone(void *unused)
{
    (void)unused;
    freeProgram();
}

static int pignoneFail(FILE *f, int status)
{
    fclose(f);
    freeProgram();
    return status;
}

static int tryLoadPignoneARM(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                             int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                             unsigned char *firstPart, int mode)
{
    (void)cmap;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "arm"))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || h[0] != 'X' || h[1] <= 5 || h[2] != 0 || h[3] != 0)
        return KLOAD_NOT_FORMAT;
    unsigned picks = kl_get16le(h + 4), headLength = h[1];
    if (picks < 2 || picks > DOBBY_MAX_PICKS || loadImgLastFilesize() < PIGNONE_MIN_FILE)
        return KLOAD_NOT_FORMAT;
    if (!releaseRegistered) {
        if (kl_at_thread_exit(releasePignone, NULL) != 0)
            return KLOAD_NO_MEMORY;
        releaseRegistered = 1;
    }
    freeProgram();
    if (mode != KLOAD_MODE_HEADER) {
        FILE *f = fopen(path, "rb");
        if (!f)
            return KLOAD_CANNOT_OPEN;
        unsigned char b[256];
        if (fread(b, 1, 6, f) != 6 || fread(b, 1, headLength - 4, f) != headLength - 4)
            return pignoneFail(f, KLOAD_NOT_FORMAT);
        pignoneProgram = calloc(picks, PIGNONE_ROW);
        if (!pignoneProgram)
            return pignoneFail(f, KLOAD_NO_MEMORY);
        /* every record is checked before it is stored; a later one
         * overwrites the picks of an earlier one */
        unsigned read = 0;
        while (read < picks) {
            if (fread(b, 1, 4, f) != 4)
                return pignoneFail(f, KLOAD_NOT_FORMAT);
            unsigned length = b[1], first = kl_get16le(b + 2);
            if (b[0] != 'X' || length < 7 || (length - 2) % PIGNONE_ROW != 0 || first < 1 || first > picks)
                return pignoneFail(f, KLOAD_NOT_FORMAT);
            unsigned n = (length - 2) / PIGNONE_ROW;
            if (n > picks - first + 1)
                n = picks - first + 1;
            if (n < 1 || n > PIGNONE_MAX_RUN)
                return pignoneFail(f, KLOAD_NOT_FORMAT);
            if (fread(pignoneProgram + (size_t)(first - 1) * PIGNONE_ROW, 1, n * PIGNONE_ROW, f) != n * PIGNONE_ROW)
                return pignoneFail(f, KLOAD_NOT_FORMAT);
            read += n;
        }
        fclose(f);
        pignonePicks = (int)picks;
        reverseNegateBytes(pignoneProgram, (int)picks * PIGNONE_ROW, 0);
    }
    dobbyStandardOutputs(type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, PIGNONE_ROW * 8,
                         (int)picks);
    kl_set_description(description, " ");
    return KLOAD_OK;
}

static int loadBandPignoneARM(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!pignoneProgram)
        return KLOAD_BAD_DATA;
    dobbyCopyTableRows(pignoneProgram, PIGNONE_ROW, pignonePicks, &pignoneNext, rows, count, stride);
    return KLOAD_OK;
}

static int endLoadPignoneARM(void)
{
    freeProgram();
    return KLOAD_OK;
}

int registerLoadPignoneARM(void)
{
    return registerLoader(tryLoadPignoneARM, loadBandPignoneARM, endLoadPignoneARM);
}
