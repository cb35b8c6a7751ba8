// The drawing engine's calls that drawing makes: the refresh a drawing
// operation asks for, handed on by the one who drew it, and the forwards of
// the draw set. The engine implements them; tests use recording doubles
// that need no document or view.
#pragma once

#include "raster/DrawToImageConfig.h"
#include "raster/FinishedMode.h"
#include "raster/RefreshRequest.h"

#include <QRect>
#include <QRegion>

#include <memory>

struct SpansChange;

class Layer;  // layering: the layer a rubber band refreshes, only passed on to the engine

class KanvoxDrawRefresh {
public:
    virtual ~KanvoxDrawRefresh() = default;

    // Rubber-band draw of the current tool's canvas over ref (main-layer
    // coordinates); drawArea is the same area in canvas coordinates.
    virtual void refreshRBand(QRect ref, QRect drawArea, bool useFg, FinishedMode finishedMode,
                              const QRegion *layerImageRefreshArea = nullptr) = 0;

    virtual void refreshDirectDraw(QRect ref, bool useFg, bool doDraw, bool finalDraw, bool globalRectUpdate = true,
                                   bool immediately = false, bool undo = true,
                                   bool refreshOldInWholeBBoxBeyondDrawing = true,
                                   const QRegion *layerImageRefreshArea = nullptr,
                                   std::shared_ptr<DirectDrawConfig> config = std::make_shared<DirectDrawConfig>()) = 0;

    // Drops the pending rubber band.
    virtual void cancelPendingRBand() = 0;

    // The layer-image pixels the rubber band's last preview draw covers
    // (empty when it shows none).
    virtual QRegion rubberBandShownArea() const { return QRegion(); }
    // Repaints the view over an area of the current layer's image.
    virtual void refreshLayerImageArea(const QRegion &area) { (void)area; }

    virtual void refreshRBand_GivenByRegionInLayerImage(Layer *selLayer, QRegion refreshAreaInLayerImageCoords,
                                                         bool useFg, FinishedMode finishedMode)
    {
        (void)selLayer, (void)refreshAreaInLayerImageCoords, (void)useFg, (void)finishedMode;
    }
    virtual void finalizeRBand_GivenByRegionInLayerImage(Layer *selLayer, QRegion refreshAreaInLayerImageCoords,
                                                          FinishedMode finishedMode)
    {
        (void)selLayer, (void)refreshAreaInLayerImageCoords, (void)finishedMode;
    }
    virtual void commitPendingDirectDraws() {}
    virtual void refreshImageDraw(int x, int y, int wid, int hei, bool finalDraw)
    {
        (void)x, (void)y, (void)wid, (void)hei, (void)finalDraw;
    }
    virtual void screenRefresh(int x, int y, int w, int h, int border)
    {
        (void)x, (void)y, (void)w, (void)h, (void)border;
    }
    virtual void screenRefresh(QRect oldRec, QRect newRec, int border) { (void)oldRec, (void)newRec, (void)border; }
    // imgArea in layer-image pixels (main-layer position), drawArea in canvas coordinates.
    virtual void clearRectSlot(QRect imgArea, QRect drawArea, bool refreshScreen)
    {
        (void)imgArea, (void)drawArea, (void)refreshScreen;
    }
    virtual void resetGlobalMaxRefs() {}
    virtual void refreshOldDataInRectInLayerImageCoords(int x, int y, int w, int h, Layer *layer)
    {
        (void)x, (void)y, (void)w, (void)h, (void)layer;
    }
    virtual void refreshOldDataInRectOfRegion(QRect r, Layer *layer) { (void)r, (void)layer; }
    virtual void refreshOldDataInRegionInLayerImageCoords(QRegion region, Layer *layer) { (void)region, (void)layer; }
    // The visible part of the view in layer-image pixels.
    virtual QRect visibleRectInImageCoords() { return QRect(); }

    // Set while a shape whose previews change a small part of it from one
    // to the next is drawn (the Bezier curve, a segment or two of the
    // chain): a whole preview then draws only where its canvas changed.
    bool previewChangesLittle = false;
    // Set while a shape is drawn whose operation tells what its draw
    // changed in a canvas it drew over: the rows it left alone are not
    // compared with the last preview's.
    const SpansChange *previewSpansChange = nullptr;

    // Runs the refresh a drawing operation asked for: a rubber band with its
    // arguments unchanged; a direct draw that draws, updates the stroke's
    // box and records undo, not immediately, with a new default
    // configuration; or the drop of the pending rubber band.
    void refreshAsRequested(const RefreshRequest &q)
    {
        switch (q.kind) {
        case RefreshRequest::RubberBand:
            refreshRBand(q.ref, q.drawArea, q.useFg, q.finishedMode, q.layerImageRefreshArea);
            break;
        case RefreshRequest::DirectDraw:
            refreshDirectDraw(q.ref, q.useFg, true, q.finalDraw, true, false, true,
                              q.refreshOldInWholeBBoxBeyondDrawing, q.layerImageRefreshArea,
                              std::make_shared<DirectDrawConfig>());
            break;
        case RefreshRequest::CancelRubberBand:
            cancelPendingRBand();
            break;
        case RefreshRequest::None:
            break;
        }
    }

    // Gradient drawing enabled: a tool clears it while it paints its pen
    // preview, and the driver then treats a gradient as solid colour.
    bool engineModeFlag = true;
};
