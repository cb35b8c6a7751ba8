// The document of a window: at most 20 layers, slot 0 the main layer, the
// current layer, the pixel aspect and the canvas settings every layer's
// canvas follows. Every change leaves it as a signal.
#pragma once

#include "document/LayerChange.h"
#include "document/Layer.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPolygon>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>

class KanvoxBrushList;
class DocumentWindow;
class ImagePreload;
class QPixmap;
class QDir;
class QTimer;
class WorkerThread;
class QWidget;

class KanvoxDoc : public QObject {
    Q_OBJECT

public:
    static constexpr int maxLayers = 20;

    Layer *layers[maxLayers] = {}; // owned; slots from count on are null
    Layer *mainLayer = nullptr;
    DocumentWindow *app = nullptr;
    bool protectLayer = false;
    int32_t currentIndex = 0;
    int32_t count = 0;
    QWidget *viewWidget = nullptr; // kept, not read
    bool transforming = false;
    // Undo and redo steps taken: a step may write a layer's pictures in place,
    // under a draw a tool keeps open.
    uint64_t undoRedoSteps = 0;
    double aspectX = 1.0, aspectY = 1.0;
    bool antialiasDraw = false;
    // While held (a tool switch: the old tool's end turns the antialiasing
    // off, the new tool's start sets it, its aspect mode and its pixel image
    // again), the settings are kept by the document and the layers' drawing
    // canvases stay as they are; the last release sets each canvas up once
    // for the outcome, and not at all where its mode is already that.
    class CanvasHold {
    public:
        explicit CanvasHold(KanvoxDoc *doc);
        ~CanvasHold();
        CanvasHold(const CanvasHold &) = delete;
        CanvasHold &operator=(const CanvasHold &) = delete;

    private:
        QPointer<KanvoxDoc> doc;
    };
    QTimer *marchingAntsTimer = nullptr;
    double marchingAntsPhase = 0.0;
    QMetaObject::Connection marchingAntsConnection;
    KanvoxImage *previewImage = nullptr;
    QImage previewDisplay;
    bool pixelImageInUse = false;
    bool spansImageSetInUse = false;
    int32_t refreshDepth = 0;
    int32_t freeTransformState = 0; // 0 none, 1 prepared, 2 being cancelled

    // With connectToApp, the window's layerOp() follows the layer list.
    explicit KanvoxDoc(DocumentWindow *app = nullptr, QWidget *viewWidget = nullptr,
                       KanvoxBrushList *brushList = nullptr, bool connectToApp = false);
    ~KanvoxDoc() override;
    KanvoxDoc(const KanvoxDoc &) = delete;
    KanvoxDoc &operator=(const KanvoxDoc &) = delete;

    DocumentWindow *window() const { return app; }
    KanvoxBrushList *brushList() const { return m_brushList; }

    // May be null: the slot can be empty.
    Layer *currentLayer() const
    {
        return currentIndex >= 0 && currentIndex < maxLayers ? layers[currentIndex] : nullptr;
    }

    // Layer list and current layer.
    Layer *getLayer(int index) const;
    bool containsLayer(const Layer *layer) const;
    int indexOfLayer(const Layer *layer) const;
    // Index of the layer with this identity, -1 when none has it.
    int indexOfLayerId(uint64_t id) const;
    Layer *layerAt(int x, int y) const;
    void selectLayer(int index);
    void selectLayerAt(int x, int y);
    void setCurrentLayerIndex(int index);
    void emitLayerChanged(bool layer, bool main);
    void refreshLayer();
    void refreshRect(const QRect &r);
    void emitRefreshLayer(const QRect &oldRect, const QRect &newRect, int border);
    bool currentLayerIntersectsMainLayer() const;
    bool pointVisible(int x, int y) const;
    LayerType currentLayerType() const;
    void setCurrentLayerType(LayerType type);
    const QRgb *currentColorTable() const;
    int currentColorCount() const;
    double currentImageResolutionRatio() const;
    void setCurrentLayerResizeable(bool on);
    bool isCurrentLayerResizeable() const;
    Layer *clearCurrentLayerResizeable();
    void setCurrentLayerValidDraw(bool on);
    void setCurrentLayerFreehandBorder(const QPolygon &polygon);
    void remapCurrentLayerPixels(const uint8_t *table, bool preview);
    void setProtectLayer(bool enable, bool enableColorSelect);
    void moveCurrentLayerBy(int dx, int dy);
    void moveCurrentLayerTo(int x, int y);
    void moveCurrentLayerAndRefresh(int dx, int dy, int border);
    void adjustCurrentLayerRect(int dx, int dy, int dw, int dh);
    void setCurrentLayerRect(const QRect &r);
    void bringLayerIntoView(Layer *layer);
    void endTransform();
    void markFreeTransformUndo() { freeTransformState = 2; }
    void resetFreeTransformState() { freeTransformState = 0; }
    void resetGlobalMaxRefs();
    void putUndoStack(LayerChangeType type, std::shared_ptr<LayerChangeParams> params = nullptr);
    void putUndoStackForLayer(Layer *layer, LayerChangeType type, std::shared_ptr<LayerChangeParams> params = nullptr);
    void setPixelImageInUse(bool on);
    void setSpansImageSetInUse(bool on);
    // Keeps a handle on the image; rendering it for display is the view's.
    void setPreviewImage(const KanvoxImage &image);

