/* The readers of libKiconio over arbitrary bytes. The first byte chooses:
 * 0 modulo 4, the rest is a recent-files file, read and then saved into;
 * 2 modulo 4, the rest is an icon cache file, read and its record drawn;
 * odd, the rest describes an icon drawn into a cell:
 *   form, icon width, icon height, fit size, flags (1 fit, 2 centre,
 *   4 data unpacked), cell width (2 bytes, big-endian), colour count
 *   (0 = 256), that many R, G, B triples, then the icon data. */
#define _DEFAULT_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kiconio.h"
#include "kplatform.h"

#define CELL_WIDTH_MAX 1024

static char *workDir;
static BrowseIO *context;

static void removeWorkDir(void)
{
    browseIO_delete(context);
    context = NULL;
    if (workDir)
        kp_remove_tree(workDir);
    free(workDir);
    workDir = NULL;
}

static int makeWorkDir(void)
{
    if (!workDir) {
        workDir = kp_make_temp_dir("fuzz-kiconio-");
        if (!workDir)
            return 0;
        atexit(removeWorkDir);
    }
    return 1;
}

static void history(const uint8_t *data, size_t size)
{
    if (!makeWorkDir())
        return;
    char file[4096], entry[4096];
    snprintf(file, sizeof file, "%shistory", workDir);
    snprintf(entry, sizeof entry, "%sentry", workDir);
    FILE *f = fopen(file, "wb");
    if (!f)
        return;
    fwrite(data, 1, size, f);
    fclose(f);

    char *first[KICONIO_RECENT_MAX] = {0}, *second[KICONIO_RECENT_MAX] = {0}, *folders[KICONIO_RECENT_MAX] = {0};
    getRecentFiles(second, first, folders, file, KICONIO_RECENT_MAX);
    for (int i = 0; i < KICONIO_RECENT_MAX; i++) {
        free(first[i]);
        free(second[i]);
        free(folders[i]);
    }
    saveRecentFile(entry, size & 1, file, 3);
}

static void icon(const uint8_t *data, size_t size)
{
    if (size < 8)
        return;
    int form = data[0], w = data[1], h = data[2], fitSize = data[3], flags = data[4];
    int cellWidth = (data[5] << 8 | data[6]) % CELL_WIDTH_MAX + 1;
    int count = data[7] ? data[7] : 256;
    data += 8;
    size -= 8;
    unsigned char cmap[768] = {0};
    size_t mapBytes = (size_t)count * 3 < size ? (size_t)count * 3 : size;
    memcpy(cmap, data, mapBytes);
    data += mapBytes;
    size -= mapBytes;

    size_t rowBytes = form == 0 ? (size_t)(w + 7) / 8 : form == 2 ? 3 * (size_t)w : form == 7 ? 4 * (size_t)w : (size_t)w;
    /* length 0 means unpacked data, which must then be all there */
    if (!size || ((flags & 4) && size < rowBytes * (size_t)h))
        return;
    int length = (flags & 4) ? 0 : (int)size;
    uint32_t *cell = malloc(sizeof(uint32_t) * (size_t)cellWidth * (size_t)(fitSize + 2));
    if (!cell)
        return;
    browseIO_renderBrowseIconImage(NULL, data, length, form, w, h, cmap, fitSize,
                                   flags & 1, cellWidth, flags & 2, cell, cellWidth * 4);
    free(cell);
}

/* The cache file of one image path; the context's icon size is the one
 * the file names, so that the reader goes past its first check. */
static void cacheFile(const uint8_t *data, size_t size)
{
    if (!makeWorkDir())
        return;
    if (!context) {
        /* the cache folder inside the work folder, never the user's */
        setenv("XDG_DATA_HOME", workDir, 1);
        context = browseIO_new();
        if (!context)
            return;
    }
    if (!context->cacheEnabled)
        return;
    const char *key = "/fuzz/image.png";
    char name[34], file[4200];
    insertHexDir(md5string(key, strlen(key)), name);
    snprintf(file, sizeof file, "%s/%s", context->iconCachePath, name);
    FILE *f = fopen(file, "wb");
    if (!f)
        return;
    fwrite(data, 1, size, f);
    fclose(f);

    browseIO_setImageIconSize(context, size > 6 && data[6] ? data[6] : 64);
    imageInfo info = {0};
    info.modifiedTime = 1; /* older than the file */
    if (readIconCacheFile(context, key, &info) && info.iconData) {
        int fit = context->iconSize;
        uint32_t *cell = malloc(sizeof(uint32_t) * (size_t)fit * (size_t)(fit + 2));
        if (cell)
            browseIO_renderBrowseIconImage(context, info.iconData, info.iconDataLength, info.iconState,
                                           info.iconWidth, info.iconHeight, info.colorMap, fit, 1, fit, 1, cell,
                                           fit * 4);
        free(cell);
    }
    freeImageI(&info);
    unlink(file);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        icon(data + 1, size - 1);
    else if (data[0] & 2)
        cacheFile(data + 1, size - 1);
    else
        history(data + 1, size - 1);
    return 0;
}
