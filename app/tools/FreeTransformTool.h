// The free transform tool: four dragged corners straighten a distorted area
// of a layer (perspective correction) or distort a moved layer live.
#pragma once

#include "tools/ToolBase.h"
#include "tools/FreeTransformDialog.h"

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>

class KanvoxDoc;
class QPushButton;
class QTransform;
class WarpAhead;

// 0 perspective correction, 1 free distortion of a moved layer.
enum FreeTransformMode : int { PerspectiveCorrection = 0, FreeDistortion = 1, FreeTransformUnavailable = 2 };

class FreeTransformTool : public ToolBase {
    Q_OBJECT

public:
    QPoint corners[4];
    int lastX = 0, lastY = 0;
    int grab = -2; // 0 to 3 a corner, -1 the whole quadrilateral, -2 nothing
    int pressButton = 0;
    KanvoxDoc *doc = nullptr;
    FreeTransformDialog *dialog = nullptr;
    bool toolActive = false;
    int warpMode = PerspectiveCorrection;
    bool handleLayerChanges = true;
    bool undoRecorded = false;
    QRect startRect{0, 0, 0, 0};

    FreeTransformTool(ToolWindow *app, int kind, KanvoxDoc *doc, FreeTransformDialog *dialog, PropObject *props);

    // Inclusive bounds of the corners grown by margin.
    QRect quadBounds(int margin) const;
    int hitCorner(QPoint p) const;
    // False when the quadrilateral has no map and the step was skipped.
    // ahead, when given, may hold the step's warp begun earlier.
    bool applyWarp(bool final, WarpAhead *ahead = nullptr);
    // The area a step makes and its map from result pixels to the layer's;
    // false when the quadrilateral has none (convex false when it is
    // concave or crossed).
    bool warpFor(QRect &area, QTransform &map, bool *convex = nullptr) const;
    void finalizeTransform();
    void updateMode();
    void announceChange();

signals:
    void closeSig(ToolBase *tool);

public slots:
    void closeIt();
    void layerChangedSlot(Layer *layer);
    void finalizeTransformAndClose();

    void reset() override;
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void afterRefresh(QPainter *painter, int offsetX, int offsetY) override;
    QPixmap icon() override;
    QString toolTip() override;
    bool wantsLayerPainter() override { return false; }
    void onActivate() override;
    void onDeactivate() override;

private:
    // The frame XORed into black at the canvas's size, and where it was
    // drawn from; see afterRefresh.
    QImage frameImage;
    QPoint frameDrawnAt[4];

    QPoint position(const KanvoxMouseEventWrapper &e) const;
    ToolBase *closeTarget() const;
};