    // Adding, replacing and deleting layers. The adding operations answer
    // false at 20 layers and then change and emit nothing.
    bool createNewLayerWithMode(const KanvoxImage &image, const QImage *mask, int x, int y, CanvasMode mode);
    bool createNewLayer(const KanvoxImage &image, const QImage *mask, int x, int y);
    bool createBlankLayer(int width, int height, int depth, QRgb colour, int numColors);
    void setCurrentLayerImage(const KanvoxImage &image, const QImage *mask);
    void setCurrentLayerImageAt(const KanvoxImage &image, int x, int y, const QImage *mask);
    // Takes ownership of newLayer.
    void replaceLayer(int index, Layer *newLayer);
    void deleteLayer(int index);
    bool deleteCurrentLayerIfEmpty();
    void freeLayers();
    // A new blank document; the old one stays when the image cannot be made.
    void newDoc(int width, int height, int depth, QRgb colour, int numColors);

    // Layers cut from the main layer, exchanges, crops and tiling.
    bool createLayerFromArea(int x, int y, int w, int h, LayerType type, Layer::GeometryType geometry,
                             bool fillOutside);
    bool createLayerFromPolygon(const QPolygon &polygon, LayerType type, Layer::GeometryType geometry);
    bool createLayerFromLayerArea(Layer *source, const QImage *mask, const QRect &area, bool keepSourcePosition,
                                  Layer::GeometryType geometry);
    bool createLayerFromMainLayerArea(const QImage *mask, const QRect &area);
    void swapWithMainLayer(int index);
    void swapLayers(int i, int j);
    bool moveCurrentLayerUp();
    bool moveCurrentLayerDown();
    void selectionToMainLayer();
    void cropCurrentLayerToContent();
    // The current floating layer loses its border of one colour (that of its
    // first pixel inside the mask), also where the border is not mostly it.
    void reduceSelBorder();
    void prepareFreeTransform();
    void setSelectionFromRegion(int op, const QRegion &region);
    void refillCurrentLayerFromMainLayer(int x, int y, int w, int h, bool clearResizeable);
    // A current floating layer with its data re-takes its content from the
    // main layer over (x, y, w, h); clearResizeable clears its flag.
    void setCurrentLayerArea(int x, int y, int w, int h, bool clearResizeable);
    void resampleCurrentLayer(int x, int y, int w, int h, const QTransform &transform, bool keepGeometry,
                              bool commit, WarpAhead *ahead = nullptr);
    void setMainLayerTiling(int tx, int ty, Fraction offX, Fraction offY, bool keep);
    bool materializeMainLayerTiles();

    // ---- Merging, colour operations, files ----
    // Writes src into target's imageBuf and src2 (when not null) into its
    // origBuf over area; blend 0 copy, 1 average, 2 clamped sum, 3
    // difference. protectedMarks null: the target's own.
    void mergeLayers(Layer *target, const QRect &area, const KanvoxImage *src, const KanvoxImage *src2,
                     bool keepIndices, bool useMask, const QImage &mask, const uint8_t *srcTransparent, int blend,
                     int copyMode, QPoint srcPos, const uint8_t *protectedMarks);
    void mergeLayerIntoMain(int index, int blend);
    void mergeCurrentLayerIntoMain(int blend);
    void flattenCurrentLayer();
    void mergeAllLayers();
    // The main layer with every visible floating layer merged in, as a new
    // image; the document keeps its layers.
    KanvoxImage flattenedImage();
    // The image a file of the whole document is written from: the main
    // layer's own image (the same record, not a copy) when no floating layer
    // would show in the flattened image, otherwise the flattened image.
    KanvoxImage imageToWrite();
    bool flattenAndSave(const QString &fileName);
    // sides: 1 left, 2 right, 4 top, 8 bottom.
    void addBorderFromSelection(int sides);
    void fillBorderFromSelection(int sides);

