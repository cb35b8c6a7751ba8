/* libKiconio: browsing context, image records and jobs, icons, recent files. */
#ifndef KICONIO_BROWSE_H
#define KICONIO_BROWSE_H

#include <stdint.h>

#include "kiconio_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a path field, terminating zero included (the system's PATH_MAX). */
#define KICONIO_TEXT_MAX 4096
/* Bytes of a loader description, terminating zero included. */
#define KICONIO_DESCRIPTION_MAX 260
/* Longest list of the recent-files file. */
#define KICONIO_RECENT_MAX 20

typedef int (*BrowseProgressFunc)(int count);
typedef int (*BrowseProgressUserDataFunc)(int count, void *userData);

/* ---- browsing context ---------------------------------------------------- */

typedef struct BrowseIO {
    unsigned char debug;
    unsigned char debugOtherFiles;
    int loaderCount;
    int iconSize; /* 1 to 255 once set */
    unsigned char cacheEnabled;
    int iconCacheDays;
    char iconCachePath[KICONIO_TEXT_MAX];
    char browsePath[KICONIO_TEXT_MAX];
    char browseFile[KICONIO_TEXT_MAX];
    unsigned char includeSubDirs;
    BrowseProgressFunc progress;
    BrowseProgressUserDataFunc progressWithUserData;
    void *progressUserData;
} BrowseIO;

KICONIO_EXPORT BrowseIO *browseIO_new(void);
KICONIO_EXPORT void browseIO_init(BrowseIO *ctx);
KICONIO_EXPORT void browseIO_cleanup(BrowseIO *ctx);
KICONIO_EXPORT void browseIO_delete(BrowseIO *ctx);
/* The calling thread's default context, set up on first use. */
KICONIO_EXPORT BrowseIO *initBrowseIO(void);

KICONIO_EXPORT BrowseIO *browseIO_setImageIconSize(BrowseIO *ctx, int size);
KICONIO_EXPORT int browseIO_getImageIconSize(BrowseIO *ctx);
KICONIO_EXPORT BrowseIO *browseIO_setImageBrowseDebug(BrowseIO *ctx, int on);
KICONIO_EXPORT BrowseIO *browseIO_setImageBrowseDebugOtherFiles(BrowseIO *ctx, int on);
KICONIO_EXPORT BrowseIO *browseIO_setImageBrowseIncludeSubDir(BrowseIO *ctx, int on);
/* The clock by which a listing tells the files still changing in the current
 * second, whose records it does not keep for the next listing; null gives
 * back the system's. For tests, which set it ahead instead of waiting. */
KICONIO_EXPORT void browseIO_setListingClock(long long (*now)(void));
KICONIO_EXPORT int *browseIO_getIconCacheDays(BrowseIO *ctx);
KICONIO_EXPORT char *browseIO_getImageBrowsePath(BrowseIO *ctx);
KICONIO_EXPORT char *browseIO_getImageBrowseFile(BrowseIO *ctx);
KICONIO_EXPORT char *browseIO_getImageIconPath(BrowseIO *ctx);
/* Nearest readable folder at or above path (ten climbs at most) and the
 * file asked for; a path that does not fit the fields changes nothing. */
KICONIO_EXPORT BrowseIO *browseIO_setBrowsePath(BrowseIO *ctx, const char *path);
KICONIO_EXPORT BrowseIO *browseIO_registerBrowseIconProgress(BrowseIO *ctx, BrowseProgressUserDataFunc fn, void *userData);

