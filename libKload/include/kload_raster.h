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

/* Unpacks a JD&N archive into the temporary folder setting with the unzip
 * command (no shell; archives whose names would leave the folder are not
 * unpacked). Returns 1 when the command ended with status 0, else 0. */
KLOAD_EXPORT int llibUnzipDIS(const char *path);

/* Splits line in place at '|': offsets[0] = 0, then the position behind each
 * '|' (which becomes NUL) until maximum offsets are recorded. Returns the
 * number of fields, at least 1. */
KLOAD_EXPORT int llibParseLineJDN(char *line, unsigned short *offsets, int maximum);

#ifdef __cplusplus
}
#endif

#endif
