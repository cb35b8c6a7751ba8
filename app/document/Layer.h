// One layer of a document: working and committed images, mask and
// selection geometry, position, tiling, colour marks and the coverage canvas.
#pragma once

#include "core/Geometry.h"
#include "raster/Tile.h"
#include "image/KanvoxImage.h"
#include "raster/DrawingCanvas.h"

#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

class KanvoxApp;  // layering: a layer's images are owned by the window, only passed on
class KanvoxDoc;
class WarpAhead;
struct LoadedImage;
class QDir;
class QPainter;
class QPixmap;
class WorkerThread;

enum LayerType : int32_t { MainLayer = 0, SelectionLayer = 1, ImageLayer = 2 };

enum PixelValueMode : int32_t { Draw1Bit = 0, AntiAlias8Bit = 1 };

struct CanvasMode {
    enum AspectMode : int32_t { Emulated = 0, Native = 1 };
    PixelValueMode pixelValueMode = Draw1Bit;
    AspectMode aspectMode = Native;
    int64_t oversampling = 1;

    bool operator==(const CanvasMode &o) const
    {
        return pixelValueMode == o.pixelValueMode && aspectMode == o.aspectMode && oversampling == o.oversampling;
    }
    bool operator!=(const CanvasMode &o) const { return !(*this == o); }
};

// {Draw1Bit, Native, 1}.
inline CanvasMode plainCanvasMode()
{
    return CanvasMode();
}

std::ostream &operator<<(std::ostream &os, PixelValueMode m);
std::ostream &operator<<(std::ostream &os, CanvasMode::AspectMode m);

// One outline segment on pixel edges, main-layer coordinates.
struct BoundSeg {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool open = true;
    bool visited = true;
};

// One end of a BoundSeg: which_point is a Layer::PointId.
struct BSPR {
    uint64_t index = 0;
    int32_t which_point = 0;
};

// Answer of the point look-up of a tiled layer.
struct TileInfo {
    int32_t index = -1;
    int32_t column = -1;
    int32_t row = -1;
    int32_t blockOriginX = 0;
    int32_t blockOriginY = 0;
    int32_t blockColumn = 0;
    int32_t blockRow = 0;
    bool inSecondPart = false;
};

// True when the pixel is set; false outside the image. LSB-first for the
// MonoLSB format, else MSB-first.
bool isSetIn1BitImage(const QImage &image, int x, int y);

class Layer {
public:
    enum GeometryType : int32_t { RectangleG = 0, CircleG = 1, Freehand = 2, FreehandSegment = 3 };
    enum ViewMode : int32_t { TransformView = 0, NormalView = 1 };
    enum PointId : int32_t { POINT1 = 0, POINT2 = 1 };

    struct ConnectedBoundaryCache {
        struct {
            std::vector<std::vector<BSPR>> pointRef;
        } polygon;
    };
    struct TransformedConnectedBoundaryCache {
        std::vector<QPolygon> polygon;
    };

