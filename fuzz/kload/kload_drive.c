#include "kload_drive.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "kload.h"
#include "kplatform.h"

#define MAX_PIXEL_BYTES (64LL << 20)

static char *workDir;
static DriveBound pictureBound;
static int bandRows; /* rows a band call asks for; 0: the whole picture in one call */

static void removeWorkDir(void)
{
    if (workDir)
        kp_remove_tree(workDir);
    free(workDir);
    workDir = NULL;
}

int driveSetUp(DriveBound bound)
{
    pictureBound = bound;
    if (!workDir) {
        workDir = kp_make_temp_dir("fuzzkload");
        if (!workDir)
            return 0;
        atexit(removeWorkDir);
        fuzzSetLoaderCommands();
    }
    llibSetTmpDir(workDir);
    return 1;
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

void driveChooseBands(const uint8_t *data, size_t size)
{
    const unsigned b = size > 0 ? data[size - 1] : 0;
    bandRows = b & 0x80 ? (int)(b & 0x0f) + 1 : 0;
}

/* The rows of a picture of height rows of bpr bytes, in bands of bandRows
 * rows. Each band goes into one block of exactly bandRows rows, a last,
 * shorter band at the block's end, so that a loader writing past the rows
 * it was asked for runs off the block. The band calls stop at the first
 * that fails (a loader that takes the whole picture only refuses the first). */
static void readBands(LoadBandFunc band, int height, int64_t bpr)
{
    const int per = bandRows > 0 && bandRows < height ? bandRows : height;
    unsigned char *block = malloc((size_t)(bpr * per));
    if (!block)
        return;
    for (int y = 0; y < height; y += per) {
        const int n = height - y < per ? height - y : per;
        if (band(block + (size_t)(per - n) * (size_t)bpr, n, (int)bpr) != KLOAD_OK)
            break;
    }
    free(block);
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

static int withinLimits(int64_t width, int64_t height, int64_t bytes)
{
    KlLimits l;
    llibGetLimits(&l);
    return width <= l.maxWidth && height <= l.maxHeight && width <= l.maxPixels / height && bytes <= l.maxAllocBytes;
}

/* Whether the rows of a full load's picture are read. */
static int readRows(int k, const char *path, int width, int height, int64_t bytes)
{
    if (pictureBound == DRIVE_SKIP_LARGE)
        return bytes <= MAX_PIXEL_BYTES;
    if (!withinLimits(width, height, bytes)) {
        fprintf(stderr, "loader %d accepted %s as %d x %d (%lld bytes), beyond the limits\n", k, path, width, height,
                (long long)bytes);
        abort();
    }
    return 1;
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
            if (mode == KLOAD_MODE_FULL && readRows(k == KLOAD_DETECT ? found : k, path, width, height, bpr * height)) {
                readBands(getLoadBand(), height, bpr);
            }
            getEndLoad()();
        }
        free(cmap);
        free(description);
        /* A nested load may have re-registered; pick the loader again. */
        returnLoaderFunctions(k == KLOAD_DETECT ? found : k, path);
    }
}

void driveOne(const char *name, const uint8_t *data, size_t size, int k)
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
static void driveFiles(const char *const *names, const uint8_t *const *parts, const size_t *sizes, int count, int k)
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

int driveIsSet(int k)
{
    for (size_t i = 0; i < sizeof setNames / sizeof setNames[0]; i++)
        if (setNames[i].loader == k)
            return 1;
    return 0;
}

void driveSet(const uint8_t *data, size_t size, int k)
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
    driveFiles(names, parts, sizes, 2, k);
}

void driveJdn(const uint8_t *data, size_t size)
{
    const char *name = "X.dis";
    driveFiles(&name, &data, &size, 1, LOADER_JDN_DIS);
}

void drivePicked(const uint8_t *data, size_t size, int k, int detectFirst)
{
    if (k == LOADER_JDN_DIS) {
        driveJdn(data, size);
        return;
    }
    char name[32];
    snprintf(name, sizeof name, "picked%s", fuzzLoaderSuffix[k]);
    if (k == LOADER_JC4_NETWORK && size > 1)
        snprintf(name, sizeof name, "picked.%u", ((unsigned)data[0] << 8) | data[1]);
    if (detectFirst)
        driveOne(name, data, size, KLOAD_DETECT);
    driveOne(name, data, size, k);
}
