// The elliptic arc through three clicked points: start, a point on the
// arc, end. From the second point on the arc follows the mouse as a
// rubber band; the release after the third click writes it (kept open
// while Ctrl is held).
#pragma once

#include "raster/FinishedMode.h"
#include "tools/PendingDraw.h"
#include "tools/ToolBase.h"

class ElipArcTool : public ToolBase {
    Q_OBJECT

public:
    int count = 0;
    int pointX[3] = {0, 0, 0};
    int pointY[3] = {0, 0, 0};
    bool inProgress = false;
    PendingDraw pending{this};
    int button = 0;
    DrawOpSet *ops = nullptr;
    KanvoxDoc *doc = nullptr;

    ElipArcTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, int kind, PropObject *props);

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void enableCommonProperties(bool enable) override;
    void repaint(KanvoxQPainter *painter) override;
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    void leaveEvent(QEvent *e) override;
    bool supportsAntialiasing() override { return true; }
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    bool usesSpansImageSet() override { return true; }
    bool usesPixelImage() override { return false; }
    bool useOversamplingForAntialiasing() override { return true; }
    void finalizeToUndoable() override;
    bool isFinalizeable() override { return bool(pending); }
    void onActivate() override;
    void onDeactivate() override;
    bool inDrawEditMode() override { return inProgress; }

private:
    void drawArc(KanvoxQPainter *painter, FinishedMode mode);
    void drawFinalArc(KanvoxQPainter *painter);
};
