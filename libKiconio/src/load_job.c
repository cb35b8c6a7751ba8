/* The image load job: probing, full loads through the loader callbacks,
 * describing one file and making the icon of a described one. */
#define _DEFAULT_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browseio.h"
#include "kload_protocol.h"

/* Finds the loader that understands an image file, then either reads its header to describe it or
   decodes it in full through start, band and end callbacks. returnLoaderFunctions selects a loader
   and the get calls then hand out its functions, so the selection has to come before the fetch. A
   described image that fits the icon size is loaded and made into an icon at once, while a larger
   one is just marked as large. The job carries the state these steps share, among it the pixel
   buffer, the stride, the description and the busy flag. */
#define IMAGE_SIDE_MAX 262140
#define IMAGE_BYTES_MAX ((int64_t)1 << 30)
#define VECTOR_LOADER 60

/* Answer of a probe that found nothing. It is static storage, so a caller must not free it. */
static const char noDescription[] = "";

/* Gives one past the highest loader index, because the loops that use it start at 1 and stop below
   it. A browse count of 1 or less leaves no index to try, so returnLoaderFunctions is asked
   instead. */
static int loaderCountOf(const BrowseIOLoadJob *job)
{
    if (job->browse && job->browse->loaderCount > 1)
        return job->browse->loaderCount;
    return returnLoaderFunctions(-1, NULL);
}

static int debugOn(const BrowseIOLoadJob *job)
{
    return job->browse && job->browse->debug;
}

/* ---- icon callbacks ------------------------------------------------------------ */

int iconStartCallback(BrowseIOLoadJob *job, int type, int width, int height, int xres, int yres, int mulX, int mulY,
                      int bottomUp, const unsigned char *cmap, unsigned char **rows, int *stride, int *bandRows,
                      int *advance)
{
    (void)xres;
    (void)yres;
    (void)mulX;
    (void)mulY;
    /* The job owns one pixel buffer at a time, so starting a load ends the life of any pointer to
       the previous image. */
    free(job->imageData);
    job->imageData = NULL;
    job->imageWidth = width;
    job->imageHeight = height;
    *bandRows = height; /* the whole image in one band */
    *rows = NULL;
    *advance = 1;
    job->imageType = (unsigned char)type;
    int64_t rowBytes;
    switch (type) {
    case KLOAD_TYPE_BILEVEL:
        /* Rounds up to whole bytes: a width of 10 gives 17 / 8 = 2 bytes. The 64-bit cast keeps
           the addition from overflowing at large widths. */
        rowBytes = ((int64_t)width + 7) / 8;
        break;
    case KLOAD_TYPE_CMAP:
        rowBytes = width;
        /* The loader's map is read as 256 packed triples, entry 2 coming from bytes 6, 7 and 8.
           iconColorMap must therefore have room for 256 entries, and without either map the step
           is skipped. */
        if (job->iconColorMap && cmap)
            for (int i = 0; i < 256; i++) {
                BrowseColorEntry *e = job->iconColorMap + i;
                e->red = e->copyRed = cmap[3 * i];
                e->green = e->copyGreen = cmap[3 * i + 1];
                e->blue = e->copyBlue = cmap[3 * i + 2];
            }
        break;
    case KLOAD_TYPE_RGB:
        rowBytes = 3 * (int64_t)width;
        break;
    case KLOAD_TYPE_RGBA:
        rowBytes = 4 * (int64_t)width;
        break;
    default:
        return KLOAD_BAD_DATA;
    }
    if (width < 0 || height < 0)
        return KLOAD_BAD_DATA;
    /* sized before anything is allocated */
    if (height > 0 && rowBytes > IMAGE_BYTES_MAX / height)
        return KLOAD_NO_MEMORY;
    /* The division above has already bounded this product. An RGBA image of 20000 by 20000 has
       rows of 80000 bytes, but 2^30 / 20000 allows 53687, so it is refused before reaching here. */
    int64_t bytes = rowBytes * (int64_t)height;
    job->stride = (int)rowBytes;
    *stride = (int)rowBytes;
    job->bottomUp = bottomUp ? 1 : 0;
    /* An image with no pixels still gets one byte, so that NULL can mean nothing but a failed
       allocation. The zero fill gives rows a loader leaves unwritten a defined content. */
    job->imageData = calloc(bytes ? (size_t)bytes : 1, 1);
    if (!job->imageData)
        return KLOAD_NO_MEMORY;
    *rows = job->imageData;
    return KLOAD_OK;
}

