/* The row rule of the calls that take pixel rows at a stride. */
#ifndef KL_STRIDE_H
#define KL_STRIDE_H

#include <stdint.h>

/* Whether rows at stride (either sign: rows may run upwards) leave room
 * for rowBytes bytes each: the calls that take rows at a stride refuse a
 * smaller one before they read or write a row. */
static inline int kl_stride_holds(int stride, int64_t rowBytes)
{
    return (stride < 0 ? -(int64_t)stride : (int64_t)stride) >= rowBytes;
}

#endif