    KanvoxApp *app = nullptr;
    KanvoxDoc *doc = nullptr;
    void *imageOps = nullptr;
    KanvoxImage imageBuf;        // working image
    KanvoxImage origBuf;         // committed image
    KanvoxImage intermediateBuf; // used by the engine while a draw is pending
    QRegion pendingDrawRegion;
    QRegion pendingDrawCanvasRegion;
    QRect pendingDrawRect;
    QRect pendingDrawCanvasRect;
    std::vector<std::pair<QRect, QRect>> pendingDrawRects; // canvas, layer image
    std::shared_ptr<DrawingCanvas> pendingDrawCanvas;
    // Counts the changes made to pendingDrawCanvas where it is: whoever
    // keeps something made from it can tell it is still what it was.
    uint64_t pendingDrawCanvasChanges = 0;
    QRect transPos;
    QRect pos; // main-layer coordinates, inclusive corners
    QRect savePos;
    QTransform transMatrix;
    bool validDraw = true;
    bool valid = false;
    bool dataLoaded = false;
    bool useMask = false;
    QPolygon pts;
    QPolygon tpts;
    std::unique_ptr<BoundSeg[]> ptsBoundary;
    std::unique_ptr<BoundSeg[]> transPtsBoundary;
    int32_t numBoundSeg = 0;
    int32_t numTransBoundSeg = 0;
    bool resizeApplied = false;
    ConnectedBoundaryCache connectedBoundaryCache;
    TransformedConnectedBoundaryCache transformedConnectedBoundaryCache;
    QTransform transformationForTransformedConnectedBoundaryCache;
    double transformedConnectedBoundaryCache_ZoomX = 1.0;
    double transformedConnectedBoundaryCache_ZoomY = 1.0;
    // Outline polygons drawOutline has stroked (those that reach what the
    // painter paints).
    int64_t outlinePolygonsStroked = 0;
    // Segment ends computeConnectedBoundaryCache has looked at to find the
    // next segment at a point.
    int64_t outlineEndsProbed = 0;
    // Times setGeometry has traced the mask's outline into segments.
    int64_t outlineTraces = 0;
    QImage mask;
    QImage saveMask;
    std::shared_ptr<DrawingCanvas> drawingCanvas = std::make_shared<DrawingCanvas>();
    ViewMode vmode = NormalView;
    LayerType type = MainLayer;
    int32_t shiftx = 0, shifty = 0;
    int32_t swapColor1 = 0, swapColor2 = 0;
    GeometryType geometry = RectangleG;
    GeometryType transGeometry = RectangleG;
    QPolygon freehandBorder;
    QPolygon xBorder;
    int32_t tilex = 1, tiley = 1;
    Fraction tileOffx, tileOffy;
    int32_t tileOriginX = 0, tileOriginY = 0;
    bool useTiles = false;
    std::vector<Tile> tileList = std::vector<Tile>(1);
    bool drawDelimiterLines = false;
    uint8_t transColors[256] = {};
    uint8_t protectedColors[256] = {};
    bool hidden = false;
    bool isResizeable = false;
    bool previewMode = false;
    bool doShowBorder = true;
    QString name;
    QString filename;
    int32_t fgNum = 1, bgNum = 0;
    QRgb fgCol = 0, bgCol = 0;
    double aspectX = 1.0, aspectY = 1.0;
    bool transformed = false;
    double scaleX = 1.0, scaleY = 1.0;
    double aspectFactorX = 1.0, aspectFactorY = 1.0; // each at least 1.0
    std::vector<int32_t> srcZoomX; // image column of each canvas column
    std::vector<int32_t> srcZoomY; // image row of each canvas row
    bool antialiasDraw = false;
    bool useOversamplingForAntialiasing = false;
    CanvasMode canvasMode;
    bool moved = false;
    int32_t maxRefreshRepeats = 3;

    // Identity that undo records name the layer by; never reused within a
    // process. A layer rebuilt by an undo takes back the identity it had.
    uint64_t id = nextLayerId();
    static uint64_t nextLayerId();
    // An inclusive canvas rectangle in layer-image coordinates.
    QRect canvasRectToLayerImageRect(const QRect &r) const;

    // A main layer without window or document and without image.
    Layer();
    Layer(KanvoxApp *app, KanvoxDoc *doc, const QPolygon &outline, LayerType type, GeometryType geometry,
          double aspectX, double aspectY);
    Layer(KanvoxApp *app, KanvoxDoc *doc, LayerType type, GeometryType geometry, double aspectX, double aspectY);
    // The image is shared, not copied.
    Layer(KanvoxApp *app, KanvoxDoc *doc, const KanvoxImage &image, int x, int y, const QImage *mask,
          LayerType type, double aspectX, double aspectY, CanvasMode mode);
    // A new image: depth 8 gets numColors colours (entry 0 the colour, the
    // others random) and index 0 everywhere; depths above 8 the colour.
    Layer(KanvoxApp *app, KanvoxDoc *doc, int width, int height, int depth, QRgb colour, int numColors,
          LayerType type, double aspectX, double aspectY);
    ~Layer();
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;

