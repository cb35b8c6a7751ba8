/* The frame every loader is written in. A loader gives its own try-load
 * (the header fields), its row code and its release; KL_LOADER writes the
 * protocol's tryLoad<X>, loadBand<X> and endLoad<X> around them and the
 * export registerLoad<X>. The frame keeps, per thread and per loader, what
 * the band rules of kload_protocol.h need, and enforces them before a
 * loader's row code runs, so that row code is only ever asked for rows the
 * picture still has (0 to the rows left, and never once none is left), into
 * a non-null buffer, at a stride that holds a row of the type the try-load
 * reported. */
#ifndef KLOAD_FRAME_P_H
#define KLOAD_FRAME_P_H

#include <stdio.h>

#include "kl_header.h"
#include "kload_p.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The loader indices of the table, named after their exports' suffixes. */
typedef enum KlLoader {
    KL_LOADER_GIF = 1,
    KL_LOADER_PNG = 2,
    KL_LOADER_PCX = 3,
    KL_LOADER_JPEG = 4,
    KL_LOADER_TIFF = 5,
    KL_LOADER_WebP = 6,
    KL_LOADER_SophisC = 7,
    KL_LOADER_SophisI = 8,
    KL_LOADER_Bonas = 9,
    KL_LOADER_Schleicher = 10,
    KL_LOADER_Weave = 11,
    KL_LOADER_PBM = 12,
    KL_LOADER_Staubli = 13,
    KL_LOADER_StaubliJC3 = 14,
    KL_LOADER_StaubliJC5 = 15,
    KL_LOADER_StaubliJC4network = 16,
    KL_LOADER_StaubliJC4email = 17,
    KL_LOADER_Tis = 18,
    KL_LOADER_Grosse = 19,
    KL_LOADER_EAT = 20,
    KL_LOADER_1858III = 21,
    KL_LOADER_WIF = 22,
    KL_LOADER_AVLJ1P = 23,
    KL_LOADER_BMP = 24,
    KL_LOADER_PUN = 25,
    KL_LOADER_QTE = 26,
    KL_LOADER_VaritexPAT = 27,
    KL_LOADER_IAMPAT = 28,
    KL_LOADER_IAMBBI = 29,
    KL_LOADER_TakemuraDAT = 30,
    KL_LOADER_SometDOP = 31,
    KL_LOADER_SometCOP = 32,
    KL_LOADER_SophisW = 33,
    KL_LOADER_VamatexPID = 34,
    KL_LOADER_VamatexPIW = 35,
    KL_LOADER_QTEMOT = 36,
    KL_LOADER_TongYuanDY = 37,
    KL_LOADER_PignoneARM = 38,
    KL_LOADER_UWF = 39,
    KL_LOADER_Drape = 40,
    KL_LOADER_Fabric = 41,
    KL_LOADER_UPT = 42,
    KL_LOADER_StaubliZC5 = 43,
    KL_LOADER_QTZ = 44,
    KL_LOADER_DoStyle = 45,
    KL_LOADER_SMIT = 46,
    KL_LOADER_APF = 47,
    KL_LOADER_Colorado = 48,
    KL_LOADER_NedgraphicsPAT = 49,
    KL_LOADER_DoWeaveDES = 50,
    KL_LOADER_TakemuraCGS = 51,
    KL_LOADER_Nissan = 52,
    KL_LOADER_SometARM = 53,
    KL_LOADER_MotongPAT = 54,
    KL_LOADER_MotongSTI = 55,
    KL_LOADER_Panter = 56,
    KL_LOADER_DoTech = 57,
    KL_LOADER_Mus = 58,
    KL_LOADER_NedgraphicsDES = 59,
    KL_LOADER_VectorPreview = 60,
    KL_LOADER_StaubliJC4loom = 61,
    KL_LOADER_WBF = 62,
    KL_LOADER_WB = 63,
    KL_LOADER_PAL = 64,
    KL_LOADER_DIS = 65,
    KL_LOADER_ORG = 66,
    KL_LOADER_BonasCompressed = 67,
    KL_LOADER_PhotoshopACO = 68,
    KL_LOADER_PhotoshopACB = 69,
    KL_LOADER_TsudakomaDP5 = 70,
    KL_LOADER_ActWJL = 71,
    KL_LOADER_PicanolDES = 72,
    KL_LOADER_CPMLD = 73,
    KL_LOADER_PhotoshopASE = 74,
    KL_LOADER_EltexEJP = 75,
    KL_LOADER_PSD = 76,
    KL_LOADER_BonasHarnessXML = 77,
} KlLoader;

/* The frame's three steps; KL_LOADER calls them. kl_frame_try runs own and,
 * when it succeeds in a mode other than KLOAD_MODE_HEADER, readies the
 * loader's bands for the picture it reported. kl_frame_band applies the
 * band rules and hands the rows left to rows. kl_frame_end stops the bands
 * and runs release (NULL: nothing to release). */
int kl_frame_try(KlLoader loader, TryLoadFunc own, const char *path, unsigned char *type, int *width, int *height,
                 int *xres, int *yres, int *mulX, int *mulY, unsigned char *cmap, char *description,
                 unsigned char *bottomUp, unsigned char *firstPart, int mode);
int kl_frame_band(KlLoader loader, LoadBandFunc rows, unsigned char *buffer, int count, int stride);
int kl_frame_end(KlLoader loader, EndLoadFunc release);
/* kl_frame_end whose release is the release of the state of slot (kl_fail). */
int kl_frame_end_slot(KlLoader loader, int slot);

/* Loader X of the table (KL_LOADER_X) from its own try-load own (a
 * TryLoadFunc), its row code rows (a LoadBandFunc) and release. */
#define KL_LOADER(X, own, rows, release)                                                                            \
    static int tryLoad##X(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,     \
                          int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,   \
                          unsigned char *firstPart, int mode)                                                      \
    {                                                                                                              \
        return kl_frame_try(KL_LOADER_##X, own, path, type, width, height, xres, yres, mulX, mulY, cmap,            \
                            description, bottomUp, firstPart, mode);                                               \
    }                                                                                                              \
    static int loadBand##X(unsigned char *buffer, int count, int stride)                                           \
    {                                                                                                              \
        return kl_frame_band(KL_LOADER_##X, rows, buffer, count, stride);                                          \
    }                                                                                                              \
    static int endLoad##X(void) { return kl_frame_end(KL_LOADER_##X, release); }                                   \
    int registerLoad##X(void) { return registerLoader(tryLoad##X, loadBand##X, endLoad##X); }

/* KL_LOADER whose end runs the release of the loader's slot, for a loader
 * whose state is that slot's alone. */
#define KL_LOADER_SLOT(X, own, rows, slot)                                                                          \
    static int frameEnd##X(void) { return kl_frame_end_slot(KL_LOADER_##X, slot); }                                \
    KL_LOADER(X, own, rows, frameEnd##X)

/* The same over a try-load written as `int fill(const char *path, KlHeader
 * *h, int mode)` (kl_header.h). */
#define KL_LOADER_FILL(X, fill, rows, release)                                                                      \
    KL_TRY_LOAD(frameHeader##X, fill)                                                                              \
    KL_LOADER(X, frameHeader##X, rows, release)

#ifdef __cplusplus
}
#endif

#endif
