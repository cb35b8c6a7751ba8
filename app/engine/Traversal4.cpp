// The canvas walks of the 4-byte layout.
#include "engine/CanvasTraversal.h"

DSN_DEFINE_LAYOUT_TRAVERSAL(4)
