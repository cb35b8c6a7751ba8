// The curve tool: a smooth curve through every clicked point, a chain of
// cubic segments whose handles follow from the neighbouring points. The
// newest point follows the mouse; each press commits the segment before
// the last one, the right button finishes the curve (deferred with Ctrl).
#pragma once

#include "raster/FinishedMode.h"
#include "tools/PendingDraw.h"
#include "tools/ToolBase.h"

#include <QPoint>
#include <QPointF>
#include <QPolygonF>

#include <vector>

class DrawingParameters;

struct UnredoBSplineToolState : UnredoToolState {
    bool curveActive = false;
    std::vector<QPoint> points;
    std::vector<QPointF> leavingHandles;
    std::vector<QPointF> arrivingHandles;
    QPolygonF samples;
    int segmentCount = 0;
    int sampleCount = 0;
    int lastSegmentStart = 0;
};

class BSplineTool : public ToolBase {
    Q_OBJECT

public:
    static constexpr int maxPoints = 250;

    DrawOpSet *ops = nullptr;
    bool curveActive = false;
    bool finishedWhilePending = false;
    PendingDraw pending{this};
    int button = 0;
    QPoint points[maxPoints];
    QPointF leavingHandles[maxPoints];
    QPointF arrivingHandles[maxPoints];
    QPolygonF samples;
    QPolygonF partSamples;
    int segmentCount = 0;
    int sampleCount = 0;
    int lastSegmentStart = 0;
    KanvoxDoc *doc = nullptr;

    BSplineTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, int kind, PropObject *props);

    // Handles around point n - 1 and the samples of the last two segments
    // of a curve of n segments.
    void computeCurve(int n);
    // The divisor g of the first parameter step 1/g for a curve of n >= 2
    // segments.
    int firstStepDivisor(int n) const;
    void drawCurve(DrawingParameters &params, bool refresh, FinishedMode mode);
    void commitPart(DrawingParameters &params, int kind);
    void resetCurve();
    // Without a painter, one over the current layer.
    void redrawAll(KanvoxQPainter *painter);
    void finishPending(KanvoxQPainter *painter);

    std::shared_ptr<UnredoToolState> saveToolState() override;
    void restoreToolState(std::shared_ptr<UnredoToolState> state) override;
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void enableCommonProperties(bool enable) override;
    void repaint(KanvoxQPainter *painter) override;
    bool supportsAntialiasing() override { return true; }
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    bool usesSpansImageSet() override { return true; }
    bool usesPixelImage() override { return false; }
    bool useOversamplingForAntialiasing() override { return true; }
    void finalizeToUndoable() override;
    bool isFinalizeable() override { return bool(pending); }
    void onActivate() override { resetCurve(); }
    void onDeactivate() override;
    bool inDrawEditMode() override { return curveActive; }

private:
    void clearCanvas();
    void endCurve();
};