    int imageWidth() const { return imageBuf.width(); }
    int imageHeight() const { return imageBuf.height(); }
    // Bytes of the layer's pictures at width x height: the working image of
    // its type, the committed copy too when the layer keeps one of its own
    // and withCommitted asks for it, and the mask when the layer uses one.
    // 0 without an image, -1 for a size no image can have. What a command
    // that makes the layer that size checks against the memory budget
    // before it allocates.
    int64_t bytesAtSize(int64_t width, int64_t height, bool withCommitted) const;

    void initCommon(LayerType type, GeometryType geometry, double aspectX, double aspectY);

    // Aspect and canvas.
    void setAspect(double ax, double ay, bool apply);
    bool setCanvasMode(int width, int height, CanvasMode mode);
    // Drawing canvases set up (setCanvasMode) on this thread so far.
    static uint64_t canvasSetUps();
    void setAntialiasDraw(bool on);
    // Both at once: the canvas is set up once, if its mode changes.
    void setAntialiasAndAspect(bool on, CanvasMode::AspectMode aspect);
    void setUseOversamplingForAntialiasing(bool on);
    void setOversampling(bool on);
    void setAspectMode(CanvasMode::AspectMode mode);
    int canvasOversampling() const;
    void clearDrawingCanvas();
    void resetDrawingCanvas();
    void clearPendingDrawState();
    void clearPendingDrawAreas();
    void resetIntermediateBuf();

    // Image.
    void setImage(const KanvoxImage &image, int x, int y, const QImage *mask, CanvasMode mode);
    // The same with original as the unchanged copy: a separate record with
    // the same pixels, made by the caller.
    void setImage(const KanvoxImage &image, const KanvoxImage &original, int x, int y, const QImage *mask,
                  CanvasMode mode);
    void setImageAndOutline(const KanvoxImage &image, int x, int y, const QImage *mask, CanvasMode mode);
    void replaceImageAndOutline(const KanvoxImage &image, const QImage *mask, CanvasMode mode);
    void commitPreview();
    // The working image made again from the committed one, out of preview.
    // Without memory for the copy nothing changes (the out-of-memory
    // warning is shown once) and false is returned.
    bool cancelPreview();
    // A fresh copy of the committed image into copy; false without memory
    // for it, the out-of-memory warning shown once.
    bool copyCommitted(KanvoxImage &copy) const;
    void restoreImageAttributes();
    void setShiftX(int n);
    void setShiftY(int n);
    void fillRect(const QRect &r, uint32_t value, bool useMask = false, const QImage &mask = QImage());
    void fillRect(int x, int y, int w, int h, uint32_t value, bool useMask = false, const QImage &mask = QImage());
    void setColorTable(const QRgb *colours, int n);
    bool setNumColorsIfUnused(int n);
    void compactColors();
    void mergeDuplicateColors();

    // Colour marks and colours.
    void clearTransProtColors();
    void setTransColors(const uint8_t *marks);
    void setProtectedColors(const uint8_t *marks);
    bool hasTransparentColor() const;
    void copyColorsFrom(const Layer &other);
    int backgroundValue() const;

    // Naming.
    void setNameByType();
    void setTypeAndName(LayerType t);
    void setName(const QString &text) { name = text; }
    void setType(LayerType t) { type = t; }

    // Position and moves.
    void updatePos();
    void moveBack(int dx, int dy);
    void moveTo(int x, int y);
    void setRect(const QRect &r);
    void setMoved();
    void setMovedStatus(bool flag);
    bool isMoved() const { return moved && !resizeApplied; }
    void markResizeApplied();
    bool isResized() const;
    bool isValid() const { return valid; }
    bool isDataLoaded() const { return dataLoaded; }
    void setValidDraw(bool flag) { validDraw = flag; }
    void clearResizeable() { isResizeable = false; }

