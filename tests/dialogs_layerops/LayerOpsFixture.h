// A document of its own for the layer dialogs: a window stand-in, the
// undo entries it records and small indexed images.
#pragma once

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"

#include <QObject>

#include <utility>
#include <vector>

namespace layerops {

// Texts of the dialogs' messages, from a file of the tests' own.
void loadMessages();

class StubWindow : public QObject, public DocumentWindow {
public:
    KanvoxApp *imageOwner() override { return nullptr; }
    QObject *windowObject() override { return this; }
    QRgb bgColorRgb() const override { return 0xffffffff; }
    void *imageOps() override { return nullptr; }
    bool hasCurrentTool() override { return false; }
    bool currentToolNeedsPixelImage() override { return false; }
    bool currentToolNeedsSpansImageSet() override { return false; }
};

// An indexed image of w x h in colour 0 with a 16-entry grey table.
KanvoxImage indexedImage(int w, int h, int colour = 0);
KanvoxImage rgbImage(int w, int h);

struct Doc {
    StubWindow win;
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
