/* libKload: the loader table and the three-callback loader protocol. */
#ifndef KLOAD_PROTOCOL_H
#define KLOAD_PROTOCOL_H

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* LoadImageType: the row layout delivered by the band callback. */
enum {
    KLOAD_TYPE_BILEVEL = 0, /* (width + 7) / 8 bytes, MSB leftmost, set bit black */
    KLOAD_TYPE_CMAP = 1,    /* one index byte per pixel */
    KLOAD_TYPE_RGB = 2,     /* R, G, B */
    KLOAD_TYPE_RGBA = 7     /* R, G, B, A */
};

/* LoadMode */
enum { KLOAD_MODE_HEADER = 0, KLOAD_MODE_FULL = 1, KLOAD_MODE_VECTOR_PREVIEW = 2 };

/* LoadStatus */
enum {
    KLOAD_OK = 0,
    KLOAD_NO_MEMORY = 2,
    KLOAD_CANNOT_OPEN = 3,
    KLOAD_BUSY = 4,       /* busy, or a decoder that failed */
    KLOAD_VARIANT = 5,    /* a variant the loader does not read */
    KLOAD_NOT_FORMAT = 6,
    KLOAD_BAD_DATA = 7,   /* bad data, or a size beyond the loader's limits */
    KLOAD_STOP = 8
};

/* The status of a band refused by a loader that delivers its picture only
 * in one call, all rows at once (below). */
#define KLOAD_WHOLE_PICTURE_ONLY KLOAD_BUSY
/* The status of a band with no load to deliver it (the band rules below). */
#define KLOAD_BAND_NO_LOAD KLOAD_CANNOT_OPEN
/* The status of a band whose stride, count or buffer cannot take its rows. */
#define KLOAD_BAND_REFUSED KLOAD_BAD_DATA

/* LoaderIndex values beside 1 to 77 */
enum {
    KLOAD_DETECT = 0,
    KLOAD_NUM_LOADERS = 77,
    KLOAD_LOOP_END = 78,
    KLOAD_NOT_IMAGE = 254,
    KLOAD_NO_LOADER = 255
};

/* Largest width or height of a picture, inclusive: loaders and the program
   that opens their pictures share it. */
#define KLOAD_SIDE_LIMIT 262140

/* Description buffers are at least 260 bytes: at most 259 characters. */
#define KLOAD_DESCRIPTION_MAX 259

/* TryLoadFunc reads a file's header; mode KLOAD_MODE_HEADER asks for the
 * header alone, every other mode (3 and -1 as well) for a full load, which
 * KLOAD_MODE_VECTOR_PREVIEW is too for every loader but 60. */
typedef int (*TryLoadFunc)(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                           int *mulX, int *mulY, unsigned char *cmap /* 768 bytes */, char *description,
                           unsigned char *bottomUp, unsigned char *firstPart, int mode);
/* LoadBandFunc fills the next count rows that this load has not yet
 * delivered, row i at rows + i * stride, and writes nothing outside those
 * count * stride bytes. The rows may come in bands of any size, each into a
 * buffer of its own. Every loader takes bands of any size, with these
 * exceptions, which take the whole picture in one call (a count of the
 * height or more, the first band of the load) and refuse any other band with KLOAD_WHOLE_PICTURE_ONLY
 * before they write into it:
 *   6  WebP (the decoder writes the whole picture at once),
 *   66 Most Dobby .ORG (the file holds the picture column by column).
 * A load asks for rows in order from its first. Every loader keeps these
 * rules, and writes nothing into a band it refuses:
 *   - a count beyond the rows left gets the rows left and the rest of the
 *     band cleared (zero bytes) and succeeds; so a band after the last row
 *     is cleared and gives KLOAD_OK;
 *   - a band before a successful try-load of the loader on the calling
 *     thread, after one that failed, or after the end, is refused with
 *     KLOAD_BAND_NO_LOAD;
 *   - a stride smaller than a row of the type, a negative count or no
 *     buffer is refused with KLOAD_BAND_REFUSED. */
typedef int (*LoadBandFunc)(unsigned char *rows, int count, int stride);
typedef int (*EndLoadFunc)(void);

/* k from 1 to KLOAD_NUM_LOADERS installs loader k as the calling thread's
 * current loader and returns KLOAD_LOOP_END; KLOAD_DETECT detects the loader
 * of path, installs it and returns its index (KLOAD_NOT_IMAGE or -1 when
 * none, installing nothing). Any other k (negative, or above the table)
 * installs nothing, leaves the current loader as it was and returns the
 * loop bound KLOAD_LOOP_END too: the call never fails, so the answer does
 * not tell an installed loader from a refused number. Pass only k from 1
 * to KLOAD_NUM_LOADERS to install one; getTryLoad() then names it. The
 * first call on a thread also readies its tables. */
KLOAD_EXPORT int returnLoaderFunctions(int k, const char *path);
KLOAD_EXPORT int registerLoader(TryLoadFunc tryLoad, LoadBandFunc loadBand, EndLoadFunc endLoad);
KLOAD_EXPORT TryLoadFunc getTryLoad(void);
KLOAD_EXPORT LoadBandFunc getLoadBand(void);
KLOAD_EXPORT EndLoadFunc getEndLoad(void);

KLOAD_EXPORT const char *returnLoaderString(int k);
KLOAD_EXPORT const char *returnLoaderStringNoLogo(int k);
KLOAD_EXPORT const char *returnLoaderStringJustLogo(int k);
KLOAD_EXPORT int validForDobbyExtraction(int k);
KLOAD_EXPORT int validForRepeatChecking(int k);
KLOAD_EXPORT int isDrapeProject(int k);

/* Per-thread header cache: the first min(size, 256) bytes of the file
 * (zero behind a shorter file), or NULL when the file cannot be examined,
 * opened or read, or is 2 GiB or larger. Valid until the next call on the
 * same thread. */
KLOAD_EXPORT unsigned char *loadImgCheckHeader(const char *path);
/* Size of the file that the last successful loadImgCheckHeader looked at. */
KLOAD_EXPORT int loadImgLastFilesize(void);

/* One export per loader; each installs its three callbacks as the calling
 * thread's current loader. */
KLOAD_EXPORT int registerLoadGIF(void);
KLOAD_EXPORT int registerLoadPNG(void);
KLOAD_EXPORT int registerLoadPCX(void);
KLOAD_EXPORT int registerLoadJPEG(void);
KLOAD_EXPORT int registerLoadTIFF(void);
KLOAD_EXPORT int registerLoadWebP(void);
KLOAD_EXPORT int registerLoadPBM(void);
KLOAD_EXPORT int registerLoadBMP(void);
/* The other registerLoad<X> exports of the table are declared in kload_loaders.h. */

#ifdef __cplusplus
}
#endif

#endif
