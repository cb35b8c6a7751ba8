// The drawing engine of one window: drawing settings, the stroke's merged
// direct draw and redraw record, and the repaint of changed layer areas.
#pragma once

#include "core/Geometry.h"
#include "engine/DrawingStyles.h"
#include "engine/EngineClock.h"
#include "raster/DrawToImageConfig.h"
#include "raster/KanvoxSpansImage.h"
#include "engine/KanvoxDrawRefresh.h"
#include "engine/PreviewRows.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QtGui/qrgb.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class BackgroundUpdaterOfPreviousDirectDraws;
class DrawingCanvas;
struct DrawToImageParams;
class KanvoxBrushList;
class EngineView;
class EngineWindow;
class KanvoxDoc;
class Layer;
class KanvoxSpansImageSet;
class QPainter;
class ToolBase;  // layering: the active tool as the tool controller announces it, never called
class UnredoToolState;
class UndoToolsCtrl;
class KanvoxRegion;
class KanvoxSpansImage;
struct DrawPrecomputationsCache;

// One direct draw: the area (main-layer coordinates), what is done with it
// and the options of its rasterisation. Pieces merge while they agree on
// the layer and on useFg, doDraw, undo and refreshOldInWholeBBoxBeyondDrawing.
struct DirectDrawRequest {
    QRect ref;
    bool useFg = true;
    bool doDraw = true;
    bool finalDraw = false;
    bool globalRectUpdate = true;
    bool immediately = false;
    bool undo = true;
    bool refreshOldInWholeBBoxBeyondDrawing = true;
    std::shared_ptr<DirectDrawConfig> config;

    bool mergesWith(const DirectDrawRequest &o) const
    {
        return useFg == o.useFg && doDraw == o.doDraw && undo == o.undo &&
               refreshOldInWholeBBoxBeyondDrawing == o.refreshOldInWholeBBoxBeyondDrawing;
    }
};

class KanvoxDraw : public QObject, public KanvoxDrawRefresh {
    Q_OBJECT

public:
    // Bindings, not owned. app may be null (no crosshair view).
    EngineWindow *app = nullptr;
    KanvoxDoc *doc = nullptr;
    EngineView *view = nullptr;
    KanvoxBrushList *brushList = nullptr; // not owned; none: no clone or weave source

    bool active = false;
    double zoomX = 1.0, zoomY = 1.0;

    // Drawing settings, written only by the setters.
    uint8_t fgColorIndx = 0, bgColorIndx = 0;
    QRgb fgColor = 0, bgColor = 0;
    int fgRed = 0, fgGreen = 0, fgBlue = 0;
    int bgRed = 0, bgGreen = 0, bgBlue = 0;
    bool fgTransparent = false, bgTransparent = false;
    bool fatLines = false;
    QSize lineSize{-1, -1};
    BrushStyle brushStyle = SolidColorBrush;
    GradientType gradientType = LinearHorizontal;
    GradientPattern gradientPattern = RandomDots;
    GradientScale gradientScale = NormalScale;
    GradientColors gradientColors = ForegroundToBackground;
    std::map<int, QPoint> gradientControlPoints;
    double fgPartStartOfGradient = 0.0;
    double fgPartEndOfGradient = 1.0;
    double brushAngleInDegrees = 0.0;
    double brushZoomFactor = 1.0;
    bool transformedBrushAntialiasing = false;
    // left, top, right, bottom
    const int diffusionMargins[4] = {10, 30, 10, 0};
    // gradientDrawEnabled is the inherited engineModeFlag.
    bool directDrawEnabled = true;