/* Has nothing to copy: iconStartCallback handed out imageData itself as the row pointer, so the
   loader decodes straight into the job's buffer. */
int iconBandCallback(BrowseIOLoadJob *job, unsigned char *rows, int count, int stride, int firstRow)
{
    (void)job;
    (void)rows;
    (void)count;
    (void)stride;
    (void)firstRow;
    return 0;
}

void iconEndCallback(BrowseIOLoadJob *job, int status)
{
    /* A load that broke off may have filled just part of the buffer, so it is dropped and
       getBrowseImageData gives NULL afterwards. */
    if (status != KLOAD_OK) {
        free(job->imageData);
        job->imageData = NULL;
        return;
    }
    /* Puts the rows of a bottom-up image into top-down order. It has to wait until the last band
       is in, since the flip works on the whole image. */
    if (job->bottomUp && job->imageData)
        reverseImageY(job->imageData, job->imageHeight, job->stride);
}

/* ---- loads ------------------------------------------------------------------------ */

void loadBandStep(BrowseIOLoadJob *job, int row)
{
    LoadBandFunc loadBand = getLoadBand();
    EndLoadFunc endLoad = getEndLoad();
    /* A band of no rows would never move row forward and the loop below would not end. An image of
       height 0 passes this test and goes straight to the closing steps. */
    if (job->bandRows <= 0 && row < job->height)
        job->status = KLOAD_BAD_DATA;
    while (job->status == KLOAD_OK && row < job->height) {
        /* The last band may be short: with a height of 100 and bands of 32 rows, row 96 leaves n =
           4. */
        int n = job->height - row < job->bandRows ? job->height - row : job->bandRows;
        job->status = loadBand ? loadBand(job->rowPointer, n, job->bandStride) : KLOAD_BAD_DATA;
        if (job->status == KLOAD_OK && job->band)
            job->status = job->band(job, job->rowPointer, n, job->bandStride, row);
        row += n;
        /* Without advanceRows every band lands in the same memory, so the band callback has to use
           the rows before the next one overwrites them. */
        if (job->advanceRows)
            job->rowPointer += (size_t)job->bandStride * (size_t)job->bandRows;
    }
    if (endLoad)
        endLoad();
    if (job->end)
        job->end(job, job->status);
    job->busy = 0;
}

/* Tries loaders until one accepts the file, then drives the whole load before returning. The
   accepted index is written back to *loader, which also serves as the hint for where to begin.
   Refusals before the callbacks are stored leave the job's status as it was; later results are
   kept in job->status as well as returned. */
