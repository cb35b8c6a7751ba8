// Documents with layers of every kind of stored state, and their comparison.
#pragma once

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "window_double.h"

#include <QObject>

#include <memory>
#include <string>

namespace statetest {

void ensureApp();
// Reads settings from a file of the test's own ("#KEY=value" lines).
void useSettings(const std::string &lines);

// The window double with a black background.
struct FakeWindow : testsupport::TestWindow {
    FakeWindow() { background = 0xff000000; }
};

// Three layers: an indexed main layer tiled 2 x 3 with an offset, marks and
// colours; a masked selection with a freehand outline and boundary caches;
// an RGB layer in a colour preview with a canvas pixel image and spans.
void fillRichDocument(KanvoxDoc &doc);

// Empty when equal, else the first difference.
std::string compareLayers(const Layer &a, const Layer &b);
std::string compareDocuments(const KanvoxDoc &a, const KanvoxDoc &b);

} // namespace statetest