    // Mask and outline.
    void setMask(bool force);
    void setFreehandGeometryFromMask();
    void clearBoundaryCaches();
    void setFreehandBorder(const QPolygon &polygon);
    void mapSavedBoundary(const QTransform &matrix);
    void transformBoundary(const QTransform &matrix);
    void resetTransform();
    bool boundaryIsLayerRect() const;
    bool maskIsFull() const;
    bool pointVisible(int x, int y) const;
    bool pixelColorAt(int x, int y, int &r, int &g, int &b, int &a) const;

    // Tiling.
    void copyTileSettingsTo(Layer &other) const;
    void getTileConfig(int32_t &tx, int32_t &ty, Fraction &offx, Fraction &offy) const
    {
        tx = tilex;
        ty = tiley;
        offx = tileOffx;
        offy = tileOffy;
    }
    // The layer's rectangle as its drawing canvas sees it.
    QRect bboxInMainLayerCoords() const;
    TileInfo getTileInfoForPointInMainLayerCoords(QPoint p) const;
    // The same, and the columns lo..hi of p's row (main-layer coordinates,
    // lo <= p.x() <= hi) over which the answer is the same as at p.
    TileInfo getTileInfoRunInMainLayerCoords(QPoint p, int &lo, int &hi) const;

    // ---- tiling of a repeat ------------------------------------------------
    void setTiles(int tx, int ty, Fraction offX, Fraction offY, int originX, int originY);
    void setUseTiles(bool on);
    void moveTiles(int dx, int dy);
    void resizeTileList(int tx, int ty);
    // Layer coordinates; null when untiled or on no tile.
    Tile *tileAtPoint(int x, int y);
    // Main-layer coordinates; -1 when on no tile.
    int tileIndexAtPoint(int x, int y) const;
    TileInfo getTileInfoForPointInLayerCoords(QPoint p) const;
    // The part of the layer image a main-layer rectangle shows.
    QRegion refreshRegionInLayerImageCoords(const QRect &r) const;
    QRegion refreshRegionInLayerImageCoords(const QRegion &r) const;
    std::vector<QRect> refreshRectsInLayerImageCoords(const QRect &r) const;
    // Rows count upwards from the bottom of the main layer.
    QPoint displayPosition() const;
    void setRectWithRepeat(const QRect &r);
    // One piece (layer coordinates) of a tile taken from origBuf; with apply
    // the tile's visibility and mirrors are applied. maskOut may be null.
    KanvoxImage tilePieceImage(const Tile &tile, const QRect &piece, int baseX, int baseY, int offsetX, int offsetY,
                               bool apply, QImage *maskOut) const;
    // Mask pixels the repeat's pieces copied one at a time on this thread
    // (the rest go by runs of a row).
    static uint64_t maskPixelsCopiedOneByOne();
    // The repeat over a main-layer area; null when an image cannot be made.
    KanvoxImage repeatImage(const QRect &area, bool apply, QImage *maskOut) const;
    // The tiled block becomes the layer's image; tile settings stay.
    bool materializeTiles();

    // ---- mask and selection geometry ----------------------------------------
    void updateMask(bool force) { setMask(force); }
    void setGeometry(GeometryType type);
    void mirrorOutline(bool vertical);
    // 1 and 2 are the two quarter turns.
    void rotateOutline(int direction);
    void copyAreaFromLayer(const Layer *source, const QRect &r, bool fillOutside, bool clearResizeable);
    // The free transform's commit: origBuf through transform into w x h.
    // ahead, when given, may hold that warp of origBuf begun earlier.
    void resampleFromSource(const Layer *source, int x, int y, int w, int h, const QTransform &transform,
                            bool keepGeometry, bool commit, WarpAhead *ahead = nullptr);
    // op: 0 replace, 1 add, 2 subtract, 3 intersect.
    void combineSelection(int op, const QRegion &region, const Layer *source, bool clearResizeable);
    // Pairs of (canvas rectangle, main-layer rectangle).
    void regionInCanvasCoords(const QRegion &region, std::vector<std::pair<QRect, QRect>> &rects,
                              QRegion &canvasRegion) const;
    void storeSaveMask();
    void setMaskExcludingColor(QRgb colour);
    void setMaskFromRegion(const QRegion &region);
    bool isBorderMostlyColor(QRgb colour) const;
    void makeBorderColorTransparent();
    void setMaskImage(const QImage &image);
    void clearMaskForWriting();
    void maskFromAlpha();

