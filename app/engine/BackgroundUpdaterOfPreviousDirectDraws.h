// The redraw of earlier pieces of a stroke. The engine feeds, finishes,
// stops and detaches it; the redraw itself fills in the virtual calls.
#pragma once

#include "core/Geometry.h"
#include "raster/KanvoxRegion.h"

#include <memory>

class DrawingCanvas;
class Layer;

enum class UpdaterStep { OneRow = 0, RestOfRows = 1, FromTopToLimit = 2, AllRows = 3 };

class BackgroundUpdaterOfPreviousDirectDraws {
public:
    virtual ~BackgroundUpdaterOfPreviousDirectDraws() = default;

    bool active = false;
    bool followUpPending = false;
    bool finalPieceSeen = false;
    Layer *layer = nullptr;
    bool useFg = true;

    // Every place that drops the updater clears both flags first.
    void stop()
    {
        active = false;
        followUpPending = false;
    }

    // A piece was drawn: canvas null for direct draws; the previous rubber
    // band's region (layer-image coordinates) and rectangle, empty when none.
    virtual void addDraw(bool finalPiece, std::shared_ptr<DrawingCanvas> canvas, const KanvoxRegion &previousRegion,
                         const AxisParallelRect &previousRect)
    {
        (void)finalPiece, (void)canvas, (void)previousRegion, (void)previousRect;
    }
    virtual void init(bool finalPass) { (void)finalPass; }
    virtual void executeStep(UpdaterStep step) { (void)step; }
};
