/* Division by the small pixel counts of a box filter, by multiply and shift. */
#ifndef KICONIO_ICON_DIVIDE_H
#define KICONIO_ICON_DIVIDE_H

#include <stdint.h>

/* Counts up to this use a reciprocal. */
#define ICON_DIVIDE_SMALL 128

/* recip[n] = floor(2^32 / n) + 1, so that (x * recip[n]) >> 32 equals x / n
 * for every x below 2^16 (n below 2^16). */
static inline void iconReciprocals(uint64_t recip[ICON_DIVIDE_SMALL + 1])
{
    recip[0] = 0;
    for (uint32_t n = 1; n <= ICON_DIVIDE_SMALL; n++)
        recip[n] = (UINT64_C(1) << 32) / n + 1;
}

/* sum / n; a box of n <= 128 samples of 0 to 255 sums below 2^16. */
static inline uint32_t iconDivide(uint64_t sum, uint64_t n, const uint64_t *recip)
{
    if (n <= ICON_DIVIDE_SMALL && sum < 65536)
        return (uint32_t)((sum * recip[n]) >> 32);
    return (uint32_t)(sum / n);
}

#endif
