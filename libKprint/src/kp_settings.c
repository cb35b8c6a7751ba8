/* Writer registry, per-thread settings and small utilities. */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "kp_internal.h"

/* Each thread has its own writer and settings, so a thread must register a writer and set its
   options itself. */
_Thread_local kp_thread_settings kp_settings;

const char *matrixPath;

typedef void (*kp_registrar)(void);

/* The order is the writer number used by setPrinterFunctions and must match kp_suffixes: 0 is PNG
   in both, 7 the portable bitmaps. */
static const kp_registrar kp_registrars[8] = {
    registerPNG, registerGIF, registerJPEG, registerWebP, registerPDF, registerTIFF, registerBMP, registerPbmPlus,
};

static const char *const kp_suffixes[8] = {"png", "gif", "jpg", "webp", "pdf", "tif", "bmp", "pbm"};

/* Writers offer the first entries of this table by count, so the order matters and a count above 7
   would read past the end. */
static const ResolutionEntry kp_resolutions[7] = {
    {262140, 100000}, {262140, 200000}, {262140, 300000}, {262140, 400000},
    {262140, 500000}, {262140, 600000}, {262140, 720000},
};

/* The path is kept as a pointer, not copied, so it must outlive its use, and it is shared by all
   threads. The result is the number of writers, whose indices run from 0 to 7. */
int initPrintLib(const char *path)
{
    matrixPath = path;
    return 8;
}

/* The registrar calls registerPrinter, which changes the calling thread alone. An index out of
   range leaves the current writer in place. */
void setPrinterFunctions(int index)
{
    if (index >= 0 && index < 8)
        kp_registrars[index]();
}

void registerPrinter(PrinterInfoFunc info, InitPrintFunc init, PrintBandFunc band, EndPrintFunc end)
{
    kp_settings.info = info;
    kp_settings.init = init;
    kp_settings.band = band;
    kp_settings.end = end;
}

/* These four return NULL on a thread that has not registered a writer. */
PrinterInfoFunc getPrinterInfo(void) { return kp_settings.info; }
InitPrintFunc getInitPrint(void) { return kp_settings.init; }
PrintBandFunc getPrintBand(void) { return kp_settings.band; }
EndPrintFunc getEndPrint(void) { return kp_settings.end; }

/* Shared by the writers' info callbacks. Any output pointer may be NULL and is then skipped. The
   typesOut array needs room for typeCount entries and each resolution array for resolutionCount,
   as neither size is checked. */
void kp_fill_info(const uint8_t *types, int typeCount, int resolutionCount, uint8_t flag, const char *name,
                  uint8_t *typesOut, uint8_t *typeCount_, ResolutionEntry *xr, uint8_t *xrc,
                  ResolutionEntry *yr, uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset,
                  uint8_t *flagOut, const char **nameOut, uint64_t *reserved)
{
    if (typesOut)
        memcpy(typesOut, types, (size_t)typeCount);
    if (typeCount_)
        *typeCount_ = (uint8_t)typeCount;
    for (int i = 0; i < resolutionCount; i++) {
        if (xr)
            xr[i] = kp_resolutions[i];
        if (yr)
            yr[i] = kp_resolutions[i];
    }
    if (xrc)
        *xrc = (uint8_t)resolutionCount;
    if (yrc)
        *yrc = (uint8_t)resolutionCount;
    if (yOffset)
        *yOffset = 0;
    if (spare)
        *spare = 0;
    if (xOffset)
        *xOffset = 0;
    if (flagOut)
        *flagOut = flag;
    if (nameOut)
        *nameOut = name;
    if (reserved)
        *reserved = 0;
}

/* ---- settings ------------------------------------------------------------- */

void setSystemPlib(int mulX, int mulY)
{
    kp_settings.mulX = mulX;
    kp_settings.mulY = mulY;
}
int getSystemPlibX(void) { return kp_settings.mulX; }
int getSystemPlibY(void) { return kp_settings.mulY; }

/* Only the pointer is kept, so the string must stay valid until it is replaced. */
void setSoftwareNamePlib(const char *name) { kp_settings.softwareName = name; }
const char *getSoftwareNamePlib(void) { return kp_settings.softwareName ? kp_settings.softwareName : "Selvik"; }

/* The converter command is a per-thread copy, freed when the thread ends. */
static pthread_key_t kp_pdf_key;
static pthread_once_t kp_pdf_once = PTHREAD_ONCE_INIT;
static void kp_pdf_key_make(void) { (void)pthread_key_create(&kp_pdf_key, free); }

void setJpegToPDFCommandPlib(const char *command)
{
    pthread_once(&kp_pdf_once, kp_pdf_key_make);
    /* The key needs pthread_once first, since reading a key that has not been created is
       undefined. */
    char *old = pthread_getspecific(kp_pdf_key);
    char *copy = command ? strdup(command) : NULL;
    /* When the copy fails, the old command stays in force. A NULL command is no failure and clears
       the setting. */
    if (command && !copy)
        return;
    /* The new copy is stored before the old one is freed, so the key does not hold a freed
       pointer. */
    pthread_setspecific(kp_pdf_key, copy);
    free(old);
}

