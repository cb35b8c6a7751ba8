// The freehand brush: pen strokes, the line sweeper (alternative mode) and
// brush stamps; the tool the tool bar falls back to.
#pragma once

#include "raster/FinishedMode.h"
#include "tools/PendingDraw.h"
#include "tools/ToolBase.h"

#include <QPolygonF>
#include <QRect>
#include <QSize>

class BrushToolProp;
class DrawOpSet;
class KanvoxDoc;

// The object pointers are borrowed: the tool neither creates nor deletes what they point to.
class BrushTool : public ToolBase {
    Q_OBJECT

public:
    // True from press to release; a stroke held open after that is known only by pending.
    bool strokeActive = false;
    PendingDraw pending{this};
    bool stampMode = false;
    // Never combined with stamping by the tool's own switches: switchAlternativeMode turns
    // stampMode off on entering, and onActivate does not restore it while this is set.
    bool sweeperMode = false;
    // True only between onActivate and onDeactivate.
    bool modeSwitchAllowed = false;
    // The press position, which is the common corner of the sweeper's triangles.
    double anchorX = 0, anchorY = 0;
    double lastX = 0, lastY = 0;
    int stampWidth = 0, stampHeight = 0;
    // Qt button value of the latest stroke, 1 for left and 2 for right, kept after the release for
    // redrawing.
    int button = 0;
    DrawOpSet *ops = nullptr;
    KanvoxDoc *doc = nullptr;
    BrushToolProp *panel = nullptr;
    KanvoxBrushList *brushList = nullptr;
    ToolCommonProp *commonProp = nullptr;
    QRect stampRect, prevStampRect;
    double curX = 0, curY = 0;
    // Points of the latest stroke in image coordinates, whole pixels when stamping.
    QPolygonF path;
    // Area to clear on a redraw; -1 by -1 means nothing drawn yet.
    QRect dirtyRect;

    BrushTool(ToolWindow *app, DrawOpSet *ops, int kind, PropObject *props, KanvoxDoc *doc);

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    bool switchAlternativeMode(int group) override;
    QPixmap icon() override;
    void enableCommonProperties(bool enable) override;
    void repaint(KanvoxQPainter *painter) override;
    void drawViewContents(QPainter *, int, int, int, int) override {}
    bool supportsAntialiasing() override { return !stampMode; }
    // Changes with stampMode, so the document must be told again after each switch while the tool
    // is active.
    CanvasMode::AspectMode aspectMode() override { return stampMode ? CanvasMode::Emulated : CanvasMode::Native; }
    bool usesSpansImageSet() override { return true; }
    bool usesPixelImage() override { return false; }
    bool useOversamplingForAntialiasing() override { return true; }
    void finalizeToUndoable() override;
    bool isFinalizeable() override { return bool(pending); }
    void onActivate() override;
    void onDeactivate() override;
    bool inDrawEditMode() override { return strokeActive || pending; }

signals:
    void colorTableChanged(Layer *layer);
    void stampModeChangedSig(bool on);

public slots:
    void enableStampMode(bool on);
    void lineSizeChgSlot(QSize size);
    void changedBrushSlot();
    void enableAspectDraw(bool on);

private:
    void readPosition(const KanvoxMouseEventWrapper &e);
    void drawSegment(KanvoxQPainter *painter, double x1, double y1, double x2, double y2, FinishedMode f);
    void stampAt(KanvoxQPainter *painter, int x, int y, FinishedMode f, bool refresh);
    void redrawStroke(KanvoxQPainter *painter);
    void endSegmentAtLast(KanvoxQPainter *painter, FinishedMode f);
};
