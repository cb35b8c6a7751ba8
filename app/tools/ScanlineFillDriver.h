// Body of the fill driver, included only by the files that instantiate it.
#pragma once

#include "tools/ScanlineFill.h"

#include "core/UiHooks.h"
#include "engine/DrawOpSet.h"
#include "document/Layer.h"
#include "raster/DrawingCanvas.h"

#include <QDebug>

#include <new>

// Whether the canvas's 1-bit image (and the spans image set, when in use)
// has the size of imageBuf; else a warning line.
bool fillCanvasUsable(const Layer &layer);

// Runs one fill and reports its bounding rectangle, not its exact shape, through tool.region. With
// no layer or an unusable canvas it still reaches the end, giving an empty region and setting
// regionReady.
template <class Test>
void runScanlineFill(FillToolFields &tool, Layer *layer, QPoint seed, const FillPixelTest &test)
{
    QRegion region;
    if (layer && fillCanvasUsable(*layer)) {
        DrawingCanvas &canvas = *layer->drawingCanvas;
        canvas.setSpansImageSetInUse(!tool.fillWholeImage);
        ScanlineFill<Test> fill;
        fill.params = paramsFromLayerCanvas(layer);
        fill.layer = layer;
        fill.seed = seed;
        fill.test = test;
        fill.drawSet = tool.ops;
        fill.width = canvas.image.width();
        fill.height = canvas.image.height();
        fill.xmax = fill.width - 1;
        fill.ymax = fill.height - 1;
        try {
            AxisParallelRect box;
            // The tiled search needs both the layer's setting and a context that fromLayer could
            // fill in; otherwise the fill stays within the one image.
            if (layer->useTiles && FillTileContext::fromLayer(*layer, fill.tiles))
                box = fill.runTiled(tool.fill8way, tool.fillWholeImage);
            else
                box = fill.run(tool.fill8way, tool.fillWholeImage);
            // Both corners are inclusive, so a box from 5 to 5 gives a rectangle one pixel wide. A
            // box with min above max leaves the region empty.
            if (box.xmin <= box.xmax && box.ymin <= box.ymax)
                region = QRegion(QRect(QPoint(box.xmin, box.ymin), QPoint(box.xmax, box.ymax)));
        } catch (const std::bad_alloc &) {
            // A tiled fill sets canvas bits as it goes, so it can fail half done. The canvas is
            // therefore cleared, and the early return skips the refresh and leaves regionReady
            // false.
            qWarning("FillTool::runScanlineFill: out of memory, fill dropped");
            canvas.clear();
            if (tool.region)
                *tool.region = QRegion();
            if (tool.regionReady)
                *tool.regionReady = false;
            beep();
            return;
        }
    }
    if (tool.region)
        *tool.region = region;
    if (tool.ops && layer)
        tool.ops->refreshRBand_GivenByRegionInLayerImage(layer, region, tool.button == 1, allPreview);
    // Set last, after region has been written and the refresh called.
    if (tool.regionReady)
        *tool.regionReady = true;
}
