// The tools fixture's window with the editing tools' window interface: a
// brush library double, a transform-tool switch and the selection set.
#pragma once

#include "ToolsFixture.h"

#include "document/LayerChange.h"
#include "tools/EditToolHost.h"

#include <set>
#include <string>
#include <vector>

namespace edittest {

struct FakeBrushEdits : ToolBrushEdits {
    bool stamp = false, clone = false;
    std::vector<std::string> calls;
    bool stampFlag() const override { return stamp; }
    bool cloneStyleFlag() const override { return clone; }
    void mirrorCurrentBrushX() override { calls.push_back("mirrorX"); }
    void mirrorCurrentBrushY() override { calls.push_back("mirrorY"); }
    void swapCurrentBrushHalves() override { calls.push_back("swap"); }
    void mirrorFlip(int d) override { calls.push_back("flip" + std::to_string(d)); }
};

struct EditWindow : toolstest::FakeWindow, EditToolWindow, SelectWindow {
    FakeBrushEdits brushes;
    bool withBrushes = true;
    bool transformCurrent = false;
    std::vector<int> dialogTurns;
    std::set<Layer *> selectionSet;
    int selectionSetCalls = 0;
    ToolBase *moveTool = nullptr;

    ToolBrushEdits *brushEdits() override { return withBrushes ? &brushes : nullptr; }
    bool isTransformToolCurrent() override { return transformCurrent; }
    void rotateTransformDialogBy(int degrees) override { dialogTurns.push_back(degrees); }
    KanvoxDoc *selectDocument() override { return doc; }
    void alignLayer(int) override {}
    void setLayerXPosition(int) override {}
    void setLayerYPosition(int) override {}
    void setLayerInSelectionSet(bool add, Layer *layer) override
    {
        ++selectionSetCalls;
        if (add)
            selectionSet.insert(layer);
        else
            selectionSet.erase(layer);
    }
    ToolBase *layerMoveTool() override { return moveTool; }
    void *imageOperations() override { return nullptr; }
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
