// The tool rig with a recording selection window, the undo records and the
// beeps of the document, and mouse and key helpers for one tool.
#pragma once

#include "../tools/ToolsFixture.h"

#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"
#include "tools/ToolHost.h"

#include <QKeyEvent>

#include <set>
#include <string>
#include <vector>

namespace seltest {

struct SelectRig : toolstest::Rig {
    testsupport::TestWindow select; // the selection commands
    std::vector<int> records; // undo record types, in order
    int beeps = 0;
    Qt::KeyboardModifiers held = Qt::NoModifier;

    explicit SelectRig(int w = 200, int h = 150) : Rig(w, h)
    {
        win.select = &select;
        select.doc = &doc;
        QObject::connect(&doc, &KanvoxDoc::putUndoStackSig,
                         [this](Layer *, LayerChangeType t, std::shared_ptr<LayerChangeParams>) { records.push_back(t); });
        setBeepHook([this] { ++beeps; });
        setKeyboardModifiersHook([this] { return held; });
    }
    ~SelectRig()
    {
        setBeepHook(nullptr);
        setKeyboardModifiersHook(nullptr);
    }
    int layerCount() const { return doc.count; }
    // Adds floating selection layers until the document holds n layers.
    void fillLayers(int n)
    {
        while (doc.count < n)
            doc.createLayerFromArea(0, 0, 2, 2, SelectionLayer, Layer::RectangleG, true);
        doc.selectLayer(0);
    }
};

template <class Tool>
void press(Tool &t, int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    t.mousePressed(toolstest::mouse(QEvent::MouseButtonPress, x, y, b, m), nullptr);
}
template <class Tool>
void move(Tool &t, int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    t.mouseMoved(toolstest::mouse(QEvent::MouseMove, x, y, Qt::NoButton, m), nullptr);
}
template <class Tool>
void release(Tool &t, int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    t.mouseReleased(toolstest::mouse(QEvent::MouseButtonRelease, x, y, b, m), nullptr);
}
template <class Tool>
void drag(Tool &t, int x1, int y1, int x2, int y2, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    move(t, x1, y1, m);
    press(t, x1, y1, Qt::LeftButton, m);
    move(t, x2, y2, m);
    release(t, x2, y2, Qt::LeftButton, m);
}
template <class Tool>
void key(Tool &t, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, k, m);
    t.keyPressed(&e, nullptr);
}

} // namespace seltest
