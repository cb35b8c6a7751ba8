// The insert and remove pixels tool: marks the place on the canvas (straight
// cuts, cuts along a clicked path, cuts along a one-colour path it searches
// itself) and inserts or removes whole columns or rows of the main layer.
#pragma once

#include "core/OnFirstUse.h"
#include "tools/InsertRemovePixelsDialog.h"
#include "tools/ToolBase.h"

#include <QPoint>
#include <QSize>
#include <QVector>

#include <functional>
#include <cstdint>
#include <vector>

class DrawOpSet;
class KanvoxDoc;
class Layer;
class PropObject;
class KanvoxBrushList;
class ToolWindow;

class InsertRemovePixelsTool : public ToolBase {
    Q_OBJECT

public:
    // A null doc, dialog or drawOps fails with qBadAlloc.
    InsertRemovePixelsTool(ToolWindow *app, int kind, DrawOpSet *drawOps, KanvoxDoc *doc,
                           InsertRemovePixelsDialog *dialog, PropObject *props);
    // The dialog comes from makeDialog when the tool first needs it; a null
    // maker fails with qBadAlloc.
    InsertRemovePixelsTool(ToolWindow *app, int kind, DrawOpSet *drawOps, KanvoxDoc *doc,
                           std::function<InsertRemovePixelsDialog *()> makeDialog, PropObject *props);

    DrawOpSet *drawOps = nullptr;
    KanvoxDoc *doc = nullptr;
    OnFirstUse<InsertRemovePixelsDialog> dialog;

    int startTile = 0;
    bool useBackground = false;
    bool pressed = false;
    bool pathActive = false;
    bool onStartTile = true;
    int firstX = 0, firstY = 0, secondX = 0, secondY = 0;
    QVector<QPoint> path;
    QPoint lastMousePos;
    // Set when the last colour path search gave up (it beeps then).
    bool searchGaveUp = false;

    void doAction(bool alternative) override;
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void beforeRefresh(QPainter *, int, int) override {}
    void afterRefresh(QPainter *, int, int) override {}
    void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH) override;
    void onActivate() override;
    void onDeactivate() override;

    void resetPath();
    void computeEdgePoints(QPoint &start, QPoint &end, QPoint &wrappedEnd) const;
    void finishPath();
    QRect pathBoundingRect() const;
    bool straightMode() const;
    bool vectorMode() const;
    bool searchMode() const;

public slots:
    void doAction() { doAction(false); }
    void doActionPoint();
    void doActionVector();
    void layerChangedSlot(Layer *layer);
    void selTypeChanged(bool on);
    void duplicateChanged(bool);

signals:
    // Direction (columns), position, count and whether pixels were inserted.
    void putUndo(bool horizontal, int pos, int num, bool doInsert);
    void colorTableChanged(Layer *layer);
    void updateAreaLineButtons(bool);

private:
    KanvoxBrushList *brushes() const;
    bool brushFill() const;
    std::vector<uint8_t> brushBandFor(int width, int height, int phaseX, int phaseY);
    void colourPathSearch(int x, int y, int tile);
    void refusal();
    void wireDialog(InsertRemovePixelsDialog *d);

    // The last layer size announced while the dialog was not built.
    QSize pendingLayerSize;
    bool layerSizePending = false;
};
