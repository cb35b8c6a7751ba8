// The target of one rasterisation: pen, switches, the 1-bit image and/or
// the spans image of the current tile placement, zoom and tile transform.
#pragma once

#include "core/Geometry.h"
#include "raster/PenShape.h"
#include "raster/TileTransform.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <memory>

class QPainter;
class QPaintDevice;
class DrawOp;
class DrawingCanvas;
class KanvoxQPainter;
class KanvoxSpansImage;
class KanvoxSpansImageSet;

class DrawingParameters {
public:
    int penWidth = 1;
    int penHeight = 1;
    double scaledPenWidth = 1.0;
    double scaledPenHeight = 1.0;
    PenShape penShape = PenShapeCircle;
    bool fill = false;
    bool antialias = false;
    bool thickLines = false;
    bool targetCoordinates = false;
    QPainter *painter = nullptr;
    QPaintDevice *device = nullptr;
    QImage *image = nullptr;
    int width = 0;
    int height = 0;
    uint8_t *bits = nullptr;
    uint8_t *bitsEnd = nullptr;
    int bytesPerLine = 0;
    KanvoxSpansImageSet *spansImageSet = nullptr;
    KanvoxSpansImage *currentSpansImage = nullptr;
    int zoom = 1;
    TileTransform tileTransform;

    void initDefaults() { *this = DrawingParameters(); }
    void initFromPainter(QPainter *p);
    void initFromPainter(QPainter *p, QSize penSize);
    void initFromPainter(const DrawOp *op, QPainter *p);
    void initFromImage(QImage *img);
    void initFromImage(const DrawOp *op, QImage *img);
    void initFromSpansImageSet(const DrawOp *op, KanvoxSpansImageSet *set);
    void initFromDrawingCanvas(const std::shared_ptr<DrawingCanvas> &canvas);
    void initForSpray(const DrawOp *op, const std::shared_ptr<DrawingCanvas> &canvas);
    void resetFromKanvoxQPainter(KanvoxQPainter *kp);
    void resetFromKanvoxQPainter(const DrawOp *op, KanvoxQPainter *kp);

    void takePainter(QPainter *p);
    void takeImageGeometry();
    void initFromKanvoxQPainter(KanvoxQPainter *kp);
    void attachCanvas(const std::shared_ptr<DrawingCanvas> &canvas);
    void attachCanvas(DrawingCanvas &canvas);
    void selectCurrentSpansImage();
    void selectTileTransform(const TileTransform &t);
    void selectTileTransform(QPoint offset, bool mirrorHor, bool mirrorVert);
    void setTileTransform(const TileTransform &t);

    // Non-positive scale components count as 1.0.
    void setScaledPenSizeFromScale(const double scale[2]);
    void setScaledPenSize(double sx, double sy);
    void scalePenFor(const DrawOp *op);
    void setPenSize(QSize size);
    void setFill(bool on);
    bool needsGapFillers() const;
    AxisParallelRect mapRect(const AxisParallelRect &r) const;
    // A canvas point in target pixels (tile transform and zoom).
    QPoint mapPoint(int x, int y) const;

    // Unchecked: 0 <= y < height and 0 <= x1 <= x2 < width.
    void setSpan(int y, int x1, int x2);
    void setSpanClipped(int y, int x1, int x2);
    // The bit image alone (no spans), unchecked and clipped.
    void setSpanBits(int y, int x1, int x2);
    void setSpanBitsClipped(int y, int x1, int x2);
    // A vertical run of column x as single-column slabs.
    void setVerticalSpan(int x, int y1, int y2);
    void setVerticalSpanClipped(int x, int y1, int y2);
    // Draws a MonoLSB image placed at (x, y) into every target.
    void drawMonoImage(int x, int y, const QImage &img);

    // Row callbacks of the ellipse rasteriser.
    void setEllipsePixels(const AxisParallelRect &r);
    void setEllipseSpans(const AxisParallelRect &r);
    void ignoreEllipseRect(const AxisParallelRect &) {}

private:
    KanvoxSpansImage *lookUpSpansImage();
};
