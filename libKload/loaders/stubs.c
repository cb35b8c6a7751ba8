/* Loaders not written yet: each registers callbacks that refuse every file
 * as not of its format, so the table and detection work while they come. */
#include "kload_p.h"

/* Answers KLOAD_NOT_FORMAT without opening path or writing to any output, so whatever the caller
   put into type, cmap and the rest is still there afterwards. */
static int tryLoadNotYet(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                         int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                         unsigned char *firstPart, int mode)
{
    (void)path; (void)type; (void)width; (void)height; (void)xres; (void)yres; (void)mulX; (void)mulY;
    (void)cmap; (void)description; (void)bottomUp; (void)firstPart; (void)mode;
    return KLOAD_NOT_FORMAT;
}

/* No load can succeed through tryLoadNotYet, so there is no picture to take rows from; the answer
   is an error and the row buffer stays as it was. */
static int loadBandNotYet(unsigned char *rows, int count, int stride)
{
    (void)rows; (void)count; (void)stride;
    return KLOAD_BAD_DATA;
}

/* The other two callbacks open and allocate nothing, so ending succeeds at any time. */
static int endLoadNotYet(void)
{
    return KLOAD_OK;
}

/* Each use defines one externally visible function that hands the same three callbacks to
   registerLoader and returns its result. A real loader defining the same name beside it would
   clash at link time. */
#define KL_STUB_LOADER(name) \
    int name(void) { return registerLoader(tryLoadNotYet, loadBandNotYet, endLoadNotYet); }

/* Remove a line when its loader arrives. */
KL_STUB_LOADER(registerLoadSophisC) /* 7 */
KL_STUB_LOADER(registerLoadSophisI) /* 8 */
KL_STUB_LOADER(registerLoadBonas) /* 9 */
KL_STUB_LOADER(registerLoadSchleicher) /* 10 */
KL_STUB_LOADER(registerLoadGrosse) /* 19 */
KL_STUB_LOADER(registerLoadEAT) /* 20 */
KL_STUB_LOADER(registerLoadQTE) /* 26 */
KL_STUB_LOADER(registerLoadSophisW) /* 33 */
KL_STUB_LOADER(registerLoadQTEMOT) /* 36 */
KL_STUB_LOADER(registerLoadDrape) /* 40 */
KL_STUB_LOADER(registerLoadQTZ) /* 44 */
KL_STUB_LOADER(registerLoadAPF) /* 47 */
KL_STUB_LOADER(registerLoadColorado) /* 48 */
KL_STUB_LOADER(registerLoadNedgraphicsPAT) /* 49 */
KL_STUB_LOADER(registerLoadNedgraphicsDES) /* 59 */
KL_STUB_LOADER(registerLoadVectorPreview) /* 60 */
KL_STUB_LOADER(registerLoadDIS) /* 65 */
KL_STUB_LOADER(registerLoadBonasCompressed) /* 67 */
KL_STUB_LOADER(registerLoadCPMLD) /* 73 */
KL_STUB_LOADER(registerLoadEltexEJP) /* 75 */
KL_STUB_LOADER(registerLoadPSD) /* 76 */
KL_STUB_LOADER(registerLoadBonasHarnessXML) /* 77 */

