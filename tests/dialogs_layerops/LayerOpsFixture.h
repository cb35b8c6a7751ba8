// A document of its own for the layer dialogs: the window double, the
// undo entries it records and small indexed images.
#pragma once

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "window_double.h"

#include <QObject>

#include <utility>
#include <vector>

namespace layerops {

// Texts of the dialogs' messages, from a file of the tests' own.
void loadMessages();

// An indexed image of w x h in colour 0 with a 16-entry grey table.
KanvoxImage indexedImage(int w, int h, int colour = 0);
KanvoxImage rgbImage(int w, int h);

struct Doc {
    testsupport::TestWindow win;
    KanvoxDoc doc{&win};
    QObject context;
    // (layer, change type) of every undo entry, in order.
    std::vector<std::pair<Layer *, int>> undo;

    // A main layer of w x h (indexed for depth 8).
    explicit Doc(int w = 480, int h = 480, int depth = 8);
    // A floating layer at (x, y); it becomes current.
    Layer *add(int x, int y, int w, int h);
    Layer *layer(int i) const { return doc.getLayer(i); }
};

} // namespace layerops
