/* The open-file slot and end callback the palette loaders share with the
 * TongYuan loader; one of them is active on a thread at a time. */
#ifndef KLOAD_PALETTE_P_H
#define KLOAD_PALETTE_P_H

#include <stdio.h>

extern _Thread_local FILE *paletteFile;

/* Closes the shared file. */
int endLoadPalette(void);

#endif
