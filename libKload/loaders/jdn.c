/* JD&N design (.DIS): a zip archive holding the picture as a TIFF file (.RAP)
 * and its resolution (.MIC) beside other files of the same base name. */
#define _GNU_SOURCE
#include <locale.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "archive_p.h"
#include "kl_header.h"
#include "kload_raster.h"
#include "raster_p.h"
#include "tiff_p.h"

#define JDN_LINE 200

/* The mark of a zip local file header; h must hold at least four bytes. */
static int zipSignature(const unsigned char *h)
{
    return h[0] == 0x50 && h[1] == 0x4B && h[2] == 0x03 && h[3] == 0x04;
}

/* Unpacks straight into the temporary directory, and returns 1 on success and 0 on failure. The
   directory is given a closing slash when it lacks one; the test for an empty name must come
   first, as tmp[n - 1] is read. */
int llibUnzipDIS(const char *path)
{
    const char *tmp = llibGetTmpDir();
    if (!path || !tmp || !*tmp)
        return 0;
    size_t n = strlen(tmp);
    char *dir = tmp[n - 1] == '/' ? kl_strdup(tmp) : kl_strprintf("%s/", tmp);
    int ok = dir && kl_unzip_into(path, dir) == 0;
    free(dir);
    return ok;
}

/* Cuts line in place at each '|' and stores where the fields begin. "cm|2.5|3" with maximum 3
   gives offsets 0, 3 and 7 and returns 3. Once maximum fields are found, further bars stay in the
   last one; offsets beyond 65535 would not fit and are not taken. */
int llibParseLineJDN(char *line, unsigned short *offsets, int maximum)
{
    if (!line || !offsets || maximum < 1)
        return 1;
    offsets[0] = 0;
    int count = 1;
    size_t n = strlen(line);
    for (size_t i = 0; i < n && count < maximum && i + 1 <= 0xFFFF; i++)
        if (line[i] == '|') {
            line[i] = 0;
            offsets[count++] = (unsigned short)(i + 1);
        }
    return count;
}

/* Numbers of the .MIC file always have '.' as the decimal point. */
static locale_t cLocale;
/* The locale is made once and shared by all threads, so it must not be freed after use. */
static pthread_once_t cLocaleOnce = PTHREAD_ONCE_INIT;

static void makeCLocale(void)
{
    cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
}

/* Returns 0 when the locale could not be made, which readMic treats as no value given. */
static double micNumber(const char *text)
{
    pthread_once(&cLocaleOnce, makeCLocale);
    return cLocale ? strtod_l(text, NULL, cLocale) : 0.0;
}

/* The .MIC resolution in thousandths of a dpi, where the file gives it. */
static void readMic(const char *dir, const char *stem, int *xres, int *yres)
{
    char *name = kl_strprintf("%smic", stem);
    char *mic = name ? kl_find_member(dir, name) : NULL;
    FILE *f = mic ? fopen(mic, "r") : NULL;
    if (!f) {
        printf("Cant' open dpi file %s%s\n", dir, name ? name : "");
        free(name);
        free(mic);
        return;
    }
    char line[JDN_LINE];
    while (fgetsDosMac(line, sizeof line, f)) {
        if (strncmp(line, "cm|", 3) != 0)
            continue;
        /* A decimal comma becomes a point, since micNumber reads only the latter. */
        for (char *p = line + 3; *p; p++)
            if (*p == ',')
                *p = '.';
        unsigned short at[3];
        if (llibParseLineJDN(line, at, 3) != 3)
            continue;
        /* The values are dots per centimetre: 100 gives 2540 * 100 = 254000, or 254 dpi. A value
           of 0.01 or less keeps the resolution already read from the TIFF file, and a later cm
           line replaces an earlier one. */
        double x = micNumber(line + at[1]), y = micNumber(line + at[2]);
        if (x > 0.01)
            *xres = clampRes(2540.0 * x);
        if (y > 0.01)
            *yres = clampRes(2540.0 * y);
    }
    fclose(f);
    free(name);
    free(mic);
}

static int fillDIS(const char *path, KlHeader *hd, int mode)
{
    const char *tmp = llibGetTmpDir(), *unzip = llibGetUnzipCommand();
    if (!tmp || !*tmp || !unzip || !*unzip)
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    size_t n = path ? strlen(path) : 0;
    if (!h || !zipSignature(h) || n <= 5 || !kl_has_suffix3(path, "dis"))
        return KLOAD_NOT_FORMAT;
    unsigned char sig[5];
    int status = kl_try_peek(path, NULL, sig, sizeof sig, KLOAD_NOT_FORMAT);
    if (status != KLOAD_OK)
        return status;
    if (!zipSignature(sig))
        return KLOAD_NOT_FORMAT;

    /* From here on the work directory exists, so every way out must either remove it or hand it to
       the TIFF loader. */
    char *dir = kl_make_work_dir("jdn");
    if (!dir)
        return KLOAD_CANNOT_OPEN;
    kl_unzip_into(path, dir); /* a failed unpack leaves the picture missing */
    const char *base = baseName(path);
    /* Only the three letters of the suffix go and the dot stays: "rose.dis" gives "rose.", then
       "rose.rap" and "rose.mic". */
    char *stem = kl_strprintf("%.*s", (int)(strlen(base) - 3), base);
    char *rapName = stem ? kl_strprintf("%srap", stem) : NULL;
    char *rap = rapName ? kl_find_member(dir, rapName) : NULL;
    status = KLOAD_NOT_FORMAT;
    if (rap) {
        status = readHeaderTIFF(rap, &hd->type, &hd->width, &hd->height, &hd->xres, &hd->yres, &hd->mulX, &hd->mulY,
                             hd->cmap, hd->description, &hd->bottomUp, &hd->firstPart, mode);
        if (status == KLOAD_OK)
            readMic(dir, stem, &hd->xres, &hd->yres);
    }
    /* The unpacked picture is needed only if bands will follow. After a header-only load the TIFF
       state is released before the directory is removed; otherwise the directory stays, because
       readRowsTIFF delivers the rows. */
    if (status != KLOAD_OK || mode == KLOAD_MODE_HEADER) {
        if (status == KLOAD_OK)
            releaseTIFF();
        kp_remove_tree(dir);
    } else {
        tiffSetJdnWorkDir(dir);
    }
    free(dir);
    free(stem);
    free(rapName);
    free(rap);
    return status;
}

KL_TRY_LOAD(readHeaderDIS, fillDIS)

KL_LOADER(DIS, readHeaderDIS, readRowsTIFF, releaseTIFF)
