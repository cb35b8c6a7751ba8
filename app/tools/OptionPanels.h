// The tool option panels the main window builds below the pen and colour
// panel; the window shows and hides them only through QWidget.
#pragma once

#include "tools/PaintToolPanels.h"
#include "tools/SelectProp.h"
#include "tools/SprayStitchPanels.h"
