// A painter handed to a tool while it paints, with the tool's pen and the
// canvas it paints on kept alive. One that does not own its QPainter shares
// another holder's and never ends it.
#pragma once

#include <memory>

class QPainter;
class DrawingCanvas;

class KanvoxQPainter {
public:
    QPainter *painter = nullptr;
    bool ownsPainter = false;
    int penWidth = 1;
    int penHeight = 1;
    int penShape = 0;
    bool thickLines = false;
    std::shared_ptr<DrawingCanvas> canvas;

    KanvoxQPainter(QPainter *p, bool owns);
    KanvoxQPainter(const std::shared_ptr<DrawingCanvas> &c, QPainter *p, bool owns);
    explicit KanvoxQPainter(const std::shared_ptr<DrawingCanvas> &c);
    KanvoxQPainter(const KanvoxQPainter &) = delete;
    KanvoxQPainter &operator=(const KanvoxQPainter &) = delete;
    virtual ~KanvoxQPainter();

    // Ends its own QPainter; a shared one is left to its owner.
    void end();
};
