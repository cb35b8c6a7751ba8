// Lines, polylines (outline or filled) and the measure tool: one tool class
// with three modes chosen at construction.
#pragma once

#include "tools/PendingDraw.h"
#include "tools/ToolBase.h"

#include <QBrush>
#include <QPolygon>

class MeasureToolProp;

// From (x0, y0), the point nearest (x1, y1) on the horizontal, vertical or
// diagonal lines through (x0, y0). Ties keep axis, then diagonal, then
// anti-diagonal.
void snapTo45Degrees(int x0, int y0, int x1, int y1, int &x, int &y);

class UnredoLineToolState : public UnredoToolState {
public:
    int startX = 0, startY = 0, endX = 0, endY = 0;
};

class LineTool : public ToolBase {
    Q_OBJECT

public:
    enum Mode { LineMode = 0, PolylineMode = 1, MeasureMode = 2 };

    int startX = 0, startY = 0;
    int endX = 0, endY = 0;
    int halfPenWidth = 1;
    bool toolActive = false;
    bool dragging = false;
    bool segmentClosed = false;
    PendingDraw chaining{this};
    QPolygon polygon;
    int pointCount = 0;
    QBrush *fillBrush = nullptr;
    int filled = 0;
    int mode = LineMode;
    int snapToAngles = 0;
    QBrush noBrush{Qt::NoBrush};
    QBrush whiteBrush{Qt::white, Qt::SolidPattern};
    QBrush currentBrush{Qt::NoBrush};
    int lastButton = 0;
    DrawOpSet *drawOps = nullptr;
    MeasureToolProp *measurePanel = nullptr;
    KanvoxDoc *doc = nullptr;

    // Mode 2 is always of kind 1 (events anywhere in the view). A null
    // drawOps throws std::bad_alloc.
    LineTool(ToolWindow *app, DrawOpSet *drawOps, KanvoxDoc *doc, int kind, int mode, PropObject *props);

    // Draws the whole polyline or polygon: a preview while chaining, else
    // final. Without a painter one comes from the controller.
    void finishPolyline(KanvoxQPainter *painter);

    std::shared_ptr<UnredoToolState> saveToolState() override;
    void restoreToolState(std::shared_ptr<UnredoToolState> state) override;
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void drawCursor(QPainter *painter, QPoint scrollOffset, int mx, int my) override;
    bool switchAlternativeMode(int group) override;
    QPixmap icon() override;
    void enableCommonProperties(bool enable) override;
    void repaint(KanvoxQPainter *painter) override;
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    bool supportsAntialiasing() override { return true; }
    bool usesSpansImageSet() override { return true; }
    bool useOversamplingForAntialiasing() override { return true; }
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    bool usesPixelImage() override { return false; }
    void finalizeToUndoable() override;
    bool isFinalizeable() override { return bool(chaining); }
    bool ignoresPenSettings() override { return mode == MeasureMode; }
    void onActivate() override;
    void onDeactivate() override;
    bool inDrawEditMode() override { return dragging || chaining; }

signals:
    void correctedCoordsPos(int x, int y);

private:
    // The measure line's reach in picture pixels, from its ends as they are.
    QRect measureLineArea() const;
    void endChain(KanvoxQPainter *painter);
    void startSegment(const QPoint &p, KanvoxQPainter *painter, bool rightButton);
    void closeFilled(KanvoxQPainter *painter);
    void endFilledWithRight(KanvoxQPainter *painter);
    void endOutlineWithRight(KanvoxQPainter *painter);
    void clearCanvas();
    void resetCanvas();
    QRect polygonBounds(int grow) const;
};
