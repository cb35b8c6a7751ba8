// The window double with a real document, view, engine, drawing operations
// and tool controller, a recording tool, and a timer double for the
// controller's delayed move command.
#pragma once

#include "core/KanvoxAppBase.h"
#include "document/DocumentHost.h"
#include "engine/DrawOpSet.h"
#include "document/UndoHost.h"
#include "document/KanvoxDoc.h"
#include "engine/EngineHost.h"
#include "engine/KanvoxDraw.h"
#include "image/KanvoxImage.h"
#include "tools/ToolBase.h"
#include "tools/ToolHost.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"
#include "window_double.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimerEvent>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace toolstest {

// Delayed commands wait until the test fires them.
struct ManualTimers {
    struct Timer : CommandTimer {
        ManualTimers *owner;
        QObject *receiver = nullptr;
        bool on = false;
        explicit Timer(ManualTimers *o) : owner(o) {}
        ~Timer() override { owner->forget(this); }
        void start(int delayMs, QObject *r) override
        {
            receiver = r;
            on = true;
            owner->starts.push_back(delayMs);
        }
        void stop() override { on = false; }
        bool isActive() const override { return on; }
    };
    std::vector<Timer *> timers;
    int made = 0;
    std::vector<int> starts; // the delay of every start, in order

    int startsOf(int delayMs) const { return int(std::count(starts.begin(), starts.end(), delayMs)); }

    CommandTimerFactory factory()
    {
        return [this] {
            auto t = std::make_unique<Timer>(this);
            timers.push_back(t.get());
            ++made;
            return std::unique_ptr<CommandTimer>(std::move(t));
        };
    }
    void forget(Timer *t) { timers.erase(std::remove(timers.begin(), timers.end(), t), timers.end()); }
    // Fires every running timer once, oldest first.
    void fireAll()
    {
        std::vector<Timer *> now = timers;
        for (Timer *t : now) {
            if (std::find(timers.begin(), timers.end(), t) == timers.end() || !t->on)
                continue;
            QTimerEvent ev(1);
            QCoreApplication::sendEvent(t->receiver, &ev);
        }
    }
};

// The window double as the tool tests use it: a renderer made on first
// use, a black background, and the controller's
// current tool answering the document.
struct FakeWindow : testsupport::TestWindow {
    FakeWindow()
    {
        background = 0xff000000;
        makeRenderer = [](TestWindow &w) { return std::make_shared<KanvoxIO>(&w); };
        toolShown = [this] { return ctrl && ctrl->currentTool(); };
        toolNeedsPixel = [this] { return ctrl && ctrl->tool && ctrl->tool->usesPixelImage(); };
        toolNeedsSpans = [this] { return ctrl && ctrl->tool && ctrl->tool->usesSpansImageSet(); };
    }
};

// A tool that writes every call into a shared log.
class RecordingTool : public ToolBase {
public:
    std::vector<std::string> *log;
    std::string tag;
    bool painter = true;
    bool supportsAA = false;
    CanvasMode::AspectMode aspect = CanvasMode::Emulated;
    bool oversampling = false;
    bool editMode = false;
    int group = 0; // the group this tool switches with (0: none)
    std::vector<QPoint> moves;
    std::vector<bool> painters;
    std::shared_ptr<UnredoToolState> restored;