/* Plain forms on the calling thread's default context. */
KICONIO_EXPORT BrowseIO *setImageIconSize(int size);
KICONIO_EXPORT int getImageIconSize(void);
KICONIO_EXPORT BrowseIO *setImageBrowseDebug(int on);
KICONIO_EXPORT BrowseIO *setImageBrowseDebugOtherFiles(int on);
KICONIO_EXPORT BrowseIO *setImageBrowseIncludeSubDir(int on);
KICONIO_EXPORT int *getIconCacheDays(void);
KICONIO_EXPORT char *getImageBrowsePath(void);
KICONIO_EXPORT char *getImageBrowseFile(void);
KICONIO_EXPORT char *getImageIconPath(void);
KICONIO_EXPORT BrowseIO *setBrowsePath(const char *path);
KICONIO_EXPORT BrowseIO *registerBrowseIconProgressWithUserData(BrowseProgressUserDataFunc fn, void *userData);
KICONIO_EXPORT BrowseIO *registerBrowseIconProgress(BrowseProgressFunc fn);

KICONIO_EXPORT int hasBrowseIconProgress(const BrowseIO *ctx);
/* The callback's answer, or otherwise when none is set. */
KICONIO_EXPORT int callBrowseIconProgress(const BrowseIO *ctx, int count, int otherwise);

/* ---- image records --------------------------------------------------------- */

/* The caller's colour record: libKiconio writes both triples and reads the first. */
typedef struct BrowseColorEntry {
    unsigned char red, green, blue;
    unsigned char copyRed, copyGreen, copyBlue;
    unsigned char user[2];
} BrowseColorEntry;

/* Icon forms (iconState). */
typedef enum IconStateValue {
    ICON_STATE_BILEVEL = 0,
    ICON_STATE_CMAP = 1,
    ICON_STATE_RGB = 2,
    ICON_STATE_GREY = 5,
    ICON_STATE_FAILED = 6,
    ICON_STATE_RGBA = 7 /* drawn by the renderer, never stored */
} IconStateValue;

/* imageType of a large image whose icon has not been made yet. */
#define KICONIO_TYPE_LARGE 10

typedef struct imageInfo {
    char *name;
    unsigned char *iconData;
    unsigned char *colorMap; /* 256 triples, zero past colorMapCount */
    uint32_t fileSize;
    int64_t modifiedTime;
    int32_t width, height;
    int32_t xResolution, yResolution;
    uint16_t iconDataLength;
    uint16_t subDirIndex;
    uint16_t repeatX, repeatY;
    uint8_t loader;
    uint8_t colorCount;    /* 256 is stored as 0 */
    uint8_t iconWidth, iconHeight;
    uint8_t multiplierX, multiplierY;
    uint8_t imageType;
    uint8_t iconState;
    uint8_t colorMapCount; /* 256 is stored as 0 */
    uint8_t visible;
} imageInfo;

/* Frees name, icon data and colour map, setting them null; returns info. */
KICONIO_EXPORT imageInfo *freeImageI(imageInfo *info);
KICONIO_EXPORT void swapImageIcon(imageInfo *a, imageInfo *b);

/* ---- listing job ------------------------------------------------------------ */

typedef struct DirEntry {
    char *name;
    int subDirCount;
    int fileCount;
} DirEntry;

typedef struct directoryInfo {
    int count;
    int capacity;
    int regularFileCount;
    DirEntry *entries;
} directoryInfo;

typedef struct BrowseIOLoadDirJob {
    BrowseIO *browse;
    directoryInfo dirs;
    directoryInfo subDirs; /* entry 0 is "", the listed folder itself */
    int imageCapacity;
    void *remembered; /* owned: what the last listing learnt by reading its images */
} BrowseIOLoadDirJob;

KICONIO_EXPORT BrowseIOLoadDirJob *browseIOLoadDirJob_new(BrowseIO *ctx);
KICONIO_EXPORT void browseIOLoadDirJob_init(BrowseIOLoadDirJob *job, BrowseIO *ctx);
KICONIO_EXPORT void browseIOLoadDirJob_cleanup(BrowseIOLoadDirJob *job);
KICONIO_EXPORT void browseIOLoadDirJob_delete(BrowseIOLoadDirJob *job);
KICONIO_EXPORT void directoryInfo_cleanup(directoryInfo *table);

/* ---- load job ----------------------------------------------------------------- */

