// The dialogs the main window builds for the transform tools and the
// insert/remove-pixels tool.
#pragma once

#include "tools/DialogResize.h"
#include "tools/FreeTransformTool.h"
#include "tools/InsertRemovePixelsDialog.h"
#include "tools/InsertRemovePixelsTool.h"
