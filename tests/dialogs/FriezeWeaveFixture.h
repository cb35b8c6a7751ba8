// Messages and layers for the frieze and weave dialogs.
#pragma once

#include "image/KanvoxImage.h"

#include <QImage>

class KanvoxDoc;
class Layer;

namespace friezetest {

// Default settings and a message file where text n reads "M<n>"; true.
bool loadMessages();

// A new current layer at (x, y) over a main layer of mainW x mainH: an
// indexed w x h image whose pixel (x, y) holds 1 + (x + 7 y) % 200, with a
// fully set mask.
Layer *addIndexedLayer(KanvoxDoc &doc, int mainW, int mainH, int w, int h, int x, int y);

} // namespace friezetest