struct BrowseIOLoadJob;

typedef int (*BrowseLoadStartFunc)(struct BrowseIOLoadJob *job, int type, int width, int height, int xres, int yres,
                                   int mulX, int mulY, int bottomUp, const unsigned char *cmap, unsigned char **rows,
                                   int *stride, int *bandRows, int *advance);
typedef int (*BrowseLoadBandFunc)(struct BrowseIOLoadJob *job, unsigned char *rows, int count, int stride, int firstRow);
typedef void (*BrowseLoadEndFunc)(struct BrowseIOLoadJob *job, int status);

typedef struct BrowseIOLoadJob {
    BrowseIO *browse;
    BrowseIOLoadDirJob *dirJob;
    BrowseLoadStartFunc start;
    BrowseLoadBandFunc band;
    BrowseLoadEndFunc end;
    unsigned char busy;
    int status;
    char description[KICONIO_DESCRIPTION_MAX];
    unsigned char lastLoader;
    unsigned char type;
    int xResolution, yResolution;
    int width, height;
    int multiplierX, multiplierY;
    BrowseColorEntry *iconColorMap; /* 256 entries of the caller, or null */
    unsigned char *imageData;       /* owned, rows top to bottom */
    int imageWidth, imageHeight, stride;
    unsigned char imageType;
    unsigned char bottomUp;
    unsigned char *rowPointer;
    int bandStride, bandRows;
    unsigned char advanceRows;
    unsigned char colorMap[768];
    const char *cacheKey; /* path of the image being described, during loadImageI */
    void *packer;         /* owned: the deflate stream icons are compressed with */
} BrowseIOLoadJob;

KICONIO_EXPORT BrowseIOLoadJob *browseIOLoadJob_new(BrowseIOLoadDirJob *dirJob);
KICONIO_EXPORT void browseIOLoadJob_init(BrowseIOLoadJob *job, BrowseIOLoadDirJob *dirJob);
KICONIO_EXPORT void browseIOLoadJob_cleanup(BrowseIOLoadJob *job);
KICONIO_EXPORT void browseIOLoadJob_delete(BrowseIOLoadJob *job);

/* Describes one file of a folder (the caller sets modifiedTime and fileSize
 * first); 1 when it is an image. Small images get their icon at once. */
KICONIO_EXPORT int browseIOLoadJob_loadImageI(BrowseIOLoadJob *job, const char *path, imageInfo *info, int vectorFlag);
/* Loads the image of a described record and makes its icon; 1 when made,
 * 0 with iconState 6 when the load failed. */
KICONIO_EXPORT int browseIOLoadJob_loadImageMakeIcon(BrowseIOLoadJob *job, imageInfo *info, BrowseColorEntry *colors,
                                                    int *strideOut, int vectorFlag);
KICONIO_EXPORT BrowseIOLoadJob *browseIOLoadJob_setImageBrowseCmap(BrowseIOLoadJob *job, BrowseColorEntry *colors);
KICONIO_EXPORT unsigned char *browseIOLoadJob_getBrowseImageData(BrowseIOLoadJob *job);
/* Null when there was nothing to free. */
KICONIO_EXPORT BrowseIOLoadJob *browseIOLoadJob_freeBrowseImageData(BrowseIOLoadJob *job);
KICONIO_EXPORT int browseIOLoadJob_imageBrowserNowLoading(BrowseIOLoadJob *job);

KICONIO_EXPORT int loadImageI(const char *path, imageInfo *info, int vectorFlag);
KICONIO_EXPORT int loadImageMakeIcon(imageInfo *info, BrowseColorEntry *colors, int *strideOut, int vectorFlag);
KICONIO_EXPORT BrowseIOLoadJob *setImageBrowseCmap(BrowseColorEntry *colors);
KICONIO_EXPORT unsigned char *getBrowseImageData(void);
KICONIO_EXPORT BrowseIOLoadJob *freeBrowseImageData(void);
KICONIO_EXPORT int imageBrowserNowLoading(void);