    RecordingTool(ToolWindow *app, int kind, std::vector<std::string> *log, std::string tag, PropObject *props = nullptr)
        : ToolBase(app, kind, props), log(log), tag(std::move(tag))
    {
    }
    void note(const std::string &what) const
    {
        if (log)
            log->push_back(tag + ":" + what);
    }
    static std::string button(const QSharedPointer<KanvoxMouseEventWrapper> &e)
    {
        if (!e || !e->event)
            return "";
        std::string s = e->event->type() == QEvent::MouseButtonDblClick ? "dbl" : "";
        switch (e->event->button()) {
        case Qt::LeftButton:
            return s + "L";
        case Qt::MiddleButton:
            return s + "M";
        case Qt::RightButton:
            return s + "R";
        default:
            return s;
        }
    }
    std::shared_ptr<UnredoToolState> saveToolState() override { return makeToolState(); }
    void restoreToolState(std::shared_ptr<UnredoToolState> s) override { restored = s; }
    void doAction(bool alternative) override { note(alternative ? "doAction(alt)" : "doAction"); }
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        painters.push_back(p != nullptr);
        note("pressed" + button(e));
    }
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        painters.push_back(p != nullptr);
        note("released" + button(e));
    }
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        painters.push_back(p != nullptr);
        moves.emplace_back(e->x, e->y);
        note("moved");
    }
    void mouseDoubleClicked(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *) override
    {
        note("doubleClicked" + button(e));
    }
    void keyPressed(QKeyEvent *e, KanvoxQPainter *) override { note("key" + std::to_string(e->key())); }
    void keyReleased(QKeyEvent *e, KanvoxQPainter *) override { note("keyUp" + std::to_string(e->key())); }
    void enterEvent(QEvent *e) override
    {
        ToolBase::enterEvent(e);
        note("enter");
    }
    void leaveEvent(QEvent *e) override
    {
        ToolBase::leaveEvent(e);
        note("leave");
    }
    void enableCommonProperties(bool on) override { note(on ? "common(on)" : "common(off)"); }
    void onActivate() override { note("onActivate"); }
    void onDeactivate() override { note("onDeactivate"); }
    bool wantsLayerPainter() override { return painter; }
    bool supportsAntialiasing() override { return supportsAA; }
    CanvasMode::AspectMode aspectMode() override { return aspect; }
    bool useOversamplingForAntialiasing() override { return oversampling; }
    bool inDrawEditMode() override { return editMode; }
    bool switchAlternativeMode(int g) override
    {
        if (group == 0 || g != group)
            return false;
        std::swap(toolIcon, alternativeIcon);
        return true;
    }
};

inline KanvoxImage indexedImage(int w, int h, int fill)
{
    KanvoxImage img;
    img.create(w, h, 8);
    QRgb colours[4] = {0xff000000, 0xffff0000, 0xff00ff00, 0xff0000ff};
    img.setColorTable(colours, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(fill);
    return img;
}

// Window, document (a 200 x 150 8-bit main layer unless said otherwise),
// view, engine, drawing operations and controller.
struct Rig {
    ManualTimers timers; // outlives the window's pending commands
    FakeWindow win;
    KanvoxDoc doc{&win};
    KanvoxView view{&win, nullptr, &doc};
    KanvoxDraw draw{&win, &doc, &view};
    DrawOpSet ops{&doc, &draw};
    ToolsCtrl ctrl{&win, &ops, &doc, &draw, &view};
    std::vector<std::string> log;

    explicit Rig(int w = 200, int h = 150)
    {
        win.doc = &doc;
        win.view = &view;
        win.draw = &draw;
        win.ops = &ops;
        win.ctrl = &ctrl;
        win.setCommandTimerFactory(timers.factory());
        doc.newDoc(w, h, 8, 0xff000000, 4);
        view.documentChangedSlot();
        draw.active = true;
        // The view's refresh throttle reads this clock: standing still, no
        // refresh is ever old enough to paint at once, however slowly the
        // test runs, so a step does the same work on every run.
        view.setClock([] { return int64_t(0); });
    }
    Layer *layer() { return doc.currentLayer(); }
    std::unique_ptr<RecordingTool> tool(int kind, const std::string &tag, PropObject *props = nullptr)
    {
        return std::make_unique<RecordingTool>(&win, kind, &log, tag, props);
    }
    void clearLog() { log.clear(); }
};

// A view-style wrapper around a new mouse event at contents point (x, y).
inline QSharedPointer<KanvoxMouseEventWrapper> mouse(QEvent::Type type, int x, int y,
                                                     Qt::MouseButton button = Qt::NoButton,
                                                     Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    auto *e = new QMouseEvent(type, QPointF(x, y), button, button, mods);
    return QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, x, y);
}

// An undo store's colour panel that answers nothing.
struct SilentUndoPanel : UndoColorPanel {
    QRgb colorAt(int) override { return 0; }
    void setColorPos(int) override {}
    void setColorWithoutUndo(QRgb) override {}
};

inline std::vector<uint8_t> imageBytes(const KanvoxImage &img)
{
    return std::vector<uint8_t>(img.bits(), img.bits() + img.data()->byteCount());
}

} // namespace toolstest
