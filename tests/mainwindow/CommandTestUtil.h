// Shared set-up of the command tests: a shown window, a beep counter, and
// documents made to measure.
#pragma once

#include "WindowTestUtil.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "mainwindow/KanvoxApp.h"

#include <memory>

namespace cmdtest {

// Beeps since the program started.
int beeps();

using WindowPtr = std::unique_ptr<KanvoxApp, wintest::WindowDeleter>;
// A window shown at 900 x 700, without a document.
WindowPtr makeWindow();

// A new document of one colour (index 0 for depth 8, with colours entries).
void newDocument(KanvoxApp* w, int width, int height, int depth, QRgb colour = qRgb(200, 100, 50), int colours = 4);

// The undo records, oldest first: a layer record as its change type, any
// other as 100 + its kind.
std::vector<int> undoKinds(KanvoxApp* w);
size_t undoSize(KanvoxApp* w);

// A floating selection lifted from the main layer's area (x, y, w, h).
Layer* select(KanvoxApp* w, int x, int y, int width, int height);

// The centre of the view's visible area in image pixels.
QPoint visibleCentre(KanvoxApp* w);

} // namespace cmdtest
