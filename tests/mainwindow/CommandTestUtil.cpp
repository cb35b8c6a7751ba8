/*
 * Builds shown windows and documents for command tests and reads back their beeps, undo records
 * and selections. The beep hook is installed during static initialisation, so a test need not call
 * anything to start the count. Showing a window or making a document ends with settle(), so posted
 * events are delivered before the caller looks.
 */
#include "CommandTestUtil.h"

#include "core/UiHooks.h"
#include "view/KanvoxView.h"

#include <QApplication>

namespace cmdtest {

namespace {
int beepCount = 0;
const bool hooked = [] {
    setBeepHook([] { ++beepCount; });
    return true;
}();
} // namespace

int beeps()
{
    return beepCount;
}

WindowPtr makeWindow()
{
    (void)hooked;
    WindowPtr w(new KanvoxApp(nullptr, 1));
    w->resize(900, 700);
    w->show();
    wintest::settle();
    return w;
}

void newDocument(KanvoxApp* w, int width, int height, int depth, QRgb colour, int colours)
{
    w->document()->newDoc(width, height, depth, colour, colours);
    wintest::settle();
}

std::vector<int> undoKinds(KanvoxApp* w)
{
    std::vector<int> out;
    for (const auto& e : w->undoStore()->undoStack) {
        // Empty slots are left out, so the list can be shorter than undoSize().
        if (!e)
            continue;
        const auto* layer = e->as<LayerUndoData>();
        out.push_back(e->kind == LayerData && layer ? layer->ctyp : 100 + e->kind);
    }
    return out;
}

size_t undoSize(KanvoxApp* w)
{
    return w->undoStore()->undoStack.size();
}

Layer* select(KanvoxApp* w, int x, int y, int width, int height)
{
    KanvoxDoc* doc = w->document();
    if (!doc->createLayerFromArea(x, y, width, height, SelectionLayer, Layer::RectangleG, false))
        return nullptr;
    return doc->currentLayer();
}

QPoint visibleCentre(KanvoxApp* w)
{
    const QRect v = w->canvasView()->visibleRectInImageCoords();
    // QRect::right() is left + width - 1, hence the added 1: left 10 and right 19 give 10 + 10 / 2
    // = 15.
    return QPoint(v.left() + (v.right() - v.left() + 1) / 2, v.top() + (v.bottom() - v.top() + 1) / 2);
}

} // namespace cmdtest
