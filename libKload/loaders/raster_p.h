/* Small helpers shared by the raster loaders. */
#ifndef KLOAD_RASTER_P_H
#define KLOAD_RASTER_P_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "kload_p.h"

/* Largest width or height most loaders accept. */
#define KLOAD_MAX_SIDE KL_MAX_DIMENSION

static inline unsigned rdLE16(const unsigned char *p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }
static inline uint32_t rdLE32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Size of an open file in bytes, -1 when unknown. */
static inline int64_t fileSize64(FILE *f)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return -1;
    return (int64_t)st.st_size;
}

/* Rounds a resolution to an int without overflow; negatives count as unknown. */
static inline int clampRes(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    return (int)v;
}

static inline void setBlankDescription(char *description)
{
    if (description) {
        description[0] = ' ';
        description[1] = 0;
    }
}

#endif
