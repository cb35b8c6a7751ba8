/* What the fuzz targets share: a file-name suffix for every loader, picked
 * by an input's first byte, and the external programs the loaders run. */
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include "kload.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A name each loader accepts, so that suffix tests pass: index 0 is for
 * detection alone, 1 to KLOAD_NUM_LOADERS the loader of that number. */
extern const char *const fuzzLoaderSuffix[KLOAD_NUM_LOADERS + 1];

/* The suffix an input's first byte picks, over the whole table. */
const char *fuzzSuffixFor(unsigned char firstByte);

/* Writes the bytes as the file path; false when it cannot be written. */
int fuzzWriteFile(const char *path, const uint8_t *data, size_t size);

/* Points the loaders' commands at real programs (gzip, unzip, msexpand) and
 * the vector and Photoshop preview converter at a stand-in that hands the
 * input on as its output, so each loader's own reading after the command
 * sees the fuzzed bytes. */
void fuzzSetLoaderCommands(void);

#ifdef __cplusplus
}
#endif

#endif
