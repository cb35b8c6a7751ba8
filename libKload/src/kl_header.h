/* What a try-load learns of a file, in one record. A loader fills the
 * record; one adaptor writes the protocol's outputs from it, so no loader
 * writes them by hand. */
#ifndef KL_HEADER_H
#define KL_HEADER_H

#include "kload_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KlHeader {
    unsigned char type;  /* KLOAD_TYPE_* */
    int width, height;
    int xres, yres;      /* dots per inch */
    int mulX, mulY;      /* pixel repetition across and down */
    unsigned char cmap[768];
    char description[KLOAD_DESCRIPTION_MAX + 1];
    unsigned char bottomUp;
    unsigned char firstPart;
} KlHeader;

/* The record as the caller's outputs stand (a null output leaves its
 * field zero), so that what a loader does not set reaches the caller
 * unchanged. */
void kl_header_read(KlHeader *h, const unsigned char *type, const int *width, const int *height, const int *xres,
                    const int *yres, const int *mulX, const int *mulY, const unsigned char *cmap,
                    const char *description, const unsigned char *bottomUp, const unsigned char *firstPart);

/* Writes the record to the caller's outputs (null ones are passed over). */
void kl_header_write(const KlHeader *h, unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX,
                     int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                     unsigned char *firstPart);

/* A picture of width × height at no stated resolution, one pixel per dot,
 * the first (or only) part of its design. */
void kl_header_picture(KlHeader *h, unsigned char type, int width, int height, unsigned char bottomUp);

/* Defines the protocol's try-load `name` over a loader's
 * `int fill(const char *path, KlHeader *h, int mode)`, which returns the
 * load status. KL_TRY_LOAD_AS gives the function a storage class of its own
 * (empty for one other files call). */
#define KL_TRY_LOAD_AS(storage, name, fill)                                                                         \
    storage int name(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,         \
                     int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,        \
                     unsigned char *firstPart, int mode)                                                           \
    {                                                                                                              \
        KlHeader h;                                                                                                \
        kl_header_read(&h, type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart);  \
        int status = fill(path, &h, mode);                                                                         \
        kl_header_write(&h, type, width, height, xres, yres, mulX, mulY, cmap, description, bottomUp, firstPart); \
        return status;                                                                                             \
    }
#define KL_TRY_LOAD(name, fill) KL_TRY_LOAD_AS(static, name, fill)

#ifdef __cplusplus
}
#endif

#endif
