/* Nested loads: one loader of the table run from inside another on the same
 * thread, its picture held in memory until the outer loader's band callback. */
#ifndef KLOAD_NESTED_P_H
#define KLOAD_NESTED_P_H

#include "kl_header.h"
#include "kload_p.h"
#include "kplatform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives the nested header and supplies the buffer, stride and rows per
 * band that the nested loader fills. */
typedef int (*NestedBeginFunc)(unsigned char type, int width, int height, int xres, int yres, int mulX, int mulY,
                               unsigned char bottomUp, unsigned char *cmap, unsigned char **rows, int *stride,
                               int *rowsPerBand);
/* Receives each band after the nested loader filled it. */
typedef int (*NestedBandFunc)(unsigned char *rows, int count, int stride, int firstRow);
/* Receives the final status. */
typedef void (*NestedEndFunc)(int status);

/* What the last nested load or probe of this thread reported. */
typedef struct {
    unsigned char busy;
    int status;
    unsigned char type;
    int width, height, xres, yres, mulX, mulY;
    unsigned char bottomUp;
    unsigned char cmap[768];
    char description[500];
    unsigned char *rows; /* held image, owned */
    size_t rowsSize;
    int stride, rowsPerBand;
    int delivered; /* rows handed out by readRowsDrape */
} NestedState;

/* The calling thread's record; NULL when out of memory. */
NestedState *nestedState(void);

/* Loads the image file at path with the first raster loader that takes it
 * (JPEG, PNG, TIFF, WebP, GIF, PCX; PNG alone with pngOnly); 4 while another
 * nested load runs on the thread. */
int loadNestedImage(const char *path, NestedBeginFunc begin, NestedBandFunc band, NestedEndFunc end,
                    unsigned char requestedType, int pngOnly);
/* Header of the image file at path: the nested description, or "" when no
 * loader takes it. */
const char *probeNestedImage(const char *path, int *width, int *height, unsigned char *firstPart, int pngOnly);

int nestedBeginDefault(unsigned char type, int width, int height, int xres, int yres, int mulX, int mulY,
                       unsigned char bottomUp, unsigned char *cmap, unsigned char **rows, int *stride,
                       int *rowsPerBand);
int nestedBandDefault(unsigned char *rows, int count, int stride, int firstRow);
void nestedEndDefault(int status);

/* The try-load record of a loader whose picture is the nested one just
 * loaded (mode KLOAD_MODE_HEADER: probed): its size, type, resolution,
 * bottom-up flag and (when loaded) colour map, a blank description. */
void nestedHeader(const NestedState *ns, KlHeader *hd, int mode);

/* The band and end callbacks of every loader whose picture is nested. */
int readRowsDrape(unsigned char *rows, int count, int stride);
int releaseDrape(void);

/* Largest held picture; a bigger one counts as out of memory. */
#define KL_NESTED_MAX_BYTES ((size_t)1 << 30)

#ifdef __cplusplus
}
#endif

#endif
