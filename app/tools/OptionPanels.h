// The tool option panels the main window builds below the pen and colour
// panel; the window shows and hides them only through QWidget.
#pragma once

#include "tools/BrushToolProp.h"
#include "tools/FillToolProp.h"
#include "tools/SelectProp.h"
#include "tools/SprayPropWid.h"
#include "tools/StitchPropWid.h"
