// Bands of rows and columns copied out of an image, in the layout that
// KanvoxImage::insertRemoveRows and insertRemoveColumns take as data.
#ifndef DSN_IMAGE_ROWSCOLUMNS_H
#define DSN_IMAGE_ROWSCOLUMNS_H

#include <cstdint>

#include "image/KanvoxImage.h"

// Rows y to y + count - 1 (count * bytesPerLine bytes); null when the image
// is missing or the band does not lie inside it. The caller frees the
// array with delete[].
uint8_t* extractRows(const KanvoxImage* image, int y, int count, int64_t* sizeOut);

// For every row from the top, the bytes of columns x to x + count - 1
// (height * count * depth / 8 bytes); CMAP, TRUE_COL and RGBA only.
uint8_t* extractColumns(const KanvoxImage* image, int x, int count, int64_t* sizeOut);

#endif
