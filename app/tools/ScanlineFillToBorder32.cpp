// The flood fill and its driver for one pixel test.
#include "tools/ScanlineFillSearch.h"

DESSINOVA_SCANLINE_FILL_UNTILED(FillTestToBorder32)