int loadWithLoaders(BrowseIOLoadJob *job, const char *path, BrowseLoadStartFunc start, BrowseLoadBandFunc band,
                    BrowseLoadEndFunc end, int type, unsigned char *loader, int vectorFlag)
{
    if (job->busy)
        return KLOAD_BUSY;
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return KLOAD_CANNOT_OPEN;
    if (st.st_size <= 7)
        return KLOAD_STOP;
    job->start = start;
    job->band = band;
    job->end = end;
    job->status = KLOAD_OK;
    if (debugOn(job))
        printf("image browse try %s\n", path);

    if (access(path, R_OK) != 0) {
        job->status = KLOAD_CANNOT_OPEN;
    } else {
        const int count = loaderCountOf(job);
        int tried = 0;
        int first = 1;
        for (int i = 1; i < count; i++) {
            job->busy = 1;
            if (first) {
                first = 0;
                /* A hint within range moves the start of the loop, so a hint of 5 with a count of
                   9 tries 5, 6, 7 and 8. Other values, such as 0, leave the start at 1. */
                if (*loader >= 1 && *loader < count)
                    i = *loader;
            }
            /* Set again for each attempt, because the loader gets a pointer to this field and a
               failed one may have changed it. */
            job->type = (unsigned char)type;
            returnLoaderFunctions(i, path);
            TryLoadFunc tryLoad = getTryLoad();
            unsigned char bottomUp = 0, firstPart = 1;
            int mode = vectorFlag && *loader == VECTOR_LOADER ? KLOAD_MODE_VECTOR_PREVIEW : KLOAD_MODE_FULL;
            job->description[0] = '\0';
            job->status = tryLoad ? tryLoad(path, &job->type, &job->width, &job->height, &job->xResolution,
                                            &job->yResolution, &job->multiplierX, &job->multiplierY, job->colorMap,
                                            job->description, &bottomUp, &firstPart, mode)
                                  : KLOAD_NOT_FORMAT;
            /* Guarantees a terminated string even if the loader filled the whole array. */
            job->description[KICONIO_DESCRIPTION_MAX - 1] = '\0';
            tried = 1;
            if (job->status == KLOAD_OK) {
                *loader = (unsigned char)i;
                int advance = 1;
                int answer = start ? start(job, job->type, job->width, job->height, job->xResolution,
                                           job->yResolution, job->multiplierX, job->multiplierY, bottomUp,
                                           job->colorMap, &job->rowPointer, &job->bandStride, &job->bandRows,
                                           &advance)
                                   : KLOAD_OK;
                job->advanceRows = advance ? 1 : 0;
                /* The loader has already opened the image at this point, so it must be closed
                   here. The end callback is not run, which means a start callback that refuses has
                   to clean up after itself. */
                if (answer != KLOAD_OK) {
                    job->status = answer;
                    EndLoadFunc endLoad = getEndLoad();
                    if (endLoad)
                        endLoad();
                } else {
                    loadBandStep(job, 0);
                }
                break;
            }
            if (job->status == KLOAD_STOP)
                break;
        }
        /* With no loader to try, status would still hold the KLOAD_OK set above and the call would
           report success. */
        if (!tried)
            job->status = KLOAD_NOT_FORMAT;
    }
    if (job->status != KLOAD_OK) {
        printf("iolib load error %d\n", job->status);
        job->busy = 0;
    }
    return job->status;
}

/* Describes a file from its header without decoding the pixels. The detected loader goes first,
   then the others in index order, and a success records the index in both *loader and lastLoader.
   The returned text may be the job's own description buffer, which the next probe or load
   overwrites. */
const char *probeImage(BrowseIOLoadJob *job, const char *path, int *width, int *height, unsigned char *loader,
                       unsigned char *firstPart, int vectorFlag)
{
    /* A probe writes the same type, resolution and description fields as a load, so it must not
       run while one is in progress. */
    if (job->busy || !path || access(path, R_OK) != 0)
        return noDescription;
    size_t len = strlen(path);
    if (len == 0 || path[len - 1] == '/')
        return noDescription;
    int found = returnLoaderFunctions(KLOAD_DETECT, path);
    /* Detection can rule the file out altogether, in which case no loader is tried.
       KLOAD_NO_LOADER instead falls through to the loop below. */
    if (found == KLOAD_NOT_IMAGE)
        return noDescription;
    unsigned char bottomUp = 0;
    if (found != KLOAD_NO_LOADER && found >= 1) {
        TryLoadFunc tryLoad = getTryLoad();
        int mode = vectorFlag && found == VECTOR_LOADER ? KLOAD_MODE_VECTOR_PREVIEW : KLOAD_MODE_HEADER;
        job->type = 4;
        job->description[0] = '\0';
        int status = tryLoad ? tryLoad(path, &job->type, width, height, &job->xResolution, &job->yResolution,
                                       &job->multiplierX, &job->multiplierY, job->colorMap, job->description,
                                       &bottomUp, firstPart, mode)
                             : KLOAD_NOT_FORMAT;
        job->description[KICONIO_DESCRIPTION_MAX - 1] = '\0';
        if (status == KLOAD_OK) {
            EndLoadFunc endLoad = getEndLoad();
            if (endLoad)
                endLoad();
            *loader = (unsigned char)found;
            job->lastLoader = (unsigned char)found;
            return job->description;
        }
        /* A stop answer ends the search, unlike an ordinary refusal, which lets the remaining
           loaders have their turn. */
        if (status == KLOAD_STOP)
            return noDescription;
    }
    const int count = loaderCountOf(job);
    for (int i = 1; i < count; i++) {
        /* This one was already tried above and turned the file down. */
        if (i == found)
            continue;
        returnLoaderFunctions(i, path);
        TryLoadFunc tryLoad = getTryLoad();
        if (!tryLoad)
            continue;
        job->type = 4;
        job->description[0] = '\0';
        int status = tryLoad(path, &job->type, width, height, &job->xResolution, &job->yResolution,
                             &job->multiplierX, &job->multiplierY, job->colorMap, job->description, &bottomUp,
                             firstPart, KLOAD_MODE_HEADER);
        job->description[KICONIO_DESCRIPTION_MAX - 1] = '\0';
        if (status == KLOAD_OK) {
            EndLoadFunc endLoad = getEndLoad();
            if (endLoad)
                endLoad();
            *loader = (unsigned char)i;
            job->lastLoader = (unsigned char)i;
            return job->description;
        }
        if (status == KLOAD_STOP)
            break;
    }
    return noDescription;
}

