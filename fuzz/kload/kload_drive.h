/* What the loader fuzz targets share: a private work folder, the protocol's
 * order of calls on a path (detection or a chosen loader, header, full load,
 * bands, end) and the loaders that read a set of files or an archive. */
#ifndef KLOAD_DRIVE_H
#define KLOAD_DRIVE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The loaders that unpack a zip archive first. */
#define LOADER_QTZ 44
#define LOADER_JDN_DIS 65
/* The JC4 network loader finds its hooks by a name made of the file's
 * first two bytes. */
#define LOADER_JC4_NETWORK 16

/* How a full load's picture is bounded before its rows are read. */
typedef enum DriveBound {
    /* Rows are not read for a picture of more than 64 MiB. */
    DRIVE_SKIP_LARGE,
    /* The thread's limits bound it: a loader that reports success for a
     * picture beyond them has not refused it, and the run stops there. */
    DRIVE_TRUST_LIMITS,
} DriveBound;

/* Makes the work folder and sets the loaders' commands on the first call;
 * sets the temporary folder every call. False when no folder can be made. */
int driveSetUp(DriveBound bound);

/* Takes the band height of the full loads that follow from the input's
 * last byte, which stays part of the file: below 0x80 all rows in one
 * call, else bands of (byte & 15) + 1 rows. */
void driveChooseBands(const uint8_t *data, size_t size);

/* Writes the bytes as a fresh file of the name in the work folder and
 * drives loader k on it (KLOAD_DETECT: detection picks it). */
void driveOne(const char *name, const uint8_t *data, size_t size, int k);

/* Whether loader k reads a set of two files. */
int driveIsSet(int k);

/* Splits the bytes at the 16-bit big-endian length in their first two into
 * the two files of loader k's set, in a fresh folder, and drives k on each. */
void driveSet(const uint8_t *data, size_t size, int k);

/* A JD&N archive, under the design's own base name in a fresh folder. */
void driveJdn(const uint8_t *data, size_t size);

/* Drives loader k on the bytes under a name of its own suffix (the JD&N
 * loader on them as an archive), after detection on that name when asked. */
void drivePicked(const uint8_t *data, size_t size, int k, int detectFirst);

#ifdef __cplusplus
}
#endif

#endif
