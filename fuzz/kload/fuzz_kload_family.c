/* Drives the loader protocol over arbitrary bytes for one family of
 * loaders, with the thread's limits set low: a loader must refuse a file
 * whose header claims more than they allow before it allocates for it, so
 * the driver reads every picture a loader accepts, with no cap of its own.
 * The first byte picks the family's loader (its low seven bits, modulo the
 * family's size); the rest is the file, named with that loader's suffix and
 * driven through detection and then through the loader itself. With the top
 * bit set, a loader that reads a set of two files gets the rest split into
 * them at the 16-bit big-endian length in bytes 1 and 2. The input's last
 * byte, still part of the file, sets the height of the bands the rows are
 * asked for in (driveChooseBands). FUZZ_FAMILY_LOADERS lists the family's
 * loader numbers. */
#include <stdint.h>

#include "kload.h"
#include "kload_drive.h"

static const int familyLoaders[] = {FUZZ_FAMILY_LOADERS};
#define FAMILY_SIZE (sizeof familyLoaders / sizeof familyLoaders[0])

/* Low enough that a claim beyond them costs the fuzzer nothing, high
 * enough for every fixture the seeds come from. */
static const KlLimits fuzzLimits = {4096, 4096, 4 << 20, 64 << 20};

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || !driveSetUp(DRIVE_TRUST_LIMITS))
        return 0;
    llibSetLimits(&fuzzLimits);
    driveChooseBands(data, size);
    int k = familyLoaders[(data[0] & 0x7f) % FAMILY_SIZE];
    if ((data[0] & 0x80) && driveIsSet(k))
        driveSet(data + 1, size - 1, k);
    else
        drivePicked(data + 1, size - 1, k, 1);
    return 0;
}
