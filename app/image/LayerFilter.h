// Whole-image layer filters and the pattern helpers they draw with.
#pragma once

#include <QImage>

#include <cstdint>

#include "image/KanvoxImage.h"

// The window's brush library as the filters see it. The brush list
// implements it; every call is made on the GUI thread.
class BrushLibrary {
public:
    virtual ~BrushLibrary() = default;
    // A new handle on the brush at index; a null image for a bad index.
    virtual KanvoxImage brushImage(int index, int flag) = 0;
    // The brush's 1-bit mask; a null image when the brush has none.
    virtual QImage brushMaskImage(int index, int flag) = 0;
    // Read hold on the icon list (re-entrant), so that a rebuild waits.
    virtual void iconLockRead() = 0;
    virtual void iconUnlockRead() = 0;
    virtual int currentBrush() const = 0;
    virtual int brushCount() const = 0;
};

// What the filters need of the window that owns the layer.
class LayerFilterHost {
public:
    virtual ~LayerFilterHost() = default;
    // Null when the window has no brush library.
    virtual BrushLibrary* brushLibrary() = 0;
    // Tile counts of the document's current layer; false without one.
    virtual bool currentLayerTileCounts(int& tilesX, int& tilesY) = 0;
};

// Places one pattern element on an image repeating with period w x h
// (W, H). Shapes 0 to 8 paint colour, 9 to 14 rearrange the pixels under
// the box, 99 stamps brush number colour. With testOnly nothing changes
// and the result says whether the element lands on one unprotected colour.
bool drawPatternElement(LayerFilterHost* host, KanvoxImage& image, int W, int H, const uint8_t* protectedTable,
                        int shape, uint32_t colour, int x, int y, int w, int h, bool testOnly, bool keepAspect,
                        bool alphaMode);

// One signed offset per line: random jumps, random walk, zig-zag or cosine.
void offsetProfile(int32_t* values, int count, int amplitudeLimit, int otherLength, int period, int runLength,
                   bool progressive, bool jumps, bool randomWalk, bool zigzag, bool cosine);

// Runs filter op (0 to 105) on the image in place. fg and bg are colour
// indices for indexed images, 0xAARRGGBB otherwise. host may be null.
void layerFilter(LayerFilterHost* host, KanvoxImage& image, int x, int y, int width, int height,
                 const uint8_t* protectedColors, bool tilesEnabled, uint32_t op, int32_t fg, int32_t bg, int32_t a,
                 int32_t b, int32_t c, bool check1, bool check2, bool check3);
void layerFilterWholeImage(LayerFilterHost* host, KanvoxImage& image, const uint8_t* protectedColors,
                           bool tilesEnabled, uint32_t op, int32_t fg, int32_t bg, int32_t a, int32_t b, int32_t c,
                           bool check1, bool check2, bool check3);

namespace layerfilter {
// Tests: pixels the fill with the foreground (op 17) painted one at a time
// on the calling thread, ever (true colour rows after the first are copies).
int64_t fillPixelsPaintedHere();
}

// The code whose run with the same parameters undoes op on this image, or
// -1 when the caller must keep a copy of the image for undo instead. Shears
// of an indexed image with protected colours are not invertible.
int layerFilterInverseCode(uint32_t op, const KanvoxImage& image, const uint8_t* protectedColors);
