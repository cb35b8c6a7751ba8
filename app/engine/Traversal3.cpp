// The canvas walks of the 3-byte layout.
#include "engine/CanvasTraversal.h"

DSN_DEFINE_LAYOUT_TRAVERSAL(3)
