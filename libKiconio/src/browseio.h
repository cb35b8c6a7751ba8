/* Internal parts of the browsing context and the thread's default objects. */
#ifndef KICONIO_BROWSEIO_H
#define KICONIO_BROWSEIO_H

#include <stdint.h>

#include "kiconio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether rows at stride (either sign: rows may run upwards) leave room for
 * rowBytes bytes each; the pixel routines refuse a smaller stride before they
 * read or write a row. */
static inline int kiconioStrideHolds(int stride, int64_t rowBytes)
{
    return (stride < 0 ? -(int64_t)stride : (int64_t)stride) >= rowBytes;
}

/* Bytes of a row of width pixels of type 0 (bits), 1, 2 (RGB) or 7 (RGBA). */
static inline int64_t kiconioRowBytes(int type, int64_t width)
{
    return type == 0 ? (width + 7) / 8 : width * (type == 7 ? 4 : type == 2 ? 3 : 1);
}

/* The calling thread's default objects, each set up on first use (the
 * listing job on the context, the load job on the listing job). */
BrowseIO *kiconioDefaultBrowseIO(void);
BrowseIOLoadDirJob *kiconioDefaultLoadDirJob(void);
BrowseIOLoadJob *kiconioDefaultLoadJob(void);

/* Makes the icon cache folder and its 256 sub-folders; clears
 * cacheEnabled on any failure. */
void makeIconCacheFolder(BrowseIO *ctx);

/* Writes the cache file of a record whose image lies in folder; 1 when
 * written. */
int writeIconCacheFile(BrowseIOLoadDirJob *job, imageInfo *info, const char *folder);
/* The same under the key of the image's full path. */
int writeIconCacheFileForPath(BrowseIOLoadDirJob *job, imageInfo *info, const char *path);

/* The icon cache folder held open by a listing on this thread, so that
 * cache files are looked up from it. enterCacheFolder saves what was held
 * before into saved and opens ctx's folder (nothing held when the cache is
 * off or the folder cannot be opened); leaveCacheFolder closes it and gives
 * back what was saved. */
typedef struct CacheFolder {
    const BrowseIO *ctx;
    char *path;
    int fd;
} CacheFolder;
void enterCacheFolder(const BrowseIO *ctx, CacheFolder *saved);
void leaveCacheFolder(const CacheFolder *saved);

/* folder '/' [sub-folder '/'] name into out (KICONIO_TEXT_MAX bytes); 0
 * when the sub-folder index is unknown or the path would not fit. */
int kiconioImagePath(char *out, const BrowseIOLoadDirJob *job, const char *folder, const imageInfo *info);
/* a '/' b into out (KICONIO_TEXT_MAX bytes), no doubled '/'; 0 when too long. */
int kiconioJoin(char *out, const char *a, const char *b);

/* Describes a file as browseIOLoadJob_loadImageI does once the icon cache
 * has nothing for it: probes it and, for a small image, loads it and makes
 * its icon. */
int kiconioDescribeUncached(BrowseIOLoadJob *job, const char *path, imageInfo *info, int vectorFlag);
/* Cache files this thread has set out to write so far: a step that leaves
 * the count as it was wrote none. */
unsigned long kiconioCacheWrites(void);
/* Releases what a listing job remembers of its last listing. */
void kiconioForgetListing(BrowseIOLoadDirJob *job);

/* The load job's steps. */
int loadWithLoaders(BrowseIOLoadJob *job, const char *path, BrowseLoadStartFunc start, BrowseLoadBandFunc band,
                    BrowseLoadEndFunc end, int type, unsigned char *loader, int vectorFlag);
void loadBandStep(BrowseIOLoadJob *job, int row);
const char *probeImage(BrowseIOLoadJob *job, const char *path, int *width, int *height, unsigned char *loader,
                       unsigned char *firstPart, int vectorFlag);
int iconStartCallback(BrowseIOLoadJob *job, int type, int width, int height, int xres, int yres, int mulX, int mulY,
                      int bottomUp, const unsigned char *cmap, unsigned char **rows, int *stride, int *bandRows,
                      int *advance);
int iconBandCallback(BrowseIOLoadJob *job, unsigned char *rows, int count, int stride, int firstRow);
void iconEndCallback(BrowseIOLoadJob *job, int status);
/* Frees the deflate stream a load job keeps between icons. */
void kiconioReleasePacker(BrowseIOLoadJob *job);

#ifdef __cplusplus
}
#endif

#endif