    // Rubber band, layer-image coordinates.
    QRegion rbandRegion;
    bool rbandDrawn = false;
    // The pixels the last preview can have changed, row by row, when its
    // canvas tells them (else the whole of rbandRegion is given back).
    preview_rows::RowRuns rbandShapeRows;
    bool rbandShapeKnown = false;
    // Of those, the pixels the last preview covered whole in a solid colour
    // (rbandSolidColour, drawn with rbandUseFg): a preview of the same colour
    // covering them whole again writes them as they are.
    preview_rows::RowRuns rbandFullRows;
    // The next preview's rows and what it gives back, in room kept from
    // move to move.
    preview_rows::RowRuns rbandNextShapeRows, rbandNextFullRows, rbandBackRows;
    // On a canvas compared with the last one, the last and the next
    // preview's rows where the canvas changed: all that moves.
    preview_rows::RowRuns rbandLastWindow, rbandLastWindowFull, rbandNextWindow, rbandNextWindowFull;
    // The rows read again there, and their full rows.
    struct RowsRead {
        preview_rows::RowRuns rows, full;
    };
    RowsRead rbandRowsRead;
    // The next preview's pixels the last one left out, when only those are drawn.
    preview_rows::RowRuns rbandFreshRows;
    // The layer and image rows the last preview's pixels are still in:
    // none once it is given back or forgotten.
    const Layer *rbandPixelsIn = nullptr;
    const uint8_t *rbandPixelsAt = nullptr;
    // The document's undo and redo steps when it was drawn: a step since
    // may have written over it.
    uint64_t rbandUndoRedoSteps = 0;
    bool rbandSolidKnown = false, rbandUseFg = false;
    std::array<int, 11> rbandSolidColour{};
    // Pixels given back and pixels sent to the screen by the last
    // rubber-band draw, to tell its cost.
    int64_t rbandRestoredPixels = 0, rbandRefreshedPixels = 0;
    // Canvas rows joined for the last preview's give-back outside its shape.
    int64_t rbandFlattenedRows = 0;
    // The spans of the last whole preview's canvas, while it drew from a
    // single untiled spans image: where the next one's are the same, a
    // solid colour leaves the pixels as they are. Pixels the last draw wrote.
    std::shared_ptr<KanvoxSpansImage> rbandCoverage;
    // The box of rbandCoverage's spans, and whether it holds any.
    AxisParallelRect rbandCoverageBox;
    bool rbandCoverageAny = false;
    // The state of the canvas's image that rbandCoverage equals.
    KanvoxSpansImage::ChangeStamp rbandCoverageStamp;
    // While the rubber band draws: the pixels the last preview left whole
    // in the same opaque solid colour, which the draw need not paint again
    // where it covers them whole too (null: none).
    const preview_rows::RowRuns *rbandKeptWhole = nullptr;
    // Whether the last preview's full rows are the pixels its draw told it
    // covered whole, over all of the box it drew: only then do they all
    // hold its colour.
    bool rbandWholeTold = false;
    // Whether that canvas's spans lay inside the box its rows were read in:
    // its rows that the next canvas keeps are then the next preview's too.
    bool rbandRowsInBox = false;
    int64_t rbandDrawnPixels = 0;
    // The canvas a part preview draws from (the pieces so far and the
    // preview's own), kept for the next while the shape lasts, and the
    // number of them made afresh.
    std::shared_ptr<DrawingCanvas> partPreviewCanvas;
    int64_t partPreviewCanvasesMade = 0;
    // The picture a shape's finished pieces went into (the layer's
    // intermediateBuf), kept when the shape ends so that the next shape's
    // first finished piece copies the committed picture into pages already
    // touched: a fresh buffer of a photo faults in every page, a tenth of a
    // second and more. Kept up to kSpareIntermediateBytes.
    KanvoxImage spareIntermediate;
    static constexpr int64_t kSpareIntermediateBytes = int64_t(64) << 20;
    // The layer's intermediateBuf let go, into spareIntermediate when small
    // enough.
    void keepSpareIntermediate(Layer *layer);
    // Before the first shape on a picture of a new size or type, its
    // previews make that picture ready: a buffer of the layer's size whose
    // pages a worker touches (readying) while the user goes on, taken by
    // the first finished piece as the spare is. Up to
    // kSpareIntermediateBytes; none while the layer holds pieces.
    KanvoxImage readyingIntermediate;
    rowbands::Ahead readying;
    void readySpareIntermediate(const Layer *layer);
    // The spare, the readied picture once its pages are in, or null.
    KanvoxImage takeSpareIntermediate();
    // The pieces' canvas the kept one was filled from, its count of changes
    // then, and the rows [first, end) the preview's spans were joined into:
    // elsewhere the kept canvas holds the pieces' rows as they are.
    std::weak_ptr<DrawingCanvas> partPreviewPieces;
    uint64_t partPreviewPiecesChanges = 0;
    int partPreviewFirstRow = 0, partPreviewEndRow = 0;
    // Rows of the pieces' canvas copied into part-preview canvases on this
    // thread so far.
    static int64_t partPreviewRowsCopied();
    // Pixels of the canvas a whole preview compared with the last one read
    // again where it changed, on this thread so far.
    static int64_t previewPixelsReadAgain();
    // Canvas rows compared with the last preview's on this thread so far.
    static int64_t previewRowsCompared();
    // Pixel rows of a compared preview's rows made from the last preview's
    // and those read again, on this thread so far.
    static int64_t previewRowsJoined();
    // Runs written into those rows and their full rows, on this thread so far.
    static int64_t previewRunsJoined();
    AxisParallelRect rbandRect;
    bool rbandRectValid = false;

