// Rectangle and ellipse selection, and the layer move tool (the same tool
// held in move mode). A selection is a floating layer of the document.
#pragma once

#include "tools/SelectToolBase.h"

#include <QCursor>
#include <QMetaObject>
#include <QPoint>
#include <QRect>

class KanvoxDoc;

class SelectTool : public SelectToolBase {
    Q_OBJECT

public:
    SelectionCombineMode combineMode = SelectionCombineMode::Replace;
    SelectEditMode editMode = SelectEditMode::Define;
    int shape = 0; // 0 rectangle, 1 ellipse
    SelectHitZone hitZone = SelectHitZone::None;
    bool pressedInImage = false;
    bool rightPressed = false;
    bool floatingLayerCurrent = false;
    int anchorX = 0, anchorY = 0;
    int dragX = 0, dragY = 0;
    QPoint lastPos, previousPos; // contents coordinates
    KanvoxDoc *doc = nullptr;
    QCursor edgeCursorH{Qt::SizeHorCursor};
    QCursor edgeCursorV{Qt::SizeVerCursor};
    QCursor moveCursor{Qt::SizeAllCursor};
    QCursor currentCursor;
    QCursor resizeCursorH{Qt::SplitHCursor};
    QCursor resizeCursorV{Qt::SplitVCursor};
    bool layerMoveTool = false;
    int lastModifierMode = 5;

    SelectTool(ToolWindow *app, int kind, int shape, KanvoxDoc *doc, PropObject *props, bool layerMoveTool = false);

    // Hit zone, anchors and cursor for an image point.
    void hitTest(int x, int y, int modifierMode);
    // A pointer move with the button held, image point.
    void dragTo(int x, int y);
    // The rectangle of anchor and drag becomes the selection.
    void finishRectangle(bool createLayer);
    void drawRubberBand(QPainter *p, int x1, int y1, int x2, int y2);
    // Anchor and drag as an inclusive rectangle.
    QRect definedRect() const;

signals:
    void showSize(QRect rect);
    void clearSize();
    // The records of one press-drag-release, with the layer the pointer
    // picked just before the press, are one undo step.
    void joinUndoStepsBegin(bool withLastPick);
    void joinUndoStepsEnd();

public slots:
    void layerChangedSlot(Layer *layer);
    void layerMovedStatusChangedSlot(Layer *layer, bool moved);
    void refresh();

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void keyPressed(QKeyEvent *e, KanvoxQPainter *painter) override;
    void keyReleased(QKeyEvent *e, KanvoxQPainter *painter) override;
    void beforeRefresh(QPainter *, int, int) override {}
    void afterRefresh(QPainter *, int, int) override {}
    bool switchAlternativeMode(int group) override;
    QPixmap icon() override;
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    bool wantsLayerPainter() override { return false; }
    void onActivate() override;
    void onDeactivate() override;

private:
    QPoint limitedImagePoint(int x, int y) const;
    void emitCursor(const QCursor &c);
    void visibilityRule(int x, int y, int modifierMode);
    bool floatingCurrent() const;
    void release(const KanvoxMouseEventWrapper &w);

    QMetaObject::Connection layerChangedConnection;
    bool hoverPicked = false; // a pointer move without a press made another layer current
    bool gestureOpen = false; // between a press and its release
};
