// A draw a tool leaves pending while Ctrl is held: it stays a preview on the
// canvas until the next press, finalizeToUndoable or the tool's deactivation
// finishes it. Every change of state is announced to the tool controller,
// which tells the window that the current tool holds a draw undo can reach.
#pragma once

#include <memory>

class KanvoxQPainter;
class ToolBase;
struct KanvoxMouseEventWrapper;

class PendingDraw {
public:
    explicit PendingDraw(ToolBase *tool) : tool(tool) {}
    PendingDraw(const PendingDraw &) = delete;
    PendingDraw &operator=(const PendingDraw &) = delete;

    explicit operator bool() const { return on; }

    // Sets the state and announces it, also when it stays the same.
    void set(bool pending);
    // Pending from now on; announced only when it was not pending before.
    void begin();
    // Leaves the pending state. False, and nothing announced, when there was
    // nothing pending; the caller then has nothing to finish.
    bool end();
    // set(true) or begin() when the event holds Ctrl.
    void setIfCtrl(const KanvoxMouseEventWrapper &e);
    void beginIfCtrl(const KanvoxMouseEventWrapper &e);
    // Drops the state without announcing it: the caller's curve ended with it.
    void forget() { on = false; }

    // True when the event holds Ctrl.
    static bool ctrlHeld(const KanvoxMouseEventWrapper &e);
    // The painter to finish the draw with: the given one, or else the
    // controller's layer painter, kept alive in own; null without both.
    KanvoxQPainter *painter(KanvoxQPainter *given, std::shared_ptr<KanvoxQPainter> &own) const;

private:
    ToolBase *tool;
    bool on = false;
};