    // Merged direct draw, main-layer coordinates.
    bool directDrawPending = false;
    int mergeTimerId = 0;
    // The merged piece: its ref is the union of the pieces' areas.
    DirectDrawRequest pendingDirect{QRect(), false, false, false, false, false, false, false, nullptr};
    Layer *pendingDirectLayer = nullptr;
    MergeClock mergeClock{nullptr};

    // Redraw record: kind 0 none, 1 rubber band, 2 rubber band by region,
    // 3 direct draw.
    bool redrawable = false;
    int pendingDrawKind = 0;
    uint64_t redrawLayerId = 0; // the layer it was drawn on, the only one it is redrawn on
    FinishedMode redrawFinishedMode = allIsFinished;
    bool redrawUseFg = true;
    QRect redrawRBandRef;
    QRegion redrawRBandRegion;
    DirectDrawRequest redrawDirect{QRect(), false, false, false, false, false, false, false, nullptr};

    std::shared_ptr<BackgroundUpdaterOfPreviousDirectDraws> backgroundUpdater;
    DrawPrecomputationsCache *precomputationsCache = nullptr; // owned

    // The current layer's geometry the stroke state above belongs to: the
    // size of its image and of its drawing canvas, its rectangle and its
    // tiling (tiles, offsets as numerators and denominators, origin).
    struct StrokeGeometry {
        uint64_t layerId = 0;
        QSize image, canvas;
        QRect rect;
        bool useTiles = false;
        std::array<int64_t, 8> tiling{};
        bool operator==(const StrokeGeometry &o) const
        {
            return layerId == o.layerId && image == o.image && rect == o.rect && canvas == o.canvas &&
                   useTiles == o.useTiles && tiling == o.tiling;
        }
    };
    StrokeGeometry strokeGeometry;

    // A null document or view throws std::invalid_argument.
    KanvoxDraw(EngineWindow *app, KanvoxDoc *doc, EngineView *view);
    ~KanvoxDraw() override;
    KanvoxDraw(const KanvoxDraw &) = delete;
    KanvoxDraw &operator=(const KanvoxDraw &) = delete;

    bool gradientDrawEnabled() const { return engineModeFlag; }
    Layer *currentLayer() const;

    // Whether earlier pieces of a direct draw must be redrawn as later ones
    // arrive, and how the updater is finished at the end of a stroke (0-2).
    bool needsBackgroundUpdate() const;
    int updaterFinishKind(bool needsUpdate) const;

    void releasePrecomputationsCache();
    void setPrecomputationsCache(DrawPrecomputationsCache *cache);

    // A weave image that cannot become a threshold table: reported once,
    // until the image or the pattern changes.
    void reportIllegalWeaveImage(const KanvoxImage &img);

    // Main-layer rectangle or region to view contents.
    QRect imageRectToScreen(int x, int y, int w, int h) const;
    QRect imageRectToScreen(const QRect &r) const;
    QRegion regionToScreen(const QRegion &mainLayerRegion) const;
    void refreshScreenRect(int x, int y, int w, int h, int border);
    void refreshLayerRegionAndExtra(const QRegion &layerImageRegion, const QRegion &mainLayerRegion);
    QRegion rubberBandShownArea() const override { return rbandDrawn ? rbandRegion : QRegion(); }
    void refreshLayerImageArea(const QRegion &area) override { refreshLayerRegionAndExtra(area, QRegion()); }
    void refreshMainLayerRectRepeat(int x, int y, int w, int h);
    void refreshMainLayerRectRepeat(const QRect &r);
    void refreshMainLayerRectRepeat(const QRegion &r);

