/* Drives the loader protocol over arbitrary bytes: detection, header probe,
 * full load, band and end. The input is read whole, through detection, and
 * then by its first byte: 1 to 77 picks a loader for the rest, so that every
 * loader sees hostile data; 128 + a loader of several files splits the rest
 * at the 16-bit big-endian length in bytes 1 and 2 into two files named as
 * that loader expects, in a fresh folder, and drives it on each. The external
 * commands are set, so loaders that unpack or convert first are read too.
 * The input's last byte, still part of the file, sets the height of the
 * bands the rows are asked for in (driveChooseBands).
 * Built with FUZZ_ZIP_ARCHIVES, it reads every input as a zip archive. */
#include <stdint.h>

#include "kload.h"
#include "kload_drive.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!driveSetUp(DRIVE_SKIP_LARGE))
        return 0;
    driveChooseBands(data, size);
#ifdef FUZZ_ZIP_ARCHIVES
    /* The whole input as a zip archive of each loader that unpacks one. */
    driveOne("input.qtz", data, size, LOADER_QTZ);
    driveJdn(data, size);
#else
    driveOne("input.img", data, size, KLOAD_DETECT);
    if (size > 0 && data[0] >= 1 && data[0] <= KLOAD_NUM_LOADERS)
        drivePicked(data + 1, size - 1, data[0], 0);
    else if (size > 0 && data[0] > 128 && data[0] <= 128 + KLOAD_NUM_LOADERS)
        driveSet(data + 1, size - 1, data[0] - 128);
#endif
    return 0;
}
