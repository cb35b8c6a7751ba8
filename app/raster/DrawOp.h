// Drawing operations: each turns one shape into 1-bit coverage in the
// target of a DrawingParameters and says, as a refresh request, what the
// engine should do with what changed.
#pragma once

#include "core/Geometry.h"
#include "raster/DrawingParameters.h"
#include "raster/FinishedMode.h"
#include "raster/RefreshRequest.h"
#include "raster/SpansChange.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <vector>

class PenRunStamper;
class PenSet;
namespace bezier {
struct Point64;
}

class DrawOp {
public:
    AxisParallelRect ref;       // changed area, main-layer coordinates
    AxisParallelRect drawArea;  // the same in canvas coordinates
    AxisParallelRect shapeRect; // the shape's own rectangle, canvas coordinates
    bool mirrorHor = false;
    bool mirrorVert = false;
    double screenZoomX = 1.0;
    double screenZoomY = 1.0;
    bool scaleInUse = false;
    double scaleX = 1.0;
    double scaleY = 1.0;

    DrawOp() = default;
    virtual ~DrawOp() = default;

    virtual void draw(const DrawingParameters &dp);
    // The refresh a finished draw asks for; none here.
    virtual RefreshRequest refresh(QRect ref, QRect drawArea, bool useFg, FinishedMode finishedMode,
                                   const QRegion *layerImageRefreshArea) const;
    virtual void drawTilePart(const DrawingParameters &dp, QRect imageRect, QRect firstRect, QRect secondRect,
                              bool horizontalWrap);
    virtual void softwareDraw(const DrawingParameters &dp);
    // What dropping the operation's pending work asks of the engine; none here.
    virtual RefreshRequest cancel();
    // The draws from beginPlacements() to endPlacements() lay one shape in
    // the tile placements of a layer, which differ only by a shift and
    // mirrors: an op may work out the shape once for all of them.
    virtual void beginPlacements() {}
    virtual void endPlacements() {}
    // Whether a draw at one tile placement gives, pixel for pixel, the draw
    // at any other placement of the same mirrors moved by the difference of
    // their offsets (times the zoom), into spans: then one draw into spans
    // that cover all their targets gives each its part.
    virtual bool drawsAlikeWhenMoved() const { return false; }

    void setScale(double sx, double sy);
    void resetScale();

    QPoint mirrorPoint(int x, int y) const;
    QPoint mirrorPoint(QPoint p) const { return mirrorPoint(p.x(), p.y()); }
    QPointF mirrorPoint(QPointF p) const;
    QPoint mirrorPoint(int x, int y, const AxisParallelRect &r) const;
    QPointF mirrorPoint(QPointF p, const AxisParallelRect &r) const;
    QPointF mirrorPointInRef(QPointF p) const { return mirrorPoint(p, ref); }

    static bool segmentBoxMeetsRect(int x1, int y1, int x2, int y2, const AxisParallelRect &rect);

protected:
    // Spans set or MonoLSB image present.
    static bool hasTarget(const DrawingParameters &dp);
};

// Rubber-band refresh shared by the shape operations.
class RubberBandOp : public DrawOp {
public:
    RefreshRequest refresh(QRect ref, QRect drawArea, bool useFg, FinishedMode finishedMode,
                           const QRegion *layerImageRefreshArea) const override;
};

struct EllipseWalk;

class EllipseOp : public RubberBandOp {
public:
    void softwareDraw(const DrawingParameters &dp) override;
    bool drawsAlikeWhenMoved() const override { return true; }
    // The placements of one draw share the ellipse's walk: they differ by
    // a shift of whole pixels.
    void beginPlacements() override;
    void endPlacements() override;
    // Rows of swept quarters that the outlines laid four times, mirrored,
    // have read on this thread.
    static uint64_t mirroredRowReads();
    // Points stamped with the pen along the outlines on this thread.
    static uint64_t outlineStamps();
    // Ellipses walked for a pen outline on this thread.
    static uint64_t outlineWalks();

private:
    bool m_placing = false;
    std::shared_ptr<EllipseWalk> m_kept; // the walk the placements share
};

