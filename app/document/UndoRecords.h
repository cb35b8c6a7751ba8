// Records of the undo store: kinds, the entry that owns a payload, and the
// payload of every kind, each with its unit.
#pragma once

#include "document/undo/UndoEntry.h"

#include "document/undo/ColorEntryUnit.h"
#include "document/undo/ImageDataUnit.h"
#include "document/undo/InsRemUnit.h"
#include "document/undo/LayerDataUnit.h"
#include "document/undo/LayerFilterUnit.h"
#include "document/undo/TileUnit.h"
#include "document/undo/TransformUnit.h"