/* ---- icon cache files ------------------------------------------------------------- */

/* Fills the record from the cache file of path; 1 when filled. */
KICONIO_EXPORT int readIconCacheFile(BrowseIO *ctx, const char *path, imageInfo *info);
/* The record's cached icon, its path built from browsePath, sub-folder and name. */
KICONIO_EXPORT int browseIOLoadDirJob_loadImageIcon(BrowseIOLoadDirJob *job, imageInfo *info);
KICONIO_EXPORT int loadImageIcon(imageInfo *info);
/* Takes time and size from folder/name and writes the record's cache file;
 * a failed status call answers its non-zero result. */
KICONIO_EXPORT int browseIOLoadDirJob_updateAndSaveImageIcon(BrowseIOLoadDirJob *job, imageInfo *info, const char *folder);
KICONIO_EXPORT int updateAndSaveImageIcon(imageInfo *info, const char *folder);
/* Ageing: days 0 empties the cache, else removes the files of one random
 * sub-folder at least that many days old. Writes nothing; label is unused. */
KICONIO_EXPORT void browseIO_clearIconCache(BrowseIO *ctx, const char *folder, const char *label, int days);
KICONIO_EXPORT void clearIconCache(const char *folder, const char *label, int days);
KICONIO_EXPORT void browseIO_clearImageIconCache(BrowseIO *ctx, int days);
KICONIO_EXPORT void clearImageIconCache(int days);
/* sometimes set: ages by iconCacheDays in one call of sixteen; else empties.
 * 1 when it aged or emptied, 0 when it left the cache alone. */
KICONIO_EXPORT int browseIO_clearIconCacheSometimes(BrowseIO *ctx, const char *folder, const char *label, int sometimes);
KICONIO_EXPORT int clearIconCacheSometimes(const char *folder, const char *label, int sometimes);

/* ---- folder listing ----------------------------------------------------------------- */

/* Listing flag: fill the sub-folder and file counts of every dirs entry. */
#define KICONIO_LIST_COUNTS 0x100

/* Lists folder into a fresh array of records (*images and *count replace
 * and free the caller's previous ones); *tableOut gets the job's dirs.
 * 0 when the listing could not start. */
KICONIO_EXPORT int browseIOLoadDirJob_loadImageIcons(BrowseIOLoadDirJob *job, BrowseIOLoadJob *loadJob, const char *folder,
                                                    imageInfo **images, int *count, directoryInfo **tableOut,
                                                    BrowseColorEntry *colors, int flags);
KICONIO_EXPORT int loadImageIcons(const char *folder, imageInfo **images, int *count, directoryInfo **tableOut,
                                 BrowseColorEntry *colors, int flags);
KICONIO_EXPORT const char *browseIOLoadDirJob_getImageDir(BrowseIOLoadDirJob *job, int i);
KICONIO_EXPORT int browseIOLoadDirJob_getImageDirNum(BrowseIOLoadDirJob *job);
KICONIO_EXPORT const char *browseIOLoadDirJob_getImageSubDir(BrowseIOLoadDirJob *job, int i);
KICONIO_EXPORT int browseIOLoadDirJob_getImageSubDirNum(BrowseIOLoadDirJob *job);
KICONIO_EXPORT const char *getImageDir(int i);
KICONIO_EXPORT int getImageDirNum(void);
KICONIO_EXPORT const char *getImageSubDir(int i);
KICONIO_EXPORT int getImageSubDirNum(void);
/* qsort comparator of two DirEntry records: names with numbers by value. */
KICONIO_EXPORT int dirBrowseCmp(const void *a, const void *b);

/* ---- icons ---------------------------------------------------------------------- */

/* Makes the record's icon from the image the job holds; 1 when made. */
KICONIO_EXPORT int makeIconFromLoadedImage(BrowseIOLoadJob *job, imageInfo *info);

