/* What the fabric loader shares with the weave reader. */
#ifndef WEAVE_P_H
#define WEAVE_P_H

#include "kload_p.h"

/* Header lines are at most this long (the buffer holds one more byte). */
#define WEAVE_LINE_BYTES 100000

/* The thread's heap line buffer for readSelvikWeave (WEAVE_LINE_BYTES),
 * freed at thread exit; NULL when out of memory. */
char *kl_weave_line_buffer(void);

/* Bit n of a lifting plan (shaft-major, least significant bit first). */
static inline int kl_plan_bit(const unsigned char *plan, uint64_t n)
{
    return (plan[n >> 3] >> (n & 7)) & 1;
}

#endif
