// The drawing engine's refresh calls that the drawing operations make.
#pragma once

#include "engine/DrawToImageConfig.h"
#include "raster/FinishedMode.h"

#include <QRect>
#include <QRegion>

#include <memory>

class Layer;

class KanvoxDraw {
public:
    virtual ~KanvoxDraw() = default;

    // Rubber-band draw of the current tool's canvas over ref (main-layer
    // coordinates); drawArea is the same area in canvas coordinates.
    virtual void refreshRBand(QRect ref, QRect drawArea, bool useFg, FinishedMode finishedMode,
                              const QRegion *layerImageRefreshArea = nullptr)
    {
        (void)ref, (void)drawArea, (void)useFg, (void)finishedMode, (void)layerImageRefreshArea;
    }

    virtual void refreshDirectDraw(QRect ref, bool useFg, bool doDraw, bool finalDraw, bool globalRectUpdate = true,
                                   bool immediately = false, bool undo = true,
                                   bool refreshOldInWholeBBoxBeyondDrawing = true,
                                   const QRegion *layerImageRefreshArea = nullptr,
                                   std::shared_ptr<DirectDrawConfig> config = std::make_shared<DirectDrawConfig>())
    {
        (void)ref, (void)useFg, (void)doDraw, (void)finalDraw, (void)globalRectUpdate, (void)immediately,
            (void)undo, (void)refreshOldInWholeBBoxBeyondDrawing, (void)layerImageRefreshArea, (void)config;
    }

    // Drops the pending rubber band.
    virtual void cancelPendingRBand() {}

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

    // Read by drawToImage when it chooses its colour mode.
    bool engineModeFlag = false;
};
