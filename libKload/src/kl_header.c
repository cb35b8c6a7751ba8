/* The adaptor between a try-load's record and the protocol's outputs. */
#include <string.h>

#include "kl_header.h"

/* Carries a picture's description between separate output pointers and one KlHeader, in both
   directions. A try-load reads the caller's values into the record, lets the loader change it and
   writes the whole record back, so untouched fields return as they came. Null pointers are skipped
   both ways, and text is cut at KLOAD_DESCRIPTION_MAX. */
void kl_header_read(KlHeader *h, const unsigned char *type, const int *width, const int *height, const int *xres,
                    const int *yres, const int *mulX, const int *mulY, const unsigned char *cmap,
                    const char *description, const unsigned char *bottomUp, const unsigned char *firstPart)
{
    memset(h, 0, sizeof *h);
    if (type) h->type = *type;
    if (width) h->width = *width;
    if (height) h->height = *height;
    if (xres) h->xres = *xres;
    if (yres) h->yres = *yres;
    if (mulX) h->mulX = *mulX;
    if (mulY) h->mulY = *mulY;
    if (cmap) memcpy(h->cmap, cmap, sizeof h->cmap);
    if (description) {
        /* the caller's buffer holds a string only if it was given one */
        size_t n = strnlen(description, KLOAD_DESCRIPTION_MAX);
        memcpy(h->description, description, n);
        h->description[n] = '\0';
    }
    if (bottomUp) h->bottomUp = *bottomUp;
    if (firstPart) h->firstPart = *firstPart;
}

void kl_header_write(const KlHeader *h, unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX,
                     int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                     unsigned char *firstPart)
{
    if (type) *type = h->type;
    if (width) *width = h->width;
    if (height) *height = h->height;
    if (xres) *xres = h->xres;
    if (yres) *yres = h->yres;
    if (mulX) *mulX = h->mulX;
    if (mulY) *mulY = h->mulY;
    /* Copies all 768 bytes whatever the type, so a non-null cmap must have that much room. */
    if (cmap) memcpy(cmap, h->cmap, sizeof h->cmap);
    if (description) {
        size_t n = strnlen(h->description, KLOAD_DESCRIPTION_MAX);
        memcpy(description, h->description, n);
        /* The terminator may land at index KLOAD_DESCRIPTION_MAX, so the caller's buffer needs one
           byte more than that. */
        description[n] = '\0';
    }
    if (bottomUp) *bottomUp = h->bottomUp;
    if (firstPart) *firstPart = h->firstPart;
}

/* Sets every field except cmap and description, which keep what kl_header_read put there unless
   the loader fills them. */
void kl_header_picture(KlHeader *h, unsigned char type, int width, int height, unsigned char bottomUp)
{
    h->type = type;
    h->width = width;
    h->height = height;
    h->xres = h->yres = 0;
    h->mulX = h->mulY = 1;
    h->bottomUp = bottomUp;
    h->firstPart = 1;
}
