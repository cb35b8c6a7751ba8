// The tools fixture's window as the editing tools' window, with a brush
// library double.
#pragma once

#include "ToolsFixture.h"

#include "document/LayerChange.h"
#include "tools/EditToolHost.h"

#include <set>
#include <string>
#include <vector>

namespace edittest {

// The tools' window double with the editing tools' window and a brush
// library double.
struct EditWindow : toolstest::FakeWindow {
    testsupport::BrushEditsDouble brushes;
    EditWindow()
    {
        edit = this;
        brushEdit = &brushes;
    }
};

// Document (an 8-bit main layer of four colours), view, engine, drawing
// operations and controller, with the undo records the document sent.
struct Rig {
    toolstest::ManualTimers timers;
    EditWindow win;
    KanvoxDoc doc{&win};
    KanvoxView view{&win, nullptr, &doc};
    KanvoxDraw draw{&win, &doc, &view};
    DrawOpSet ops{&doc, &draw};
    ToolsCtrl ctrl{&win, &ops, &doc, &draw, &view};
    std::vector<LayerChangeType> records;
    std::vector<std::shared_ptr<LayerChangeParams>> params;

    explicit Rig(int w = 200, int h = 150, int depth = 8)
    {
        win.doc = &doc;
        win.view = &view;
        win.draw = &draw;
        win.ops = &ops;
        win.ctrl = &ctrl;
        win.select = &win;
        win.setCommandTimerFactory(timers.factory());
        doc.newDoc(w, h, depth, 0xff000000, 4);
        view.documentChangedSlot();
        draw.active = true;
        // A clock standing still: no refresh is ever old enough to paint at
        // once, so a step does the same work however slowly the test runs.
        view.setClock([] { return int64_t(0); });
        QObject::connect(&doc, &KanvoxDoc::putUndoStackSig,
                         [this](Layer *, LayerChangeType t, std::shared_ptr<LayerChangeParams> p) {
                             records.push_back(t);
                             params.push_back(p);
                         });
    }
    Layer *main() { return doc.mainLayer; }
    Layer *layer() { return doc.currentLayer(); }
};

inline QSharedPointer<KanvoxMouseEventWrapper> press(int x, int y, Qt::MouseButton b = Qt::LeftButton,
                                                     Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return toolstest::mouse(QEvent::MouseButtonPress, x, y, b, m);
}
inline QSharedPointer<KanvoxMouseEventWrapper> release(int x, int y, Qt::MouseButton b = Qt::LeftButton,
                                                       Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return toolstest::mouse(QEvent::MouseButtonRelease, x, y, b, m);
}
inline QSharedPointer<KanvoxMouseEventWrapper> move(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return toolstest::mouse(QEvent::MouseMove, x, y, Qt::NoButton, m);
}

} // namespace edittest
