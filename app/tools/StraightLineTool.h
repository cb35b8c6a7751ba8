// The straight-line tool: a line dragged from start to end, optionally
// snapped to 0, 45 and 90 degrees, with a panel of end points, length and
// angle. Its end points are the engine's gradient control points.
#pragma once

#include "tools/PendingDraw.h"
#include "tools/ToolBase.h"

#include <QPushButton>

#include "widgets/SpinBoxTrampoline.h"
#include "tools/StraightLineProp.h"
class StraightLineTool;

class StraightLineTool : public ToolBase {
    Q_OBJECT

public:
    bool snapToAngles = false;
    bool toolActive = false;
    int startX = 0, startY = 0;
    int endX = 0, endY = 0;
    int halfPenWidth = 1;
    bool useForeground = true;
    bool dragging = false;
    PendingDraw chaining{this};
    int lastButton = 0;
    DrawOpSet *drawOps = nullptr;
    KanvoxDoc *doc = nullptr;
    StraightLineProp *panel = nullptr;
    QSize lineSize{-1, -1}; // the pen panel's size, (-1, -1) until it sends one

    // A null drawOps throws std::bad_alloc; props, when given, must hold a
    // StraightLineProp.
    StraightLineTool(ToolWindow *app, DrawOpSet *drawOps, KanvoxDoc *doc, PropObject *props);

    // Flat when snapping, round for pens up to 1 pixel, else flat.
    Qt::PenCapStyle capStyle() const;
    void drawCurrentLine(KanvoxQPainter *painter);
    void endChain(KanvoxQPainter *painter);
    void drawFromPanel();

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void repaint(KanvoxQPainter *painter) override;
    bool switchAlternativeMode(int group) override;
    QPixmap icon() override;
    void enableCommonProperties(bool enable) override;
    bool supportsAntialiasing() override { return true; }
    bool usesSpansImageSet() override { return true; }
    bool useOversamplingForAntialiasing() override { return true; }
    bool usesPixelImage() override { return false; }
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    void finalizeToUndoable() override { endChain(nullptr); }
    bool isFinalizeable() override { return bool(chaining); }
    void onActivate() override;
    void onDeactivate() override;

public slots:
    void lineSizeChgSlot(QSize size) { lineSize = size; }

signals:
    void setGradientControlPointSig(int index, QPoint point);
    void clearAllGradientControlPointsSig();

private:
    void applyCap(KanvoxQPainter *painter) const;
    void clearCanvas();
    int mainHeight() const;
    void penPreviewAt(KanvoxQPainter *painter, const QPoint &p);
};
