// Layers, pictures and a plain reference flood for the fill tests.
#pragma once

#include "document/Layer.h"
#include "raster/DrawingCanvas.h"
#include "tools/ScanlineFill.h"

#include <QPoint>
#include <QRegion>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace filltest {

// A layer at (0, 0) whose canvas keeps a 1-bit image and spans images.
std::unique_ptr<Layer> makeLayer(int w, int h, int depth);
// 8-bit layer from rows of digits (colour indices); colour i is distinct
// unless the table says otherwise.
std::unique_ptr<Layer> layerFromPicture(const std::vector<std::string> &rows);
void setDistinctColours(Layer &l, int n);

bool marked(const Layer &l, int x, int y);
void premark(Layer &l, int x, int y);
std::vector<std::string> marksPicture(const Layer &l);
int markCount(const Layer &l);
// Bits past the last column of the canvas rows.
bool paddingClear(const Layer &l);

// Each pixel of every spans image with its transform, in image coordinates.
struct SpanPixel {
    QPoint image;
    TileTransform transform;
};
std::vector<SpanPixel> spanPixels(const Layer &l);

// The fill through the tool's entry, without an engine.
struct FillResult {
    QRegion region;
    bool regionReady = false;
    AxisParallelRect box() const;
};
FillResult fill(Layer &l, QPoint seed, bool toBorder = false, int T = 0, bool eight = false, bool whole = false);

// Queue flood from the seed through pixels that pass and are not marked
// beforehand; the seed is always taken.
std::vector<std::vector<bool>> referenceFlood(int w, int h, QPoint seed, bool eight,
                                              const std::function<bool(int, int)> &passes,
                                              const std::function<bool(int, int)> &premarked);

// Whether a pixel is fillable, written from the rules without the fill's code.
bool referencePasses(const Layer &l, bool toBorder, int T, QRgb seed, int x, int y);
QRgb referenceSeedColour(const Layer &l, int x, int y);

} // namespace filltest