    // ---- connected outline and borders ----------------------------------------
    void computeConnectedBoundaryCache();
    void ensureConnectedBoundaryCache();
    void computeTransformedConnectedBoundaryCache(double zoomX, double zoomY);
    const std::vector<QPolygon> &transformedConnectedBoundary(double zoomX, double zoomY);
    void clearTransformedBoundaryCache() { transformedConnectedBoundaryCache.polygon.clear(); }
    void multiplyBoundaryCacheTransform(const QTransform &t) { transformationForTransformedConnectedBoundaryCache *= t; }
    // The connected polygons in main-layer coordinates.
    std::vector<QPolygon> connectedBoundaryPolygons() const;
    QPoint boundaryPoint(const BSPR &ref) const;
    void drawOutline(QPainter *painter, int ox, int oy, double zoomX, double zoomY, const QTransform &transform,
                     const QRegion &clip);
    void drawBorder(QPainter *painter, int ox, int oy, double zoomX, double zoomY);
    void drawBorderMain(QPainter *painter, int ox, int oy, double zoomX, double zoomY, bool animate, double phase);
    void drawImageExtentMarks(QPainter *painter, int ox, int oy, double zoomX, double zoomY) const;
    void drawTransformFrame(QPainter *painter, int ox, int oy, const QPolygon &frame, double zoomX,
                            double zoomY) const;
    void drawTileDelimiterLines(QPainter *painter, const QRect &visible, int ox, int oy, double zoomX,
                                double zoomY) const;

