// Documents with layers of every kind of stored state, and their comparison.
#pragma once

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"

#include <QObject>

#include <memory>
#include <string>

namespace statetest {

void ensureApp();
// Reads settings from a file of the test's own ("#KEY=value" lines).
void useSettings(const std::string &lines);

class FakeWindow : public QObject, public DocumentWindow {
    Q_OBJECT
public:
    KanvoxApp *imageOwner() override { return nullptr; }
    QObject *windowObject() override { return this; }
    QRgb bgColorRgb() const override { return 0xff000000; }
    void *imageOps() override { return nullptr; }
    bool hasCurrentTool() override { return false; }
    bool currentToolNeedsPixelImage() override { return false; }
    bool currentToolNeedsSpansImageSet() override { return false; }
signals:
    void shutdownStartedSig();
public slots:
    void layerOp() {}
};

// Three layers: an indexed main layer tiled 2 x 3 with an offset, marks and
// colours; a masked selection with a freehand outline and boundary caches;
// an RGB layer in a colour preview with a canvas pixel image and spans.
void fillRichDocument(KanvoxDoc &doc);

// Empty when equal, else the first difference.
std::string compareLayers(const Layer &a, const Layer &b);
std::string compareDocuments(const KanvoxDoc &a, const KanvoxDoc &b);

} // namespace statetest
