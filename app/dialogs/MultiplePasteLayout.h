// The layout of multiple paste: nx x ny copies of a source image and mask
// as a block, brick or drop repeat, with pitch or gap distances, alignment
// inside the step, a wrapping row or column shift and a per-copy choice of
// hidden, plain or mirrored.
#pragma once

#include "image/KanvoxImage.h"
#include "raster/Tile.h"

#include <QImage>

#include <cstdint>
#include <vector>

struct MultiplePasteSettings {
    int nx = 1, ny = 1;       // copies across and down
    int dx = 0, dy = 0;       // distances
    int distanceMode = 0;     // 0 pitch (step between copies), 1 gap (space between copies)
    int alignHor = 0;         // 0 left, 1 centre, 2 right; pitch mode only
    int alignVert = 0;        // 0 up, 1 centre, 2 down
    int repMode = 0;          // 0 block, 1 brick (rows shifted), 2 drop (columns shifted)
    int ox = 0, oy = 0;       // brick shift per row, drop shift per column
};

enum class MultiplePasteResult {
    Done,
    NoSource,   // an empty source, or a grid without nx x ny entries
    OutOfMemory // the result is too large or could not be allocated
};

// Largest side of a result.
constexpr int64_t multiplePasteMaxSide = 262140;

// The size of the result, in 64 bits.
void multiplePasteSize(const MultiplePasteSettings &s, int w, int h, int64_t &width, int64_t &height);

// Lays out the copies into image and mask (W x H, the type and colour table
// of src; background pixel value 0 with a clear mask). tiles holds one entry
// per copy, row-major. For indexed sources the colours marked in
// transColors (256 flags, may be null) are neither copied nor masked.
MultiplePasteResult layOutMultiplePaste(const MultiplePasteSettings &s, const KanvoxImage &src,
                                        const QImage &srcMask, const std::vector<Tile> &tiles,
                                        const uint8_t *transColors, KanvoxImage &image, QImage &mask);
