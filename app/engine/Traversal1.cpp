// The canvas walks of the 1-byte layout.
#include "engine/CanvasTraversal.h"

DSN_DEFINE_LAYOUT_TRAVERSAL(1)
