// The Bezier tool: a chain of cubic segments entered anchor by anchor,
// then edited (anchors, handles, the curve itself, inserted and deleted
// anchors) and finally committed into the current layer. The open curve
// is a rubber band; the tool keeps its own undo history, announced to the
// window's undo store through putToStack and clearStacks. BezierToolProp
// shows and switches the entering and editing modes.
#pragma once

#include "tools/ToolBase.h"
#include "tools/BezierToolProp.h"

#include <QColor>
#include <QGroupBox>
#include <QPolygon>
#include <QSize>
#include <QtGui/qrgb.h>

#include <memory>
#include <vector>

class BezierTool;
class QRadioButton;

struct BezierState {
    int mode = 0;
    QPolygon points;
    QSize penSize;
    int penShape = 0;
    int selected = -1;
    int dragged = -1;
};

class BezierTool : public ToolBase {
    Q_OBJECT

public:
    // One mark of the on-canvas overlay (an anchor's marker, a handle's line
    // or block), in view pixels, as drawViewContents draws it.
    enum OverlayKind { handleLine, handleBlock, anchorMarker };
    struct OverlayMark {
        OverlayKind kind;
        QPoint a, b;
        bool operator==(const OverlayMark &o) const { return kind == o.kind && a == o.a && b == o.b; }
    };
    BezierToolProp *panel = nullptr;
    std::vector<std::shared_ptr<BezierState>> undoStates;
    std::vector<std::shared_ptr<BezierState>> redoStates;
    bool stateChanged = false;
    KanvoxDoc *doc = nullptr;
    // Points 3k .. 3k + 3 are segment k (anchors at multiples of 3); the
    // last point is the trailing handle no segment uses. Two points: a line.
    QPolygon points;
    QPolygon drawnPoints;
    QPoint grabHandleVector;
    int dragged = -1;
    int selected = -1;
    std::vector<OverlayMark> shownMarks; // the overlay as last refreshed
    double shownZoomX = 0.0, shownZoomY = 0.0;
    int mode = 0; // 0 entering, 1 editing, 2 finished
    DrawOpSet *ops = nullptr;
    QSize penSize{0, 0}, drawnPenSize{0, 0};
    int penShape = 0, drawnPenShape = 0;
    QColor colour{0, 0, 0}, drawnColour{0, 0, 0};
    int colourIndex = 0, drawnColourIndex = 0;
    bool current = false;
    bool otherParamChanged = false;
    float grabT = -1.0f;
    int curveDraws = 0; // rubber bands and commits drawn so far

    std::vector<OverlayMark> overlayMarks(const QPolygon &pts, int sel) const;
    // Refreshes the image box of each mark that came or went since the last
    // call, so the view redraws the overlay where it changed; the curve's own
    // pixels are refreshed by the rubber band.
    void refreshOverlay();

    BezierTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, BezierToolProp *panel, PropObject *props);
    ~BezierTool() override;

    // Geometry, in image pixels; "near" is below 10 pixels.
    QPoint pointAt(int start, float t) const;
    float nearestOnLine(QPoint p, float *t) const;
    float nearestOnCurve(QPoint p, float *t);
    float nearestOnPath(QPoint p, float *t);
    void dragCurveThrough(QPoint p, float t);
    void insertPointAt(QPoint p, float t);
    void deleteSelectedAnchor();
    void pickPoint(QPoint p);
    void pushState();
    void keepState();

    void reset() override;
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void afterRefresh(QPainter *painter, int offsetX, int offsetY) override;
    void enableCommonProperties(bool enable) override;
    void repaint(KanvoxQPainter *painter) override;
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    bool supportsAntialiasing() override { return true; }
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    bool usesSpansImageSet() override { return true; }
    bool usesPixelImage() override { return false; }
    bool useOversamplingForAntialiasing() override { return true; }
    void onActivate() override;
    void onDeactivate() override;
    bool inDrawEditMode() override { return mode != 2 && !points.isEmpty(); }

signals:
    void putToStack();
    void clearStacks();
    void repaintSig();

public slots:
    void slotUndo();
    void slotRedo();
    void newDocSlot();
    void lineSizeChgSlot(QSize s);
    void penShapeChangedSlot(PenShape shape);
    void fgChangedSlot(QRgb colour);
    void fgChangedIndxSlot(int index);
    void otherDrawParamChangedSlot();
    // Settings that change between these two calls redraw the curve once,
    // at the end.
    void holdRedraws();
    void releaseRedraws();

public:
    // Drops the anchor being entered and its two handles.
    void dropFollowingAnchor();

private:
    void clearCanvas(bool reset);
    void applyState(const BezierState &s);
    void paramChanged();
    void redraw();
    bool penShapeSet = false;
    int redrawHolds = 0;
    bool redrawHeld = false;
};
