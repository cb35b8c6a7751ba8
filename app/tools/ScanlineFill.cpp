/*
 * Starts a flood fill by choosing a pixel test for the layer and running the search instantiated
 * for that test, then returns the region stored through the tool's fields. Also here are the check
 * that a drawing canvas matches the layer image, and the conversion of newly set mark bits into
 * column runs.
 */
#include "tools/ScanlineFill.h"

#include "document/Layer.h"
#include "raster/DrawingCanvas.h"

#include <QDebug>

#include <algorithm>

// The search addresses marks and pixels with the same x and y and reads column x as bit x & 7 of
// byte x >> 3, so it needs an LSB-first image of exactly the layer's size.
bool fillCanvasUsable(const Layer &layer)
{
    const DrawingCanvas *c = layer.drawingCanvas.get();
    const QSize size(layer.imageWidth(), layer.imageHeight());
    if (!c || !c->pixelImageInUse || c->image.isNull() || c->image.format() != QImage::Format_MonoLSB ||
        c->image.size() != size || size.isEmpty()) {
        qWarning("FillTool::runScanlineFill: the canvas has no 1-bit image of the layer image's size");
        return false;
    }
    if (c->spansImageSetInUse && QSize(c->spansImageSet.width(), c->spansImageSet.height()) != size) {
        qWarning("FillTool::runScanlineFill: the canvas's spans images differ in size from the layer image");
        return false;
    }
    return true;
}

void newMarkedRuns(const uint8_t *now, const uint8_t *before, int b0, int b1,
                   KanvoxSpansImage::Scanline::RunVector &out)
{
    BitRunCollector runs(out);
    for (int b = b0; b <= b1; b += 8) {
        // The last group may be shorter, so no byte past b1 is read.
        const int n = std::min(8, b1 - b + 1);
        uint64_t w = 0;
        // Going from the highest byte down puts byte b lowest, so bit k is column 8 * b + k on any
        // machine. With b0 = b1 = 2, now 0x3C and before 0x0C leave 0x30, which gives the run 20
        // to 21.
        for (int k = n - 1; k >= 0; --k)
            w = (w << 8) | uint8_t(now[b + k] & ~(before ? before[b + k] : 0));
        runs.add(w, 8 * b);
    }
    // Closes a run that reaches the top bit of a full last group; bytes 0 to 7 end at column 63.
    runs.finish(8 * (b1 + 1) - 1);
}

DrawingParameters paramsFromLayerCanvas(Layer *layer)
{
    DrawingParameters dp;
    // These defaults are what the caller gets when there is no layer or no canvas.
    dp.initDefaults();
    if (layer && layer->drawingCanvas)
        dp.initFromDrawingCanvas(layer->drawingCanvas);
    return dp;
}

QRegion fillNewScanline(FillToolFields &tool, Layer *layer, QPoint seed, bool fillToBorder, int T)
{
    FillPixelTest test;
    const FillTestKind kind = chooseFillPixelTest(layer, fillToBorder, T, test);
    switch (kind) {
    case FillTestKind::Indexed: runScanlineFill<FillTestIndexed>(tool, layer, seed, test); break;
    case FillTestKind::IndexedToBorder: runScanlineFill<FillTestIndexedToBorder>(tool, layer, seed, test); break;
    case FillTestKind::Exact24: runScanlineFill<FillTestExact24>(tool, layer, seed, test); break;
    case FillTestKind::Exact32: runScanlineFill<FillTestExact32>(tool, layer, seed, test); break;
    case FillTestKind::Tolerance: runScanlineFill<FillTestTolerance>(tool, layer, seed, test); break;
    case FillTestKind::ToBorder24: runScanlineFill<FillTestToBorder24>(tool, layer, seed, test); break;
    case FillTestKind::ToBorder32: runScanlineFill<FillTestToBorder32>(tool, layer, seed, test); break;
    case FillTestKind::ToleranceToBorder:
        runScanlineFill<FillTestToleranceToBorder>(tool, layer, seed, test);
        break;
    case FillTestKind::None:
        if (layer)
            qWarning("FillTool::fillNew: imgDepth %d not supported", layer->imageBuf.depth());
        // Marks the fill as not done; a region stored earlier is left unchanged, and the caller
        // gets an empty one.
        if (tool.regionReady)
            *tool.regionReady = false;
        return QRegion();
    }
    return tool.region ? *tool.region : QRegion();
}