class RectOp : public RubberBandOp {
public:
    void softwareDraw(const DrawingParameters &dp) override;
};

class LineOp : public RubberBandOp {
public:
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    bool useDoubles = false;
    const PenSet *lentPenSet = nullptr; // pens of a polygon operation; null: own pens
    // The stamper of a polygon operation's outline, for the lent filled
    // pen: the segments' walks go on as one; null: each walk its own.
    PenRunStamper *lentStamps = nullptr;
    bool stampStart = true;

    void setLine(int ax, int ay, int bx, int by);
    void setLineF(double ax, double ay, double bx, double by);
    void softwareDraw(const DrawingParameters &dp) override;
    // Whole-pixel ends, with pens of its own: a shift moves every point.
    bool drawsAlikeWhenMoved() const override { return !useDoubles && !lentPenSet && !lentStamps; }
};

class BrushOp : public LineOp {
public:
    // Direct draw; final only for allIsFinished and allPartsAreFinished.
    RefreshRequest refresh(QRect ref, QRect drawArea, bool useFg, FinishedMode finishedMode,
                           const QRegion *layerImageRefreshArea) const override;
};

// A one-pixel preview line of a layer drawn straight on the view's painter,
// split where the layer's tile copies wrap.
class ScreenLineOp : public DrawOp {
public:
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // layer image pixels
    QRect visibleRect;                  // document pixels shown by the view

    ScreenLineOp() = default;
    void setLine(int ax, int ay, int bx, int by);
    // firstRect: where the image (or its first part) is shown; secondRect:
    // where the wrapped rest is shown (empty for an untiled layer).
    void drawTilePart(const DrawingParameters &dp, QRect imageRect, QRect firstRect, QRect secondRect,
                      bool horizontalWrap) override;
};

class BezierOp : public RubberBandOp {
public:
    const std::vector<QPoint> *controlPolygon = nullptr;
    const std::vector<int> *segmentStarts = nullptr;

    void softwareDraw(const DrawingParameters &dp) override;
    // The placements of one draw share their segments' walks, and so do
    // the next draws while those segments stay as they are.
    void beginPlacements() override;
    void endPlacements() override;
    // Control points in target pixels.
    void walkLine(DrawingParameters &dp, const bezier::Point64 &a, const bezier::Point64 &b,
                  const PenSet &pens) const;
    void walkCubic(DrawingParameters &dp, const bezier::Point64 p[4], const PenSet &pens) const;
    // Segments walked on this thread so far (not counting the walks taken
    // again from another placement).
    static int64_t segmentsWalked();
    // Rows of kept coverage copied, into the target or to be kept, on this
    // thread so far.
    static int64_t keptRowsCopied();
    // Whether a draw with dp may go into its target as it is: the target
    // still holds exactly this op's last draw, made with the same pens
    // and placement, which the draw then changes only where the curve
    // moved. Else the target has to be emptied before the draw.
    bool drawsOver(const DrawingParameters &dp) const;
    // What the last draw changed in its target, when it drew over it.
    const SpansChange &lastChange() const { return change; }

    BezierOp();
    ~BezierOp() override;

    // The pixels of the segments walked while placing.
    struct WalkedSegments;

private:
    // The coverage of the segments a move leaves alone, from the last draw.
    struct KeptChain;
    std::unique_ptr<KeptChain> kept;
    std::unique_ptr<WalkedSegments> walked;
    bool placing = false;
    SpansChange change;
    bool drawFromKept(DrawingParameters &dp, const std::vector<bezier::Point64> &pts,
                      const std::shared_ptr<const PenSet> &pens);
    bool validStarts(size_t points) const;
};

// The fill mask of Edit Cut.
class FillOp : public DrawOp {
public:
    QRect fillRect = QRect(QPoint(0, 0), QPoint(-1, -1)); // main-layer coordinates
    const QImage *fillImage = nullptr;                    // MonoLSB, not owned
    QImage mirroredImages[3];                             // horizontal, vertical, both

    void softwareDraw(const DrawingParameters &dp) override;
    void resetMirroredImages();
};
