// What a drawing operation asks of the engine once it has rasterised a
// shape: which refresh the draw ends with and with what. The operations
// only fill it in; the one who drew hands it to the engine.
#pragma once

#include "raster/FinishedMode.h"

#include <QRect>
#include <QRegion>

struct RefreshRequest {
    enum Kind {
        None,              // nothing to refresh
        RubberBand,        // preview over ref, pending until finished
        DirectDraw,        // drawn for good as it comes
        CancelRubberBand,  // the pending rubber band is dropped
    };
    Kind kind = None;
    QRect ref;      // main-layer coordinates
    QRect drawArea; // the same area in canvas coordinates (rubber band only)
    bool useFg = true;
    FinishedMode finishedMode = allIsFinished;
    // The changed area of the layer image; not owned, lives as long as the
    // request is handed on.
    const QRegion *layerImageRefreshArea = nullptr;
    // Direct draw only: the last piece of the stroke, and whether the old
    // pixels are restored over the whole box rather than only the drawing.
    bool finalDraw = false;
    bool refreshOldInWholeBBoxBeyondDrawing = false;

    static bool finishes(FinishedMode m) { return m == allIsFinished || m == allPartsAreFinished; }

    static RefreshRequest rubberBand(QRect ref, QRect drawArea, bool useFg, FinishedMode mode,
                                     const QRegion *region)
    {
        return make(RubberBand, ref, drawArea, useFg, mode, region);
    }
    // Final exactly when the mode finishes the drawing.
    static RefreshRequest directDraw(QRect ref, bool useFg, FinishedMode mode, const QRegion *region,
                                     bool refreshOldInWholeBBox)
    {
        RefreshRequest q = make(DirectDraw, ref, QRect(), useFg, mode, region);
        q.finalDraw = finishes(mode);
        q.refreshOldInWholeBBoxBeyondDrawing = refreshOldInWholeBBox;
        return q;
    }

private:
    static RefreshRequest make(Kind kind, QRect ref, QRect drawArea, bool useFg, FinishedMode mode,
                               const QRegion *region)
    {
        RefreshRequest q;
        q.kind = kind;
        q.ref = ref;
        q.drawArea = drawArea;
        q.useFg = useFg;
        q.finishedMode = mode;
        q.layerImageRefreshArea = region;
        return q;
    }
};
