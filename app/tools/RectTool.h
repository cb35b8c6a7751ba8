// Rectangles, squares, ellipses and circles, outlined or filled, dragged
// from a corner or from the centre; RectProp shows and edits the corners.
#pragma once

#include "raster/FinishedMode.h"
#include "tools/PendingDraw.h"
#include "tools/ToolBase.h"

#include <QBrush>
#include <QCheckBox>
#include <QPushButton>

class RectTool;
#include "widgets/SpinBoxTrampoline.h"
#include "tools/RectProp.h"

// Moves between three states: idle, dragging, and pending, where chaining is set after the button
// is up. The start and end coordinates and lastButton are shared by the drag, repaint and
// endChain, so they must keep their values until the pending shape is drawn or dropped.
class RectTool : public ToolBase {
    Q_OBJECT

public:
    // The values index the icon table in the constructor, so the order of both must match.
    enum Mode { Rectangle = 0, Square = 1, Ellipse = 2, Circle = 3 };

    // Image pixels with y growing downwards; the start is a corner, or the centre when
    // panel->centred() holds.
    int startX = 0, startY = 0;
    int endX = 0, endY = 0;
    bool dragging = false;
    PendingDraw chaining{this};
    bool finalUseForeground = false;
    int mode = Rectangle;
    int lastButton = 0;
    DrawOpSet *drawOps = nullptr;
    // Stays 0 or 1, as icon() compares it with 1; switchAlternativeMode changes currentBrush along
    // with it.
    int filled = 0;
    QBrush noBrush{Qt::NoBrush};
    QBrush whiteBrush{Qt::white, Qt::SolidPattern};
    QBrush currentBrush{Qt::NoBrush};
    KanvoxDoc *doc = nullptr;
    // Stays null until the panel is built, so code that uses it calls needPanel() and then tests
    // it.
    RectProp *panel = nullptr;
    QSize lineSize{-1, -1}; // the pen panel's size, (-1, -1) until it sends one

    // Null drawOps or doc throws std::bad_alloc; props, when given, must
    // hold a RectProp.
    RectTool(ToolWindow *app, DrawOpSet *drawOps, KanvoxDoc *doc, int kind, int mode, PropObject *props);

    AxisParallelRect shapeRect(int x0, int y0, int x1, int y1) const;
    void drawShape(DrawingParameters &params, const AxisParallelRect &rect, bool refresh, bool useFg,
                   FinishedMode mode);
    void preparePainter(KanvoxQPainter *painter);
    void endChain();
    void drawFromPanel();

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    bool switchAlternativeMode(int group) override;
    QPixmap icon() override;
    void enableCommonProperties(bool enable) override;
    void repaint(KanvoxQPainter *painter) override;
    bool supportsAntialiasing() override { return true; }
    bool usesSpansImageSet() override { return true; }
    bool useOversamplingForAntialiasing() override { return true; }
    bool usesPixelImage() override { return false; }
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    void finalizeToUndoable() override { endChain(); }
    bool isFinalizeable() override { return bool(chaining); }
    void onActivate() override;
    void onDeactivate() override { endChain(); }
    // Holds from the press until the shape is drawn for good or dropped, including the time it is
    // pending with no button down.
    bool inDrawEditMode() override { return dragging || chaining; }

public slots:
    void lineSizeChgSlot(QSize size) { lineSize = size; }

signals:
    void clearSize();
    void repaintSig();

private:
    void startChain();
    void clearCanvas();
    // Main-layer width and height (1 x 1 without one).
    QSize mainSize() const;
};
