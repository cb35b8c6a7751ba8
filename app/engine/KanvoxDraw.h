// The drawing engine's refresh calls that the drawing operations make.
#pragma once

#include "engine/DrawToImageConfig.h"
#include "raster/FinishedMode.h"

#include <QRect>
#include <QRegion>

#include <memory>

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
};
