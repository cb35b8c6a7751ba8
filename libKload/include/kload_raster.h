/* libKload: switches and clean-up of the raster loaders. */
#ifndef KLOAD_RASTER_H
#define KLOAD_RASTER_H

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per thread: non-zero (the default) delivers 1-bit BMP files colour-mapped,
 * one index byte per pixel; zero delivers them bilevel. */
KLOAD_EXPORT int llibUpscale1BitToCmapBMP(int flag);

/* Removes the temporary sibling files of an unpacked JD&N design: path with
 * its last three characters replaced by BMP, INF, MIC, NDL, NTG and RAP (upper
 * or lower case). The buffer is changed in place. Returns 0 when the .RAP
 * file was removed, -1 when not, or the path length for paths of at most 4
 * characters. */
KLOAD_EXPORT int llibRemoveTmpFilesDIS(char *path);

#ifdef __cplusplus
}
#endif

#endif
