/* Arbitrary bytes in a fresh folder, once as they are and once named by
 * their first byte as any loader expects: listed, their icons made at size
 * 64 and drawn, their cache kept in a private folder. */
#define _DEFAULT_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "kiconio.h"
#include "kplatform.h"

/* Turns each input into one or two files in a new folder, has the folder listed and draws the
   icons that come back. The context, the listing job and the load job are built on the first input
   and reused by later ones, each made from the one before. Every run therefore clears up after
   itself: the icon data, the cached icons and the folder. */
#define ICON_SIZE 64
/* Larger images are described only: a full load of them would only measure
 * the allocator. */
#define MAKE_ICON_PIXELS_MAX (4 * 1024 * 1024)

static char *workDir;
static BrowseIO *context;
static BrowseIOLoadDirJob *dirJob;
static BrowseIOLoadJob *loadJob;
static unsigned long run;

static void finish(void)
{
    browseIOLoadJob_delete(loadJob);
    browseIOLoadDirJob_delete(dirJob);
    browseIO_delete(context);
    if (workDir)
        kp_remove_tree(workDir);
    free(workDir);
}

static int setUp(void)
{
    if (context)
        return 1;
    workDir = kp_make_temp_dir("fuzz-listing-");
    if (!workDir)
        return 0;
    /* Set before the context exists, so that a data folder looked up from here on is the private
       one. */
    setenv("XDG_DATA_HOME", workDir, 1);
    context = browseIO_new();
    /* A failure is passed down as NULL, so testing loadJob alone covers all three objects. */
    dirJob = context ? browseIOLoadDirJob_new(context) : NULL;
    loadJob = dirJob ? browseIOLoadJob_new(dirJob) : NULL;
    atexit(finish);
    if (!loadJob)
        return 0;
    browseIO_setImageIconSize(context, ICON_SIZE);
    fuzzSetLoaderCommands();
    return 1;
}

/* The cache file of a listed image goes with its folder. */
static void forgetIcon(const char *file)
{
    char name[34], cached[4300];
    /* The name comes from the MD5 of the path string, not of the file's bytes, so the path must be
       spelled as it was when the icon was cached. */
    insertHexDir(md5string(file, strlen(file)), name);
    snprintf(cached, sizeof cached, "%s/%s", context->iconCachePath, name);
    unlink(cached);
}

static void drawIcon(const imageInfo *info)
{
    if (!info->iconData)
        return;
    static uint32_t cell[ICON_SIZE * (ICON_SIZE + 2)];
    browseIO_renderBrowseIconImage(context, info->iconData, info->iconDataLength, info->iconState, info->iconWidth,
                                   info->iconHeight, info->colorMap, ICON_SIZE, 1, ICON_SIZE, 1, cell,
                                   ICON_SIZE * 4);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!setUp())
        return 0;
    char folder[4200], file[4300], named[4400];
    snprintf(folder, sizeof folder, "%sin%lu", workDir, run++);
    snprintf(file, sizeof file, "%s/image", folder);
    snprintf(named, sizeof named, "%s/picked%s", folder, size > 1 ? fuzzSuffixFor(data[0]) : "");
    if (mkdir(folder, 0700) != 0)
        return 0;
    int wrote = fuzzWriteFile(file, data, size);
    /* The call stands left of || so that the second file is written even when the first one was;
       either file is enough to go on. */
    if (size > 1)
        wrote = fuzzWriteFile(named, data + 1, size - 1) || wrote;
    if (wrote) {
        browseIO_setBrowsePath(context, folder);

        imageInfo *images = NULL;
        int count = 0;
        directoryInfo *table = NULL;
        BrowseColorEntry colors[256];
        browseIOLoadDirJob_loadImageIcons(dirJob, loadJob, folder, &images, &count, &table, colors, 0);
        for (int i = 0; i < count; i++) {
            imageInfo *info = images + i;
            drawIcon(info);
            /* The cast keeps the product from overflowing int. The limit is 4194304 pixels: 2048 x
               2048 is still loaded, 2049 x 2048 is not. */
            if (info->imageType == 10 && (int64_t)info->width * info->height <= MAKE_ICON_PIXELS_MAX) {
                int stride = 0;
                if (browseIOLoadJob_loadImageMakeIcon(loadJob, info, colors, &stride, 1))
                    drawIcon(info);
            }
            freeImageI(info);
        }
        free(images);
        browseIOLoadJob_freeBrowseImageData(loadJob);
    }
    /* Runs even if nothing was listed: unlink on a name that was never cached just fails. */
    forgetIcon(file);
    if (size > 1)
        forgetIcon(named);
    kp_remove_tree(folder);
    return 0;
}
