// The document of a window: at most 20 layers, slot 0 the main layer, the
// current layer, the pixel aspect and the canvas settings every layer's
// canvas follows. Every change leaves it as a signal.
#pragma once

#include "document/LayerChange.h"
#include "document/Layer.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPolygon>
#include <QRect>

#include <cstdint>
#include <memory>

class DocumentBrushLibrary;
class DocumentWindow;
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
    double aspectX = 1.0, aspectY = 1.0;
    bool antialiasDraw = false;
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
                       DocumentBrushLibrary *brushList = nullptr, bool connectToApp = false);
    ~KanvoxDoc() override;
    KanvoxDoc(const KanvoxDoc &) = delete;
    KanvoxDoc &operator=(const KanvoxDoc &) = delete;

    DocumentWindow *window() const { return app; }
    DocumentBrushLibrary *brushList() const { return m_brushList; }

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
    void prepareFreeTransform();
    void setSelectionFromRegion(int op, const QRegion &region);
    void refillCurrentLayerFromMainLayer(int x, int y, int w, int h, bool clearResizeable);
    void resampleCurrentLayer(int x, int y, int w, int h, const QTransform &transform, bool keepGeometry,
                              bool commit);
    void setMainLayerTiling(int tx, int ty, Fraction offX, Fraction offY, bool keep);
    bool materializeMainLayerTiles();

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
    KanvoxApp *imageOwner() const;
    // Steps shared by the adding operations: the slot is filled and counted
    // and the signals follow.
    void finishAddingLayer(Layer *layer);
    void emitRefresh(const QRect &r);
    void applyToolCanvasNeeds();

    DocumentBrushLibrary *m_brushList = nullptr;

public:
    // ---- geometric transforms, flips, quarter turns, integer scaling ----
    // Crops a resized floating layer to its rectangle, recording ResizeLayer
    // first; false for a null layer, the main layer or a failed crop.
    bool applyLayerResize(Layer *layer, bool markApplied);
    bool applyCurrentLayerResize(bool markApplied);
    void setTransformPolygon(const QPolygon &outline);
    void transformCurrentLayer(const QTransform &matrix, double angle, int width, int height, bool scale,
                               int anchor, bool contour, int interpolation);
    // These four record nothing: their callers do.
    void mirrorXCurrentLayer();
    void mirrorYCurrentLayer();
    void explodeCurrentLayer();
    void rotateCurrentLayer(int direction);
    void mirrorDiagonalCurrentLayerNoUndo(int variant);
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
    // stays as it was.
    bool loadState(const QDir &folder);
};
