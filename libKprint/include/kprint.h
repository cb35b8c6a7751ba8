/* libKprint: image writers behind one four-callback protocol and the
 * print-file queue that hands finished files to their destination. */
#ifndef KPRINT_H
#define KPRINT_H

#include <stdbool.h>
#include <stdint.h>

#include "kprint_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Image types as they travel through the writers. */
enum PrintImageType {
    PRINT_TYPE_BILEVEL = 0, /* 1 bit per pixel, MSB first, set bit = ink */
    PRINT_TYPE_MAPPED = 1,  /* 1 byte per pixel, index into a 768-byte map */
    PRINT_TYPE_RGB = 3,
    PRINT_TYPE_RGBA = 7,
    PRINT_TYPE_LAB = 8      /* CIE L*a*b*, TIFF only */
};

/* Status of the writer callbacks and of the print-file queue. */
enum WriterStatus {
    WRITER_OK = 0,
    WRITER_NO_MEMORY = 2,   /* also encoder or container failure */
    WRITER_FILE_ERROR = 3,  /* temporary file, write, converter or command failure */
    WRITER_BAD_ARGUMENT = 4,
    WRITER_NOT_ACCEPTED = 6 /* type or size not accepted */
};

typedef struct ResolutionEntry {
    int32_t maxSize;    /* largest size in pixels at this resolution */
    int32_t resolution; /* thousandths of a dot per inch */
} ResolutionEntry;

typedef struct PrinterInfo {
    uint8_t types[5];
    ResolutionEntry xResolutions[20];
    ResolutionEntry yResolutions[20];
    uint8_t typeCount;
    uint8_t xResolutionCount;
    uint8_t yResolutionCount;
    int32_t yOffset;
    int32_t spare;
    int32_t xOffset;
    uint8_t flag;
    const char *name;
    uint64_t reserved;
} PrinterInfo;

typedef void (*PrinterInfoFunc)(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xResolutions,
                                uint8_t *xResolutionCount, ResolutionEntry *yResolutions,
                                uint8_t *yResolutionCount, int32_t *yOffset, int32_t *spare,
                                int32_t *xOffset, uint8_t *flag, const char **name, uint64_t *reserved);
/* The last two arguments (left and top offset on the page) are not used. */
typedef int (*InitPrintFunc)(int type, int width, int height, int xResolution, int yResolution,
                             int left, int top);
/* Hands rowCount rows from firstRow on, row i at rows + i x bytesPerRow,
 * width pixels of the band's type each; at most the init's width of them is
 * kept, rows beyond the init's height are dropped. A writer with no init
 * behind it, no rows, an unknown type, a width below 1, a negative firstRow
 * or, for more than one row, a bytesPerRow smaller than a row is refused
 * with WRITER_BAD_ARGUMENT, a type numbered above the init's with
 * WRITER_NOT_ACCEPTED; nothing is read then. A missing colour map gives
 * black for index 0 and white for 1. */
typedef int (*PrintBandFunc)(int width, const uint8_t *rows, int bytesPerRow, int firstRow,
                             int rowCount, int type, const uint8_t *colourMap);
typedef int (*EndPrintFunc)(int status);

/* ---- registry ------------------------------------------------------------ */

KPRINT_EXPORT extern const char *matrixPath;

/* Stores the path and returns the number of writers (8). */
KPRINT_EXPORT int initPrintLib(const char *path);
/* Selects writer 0..7 for the calling thread; other values change nothing. */
KPRINT_EXPORT void setPrinterFunctions(int index);
KPRINT_EXPORT void registerPrinter(PrinterInfoFunc info, InitPrintFunc init, PrintBandFunc band,
                                   EndPrintFunc end);
KPRINT_EXPORT PrinterInfoFunc getPrinterInfo(void);
KPRINT_EXPORT InitPrintFunc getInitPrint(void);
KPRINT_EXPORT PrintBandFunc getPrintBand(void);
KPRINT_EXPORT EndPrintFunc getEndPrint(void);

KPRINT_EXPORT void registerPNG(void);
KPRINT_EXPORT void registerGIF(void);
KPRINT_EXPORT void registerJPEG(void);
KPRINT_EXPORT void registerWebP(void);
KPRINT_EXPORT void registerPDF(void);
KPRINT_EXPORT void registerTIFF(void);
KPRINT_EXPORT void registerBMP(void);
KPRINT_EXPORT void registerPbmPlus(void);

/* ---- per-thread settings -------------------------------------------------- */

