// The flood fill across repeat tiles for one pixel test.
#include "tools/ScanlineFillTiled.h"

DESSINOVA_SCANLINE_FILL_TILED(FillTestTolerance)
