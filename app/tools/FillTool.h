// The flood fill: the area of the pressed colour (or up to the background
// colour) previewed as a rubber band, a drag moving the gradient's second
// control point, committed on release or, with Ctrl, later.
#pragma once

#include "tools/PendingDraw.h"
#include "tools/ToolBase.h"

#include <QPoint>
#include <QRegion>

class DrawOpSet;
class FillToolProp;
class KanvoxDoc;

class FillTool : public ToolBase {
    Q_OBJECT

public:
    int button = 0;
    DrawOpSet *ops = nullptr;
    KanvoxDoc *doc = nullptr;
    bool fillToBorder = false, fill8way = false;
    bool aspectDrawWasOn = false;
    bool fillWholeImage = false;
    int toleranceSum = 0;
    FillToolProp *panel = nullptr;
    QRegion region;
    QPoint startPoint{0, 0};
    QPoint endPoint{0, 0};
    bool endPointSet = false;
    bool regionReady = false;
    bool finished = false;
    PendingDraw pending{this};
    bool useFg = true;

    FillTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, int kind, PropObject *props);

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    bool usesSpansImageSet() override { return true; }
    bool usesPixelImage() override { return true; }
    void finalizeToUndoable() override;
    bool isFinalizeable() override { return bool(pending); }
    void onActivate() override;
    void onDeactivate() override;
    virtual void fillAt(QSharedPointer<KanvoxMouseEventWrapper> e);

    void finishPendingFill();
    QRegion fillNew(Layer *layer, QPoint point);
    // The scan-line fill over the layer with the tool's settings.
    QRegion runScanlineFill(Layer *layer, QPoint point);
    static unsigned mirrorSpanDirectionFlags(unsigned flags);

signals:
    void setGradientControlPointSig(int pointNum, QPoint point);
    void clearAllGradientControlPointsSig();

public slots:
    void enableFillToBorder(bool on);
    void enableFill8way(bool on);
    void enableFillWholeImage(bool on);

private:
    Layer *currentLayer() const;
};