KPRINT_EXPORT void setSystemPlib(int mulX, int mulY);
KPRINT_EXPORT int getSystemPlibX(void);
KPRINT_EXPORT int getSystemPlibY(void);
/* The pointer is kept, not copied. Without a name the getter gives "Selvik". */
KPRINT_EXPORT void setSoftwareNamePlib(const char *name);
KPRINT_EXPORT const char *getSoftwareNamePlib(void);
/* Stored as a copy; NULL when never set. */
KPRINT_EXPORT void setJpegToPDFCommandPlib(const char *command);
KPRINT_EXPORT const char *getJpegToPDFCommandPlib(void);
/* Without a converter the PDF writer keeps the page losslessly (Flate;
 * indexed and bilevel pages as they are); set, RGB pages go in as JPEG
 * (quality 80), which suits photographs. Off by default. */
KPRINT_EXPORT void setPdfJpegPlib(bool on);
KPRINT_EXPORT void setBidirectionalPrinting(bool on);
KPRINT_EXPORT int getBidirectionalPrinting(void);
KPRINT_EXPORT void setPrintColorspace(uint8_t colourSpace);
KPRINT_EXPORT uint8_t getPrintColorspace(void);
/* Applied when 1 to 9; otherwise zlib's default level. */
KPRINT_EXPORT void setPNGcompression(int level);
KPRINT_EXPORT void setPNGfilter(bool all);
/* TIFF compression of the calling thread: LZW when set, Deflate otherwise. */
KPRINT_EXPORT void setTiffLZW(bool lzw);
/* Watches the print and converter commands the calling thread runs: watch
 * (ctx) is called every few milliseconds while one runs, and a non-zero
 * answer kills it (the command then counts as failed). NULL: commands run
 * until they end. */
typedef int (*CommandWatchFunc)(void *ctx);
KPRINT_EXPORT void setCommandWatchPlib(CommandWatchFunc watch, void *ctx);

/* ---- utilities ------------------------------------------------------------- */

/* "png", "gif", "jpg", "webp", "pdf", "tif", "bmp", "pbm"; NULL outside 0..7. */
KPRINT_EXPORT const char *getPrintFileSuffix(int index);
/* Repairs the suffix of name in place; the buffer must have room for it. */
KPRINT_EXPORT void fixFilenameSuffix(char *name, char separator, const char *suffix);
/* Box-averages a colour-mapped image by factor 2, 3 or 4 into RGB: width x
 * height RGB pixels at dst from factor x width by factor x height indices at
 * src. Either stride may be negative (rows running upwards); a source stride
 * below factor x width or a destination stride below 3 x width is refused,
 * as are a missing buffer or map and any other factor: nothing is written. */
KPRINT_EXPORT void antialiasImage(const uint8_t *src, int srcBytesPerRow, uint8_t *dst, int dstBytesPerRow,
                                  int factor, const uint8_t *colourMap, int width, int height);

/* A minimal TIFF-structured EXIF block ("EXIF", length, TIFF data, one zero
 * byte) with the tags 282, 283 (rationals) and 296 (short); values are
 * decimal texts. NULL for any other tag. The caller frees the block. */
KPRINT_EXPORT uint8_t *create_EXIF(bool bigEndian, const uint16_t *tags, char **values, int count);

/* ---- print-file queue (one registration for the whole process) ------------ */

/* Registers where the next finished file goes. The command is split into
 * words (blanks separate them; '...' keeps text as it stands, "..." keeps it
 * with \" and \\ escapes, a backslash outside quotes escapes the next
 * character) and run without a shell, with the finished file and the
 * destination as further arguments. Returns removeFlag. */
KPRINT_EXPORT int setEnqueuePrintFile(const char *destination, const char *command, int removeFlag);
KPRINT_EXPORT const char *getRegistredDstFile(void);
KPRINT_EXPORT const char *getRegistredCommandStr(void);
KPRINT_EXPORT int getRegistredDoRemove(void);
KPRINT_EXPORT int enqueuePrintFile(const char *path);
KPRINT_EXPORT bool copyMoveFile(const char *source, const char *destination, bool removeSource,
                                bool setPermissions);
/* Deletes the temporary file where the registration says so and frees path. */
KPRINT_EXPORT void removeFileFreeFilename(char *path, int status);
/* The system error (an errno value) that made this thread's last write or
 * hand-over fail; 0 when none was seen since its last setEnqueuePrintFile. */
KPRINT_EXPORT int getWriteErrno(void);

#ifdef __cplusplus
}
#endif

#endif
