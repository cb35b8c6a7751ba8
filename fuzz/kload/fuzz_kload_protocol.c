/* Drives the loader protocol over arbitrary bytes: detection, header probe,
 * full load, band and end. The input is read whole, through detection, and
 * then by its first byte: 1 to 77 picks a loader for the rest, so that every
 * loader sees hostile data; 128 + a loader of several files splits the rest
 * at the 16-bit big-endian length in bytes 1 and 2 into two files named as
 * that loader expects, in a fresh folder, and drives it on each. The external
 * commands are set, so loaders that unpack or convert first are read too.
 * Built with FUZZ_ZIP_ARCHIVES, it reads every input as a zip archive. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "kload.h"
#include "kplatform.h"

#define MAX_PIXEL_BYTES (64LL << 20)

/* The loaders that unpack a zip archive first. */
#define LOADER_QTZ 44
#define LOADER_JDN_DIS 65

static char *workDir;

static void removeWorkDir(void)
{
    if (workDir)
        kp_remove_tree(workDir);
    free(workDir);
    workDir = NULL;
}

static int bytesPerRow(unsigned char type, int width, int64_t *out)
{
    switch (type) {
    case KLOAD_TYPE_BILEVEL: *out = ((int64_t)width + 7) / 8; return 1;
    case KLOAD_TYPE_CMAP: *out = width; return 1;
    case KLOAD_TYPE_RGB: *out = 3LL * width; return 1;
    case KLOAD_TYPE_RGBA: *out = 4LL * width; return 1;
    default: return 0;
    }
}

/* A loader that claims success must report what the protocol promises. */
static void checkReport(int status, unsigned char type, int width, int height, const char *description)
{
    if (status != KLOAD_OK)
        return;
    int64_t bpr;
    if (!bytesPerRow(type, width, &bpr) || width < 1 || height < 1 || description[0] == '\0' ||
        memchr(description, 0, KLOAD_DESCRIPTION_MAX + 1) == NULL)
        abort();
}

static void drive(const char *path, int k)
{
    int found = returnLoaderFunctions(k, path);
    if (k == KLOAD_DETECT && (found < 1 || found > KLOAD_NUM_LOADERS))
        return;
    for (int mode = KLOAD_MODE_HEADER; mode <= KLOAD_MODE_FULL; mode++) {
        TryLoadFunc tryLoad = getTryLoad();
        if (!tryLoad)
            abort();
        unsigned char type = mode ? KLOAD_TYPE_RGB : 4, bottomUp = 0, firstPart = 0;
        int width = 0, height = 0, xres = 0, yres = 0, mulX = 0, mulY = 0;
        unsigned char *cmap = calloc(768, 1);
        char *description = calloc(KLOAD_DESCRIPTION_MAX + 1, 1);
        if (!cmap || !description)
            abort();
        int status = tryLoad(path, &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap, description, &bottomUp,
                             &firstPart, mode);
        checkReport(status, type, width, height, description);
        if (status == KLOAD_OK) {
            int64_t bpr = 0;
            bytesPerRow(type, width, &bpr);
            if (mode == KLOAD_MODE_FULL && bpr * height <= MAX_PIXEL_BYTES) {
                unsigned char *rows = malloc((size_t)(bpr * height));
                if (rows) {
                    LoadBandFunc band = getLoadBand();
                    band(rows, height, (int)bpr);
                    free(rows);
                }
            }
            getEndLoad()();
        }
        free(cmap);
        free(description);
        /* A nested load may have re-registered; pick the loader again. */
        returnLoaderFunctions(k == KLOAD_DETECT ? found : k, path);
    }
}

static void runOne(const char *name, const uint8_t *data, size_t size, int k)
{
    /* A fresh name each time: the header cache knows a path by its size. */
    static unsigned long serial;
    size_t n = strlen(workDir) + strlen(name) + 32;
    char *path = malloc(n);
    if (!path)
        return;
    snprintf(path, n, "%s%lu-%s", workDir, ++serial, name);
    if (fuzzWriteFile(path, data, size))
        drive(path, k);
    remove(path);
    free(path);
}