/* Box-filters an image (type 0, 1, 2 or 7) to dstWidth x dstHeight: grey
 * bytes from bilevel, RGB from colour-mapped and RGB, RGBA from RGBA.
 * colors: 256 entries for colour-mapped sources. *colorCount (may be null):
 * 2 bilevel, used indices colour-mapped (256 as 0), else 0. Either stride
 * may be negative (rows running upwards); 0, with nothing written, for a
 * side below 1, a missing buffer, another type, or a stride smaller than
 * its row (source: (srcWidth + 7) / 8 bytes for bilevel, else 1, 3 or 4
 * bytes a pixel; icon: 1, 3 or 4 bytes a pixel as above). */
KICONIO_EXPORT int reduceImageToIcon(const unsigned char *src, int srcStride, int srcWidth, int srcHeight, int type,
                                     const BrowseColorEntry *colors, unsigned char *dst, int dstStride, int dstWidth,
                                     int dstHeight, int *colorCount);

/* zlib-compresses *buffer in place: 1 with *buffer replaced and
 * *compressedLength set; 0 when zlib fails (*buffer freed and null) or no
 * work memory (nothing changed). */
KICONIO_EXPORT int compressIconData(unsigned char **buffer, int length, int *compressedLength);

/* Draws an icon into fitSize + 2 rows of cellWidth 0xAARRGGBB pixels, row j
 * at dst + j x dstStride bytes (either sign); length 0: data is not
 * compressed. 1 when drawn; 0, with nothing drawn, for an empty icon, data
 * that does not unpack to its rows, or a dstStride below 4 x cellWidth. */
KICONIO_EXPORT int browseIO_renderBrowseIconImage(BrowseIO *ctx, const unsigned char *data, int length, int form, int iconWidth, int iconHeight, const unsigned char *colorMap, int fitSize, int fit, int cellWidth, int centre, uint32_t *dst, int dstStride);
KICONIO_EXPORT int renderBrowseIconImage(const unsigned char *data, int length, int form, int iconWidth, int iconHeight, const unsigned char *colorMap, int fitSize, int fit, int cellWidth, int centre, uint32_t *dst, int dstStride);

/* Packs B, G, R, A rows to R, G, B in place; returns rows. 0, with nothing
 * changed, for no pixels, a side below 1 or a stride (either sign) below
 * 4 x width. */
KICONIO_EXPORT int stripImageTransparency(unsigned char *pixels, int width, int rows, int stride);
/* Averages factor x factor blocks of RGB rows and writes rowCount rows of
 * cellWidth 0x00RRGGBB values, the pixels centred on the background; the
 * source holds rowCount x factor rows of width x factor pixels. Returns
 * rowCount; 0, with nothing written, for a missing buffer, a factor, count
 * or cell width below 1, a negative width, a stride (either sign) below
 * 3 x width x factor or a dstStride below 4 x cellWidth. */
KICONIO_EXPORT int reduceIconByFactor(int factor, unsigned char *rows, int stride, int width, int rowCount, int cellWidth, const unsigned char *background, uint32_t *dst, int dstStride);

/* ---- recent files ---------------------------------------------------------------- */

/* Reads the history file into arrays of maximum slots (any may be null);
 * entries are malloc'd copies. 1 when the whole file was read. */
KICONIO_EXPORT int getRecentFiles(char **secondList, char **firstList, char **folderList, const char *file, int maximum);
/* Puts path on top of the first (second != 0: second) list and its folder on
 * top of the folder list, then replaces the file. 1 when written. */
KICONIO_EXPORT int saveRecentFile(const char *path, int second, const char *file, int maximum);
KICONIO_EXPORT int clearRecentFiles(const char *file);
/* Move-to-front insert of a copy of text; answers the new count. */
KICONIO_EXPORT int insertTopList(const char *text, char **list, int count, int maximum);

#ifdef __cplusplus
}
#endif

#endif
