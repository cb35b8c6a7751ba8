/* Internal state and helpers shared by the library's sources. */
#ifndef KP_INTERNAL_H
#define KP_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kprint.h"

typedef struct kp_thread_settings {
    PrinterInfoFunc info;
    InitPrintFunc init;
    PrintBandFunc band;
    EndPrintFunc end;
    int mulX, mulY;
    const char *softwareName;
    uint8_t bidirectional;
    uint8_t colourSpace;
    int pngLevel;
    uint8_t pngAllFilters;
    uint8_t tiffLZW;
    uint8_t pdf;
    uint8_t pdfJpeg;
    CommandWatchFunc watch;
    void *watchCtx;
} kp_thread_settings;

extern _Thread_local kp_thread_settings kp_settings;

/* Fills a PrinterInfo through the callback's pointers: types, and the first
 * resolutionCount entries of the standard resolution table. */
void kp_fill_info(const uint8_t *types, int typeCount, int resolutionCount, uint8_t flag, const char *name,
                  uint8_t *typesOut, uint8_t *typeCount_, ResolutionEntry *xr, uint8_t *xrc,
                  ResolutionEntry *yr, uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset,
                  uint8_t *flagOut, const char **nameOut, uint64_t *reserved);

/* ---- temporary output ---------------------------------------------------- */

/* Makes the writer's temporary file: in the destination's folder when a
 * plain destination is registered (so that the finished file is renamed in
 * place), else in the private temporary folder. Returns 0 or 3; *fd gets
 * the open descriptor, *name a malloc'd path. */
int kp_temp_open_fd(int *fd, char **name);
/* The same, opened as a buffered stream. */
int kp_temp_open(FILE **fp, char **name);
/* Flushes and closes a finished stream; 0, or 3 when anything failed. */
int kp_temp_finish(FILE **fp);
/* Closes without caring (output discarded). */
void kp_temp_discard(FILE **fp);
/* Removes an output an earlier init of this thread left behind. */
void kp_temp_abandon(FILE **fp, char **name);
/* Checked write of a block; 0 or 3. */
int kp_write(FILE *fp, const void *data, size_t len);
/* Keeps errno (EIO when it is 0) as the thread's write error, unless an
 * earlier failure of the same write is already kept. */
void kp_note_errno(void);
/* Forgets the thread's write error. */
void kp_clear_errno(void);

/* ---- command lines ---------------------------------------------------------- */

/* Splits a command into words as setEnqueuePrintFile describes; NULL-terminated
 * malloc'd vector (free with kp_free_words). */
char **kp_split_words(const char *line, int *count);
void kp_free_words(char **words);
/* Runs argv without a shell under the thread's command watch, showing the
 * line first; 0 when it exited with 0. */
int kp_run_words(char **argv);

/* ---- one-page PDF files ------------------------------------------------------- */

#define KP_PDF_OBJECTS 8
/* Offsets of the objects of a PDF being written; -1 while not written. */
typedef struct kp_pdf {
    long offsets[KP_PDF_OBJECTS];
} kp_pdf;
/* Header, catalogue (1), page tree (2), a page of the picture's size at the
 * resolutions (3) and its content drawing image object 4 over the page (5).
 * 0 or 3. */
int kp_pdf_begin(FILE *out, kp_pdf *pdf, int width, int height, int xRes, int yRes);
/* Object number starts here. */
void kp_pdf_mark(FILE *out, kp_pdf *pdf, int object);
/* Cross-reference table of objects 1 to count and the trailer; 0 or 3. */
int kp_pdf_finish(FILE *out, kp_pdf *pdf, int count);

/* The JPEG writer's callbacks, which the PDF writer hands RGB pages to when
 * a converter is set or the thread asked for JPEG. */
int kp_jpeg_init(int type, int width, int height, int xResolution, int yResolution, int left, int top);
int kp_jpeg_band(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                 const uint8_t *colourMap);
int kp_jpeg_end(int status);

/* ---- rows ------------------------------------------------------------------- */

/* A map with entry 0 and 255 black, 1 and 254 white: what a bilevel band
 * into a colour-mapped output uses when the caller gave no map. */
const uint8_t *kp_default_map(void);
static inline int kp_bit(const uint8_t *row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
/* n pixels of a type 0, 1, 3 or 7 row as RGB (channels 3) or RGBA (4);
 * bgr swaps red and blue. Bilevel: set bit black, clear bit white. */
void kp_row_to_rgb(uint8_t *dst, int channels, int bgr, const uint8_t *src, int srcType, int n,
                   const uint8_t *map);
/* n bilevel pixels as indices. */
void kp_row_bits_to_index(uint8_t *dst, const uint8_t *src, int n, uint8_t setIndex, uint8_t clearIndex);
/* Bytes one row of n pixels of the type takes. */
int64_t kp_row_bytes(int type, int64_t n);
/* Common band checks; 0 when the band may be written. */
int kp_check_band(const uint8_t *rows, int type, int initType, int width, int bytesPerRow, int firstRow,
                  int rowCount);

#endif