/* The result stays valid until this thread sets another command or ends. */
const char *getJpegToPDFCommandPlib(void)
{
    pthread_once(&kp_pdf_once, kp_pdf_key_make);
    return pthread_getspecific(kp_pdf_key);
}

void setBidirectionalPrinting(bool on) { kp_settings.bidirectional = on ? 1 : 0; }
int getBidirectionalPrinting(void) { return kp_settings.bidirectional; }
void setPrintColorspace(uint8_t colourSpace) { kp_settings.colourSpace = colourSpace; }
uint8_t getPrintColorspace(void) { return kp_settings.colourSpace; }
void setPNGcompression(int level) { kp_settings.pngLevel = level; }
void setPNGfilter(bool all) { kp_settings.pngAllFilters = all ? 1 : 0; }
void setTiffLZW(bool lzw) { kp_settings.tiffLZW = (uint8_t)(lzw ? 1 : 0); }

void setCommandWatchPlib(CommandWatchFunc watch, void *ctx)
{
    kp_settings.watch = watch;
    /* Without a watcher the context is dropped too, so no stale pointer is kept. */
    kp_settings.watchCtx = watch ? ctx : NULL;
}

/* ---- utilities ------------------------------------------------------------ */

const char *getPrintFileSuffix(int index)
{
    return (index >= 0 && index < 8) ? kp_suffixes[index] : NULL;
}

/* True when the name ends with sep and k characters that are not all digits. */
static int kp_ends_with_word(const char *name, size_t n, char sep, size_t k)
{
    /* The length test comes first so that the index of the separator cannot run below zero. */
    if (n < k + 1 || name[n - k - 1] != sep)
        return 0;
    for (size_t i = n - k; i < n; i++)
        if (name[i] < '0' || name[i] > '9')
            return 1;
    return 0;
}

/* Changes name in place. The buffer must have room for the old name, a separator, the suffix and
   the closing zero. */
void fixFilenameSuffix(char *name, char separator, const char *suffix)
{
    if (!name || !suffix)
        return;
    size_t n = strlen(name), s = strlen(suffix);
    /* A name this short cannot hold a stem, a separator and the suffix, so nothing is cut: ab with
       png becomes ab.png. */
    if (n <= s + 1) {
        if (separator) {
            name[n++] = separator;
            name[n] = 0;
        }
        strcat(name, suffix);
    } else if (separator) {
        size_t cut = 0;
        /* An old suffix of 4 to 2 characters is replaced, the longest match first: scan.jpeg
           becomes scan.png. A number is part of the name, so page.001 becomes page.001.png. */
        for (size_t k = 4; k >= 2; k--) {
            if (kp_ends_with_word(name, n, separator, k)) {
                cut = k;
                break;
            }
        }
        if (cut) {
            /* The cut leaves the separator in place for the new suffix. */
            n -= cut;
            name[n] = 0;
        } else {
            name[n++] = separator;
            name[n] = 0;
        }
        strcat(name, suffix);
    } else {
        if (n >= s && strcmp(name + n - s, suffix) == 0)
            return;
        strcat(name, suffix);
    }
    /* With an empty suffix, scan.jpg has become "scan." by now, and the dot left over is dropped. */
    if (s == 0) {
        n = strlen(name);
        if (n > 0 && name[n - 1] == '.')
            name[n - 1] = 0;
    }
}

/* Shrinks an indexed image by averaging each square of factor by factor pixels through the colour
   map. Width and height are those of the result, so src must hold factor times as many rows and
   columns. Bad arguments leave dst untouched. */
void antialiasImage(const uint8_t *src, int srcBytesPerRow, uint8_t *dst, int dstBytesPerRow, int factor,
                    const uint8_t *colourMap, int width, int height)
{
    if (!colourMap || !src || !dst || factor < 2 || factor > 4)
        return;
    /* rows at either sign of stride; one too short for its row is refused */
    if (llabs((long long)srcBytesPerRow) < (long long)factor * width || llabs((long long)dstBytesPerRow) < 3LL * width)
        return;
    for (int y = 0; y < height; y++) {
        /* With a negative stride, dst points at the first row and later rows lie before it in
           memory. The cast keeps the product from overflowing an int. */
        uint8_t *out = dst + (ptrdiff_t)y * dstBytesPerRow;
        for (int x = 0; x < width; x++) {
            unsigned sum[3] = {0, 0, 0};
            for (int j = 0; j < factor; j++) {
                const uint8_t *in = src + ((ptrdiff_t)y * factor + j) * srcBytesPerRow + (ptrdiff_t)x * factor;
                for (int i = 0; i < factor; i++) {
                    const uint8_t *c = colourMap + 3 * in[i];
                    sum[0] += c[0];
                    sum[1] += c[1];
                    sum[2] += c[2];
                }
            }
            for (int k = 0; k < 3; k++) {
                /* Divides by 4, 9 or 16 without a division. For nine, 455 / 4096 stands in for 1 /
                   9: a sum of 900 gives 409500 >> 12 = 99. */
                unsigned v = factor == 2 ? sum[k] >> 2 : factor == 3 ? (sum[k] * 455) >> 12 : sum[k] >> 4;
                out[3 * x + k] = (uint8_t)v;
            }
        }
    }
}