    QRect visibleRectInImageCoords() override;

    // The rubber-band and direct-draw cores; inactive engines ignore them.
    void refreshRBand(QRect ref, QRect drawArea, bool useFg, FinishedMode finishedMode,
                      const QRegion *layerImageRefreshArea = nullptr) override;
    void refreshDirectDraw(QRect ref, bool useFg, bool doDraw, bool finalDraw, bool globalRectUpdate = true,
                           bool immediately = false, bool undo = true, bool refreshOldInWholeBBoxBeyondDrawing = true,
                           const QRegion *layerImageRefreshArea = nullptr,
                           std::shared_ptr<DirectDrawConfig> arg_drawToImageConfig =
                               std::make_shared<DirectDrawConfig>()) override;
    // The same as one request; the form above only packs its arguments.
    void refreshDirectDraw(DirectDrawRequest request);
    void cancelPendingRBand() override;

    // ---- rubber band, old-pixel restore, direct draws ----
    // Time and timers of the merge (not owned; null: the steady clock).
    void setClock(EngineClock *clock);
    EngineClock *clock() const { return m_clock; }
    // Saves the current tool's state for region undo records (not owned).
    UndoToolsCtrl *toolsCtrl = nullptr;
    // Makes the background updater of a stroke (engine, layer, useFg).
    std::function<std::shared_ptr<BackgroundUpdaterOfPreviousDirectDraws>(KanvoxDraw *, Layer *, bool)>
        makeBackgroundUpdater;

    void refreshRBand_GivenByRegionInLayerImage(Layer *selLayer, QRegion refreshAreaInLayerImageCoords, bool useFg,
                                                 FinishedMode finishedMode) override;
    void finalizeRBand_GivenByRegionInLayerImage(Layer *selLayer, QRegion refreshAreaInLayerImageCoords,
                                                  FinishedMode finishedMode) override;
    void commitPendingDirectDraws() override;
    void refreshImageDraw(int x, int y, int wid, int hei, bool finalDraw) override;
    void clearRectSlot(QRect imgArea, QRect drawArea, bool refreshScreen) override;
    void redrawPendingDraw();

    // Gives back origBuf pixels: (x1, y1) inclusive to (x2, y2) exclusive,
    // layer-image coordinates, wrapped into the image.
    void refreshOldDataInRectInLayerImageCoords(int x1, int y1, int x2, int y2, Layer *layer) override;
    // An inclusive layer-image rectangle.
    void refreshOldDataInRectOfRegion(QRect r, Layer *layer) override;
    void refreshOldDataInRegionInLayerImageCoords(QRegion region, Layer *layer) override;
    void refreshOldDataInRectInMainLayerCoords(int x1, int y1, int x2, int y2, Layer *layer);
    void refreshOldDataInRectInMainLayerCoords(QRect r, Layer *layer);
    void refreshOldDataInRegionInMainLayerCoords(const QRegion &region, Layer *layer);
    // origBuf pixels back inside region except where canvas covers them.
    // flatSpans: the canvas's joined spans, its row 0 being canvas row
    // flatFirstRow (rows before and after it cover nothing).
    static void restoreOldDataOutsideShape(const KanvoxRegion &region, Layer *layer,
                                           const std::shared_ptr<DrawingCanvas> &canvas,
                                           const KanvoxSpansImage *flatSpans, int flatFirstRow = 0);

    // imageBuf into origBuf (or intermediateBuf) on the current layer,
    // layer-image coordinates.
    void finalizeDraw(int xs, int ys, int w, int h, bool finalizeToIntermediateBuf = false);
    void finalizeDraw(const QRect &layerImageRect, bool finalizeToIntermediateBuf);
    void finalizeDrawInMainLayerCoords(const QRect &mainLayerRect);
    void finalizeDraw(const QRegion &layerImageRegion, bool finalizeToIntermediateBuf = false);