/* Files of the names given, together in a fresh folder, each driven in turn:
 * for loaders that find the rest of a design beside the file, by its name. */
static void runFiles(const char *const *names, const uint8_t *const *parts, const size_t *sizes, int count, int k)
{
    static unsigned long serial;
    char dir[64];
    snprintf(dir, sizeof dir, "set%lu/", ++serial);
    char *folder = malloc(strlen(workDir) + sizeof dir);
    if (!folder)
        return;
    strcpy(folder, workDir);
    strcat(folder, dir);
    if (mkdir(folder, 0700) == 0) {
        char *paths[2] = {NULL, NULL};
        for (int m = 0; m < count; m++) {
            paths[m] = malloc(strlen(folder) + strlen(names[m]) + 1);
            if (paths[m]) {
                strcpy(paths[m], folder);
                strcat(paths[m], names[m]);
                fuzzWriteFile(paths[m], parts[m], sizes[m]);
            }
        }
        for (int m = 0; m < count; m++)
            if (paths[m])
                drive(paths[m], k);
        for (int m = 0; m < count; m++)
            free(paths[m]);
    }
    kp_remove_tree(folder);
    free(folder);
}

#ifndef FUZZ_ZIP_ARCHIVES
/* The two file names of loaders that read a set of files. */
static const struct {
    int loader;
    const char *first, *second;
} setNames[] = {
    {18, "Sx.p", "Dx.s01"},
    {64, "x.pal", "x.gpl"}, /* the GIMP form needs its own suffix */
    {13, "d.jc4.01", "d.jc4.02"}, {14, "d.jc3.01", "d.jc3.02"}, {15, "d.j01", "d.j02"}, {17, "s.jc4", "sB.jc4"},
    {9, "d.ep", "d.001"},
    {19, "d.wea", "d.w02"},
};

static void runSet(const uint8_t *data, size_t size, int k)
{
    const char *names[2] = {NULL, NULL};
    for (size_t i = 0; i < sizeof setNames / sizeof setNames[0]; i++)
        if (setNames[i].loader == k) {
            names[0] = setNames[i].first;
            names[1] = setNames[i].second;
        }
    if (!names[0] || size < 2)
        return;
    size_t firstSize = ((size_t)data[0] << 8) | data[1];
    data += 2;
    size -= 2;
    if (firstSize > size)
        firstSize = size;
    const uint8_t *parts[2] = {data, data + firstSize};
    size_t sizes[2] = {firstSize, size - firstSize};
    runFiles(names, parts, sizes, 2, k);
}
#endif

/* A JD&N archive holds its members under the design's own base name. */
static void runJdn(const uint8_t *data, size_t size)
{
    const char *name = "X.dis";
    runFiles(&name, &data, &size, 1, LOADER_JDN_DIS);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!workDir) {
        workDir = kp_make_temp_dir("fuzzkload");
        if (!workDir)
            return 0;
        atexit(removeWorkDir);
        fuzzSetLoaderCommands();
    }
    llibSetTmpDir(workDir);
#ifdef FUZZ_ZIP_ARCHIVES
    /* The whole input as a zip archive of each loader that unpacks one. */
    runOne("input.qtz", data, size, LOADER_QTZ);
    runJdn(data, size);
#else
    runOne("input.img", data, size, KLOAD_DETECT);
    if (size > 0 && data[0] >= 1 && data[0] <= KLOAD_NUM_LOADERS) {
        char name[32];
        snprintf(name, sizeof name, "picked%s", fuzzLoaderSuffix[data[0]]);
        if (data[0] == 16 && size > 2) snprintf(name, sizeof name, "picked.%u", ((unsigned)data[1] << 8) | data[2]); /* JC4 network: hooks named from the file's first two bytes */
        if (data[0] == LOADER_JDN_DIS)
            runJdn(data + 1, size - 1);
        else
            runOne(name, data + 1, size - 1, data[0]);
    } else if (size > 0 && data[0] > 128 && data[0] <= 128 + KLOAD_NUM_LOADERS) {
        runSet(data + 1, size - 1, data[0] - 128);
    }
#endif
    return 0;
}