    void setColorCountOfCurrentLayer(int n, int option, bool flag, bool preview);
    void convertCurrentLayer(int type, bool flag);
    void mapCurrentLayerToColorTable(const QRgb *colours, int n, bool flag, bool preview);
    void setNumColorsIfUnused(int n);
    void commitCurrentLayer();
    // Ends the current layer's preview (with tableOnly only its colour
    // table goes back); false when the committed image could not be
    // copied back for want of memory: the preview stays, warned once.
    bool finishColorPreview(bool tableOnly, bool notify);
    void thresholdCurrentLayer(int t, bool preview);
    void compactColors();
    void mergeEqualColors();
    void sortColors(int mode);
    void colorOp(int code);
    void swapColors(int i, int j);
    void stretchContrast();
    void gradeColors(int from, int to);
    void makeColorsDistinct();
    void setColorTransparent(int index, int value);
    void setColorProtected(int index, int value);
    void setTransparentColors(const uint8_t *marks);
    void setProtectedColors(const uint8_t *marks);
    void invertTransparentColors();
    void clearTransparentColors();
    void invertProtectedColors();
    void clearProtectedColors();
    void applyLayerFilter(uint32_t op, int32_t fg, int32_t bg, int32_t penX, int32_t penY, int32_t value,
                          bool flag1, bool flag2, bool flag3);
    void contourAverage(int count1, int count2);
    void contourDespeckle(int a, int b);
    void contourOp(int colour, int direction, int s1, int s2, int s3, bool flag1, bool flag2, bool flag3,
                   bool flag4, bool flag5);
    void contourOp2(int a, int b, int c, bool d, int e, bool f, bool g, int count1, int count2);
    void contourFilterA(int index);
    void contourFilterB(int index);
    void contourFilterC(int index);
    // Takes ownership and answers true; false (the layer stays the
    // caller's) for null, a layer that is not a main layer, or 20 layers.
    bool restoreMainLayer(Layer *layer);
    void setMainLayerTilesEnabled(bool enabled);
    // Undo record of a colour operation code, and the code that undoes it
    // (-1: undone by the image snapshot).
    static LayerChangeType colorOpUndoType(int code);
    static int colorOpInverse(int code);

    // recordRecent false: a preview that only looks at the file.
    bool loadDoc(const QString &fileName, bool quiet, bool keepColorMap, bool recordRecent = true,
                 ImagePreload *ahead = nullptr);
    bool importDoc(const QPixmap &pixmap, const QString &name);
    bool loadLayerFile(const QString &fileName);
    bool importLayer(const QPixmap &pixmap, const QString &name);
    // Writes a flattened copy; the document keeps its layers.
    bool saveDoc(bool askName, QString &savedName);
    void saveCurrentLayer();
    static void applyFilterSuffix(QString &name, const QString &selectedFilter);
    static bool fixSaveSuffix(QString &name, int imageType);
    // Save dialog filters by image type, and the one the setting preselects.
    static QString documentSaveFilters(int imageType);
    static QString layerSaveFilters(int imageType);
    static QString preselectedSaveFilter();
    // ---- end ----

signals:
    void layerChanged(Layer *layer);
    void layerMovedStatusChanged(Layer *layer, bool moved);
    void tileConfigOfLayerChangedOutsideDialog(Layer *layer);
    void beforeFreeLayers();
    void beforeDeleteLayer(Layer *layer);
    void newDocSig();
    void endDocSig();
    void mainLayerChanged();
    void refreshSig(int x, int y, int width, int height);
    void refreshLayerSig(QRect oldRect, QRect newRect, int border);
    void beforePutUndoStackSig(Layer *layer, LayerChangeType type, std::shared_ptr<LayerChangeParams> params);
    void putUndoStackSig(Layer *layer, LayerChangeType type, std::shared_ptr<LayerChangeParams> params);
    void layerMovedSig(QRect pos, Layer *layer);
    void newLayerSig(Layer *layer);
    void removeLayer(int index);
    void protectLayerSig(bool enable, bool enableColorSelect);
    void transProtColorsChanged();
    void transProtColorChanged(int index);
    void layerSelected(int index);
    void MarchAnts();
    void antialiasingChangedSig(bool on);
    void tilesEnabledSig(Layer *layer, bool on);
    void putLayerNum(int index);
    void putColorProtectedUndo(bool on, int index);
    void putColorTransparentUndo(bool on, int index);
    void putMultistepUndo(int count);

public slots:
    void setBgIndx(int index);
    void setBgCol(QRgb colour);
    void setFgIndx(int index);
    void setFgCol(QRgb colour);
    void redrawLayers();
    void setAspectRatio(double x, double y);
    void setAntialiasDraw(bool on);
    void setUseOversamplingForAntialiasing(bool on);
    void setAspectMode(CanvasMode::AspectMode mode);
    void brushStyleChangedSlot(int style);
    void shutdownStartedSlot();
    void onMarchingAntsTimer();

private:
    int canvasHolds = 0;
    std::optional<CanvasMode::AspectMode> heldAspectMode;
    KanvoxApp *imageOwner() const;
    // Steps shared by the adding operations: the slot is filled and counted
    // and the signals follow.
    void finishAddingLayer(Layer *layer);
    void emitRefresh(const QRect &r);
    void applyToolCanvasNeeds();
    // Merging, colour and file steps.
    void mergeIntoTiles(Layer *target, const QRect &area, const KanvoxImage *src, const KanvoxImage *src2,
                        bool keepIndices, bool useMask, const QImage &mask, const uint8_t *marks,
                        const uint8_t *marks2, int blend, int copyMode, QPoint srcPos, const uint8_t *prot,
                        int pairStride);
    // A floating layer into target; a layer resized with repeat tile by tile.
    void mergeFloatingLayer(Layer *target, Layer *layer, const KanvoxImage *src2, int blend);
    void refreshUnlessMain();
    // mostlyBorderOnly: only when most of the layer's edge has that colour.
    void trimCurrentLayerBorder(bool mostlyBorderOnly);
    void warnLoadFailed(const QString &name, int status);
    // The save failed: names the file (when one was chosen) and the reason.
    void warnSaveFailed(const QString &name = QString(), const QString &reason = QString());
    // Writes the image to name; when that fails (a null image: no memory for
    // it) says so with the reason and answers false.
    bool saveOrWarn(KanvoxImage &image, const QString &name);
    // status: the load status of a file, -1 for a pixmap.
    bool finishLoadedDoc(Layer *layer, const QString &fileName, bool quiet, int status);
    bool finishLoadedLayer(Layer *layer, int oldIndex, const QString &name, int status);

