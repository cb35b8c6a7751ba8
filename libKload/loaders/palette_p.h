/* The open-file slot and end callback the palette loaders share with the
 * TongYuan loader; one of them is active on a thread at a time. */
#ifndef KLOAD_PALETTE_P_H
#define KLOAD_PALETTE_P_H

#include <stdio.h>

/* The calling thread's shared file (NULL in it when none is open), or NULL
 * when out of memory. */
FILE **paletteFileSlot(void);

/* Closes the shared file. */
int endLoadPalette(void);

#endif
