// The door through which tools draw shapes: one operation of each kind,
// bound to a document and its drawing engine. Shapes come in main-layer
// coordinates, are converted for the current layer's aspect, rasterised
// once per tile placement they touch, and the refresh the operation asks
// for is handed to the engine.
#pragma once

#include "core/Geometry.h"
#include "raster/DrawOp.h"
#include "raster/RealEllipArcOp.h"
#include "raster/SetOfPolygonsOp.h"
#include "raster/Tile.h"
#include "raster/TileTransform.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QPolygonF>
#include <QRect>
#include <QRegion>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class KanvoxBrushList;
class KanvoxDoc;
class KanvoxDrawRefresh;
class KanvoxQPainter;
class Layer;
class QPainter;

// The layer-image pixel shown at a main-layer point (untiled: relative to
// pos); a null layer leaves the point unchanged.
QPoint mapMainLayerPointToTile(const Layer *layer, int x, int y);

// The layer-image pixels shown along row y around x: for main-layer columns
// lo..hi the pixel of column c is (xi + step * (c - x), yi), as
// mapMainLayerPointToTile answers point by point.
struct TileRowRun {
    int lo = 0, hi = 0;
    int xi = 0, yi = 0;
    int step = 1;
};
TileRowRun mapMainLayerRowRunToTile(const Layer *layer, int x, int y);

// Range of a cubic Bezier coordinate: (floor(min), ceil(max)).
std::pair<int, int> bezierExtent(double a, double b, double c, double d);

class DrawOpSet {
public:
    KanvoxDoc *doc = nullptr;
    KanvoxDrawRefresh *engine = nullptr;
    std::unique_ptr<EllipseOp> ellipseOp;
    std::unique_ptr<RectOp> rectOp;
    std::unique_ptr<LineOp> lineOp;
    std::unique_ptr<BrushOp> brushOp;
    std::unique_ptr<RealEllipArcOp> ellipArcOp;
    std::unique_ptr<ScreenLineOp> screenLineOp;
    std::unique_ptr<BezierOp> bezierOp;
    std::unique_ptr<SetOfPolygonsOp<QPolygon>> polygonOp;
    std::unique_ptr<SetOfPolygonsOp<QPolygonF>> polygonFOp;
    std::unique_ptr<FillOp> fillOp;

    // Both must be non-null (std::bad_alloc otherwise).
    DrawOpSet(KanvoxDoc *doc, KanvoxDrawRefresh *engine);
    ~DrawOpSet();
    DrawOpSet(const DrawOpSet &) = delete;
    DrawOpSet &operator=(const DrawOpSet &) = delete;

    Layer *currentLayer() const;

    // Drawing entry points.
    void drawRect(DrawingParameters &dp, QRect r, bool refresh, bool useFg, FinishedMode mode);
    void drawEllipse(DrawingParameters &dp, QRect r, bool refresh, bool useFg, FinishedMode mode);
    void drawBrushSegment(DrawingParameters &dp, QRect r, bool refresh, bool useFg, FinishedMode mode);
    void drawEllipArc(DrawingParameters &dp, QPointF a, QPointF b, QPointF c, bool refresh, bool useFg,
                      FinishedMode mode);
    void drawLine(DrawingParameters &dp, int x1, int y1, int x2, int y2, bool refresh, bool useFg,
                  FinishedMode mode);
    void drawBrushStamp(DrawingParameters &dp, double x1, double y1, double x2, double y2, bool refresh, bool useFg,
                        FinishedMode mode);
    void drawBezierCurve(KanvoxQPainter *painter, const QPolygon &controlPolygon, QList<int> &segments,
                         QPoint penMargin, FinishedMode mode);
    void drawPolygonSet(DrawingParameters &dp, const std::vector<QPolygon> &polygons, bool refresh, bool useFg,
                        FinishedMode mode, int renderMode);
    void drawPolyline(DrawingParameters &dp, const QPolygon &polygon, bool refresh, bool useFg, FinishedMode mode,
                      int renderMode);
    void drawPolylinePrefix(DrawingParameters &dp, const QPolygon &polygon, int n, bool refresh, bool useFg,
                            FinishedMode mode, int renderMode);
    void drawClosedPolygonPrefix(DrawingParameters &dp, const QPolygon &polygon, int n, bool refresh, bool useFg,
                                 FinishedMode mode, int renderMode);
    void drawPolygonFSet(DrawingParameters &dp, const std::vector<QPolygonF> &polygons, bool refresh, bool useFg,
                         FinishedMode mode, int renderMode);
    void drawPolygonF(DrawingParameters &dp, const QPolygonF &polygon, bool refresh, bool useFg, FinishedMode mode,
                      int renderMode);
    void drawPolygonFPrefix(DrawingParameters &dp, const QPolygonF &polygon, int n, bool refresh, bool useFg,
                            FinishedMode mode, int renderMode);
    void clearArea(DrawingParameters &dp, QRect r, const QImage &mask, bool refresh, bool useFg, FinishedMode mode);
    void drawScreenLine(QPainter *painter, int x1, int y1, int x2, int y2, double zoomX, double zoomY);

