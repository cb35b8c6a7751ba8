// The transform tool: scales, rotates and moves the current layer by handles
// and through the resize dialog, and straightens the main layer.
#pragma once

#include "document/LayerChange.h"
#include "document/UndoHost.h"
#include "tools/ToolBase.h"

#include <QCursor>
#include <QMatrix>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

class DialogResize;
class KanvoxDoc;

// 0 none, 1 rotate, 2 scale handle, 3 move, 4 straighten line.
enum TransformDragMode : int { DragNone = 0, DragRotate = 1, DragHandle = 2, DragMove = 3, DragStraighten = 4 };

class TransformTool : public ToolBase, public UndoTransformTool {
    Q_OBJECT

public:
    QPoint lastPos, startPos, centre, translation;
    bool pressed = false;
    bool toolActive = false;
    bool undoRecorded = false;
    bool takingUp = false; // setupForCurrentLayer is making the layer's resize
    double angle = 0;         // radians, clockwise on the screen
    double straightenDeg = 0; // degrees
    double scaleX = 1, scaleY = 1;
    KanvoxDoc *doc = nullptr;
    int dragMode = DragNone;
    QRect layerRect{0, 0, 0, 0};
    QRect origRect{0, 0, 0, 0};
    QRect lastRefresh{0, 0, 0, 0};
    QPolygon outline, origCorners, scaledCorners;
    QMatrix fullMatrix, rotationMatrix, scalingMatrix, translationMatrix;
    QMatrix invTranslation, invRotationTranslation, invFull;
    int handle = -1; // 0 to 3 corners, 4 to 7 edge middles
    DialogResize *dialog = nullptr;
    Layer *transformedLayer = nullptr;
    bool canScale = true, canRotate = true, canMove = true;
    bool mainLayerMode = false;

    TransformTool(ToolWindow *app, int kind, KanvoxDoc *doc, PropObject *props, DialogResize *dialog);

    void rebuildMatrices();
    void setupForCurrentLayer();
    void hoverAt(QPoint p);
    void rotateDrag(QPoint p);
    void handleDrag(QPoint p);
    void straightenAngle(QPoint p);
    void ensureUndoRecord();
    void rotateDialogAngleBy(double degrees);
    void connectDialog();
    void disconnectDialog();

    // UndoTransformTool
    void undoParams(double &sx, double &sy, double &angle, int &w, int &h) override;
    void applyTransform(double sx, double sy, double angle, int w, int h, int sendSignals,
                        int interpolation) override;
    // 0 nearest neighbour, 2 B-spline, 3 bilinear.
    int interpolationMode() override;

signals:
    void putUndoStack(double sx, double sy, double angle, int w, int h);
    void setCursor(const QCursor &cursor);
    void unsetCursor();
    void layerSizeChanged(QRect rect);
    void closeSig(ToolBase *tool);

public slots:
    void dialogTransform(bool allowSendSignals = true);
    void dialogTransform_allowSendSignalsTrue() { dialogTransform(true); }
    void layerChangedSlot(Layer *layer);
    void beforeDeleteLayerSlot(Layer *layer);
    void beforePutUndoStackSlot(Layer *layer, LayerChangeType type, std::shared_ptr<LayerChangeParams> params);
    void Reset();
    void closeIt();

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    void onActivate() override;
    void onDeactivate() override;

protected:
    // The current matrix and angle applied to the layer at w x h (0 x 0
    // keeps the size).
    virtual void transformLayer(int w, int h, int interpolation);

private:
    void refreshAfterDrag(QPoint p);
    // The size the dialog showed for the layer last, given back to it when
    // a typed size is refused.
    QSize shownSize;
    // The outline as the press found it, given back when the picture a
    // drag asks for is refused.
    QPolygon pressCorners;
    double pressScaleX = 1, pressScaleY = 1, pressAngle = 0;
    // Whether the current layer at w x h, turned by radians, fits the
    // memory the machine can still give.
    bool sizeFitsMemory(int w, int h, double radians) const;
    QList<QMetaObject::Connection> dialogConnections;
    // A release writes its size and angle back to the dialog before the
    // layer is resampled; meanwhile the dialog's steps (each with its undo
    // record) leave the layer alone. The layer is then resampled once: for
    // the last step when its picture is another than the release's, else
    // for the release.
    bool writingBack = false;
    struct Resampling {
        int w = 0, h = 0, interpolation = 0;
    };
    std::optional<Resampling> heldResampling;
    // The last step the write-back held, if any.
    std::optional<Resampling> writeBackToDialog(int w, int h);
};