    // ---- Layers from files, margins, colour and filter operations ----
    // The image loaded from a file (recorded among the loaded recent files
    // unless recordRecent is false or it is a repeat image) or made from a
    // pixmap; validDraw false when that failed.
    Layer(KanvoxApp *app, KanvoxDoc *doc, const LoadedImage &loaded, const QString &fileName, LayerType type,
          double aspectX, double aspectY, bool recordRecent = true);
    Layer(KanvoxApp *app, KanvoxDoc *doc, const QPixmap &pixmap, const QString &name, LayerType type,
          double aspectX, double aspectY);
    // Colour tables and conversions; with preview only imageBuf changes.
    void setColorCount(int n, bool preview);
    // Without memory for the working copy the layer is left as it was.
    void convertType(int type, int n, int option, bool flag, bool preview);
    void mapToColorTable(const QRgb *colours, int n, bool flag, bool preview);
    void remapPixels(const uint8_t *table, bool preview);
    void threshold(int t, bool preview);
    void setColorMapEntry(int index, QRgb colour);
    void usedColors(uint8_t *marks, int &count) const;
    // Sorting by one key again reverses the order; the state is process-wide.
    void sortColors(int mode);
    void sortColorsIfValid(int mode);
    void colorOp(int code, const uint8_t *marks);
    void swapColors(int i, int j);
    void stretchContrast();
    void gradeColors(int from, int to);
    void makeColorsDistinct();
    // Filters and contour kernels on imageBuf, committed afterwards.
    void applyFilter(int x, int y, int w, int h, uint32_t op, int32_t fg, int32_t bg, int32_t penX, int32_t penY,
                     int32_t value, bool flag1, bool flag2, bool flag3);
    void applyFilterToImage(uint32_t op, int32_t fg, int32_t bg, int32_t penX, int32_t penY, int32_t value,
                            bool flag1, bool flag2, bool flag3);
    void contourAverage(int x, int y, int w, int h, int ellipse, double a, double b, int count1, int count2);
    void contourAverageImage(int count1, int count2);
    void despeckle(int a, int b);
    void despeckleRect(int x, int y, int w, int h, int a, int b);
    void contourOp(int colour, int direction, int s1, int s2, int s3, bool flag1, bool flag2, bool flag3,
                   bool flag4, bool flag5);
    void contourOp2(int a, int b, int c, bool d, int e, bool f, bool g, int count1, int count2);
    void contourFilterA(int index);
    void contourFilterB(int index);
    void contourFilterC(int index);
    // ---- end ----

private:
    // The two-offset warning of the point look-up is given once per layer.
    mutable bool m_warnedBothTileOffsets = false;
    void emitMovedStatus(bool flag);
    // The tile list rebuilt for a new image with the stored settings.
    void reapplyTiling();
    QSize marginBaseSize() const;

public:
    // ---- geometric transforms, flips, quarter turns, integer scaling ----
    // Canvas changes and transforms start from origBuf and leave the result
    // uncommitted (resetTransform commits it); the others commit at once.
    // fill is an index, 0xRRGGBB or 0xAARRGGBB by image type. Anchors:
    // 0 centre, 1 bottom-left, 2 bottom-right, 3 top-right, 4 top-left.
    void resizeCanvas(int width, int height, uint32_t fill, int anchor);
    // A new uncommitted canvas with the committed image at (left, top): the
    // rectangle grown by the margins (a repeat's tile, when tiled); nothing
    // but the mark for a negative margin or an empty result.
    void addMargins(int left, int right, int top, int bottom, int fill);
    void insertRemoveColumns(int x, int count, bool insert, bool useBackground, bool useData, const uint8_t *data);
    void insertRemoveRows(int y, int count, bool insert, bool useBackground, bool useData, const uint8_t *data);
    // Crops the image to the size of pos, or makes a tiled layer's repeat
    // over pos its image; false when pos is larger or memory runs out.
    bool applyResize();
    void beginTransform(const QPolygon &outline);
    // The whole transform from the state saved by beginTransform; angle in
    // radians, interpolation a resample code.
    void transform(const QTransform &matrix, double angle, int width, int height, bool scale, int anchor,
                   uint32_t fill, bool contour, int interpolation);
    void mirrorX();
    void mirrorY();
    void explode();
    // The image explode would turn into this one (for even sides explode
    // itself).
    void unexplode();
    // 1 clockwise, 2 counter-clockwise.
    void rotateQuarter(int direction);
    // Variants 0 to 3; the image becomes a square. False, and the layer as
    // it was, when the mirrored image or mask cannot be had.
    bool mirrorDiagonal(int variant);
    // Menu command numbers: 44 to 63 doublings, 112/113 halves, 116/117
    // every second column or row.
    void duplicate(int op);
    void scale2x();
    void scale3x();
    void shrink2x();
    void shrink3x();
    void shrink4x();
    void halve(int op);
    void shrinkAxis(int op);
    void multiplyX(int n);
    void multiplyY(int n);

private:
    // New imageBuf of origBuf's type and attributes, every pixel the fill.
    bool makeFilledCanvas(int width, int height, uint32_t fill);
    // After a crop: a rectangle layer rebuilds its mask, any other geometry
    // becomes the traced outline of the cropped mask.
    void remakeMaskAfterCrop();
    void adoptResizedCanvas(int W, int H);
    // Runs a committed image operation with its mask counterpart.
    template <class ImageOp, class MaskOp>
    void scaleWith(ImageOp imageOp, MaskOp maskOp);

public:
    // ---- layer-state folders ----
    // Writes this layer into an existing empty folder; with a worker the
    // image files follow later on it.
    bool saveState(const QDir &folder, WorkerThread *worker) const;
    // A new layer read from a layer folder, or null.
    static Layer *loadState(KanvoxApp *app, KanvoxDoc *doc, const QDir &folder);
};
