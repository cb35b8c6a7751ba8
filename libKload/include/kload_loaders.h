/* libKload: the registerLoad<X> exports of the loaders beside the eight
 * raster formats declared in kload_protocol.h. Each installs its loader's
 * three callbacks as the calling thread's current loader. */
#ifndef KLOAD_LOADERS_H
#define KLOAD_LOADERS_H

#include <stdio.h>

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

KLOAD_EXPORT int registerLoadSophisC(void); /* 7 */
KLOAD_EXPORT int registerLoadSophisI(void); /* 8 */
KLOAD_EXPORT int registerLoadBonas(void); /* 9 */
KLOAD_EXPORT int registerLoadSchleicher(void); /* 10 */
KLOAD_EXPORT int registerLoadWeave(void); /* 11 */
KLOAD_EXPORT int registerLoadStaubli(void); /* 13 */
KLOAD_EXPORT int registerLoadStaubliJC3(void); /* 14 */
KLOAD_EXPORT int registerLoadStaubliJC5(void); /* 15 */
KLOAD_EXPORT int registerLoadStaubliJC4network(void); /* 16 */
KLOAD_EXPORT int registerLoadStaubliJC4email(void); /* 17 */
KLOAD_EXPORT int registerLoadTis(void); /* 18 */
KLOAD_EXPORT int registerLoadGrosse(void); /* 19 */
KLOAD_EXPORT int registerLoadEAT(void); /* 20 */
KLOAD_EXPORT int registerLoad1858III(void); /* 21 */
KLOAD_EXPORT int registerLoadWIF(void); /* 22 */
KLOAD_EXPORT int registerLoadAVLJ1P(void); /* 23 */
KLOAD_EXPORT int registerLoadPUN(void); /* 25 */
KLOAD_EXPORT int registerLoadQTE(void); /* 26 */
KLOAD_EXPORT int registerLoadVaritexPAT(void); /* 27 */
KLOAD_EXPORT int registerLoadIAMPAT(void); /* 28 */
KLOAD_EXPORT int registerLoadIAMBBI(void); /* 29 */
KLOAD_EXPORT int registerLoadTakemuraDAT(void); /* 30 */
KLOAD_EXPORT int registerLoadSometDOP(void); /* 31 */
KLOAD_EXPORT int registerLoadSometCOP(void); /* 32 */
KLOAD_EXPORT int registerLoadSophisW(void); /* 33 */
KLOAD_EXPORT int registerLoadVamatexPID(void); /* 34 */
KLOAD_EXPORT int registerLoadVamatexPIW(void); /* 35 */
KLOAD_EXPORT int registerLoadQTEMOT(void); /* 36 */
KLOAD_EXPORT int registerLoadTongYuanDY(void); /* 37 */
KLOAD_EXPORT int registerLoadPignoneARM(void); /* 38 */
KLOAD_EXPORT int registerLoadUWF(void); /* 39 */
KLOAD_EXPORT int registerLoadDrape(void); /* 40 */
KLOAD_EXPORT int registerLoadFabric(void); /* 41 */
KLOAD_EXPORT int registerLoadUPT(void); /* 42 */
KLOAD_EXPORT int registerLoadStaubliZC5(void); /* 43 */
KLOAD_EXPORT int registerLoadQTZ(void); /* 44 */
KLOAD_EXPORT int registerLoadDoStyle(void); /* 45 */
KLOAD_EXPORT int registerLoadSMIT(void); /* 46 */
KLOAD_EXPORT int registerLoadAPF(void); /* 47 */
KLOAD_EXPORT int registerLoadColorado(void); /* 48 */
KLOAD_EXPORT int registerLoadNedgraphicsPAT(void); /* 49 */
KLOAD_EXPORT int registerLoadDoWeaveDES(void); /* 50 */
KLOAD_EXPORT int registerLoadTakemuraCGS(void); /* 51 */
KLOAD_EXPORT int registerLoadNissan(void); /* 52 */
KLOAD_EXPORT int registerLoadSometARM(void); /* 53 */
KLOAD_EXPORT int registerLoadMotongPAT(void); /* 54 */
KLOAD_EXPORT int registerLoadMotongSTI(void); /* 55 */
KLOAD_EXPORT int registerLoadPanter(void); /* 56 */
KLOAD_EXPORT int registerLoadDoTech(void); /* 57 */
KLOAD_EXPORT int registerLoadMus(void); /* 58 */
KLOAD_EXPORT int registerLoadNedgraphicsDES(void); /* 59 */
KLOAD_EXPORT int registerLoadVectorPreview(void); /* 60 */
KLOAD_EXPORT int registerLoadStaubliJC4loom(void); /* 61 */
KLOAD_EXPORT int registerLoadWBF(void); /* 62 */
KLOAD_EXPORT int registerLoadWB(void); /* 63 */
KLOAD_EXPORT int registerLoadPAL(void); /* 64 */
KLOAD_EXPORT int registerLoadDIS(void); /* 65 */
KLOAD_EXPORT int registerLoadORG(void); /* 66 */
KLOAD_EXPORT int registerLoadBonasCompressed(void); /* 67 */
KLOAD_EXPORT int registerLoadPhotoshopACO(void); /* 68 */
KLOAD_EXPORT int registerLoadPhotoshopACB(void); /* 69 */
KLOAD_EXPORT int registerLoadTsudakomaDP5(void); /* 70 */
KLOAD_EXPORT int registerLoadActWJL(void); /* 71 */
KLOAD_EXPORT int registerLoadPicanolDES(void); /* 72 */
KLOAD_EXPORT int registerLoadCPMLD(void); /* 73 */
KLOAD_EXPORT int registerLoadPhotoshopASE(void); /* 74 */
KLOAD_EXPORT int registerLoadEltexEJP(void); /* 75 */
KLOAD_EXPORT int registerLoadPSD(void); /* 76 */
KLOAD_EXPORT int registerLoadBonasHarnessXML(void); /* 77 */

/* Whether the calling thread's Bonas .EP rows of more than 895 hooks are
 * padded to whole 32-bit words in the file (nonzero, the default) or not. */
KLOAD_EXPORT void llibSetBonasLinePadding(int on);

/* Per-thread preparation of the fabric and weave loaders' tables; run once
 * per thread by the first returnLoaderFunctions call. */
KLOAD_EXPORT void initLoadFabric(void);
KLOAD_EXPORT void initLoadWeave(void);

/* Reads a weave file's header and blocks from file, positioned right behind
 * its first line, which lineBuffer (at least 100,000 bytes) holds. Hands the
 * kind (0 lifting plan, 1 drawdown bitmap), sizes, bottom-up flag, threading
 * table (one shaft per end) and bit block to the caller, who frees the last
 * two, also on failure. Returns 1 when read, 0 for an invalid file, 2 when the
 * bit block cannot be had. */
KLOAD_EXPORT int readSelvikWeave(FILE *file, char *lineBuffer, unsigned char *kind, int *width, int *height,
                                 unsigned char *bottomUp, int **threading, unsigned char **bits);

#ifdef __cplusplus
}
#endif

#endif