    // Engine forwarders.
    void refreshRBand(QRect r, bool useFg, FinishedMode mode);
    void refreshRBand(QRect ref, QRect drawArea, bool useFg, FinishedMode mode);
    void refreshRBand_GivenByRegionInLayerImage(Layer *layer, QRegion region, bool useFg, FinishedMode mode);
    void finalizeRegion(Layer *layer, QRegion region, FinishedMode mode);
    void cancelPendingRBand();
    QRegion rubberBandShownArea() const;
    void refreshLayerImageArea(const QRegion &area);
    void cancelEllipseArc();
    void refreshDirectDraw(QRect ref, bool useFg, bool doDraw, bool finalDraw, bool globalRectUpdate, bool undo,
                           bool refreshOldInWholeBBoxBeyondDrawing);
    void refreshDirectDrawArea(int x, int y, int w, int h, bool useFg, bool doDraw, bool finalDraw,
                               bool globalRectUpdate, bool undo, bool refreshOldInWholeBBoxBeyondDrawing);
    void commitPendingDirectDraws();
    void refreshImageDraw(QRect r, bool finalDraw);
    void refreshImageDraw(int x, int y, int w, int h, bool finalDraw);
    void screenRefreshRects(QRect oldRec, QRect newRec, int border);
    void screenRefreshRect(int x, int y, int w, int h, int border);
    void clearRect(int border, int x1, int y1, int x2, int y2, bool refreshScreen);
    void clearQRect(int border, QRect r, bool refreshScreen);
    void resetGlobalMaxRefs();
    void refreshOldData(int x, int y, int w, int h, Layer *layer);
    void refreshOldData(QRect r, Layer *layer);
    void refreshOldData(QRegion region, Layer *layer);
    void setEngineModeFlag(bool on);
    bool engineModeFlag() const;
    // Fits the brushes' colours to layer, recording its colour table for
    // undo first.
    void adaptBrushColours(KanvoxBrushList *brushes, Layer *layer);

    // Point mapping of tiled layers.
    static QPoint wrapMainLayerPoint(const Layer *layer, int x, int y);
    static QPoint layerPointToLayerImagePoint(const Layer *layer, int x, int y);
    static QPoint layerPointToLayerImageQPoint(const Layer *layer, QPoint p);
    QPoint currentLayerMapMainLayerPointToTile(int x, int y) const;
    QPoint currentLayerWrapMainLayerPoint(int x, int y) const;
    QPoint currentLayerPointToLayerImagePoint(int x, int y) const;

    // Helpers of the entry points.
    struct OriginLess {
        bool operator()(const QPoint &a, const QPoint &b) const
        {
            return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
        }
    };
    using OriginSet = std::set<QPoint, OriginLess>;
    // Top-left corners of the repeat blocks that area touches, by y then x.
    static OriginSet repeatOrigins(const Layer *layer, const AxisParallelRect &area);
    // Every placement of a visible tile of a tiled layer that area (in
    // main-layer coordinates) meets, in drawing order: the tile, the
    // transform that maps main-layer coordinates onto its part of the
    // layer image, and that part in layer-image pixels.
    using TilePlacement = std::function<void(const Tile &, const TileTransform &, const QRect &)>;
    static void forEachTilePlacement(const Layer *layer, const AxisParallelRect &area, const TilePlacement &place);
    AxisParallelRect expandRect(const DrawingParameters &dp, const AxisParallelRect &rect, bool useLayerBox) const;
    static AxisParallelRect boxOfPoints(int x1, int y1, int x2, int y2);
    static AxisParallelRect boxOfPointsF(double x1, double y1, double x2, double y2);

    // The common draw step: every tile placement, then the refresh.
    void drawOp(DrawingParameters &dp, DrawOp &op, bool refresh, bool useFg, FinishedMode mode);
    // The op drawn at each placement into its spans image; placements of
    // the same mirrors at once when the op draws alike when moved.
    static void drawPlacements(DrawingParameters &dp, DrawOp &op, const std::vector<TileTransform> &placed);
    // Draws of ops that drawPlacements has made on this thread.
    static uint64_t placementDraws();

private:
    void drawRectShape(DrawingParameters &dp, DrawOp &op, QRect r, bool refresh, bool useFg, FinishedMode mode);
    // Native: the document's pixel aspect as the pen scale; else none.
    void applyAspectScale(DrawOp &op, const Layer *layer) const;
    static AxisParallelRect convertBack(const AxisParallelRect &r, double fx, double fy);
    static bool isEmulated(const Layer *layer);

    std::vector<QPoint> m_bezierPolygon;
    std::vector<int> m_bezierSegments;
};