    // The kept part-preview canvas made the pieces' canvas joined with the
    // preview's by refilling only the rows the last preview and this one
    // cover; false (nothing changed) where it cannot be.
    bool refillPartPreviewCanvas(Layer *layer);
    // A finished piece's drawing canvas joined into the shape's canvas over
    // the rectangle (canvas coordinates), the shape's canvas as it was left
    // in oldCumulative; false when memory ran out (what could not be copied
    // or joined is left out).
    bool joinPiece(Layer *layer, const QRect &over, std::shared_ptr<DrawingCanvas> &oldCumulative);
    void rubberBandCore(Layer *layer, QRect ref, const QRegion &area, bool useFg, FinishedMode finishedMode,
                        bool restoreOld);
    void directDrawCore(Layer *layer, const DirectDrawRequest &request);
    void emitRegionUndo(const QRegion &canvasRegion, const QRegion &imageRegion,
                        std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                        std::shared_ptr<DrawingCanvas> oldCumulativeCanvas, bool saveIntermediate, bool send);
    void emitRectUndo(const QRect &canvasRect, const QRect &mainRect, bool send);
    void extendGlobalMaxRefs(const QRect &mainRect, const QRect &canvasRect);
    void resetLayerStrokeState(Layer *layer);
    // Ends the updater's work for the stroke; k from updaterFinishKind.
    void finishBackgroundUpdater(int k);
    // A main-layer rectangle in the layer's canvas coordinates.
    static QRect canvasRectOf(const Layer *layer, const QRect &mainRect, int xExtra = 0, int yExtra = 0);

    // Paints the canvas coverage of each (canvas, target) rectangle pair
    // into the current layer's imageBuf; the ignored flag is kept for callers.
    // With onlyRuns, a canvas of one unmoved spans image without
    // oversampling has only those of its pixels painted (layer image
    // coordinates, the rest left as it is).
    void drawToImage(std::vector<std::pair<QRect, QRect>> &rectPairs, bool useFg, FinishedMode finishedMode,
                     bool ignored, DrawToImageConfig *config, const preview_rows::RowRuns *onlyRuns = nullptr);
    // One pair; target gets the rewritten target of a scaled pair.
    void drawToImageRect(const QRect &canvasRect, QRect &target, bool useFg, FinishedMode finishedMode, bool ignored,
                         DrawToImageConfig *config);
    // Fills the left pixel of every diagonal step of a 1-bit LSB-first
    // bitmap; with copyBack each added pixel is also drawn with painter
    // at (xOffset + x, yOffset + y).
    // Without a painter the pixels are set in copyBackImage instead.
    static void fattenLines(QImage &bitmap, QPainter *painter, int xOffset, int yOffset, bool copyBack,
                            QImage *copyBackImage = nullptr);
    static void fattenSpansImageSet(KanvoxSpansImageSet &set);
    // Paints one parameter record into a 24-bit layer.
    static void drawToImageRgb24(const DrawToImageParams &params);
    // The runs of plain 1-bit canvases painted on the calling thread so far.
    static int64_t maskRunsPaintedHere();
    // The pixels an oversampled draw painted as runs covered whole, on the
    // calling thread so far.
    static int64_t wholeCoveragePixelsPaintedHere();

    // After the current layer took another size, place or tiling (any
    // command, its undo or redo): the rubber band, the redraw record, the
    // merged piece, the background updater and the layer's pending-draw areas
    // of the old geometry are dropped, never drawn or committed in the new
    // one. Where the image kept its size, what the stroke drew and did not
    // commit is given back, so the picture stays its committed one. Run by the
    // document's change signals and on entry to every draw.
    void followLayerGeometry();

public slots:
    void layerChangedSlot(Layer *sel);
    void beforeDeleteLayerSlot(Layer *sel);
    void zoomChangedSlot(double zx, double zy);
    void activeToolSlot(ToolBase *tool);
    void resetGlobalMaxRefs() override;

