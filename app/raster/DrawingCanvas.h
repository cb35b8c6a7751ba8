// Coverage of one draw: a 1-bit (or 8-bit alpha) pixel image and a spans
// image set, each switched on or off.
#pragma once

#include "core/Geometry.h"
#include "raster/KanvoxSpansImageSet.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <ostream>
#include <vector>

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
    // *this = o, in the memory this canvas already holds where it can.
    void copyFrom(const DrawingCanvas &o);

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
    // Puts new pixels in place of the pixel image. A painter still open on
    // the old pixels is not ended here (its owner may be drawing with it, a
    // state saved): the old pixels stay beside the canvas until that painter
    // is ended, so it never paints freed memory.
    void replaceImage(QImage pixels);
    // Drops replaced pixels that no painter paints any more.
    void releaseRetiredImages();
    // Replaced pixels some painter still paints.
    std::vector<QImage> retiredImages;
};

std::ostream &operator<<(std::ostream &os, const DrawingCanvas &c);