    KanvoxBrushList *m_brushList = nullptr;

public:
    // ---- geometric transforms, flips, quarter turns, integer scaling ----
    // Crops a resized floating layer to its rectangle, recording ResizeLayer
    // first; false for a null layer, the main layer or a failed crop.
    // Makes the repeat of a floating layer over its rectangle its image.
    // Without record the caller has recorded the whole layer first, so that
    // the resize and its command are one undo step.
    bool applyLayerResize(Layer *layer, bool markApplied, bool record = true);
    bool applyCurrentLayerResize(bool markApplied);
    void setTransformPolygon(const QPolygon &outline);
    void transformCurrentLayer(const QTransform &matrix, double angle, int width, int height, bool scale,
                               int anchor, bool contour, int interpolation);
    // These four record nothing: their callers do.
    void mirrorXCurrentLayer();
    void mirrorYCurrentLayer();
    void explodeCurrentLayer();
    void rotateCurrentLayer(int direction);
    // The uncovered part of the square takes the given background, not the
    // layer's, which a layer-change slot may have reset meanwhile.
    void mirrorDiagonalCurrentLayerNoUndo(int variant, int bgNum, QRgb bgCol);
    void mirrorDiagonalCurrentLayer(int variant);
    // Menu commands: each records ChangeLayerImage.
    void duplicateCurrentLayer(int op);
    void scale2xCurrentLayer();
    void scale3xCurrentLayer();
    void scale4xCurrentLayer();
    void shrink2xCurrentLayer();
    void shrink3xCurrentLayer();
    void shrink4xCurrentLayer();
    void halveCurrentLayer(int op);
    void shrinkCurrentLayer(int op);
    void multiplyXCurrentLayer(int n);
    void multiplyYCurrentLayer(int n);

private:
    template <class Op>
    void runScalingCommand(Op op);
    void refreshChangedLayer(const QRect &before);

public:
    // ---- layer-state folders ----
    // One folder "layer_<i>" per layer; false when one exists already or a
    // write fails.
    bool saveState(const QDir &folder, WorkerThread *worker);
    // Replaces the layers by those of the folder; on failure the document
    // stays as it was. A folder with a layer count file must hold that many
    // layer folders; without one the layer folders are read up to the first
    // missing index.
    bool loadState(const QDir &folder);
    // The layer count file of a state folder, written once all its layer
    // folders are complete.
    static const char *const layerCountFileName;
    static bool writeLayerCount(const QDir &folder, int count);
};
