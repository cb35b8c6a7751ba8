// The lasso: clicks and drags collect an outline, a right click closes it
// into a selection (or combines it with the current one under Shift and
// Control). While a floating layer is current the tool moves it.
#pragma once

#include "tools/SelectToolBase.h"
#include "view/KanvoxView.h"

#include <QCursor>
#include <QList>
#include <QPoint>
#include <QPolygon>
#include <QRect>

class KanvoxDoc;
class KanvoxDraw;

// Set while an outline is captured: the view then auto-scrolls with no
// button held.
inline bool &lassoInProgress = KanvoxView::freeHandPolygonActive;

class FreeHandSelect : public SelectToolBase {
    Q_OBJECT

public:
    SelectionCombineMode combineMode = SelectionCombineMode::Replace;
    bool pressedInImage = false;
    bool rightPressed = false;
    bool captureInProgress = false;
    bool floatingLayerCurrent = false;
    KanvoxDoc *doc = nullptr;
    KanvoxDraw *draw = nullptr;
    KanvoxView *view = nullptr;
    int moveMode = 0; // 1: the floating layer moves; 0: capture
    int offLayer = 1;
    QPoint lastRawPos;
    QPoint lastPoint, currentPoint, startPoint, pointerPoint;
    bool hasPointer = false;
    QList<QPoint> points;
    QPolygon polygon;
    QCursor moveCursor{Qt::SizeAllCursor};
    QCursor currentCursor;

    FreeHandSelect(ToolWindow *app, int kind, KanvoxDoc *doc, KanvoxDraw *draw, KanvoxView *view, PropObject *props);

    // Capture: appends the point. Move: the layer follows the pointer.
    void addPointOrMove(int x, int y, bool *moved = nullptr);
    void updateCursor(int x, int y, int modifierMode);
    void drawPath(QPainter *p, int offsetX, int offsetY);
    void drawRubberLine(QPainter *p, int x1, int y1, int x2, int y2);
    void drawCapture(QPainter *p, int offsetX, int offsetY);
    void finishCapture();
    void discardCapture();

public slots:
    void layerChangedSlot(Layer *layer);

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void keyPressed(QKeyEvent *e, KanvoxQPainter *painter) override;
    void keyReleased(QKeyEvent *e, KanvoxQPainter *painter) override;
    void beforeRefresh(QPainter *painter, int offsetX, int offsetY) override;
    void afterRefresh(QPainter *painter, int offsetX, int offsetY) override;
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    void onActivate() override;
    void onDeactivate() override;

private:
    QPoint imagePoint(int x, int y) const;
    void endCapture();
    void repaintNow();
    // The picture area the captured outline and its rubber line cover on
    // screen, the outline pens' width included; refreshCapture refreshes it.
    QRect captureArea() const;
    void refreshCapture();
};
