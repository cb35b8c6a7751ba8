/* Loaders not written yet: each registers callbacks that refuse every file
 * as not of its format, so the table and detection work while they come. */
#include "kload_p.h"

static int tryLoadNotYet(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                         int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                         unsigned char *firstPart, int mode)
{
    (void)path; (void)type; (void)width; (void)height; (void)xres; (void)yres; (void)mulX; (void)mulY;
    (void)cmap; (void)description; (void)bottomUp; (void)firstPart; (void)mode;
    return KLOAD_NOT_FORMAT;
}

static int loadBandNotYet(unsigned char *rows, int count, int stride)
{
    (void)rows; (void)count; (void)stride;
    return KLOAD_BAD_DATA;
}

static int endLoadNotYet(void)
{
    return KLOAD_OK;
}

#define KL_STUB_LOADER(name) \
    int name(void) { return registerLoader(tryLoadNotYet, loadBandNotYet, endLoadNotYet); }

/* Remove a line when its loader arrives. */
KL_STUB_LOADER(registerLoadWIF) /* 22 */
KL_STUB_LOADER(registerLoadAVLJ1P) /* 23 */
KL_STUB_LOADER(registerLoadPUN) /* 25 */
KL_STUB_LOADER(registerLoadVaritexPAT) /* 27 */
KL_STUB_LOADER(registerLoadIAMPAT) /* 28 */
KL_STUB_LOADER(registerLoadIAMBBI) /* 29 */
KL_STUB_LOADER(registerLoadTakemuraDAT) /* 30 */
KL_STUB_LOADER(registerLoadPignoneARM) /* 38 */
KL_STUB_LOADER(registerLoadSMIT) /* 46 */
KL_STUB_LOADER(registerLoadTakemuraCGS) /* 51 */
KL_STUB_LOADER(registerLoadNissan) /* 52 */
KL_STUB_LOADER(registerLoadMotongPAT) /* 54 */
KL_STUB_LOADER(registerLoadMotongSTI) /* 55 */
KL_STUB_LOADER(registerLoadPanter) /* 56 */
KL_STUB_LOADER(registerLoadWBF) /* 62 */
KL_STUB_LOADER(registerLoadWB) /* 63 */
KL_STUB_LOADER(registerLoadORG) /* 66 */
KL_STUB_LOADER(registerLoadTsudakomaDP5) /* 70 */
KL_STUB_LOADER(registerLoadActWJL) /* 71 */
KL_STUB_LOADER(registerLoadPicanolDES) /* 72 */

