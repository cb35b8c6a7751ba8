// Coverage of one draw: a 1-bit (or 8-bit alpha) pixel image and a spans
// image set, each switched on or off.
#pragma once

#include "core/Geometry.h"
#include "raster/KanvoxSpansImageSet.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <ostream>

class DrawingCanvas {
public:
    int width = 0;
    int height = 0;
    int depth = 1;
    bool pixelImageInUse = false;
    bool spansImageSetInUse = false;
    int oversampling = 1;
    QImage image;
    KanvoxSpansImageSet spansImageSet;

    DrawingCanvas() = default;
    DrawingCanvas(const DrawingCanvas &o) = default;
    DrawingCanvas &operator=(const DrawingCanvas &o) = default;

    bool init(int width, int height, int depth, bool pixelImageInUse, bool spansImageSetInUse, int oversampling);
    bool allocatePixelImage();
    void setPixelImageInUse(bool on);
    void setSpansImageSetInUse(bool on) { spansImageSetInUse = on; }
    void clear();
    // Empty rectangle (0, 0, -1, -1) when nothing is covered.
    bool boundingBox(AxisParallelRect &r) const;
    bool pixel(int x, int y) const;
    void accumulate(const DrawingCanvas &other, const QRect &rect);

    static std::shared_ptr<DrawingCanvas> makeShared(const DrawingCanvas &other);
    // Ends a painter still open on the pixel image; called before the image
    // is replaced, whose painter would otherwise outlive its pixels.
    void endPainting();
};

std::ostream &operator<<(std::ostream &os, const DrawingCanvas &c);