/* ---- describing and icon making ------------------------------------------------------ */

static char *copyBaseName(const char *path)
{
    /* Turns "pics/a.png" into "a.png" and keeps a path without a slash whole. The result is a heap
       copy that passes to the caller, or NULL when memory runs out. */
    const char *slash = strrchr(path, '/');
    return strdup(slash ? slash + 1 : path);
}

/* Fills info from the icon cache if it can and from the file otherwise, returning 1 on success and
   0 on failure. The old contents of info are released first, so they are gone even if the call
   fails. */
int browseIOLoadJob_loadImageI(BrowseIOLoadJob *job, const char *path, imageInfo *info, int vectorFlag)
{
    if (!job || !path || !info)
        return 0;
    freeImageI(info);
    if (job->browse && readIconCacheFile(job->browse, path, info))
        return 1;
    return kiconioDescribeUncached(job, path, info, vectorFlag);
}

int kiconioDescribeUncached(BrowseIOLoadJob *job, const char *path, imageInfo *info, int vectorFlag)
{
    unsigned char firstPart = 0;
    int width = -1, height = -1;
    const char *description = probeImage(job, path, &width, &height, &info->loader, &firstPart, vectorFlag);
    /* The sizes start at -1 and firstPart at 0, so a loader that leaves any of them unset is
       refused here, as is one that gives no description. */
    if (!firstPart || !description[0] || width < 0 || height < 0 || width > IMAGE_SIDE_MAX || height > IMAGE_SIDE_MAX)
        return 0;
    info->width = width;
    info->height = height;
    info->xResolution = job->xResolution;
    info->yResolution = job->yResolution;

    const int iconSize = job->browse ? job->browse->iconSize : 0;
    const int vectorOnly = vectorFlag && info->loader == VECTOR_LOADER;
    int result;
    job->cacheKey = path;
    /* Both sides must fit: with an icon size of 128, an image of 100 by 90 is loaded now, while
       100 by 200 is only marked large. Without a browse the size is 0, so any image with a side
       above 0 counts as large. */
    if (iconSize >= width && iconSize >= height && !vectorOnly) {
        /* the cache file's name is built from it */
        info->name = copyBaseName(path);
        /* The probe left its loader index in info->loader, so the full load begins with the loader
           that just succeeded. */
        if (!info->name || loadWithLoaders(job, path, iconStartCallback, iconBandCallback, iconEndCallback,
                                           KLOAD_TYPE_RGBA, &info->loader, vectorFlag) != KLOAD_OK) {
            result = 0;
        } else {
            info->imageType = job->imageType;
            result = makeIconFromLoadedImage(job, info);
        }
    } else {
        info->imageType = KICONIO_TYPE_LARGE;
        result = 1;
        if (job->browse && job->browse->cacheEnabled) {
            info->name = copyBaseName(path);
            /* Caching is optional here: a failed name copy or cache write does not change the
               result. */
            if (info->name)
                writeIconCacheFileForPath(job->dirJob, info, path);
        }
    }
    /* The key is borrowed from the caller and must not outlive this call. */
    job->cacheKey = NULL;
    if (!result)
        freeImageI(info);
    return result;
}