    void screenRefresh(int x, int y, int w, int h, int border) override;
    void screenRefresh(int x, int y, int w, int h);
    void screenRefresh(QRect bboxInMainLayerCoords, int border = 0);
    void screenRefresh(QRect oldRec, QRect newRec, int border) override;
    void screenRefreshRepeat(int x, int y, int w, int h);
    void screenRefreshRepeat(Layer *layer, int x, int y, int w, int h);
    void screenRefreshRepeat(Layer *layer, QList<QRect> rectsInLayerImageCoords);
    void screenRefreshRepeat(QList<QRect> rectsInLayerImageCoords);
    void screenRefreshRepeat(Layer *layer, QRegion refreshRegionInLayerImageCoords);
    void screenRefreshRepeat(QRegion refreshRegionInLayerImageCoords);
    void screenRefreshRaw(QRegion reg);
    QRegion computeScreenRefreshRepeatRegion(int x, int y, int w, int h);
    QRegion computeScreenRefreshRepeatRegion(Layer *layer, int x, int y, int w, int h);
    QRegion computeScreenRefreshRepeatRegion(Layer *layer, QRect rectInImageCoords);
    QRegion computeScreenRefreshRepeatRegion(Layer *layer, QRegion regionInImageCoords);
    void refreshEverything();

    void setFgColorIndx(int indx);
    void setBgColorIndx(int indx);
    void setFgColor(QRgb rgb);
    void setBgColor(QRgb rgb);
    void setFgTransparent(bool on);
    void setBgTransparent(bool on);
    void setFatLines(bool enable);
    void setLineSize(QSize arg_lineSize);
    void brushStyleChangedSlot(BrushStyle style);
    void gradientTypeChangedSlot(GradientType type);
    void gradientPatternChangedSlot(GradientPattern pattern);
    void gradientScaleChangedSlot(GradientScale scale);
    void gradientColorsChangedSlot(GradientColors arg_gradientColors);
    void setGradientControlPointSlot(int pointNum, QPoint controlPoint);
    void clearAllGradientControlPointsSlot();
    void setFgPartStartOfGradientSlot(double arg_fgPartStartOfGradient);
    void setFgPartEndOfGradientSlot(double arg_fgPartEndOfGradient);
    void setBrushAngleInDegreesSlot(double angleInDegrees);
    void setBrushZoomFactorSlot(double zoomFactor);
    void setTransformedBrushAntialiasing(bool enabled);

signals:
    void unRedoData(QRect srcRec, QRect dstRec, std::shared_ptr<DrawingCanvas> cumulativeCanvas = nullptr,
                    std::shared_ptr<DrawingCanvas> oldCumulativeCanvas = nullptr,
                    std::shared_ptr<UnredoToolState> unredoToolState = nullptr,
                    bool saveIntermediateBufInsteadOfOrigBufIfToolAndGenerationActive = false);
    void unRedoData(QRegion refreshRegionInLayerCanvasCoords, QRegion refreshAreaInLayerImageCoords,
                    std::shared_ptr<DrawingCanvas> cumulativeCanvas = nullptr,
                    std::shared_ptr<DrawingCanvas> oldCumulativeCanvas = nullptr,
                    std::shared_ptr<UnredoToolState> unredoToolState = nullptr,
                    bool saveIntermediateBufInsteadOfOrigBufIfToolAndGenerationActive = false);
    void colorTableChanged(Layer *selLayer);
    void illegalImageForWeave(KanvoxImage img);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct CoreQuantities {
        bool needsUpdate = false;
        int finishKind = 0;
        int widening = 0;
        bool blockAlign = false;
        DrawPrecomputationsCacheMode cacheMode = WithoutCache;
    };
    CoreQuantities coreQuantities(bool evaluateUpdate, bool finalPiece, int referenceSize) const;
    void feedBackgroundUpdater(Layer *layer, bool useFg, bool finalPiece, std::shared_ptr<DrawingCanvas> canvas,
                               const KanvoxRegion &previousRegion, const AxisParallelRect &previousRect);
    void drawMergedDirectDraw();
    // Drops the merged piece and its timer without drawing it.
    void dropPendingDirectDraw();
    void forgetRubberBand();

    SteadyEngineClock m_steadyClock;
    EngineClock *m_clock = &m_steadyClock;

    void drawPair(Layer *layer, DrawingCanvas &canvas, KanvoxSpansImageSet *spans, const QRect &canvasArea,
                  QRect &targetArea, bool useFg, bool suppressMask, bool copyBack, const DrawToImageConfig &config,
                  const preview_rows::RowRuns *onlyRuns);
    void stopBackgroundUpdater();
    bool foregroundPartIsWholeRange() const;

    KanvoxImage lastIllegalWeaveImage;
    bool illegalWeaveReported = false;
};
