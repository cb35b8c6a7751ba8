/* Limits of libKload's loaders, per thread. A loader compares a file's
 * claimed sizes with them before it allocates and refuses a file beyond
 * them with KLOAD_NO_MEMORY. The defaults accept every size a loader
 * accepts of its own (KLOAD_SIDE_LIMIT sides, any pixel count and buffer
 * the machine gives); a caller that opens untrusted files in bulk, such as
 * a thumbnailer, sets lower ones. */
#ifndef KLOAD_LIMITS_H
#define KLOAD_LIMITS_H

#include <stdint.h>

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KlLimits {
    int64_t maxWidth;      /* largest width, inclusive */
    int64_t maxHeight;     /* largest height, inclusive */
    int64_t maxPixels;     /* largest width × height */
    int64_t maxAllocBytes; /* largest buffer allocated for one picture */
} KlLimits;

/* The defaults in *limits. */
KLOAD_EXPORT void llibDefaultLimits(KlLimits *limits);
/* The calling thread's limits in *limits. */
KLOAD_EXPORT void llibGetLimits(KlLimits *limits);
/* Sets the calling thread's limits; NULL restores the defaults. A value
 * below 1 counts as 1. */
KLOAD_EXPORT void llibSetLimits(const KlLimits *limits);

#ifdef __cplusplus
}
#endif

#endif