/* Loads the image named by info in full and makes its icon. A path that cannot be built or a load
   that fails sets the failed state in info and returns 0, with *strideOut left untouched. */
int browseIOLoadJob_loadImageMakeIcon(BrowseIOLoadJob *job, imageInfo *info, BrowseColorEntry *colors, int *strideOut,
                                      int vectorFlag)
{
    if (!job || !info)
        return 0;
    char path[KICONIO_TEXT_MAX];
    if (!job->browse || !info->name || !kiconioImagePath(path, job->dirJob, job->browse->browsePath, info)) {
        info->iconState = ICON_STATE_FAILED;
        return 0;
    }
    /* The job keeps this pointer after the call. Passing NULL keeps the map set earlier, for
       instance by browseIOLoadJob_setImageBrowseCmap. */
    if (colors)
        job->iconColorMap = colors;
    if (loadWithLoaders(job, path, iconStartCallback, iconBandCallback, iconEndCallback, KLOAD_TYPE_RGBA,
                        &info->loader, vectorFlag) != KLOAD_OK) {
        info->iconState = ICON_STATE_FAILED;
        return 0;
    }
    if (strideOut)
        *strideOut = job->stride;
    info->imageType = job->imageType;
    info->width = job->imageWidth;
    info->height = job->imageHeight;
    /* Points into this function's stack, so it has to be cleared before returning. */
    job->cacheKey = path;
    int result = makeIconFromLoadedImage(job, info);
    job->cacheKey = NULL;
    return result;
}

/* ---- getters and plain forms ---------------------------------------------------------- */

BrowseIOLoadJob *browseIOLoadJob_setImageBrowseCmap(BrowseIOLoadJob *job, BrowseColorEntry *colors)
{
    if (job)
        job->iconColorMap = colors;
    return job;
}

/* The buffer stays with the job: it is valid until the next load starts or
   browseIOLoadJob_freeBrowseImageData is called, and the caller must not free it. */
unsigned char *browseIOLoadJob_getBrowseImageData(BrowseIOLoadJob *job)
{
    return job ? job->imageData : NULL;
}

/* Returns the job only if there was a buffer to release, so a second call in a row gives NULL. */
BrowseIOLoadJob *browseIOLoadJob_freeBrowseImageData(BrowseIOLoadJob *job)
{
    if (!job || !job->imageData)
        return NULL;
    free(job->imageData);
    job->imageData = NULL;
    return job;
}

int browseIOLoadJob_imageBrowserNowLoading(BrowseIOLoadJob *job)
{
    return job ? job->busy : 0;
}

/* Like the other plain forms below, this works on the default job, so a colour map set through
   setImageBrowseCmap is used by a later loadImageMakeIcon. */
int loadImageI(const char *path, imageInfo *info, int vectorFlag)
{
    return browseIOLoadJob_loadImageI(kiconioDefaultLoadJob(), path, info, vectorFlag);
}

int loadImageMakeIcon(imageInfo *info, BrowseColorEntry *colors, int *strideOut, int vectorFlag)
{
    return browseIOLoadJob_loadImageMakeIcon(kiconioDefaultLoadJob(), info, colors, strideOut, vectorFlag);
}

BrowseIOLoadJob *setImageBrowseCmap(BrowseColorEntry *colors)
{
    return browseIOLoadJob_setImageBrowseCmap(kiconioDefaultLoadJob(), colors);
}

unsigned char *getBrowseImageData(void)
{
    return browseIOLoadJob_getBrowseImageData(kiconioDefaultLoadJob());
}

BrowseIOLoadJob *freeBrowseImageData(void)
{
    return browseIOLoadJob_freeBrowseImageData(kiconioDefaultLoadJob());
}

int imageBrowserNowLoading(void)
{
    return browseIOLoadJob_imageBrowserNowLoading(kiconioDefaultLoadJob());
}
