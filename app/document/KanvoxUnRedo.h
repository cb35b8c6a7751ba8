// The undo and redo store of one window: two stacks of records, the files of
// the bulky ones in a private folder, and the step that takes a record from
// one stack to the other through the unit of its kind (document/undo/).
#pragma once

#include "document/LayerChange.h"
#include "document/UndoFiles.h"
#include "document/UndoHost.h"
#include "document/UndoRecords.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

class DocumentWindow;
class DrawingCanvas;
class KanvoxDoc;
class KanvoxSpansImageSet;
class Layer;

class KanvoxUnRedo : public QObject {
    Q_OBJECT

public:
    // colorPanel must not be null (std::bad_alloc). tools may be null: tool
    // states are then never current. Without ops the document's own
    // operations are replayed.
    KanvoxUnRedo(DocumentWindow *app, KanvoxDoc *doc, UndoTransformTool *transformTool, UndoColorPanel *colorPanel,
                 UndoToolsCtrl *tools = nullptr, UndoDocumentOps *ops = nullptr);
    ~KanvoxUnRedo() override;
    KanvoxUnRedo(const KanvoxUnRedo &) = delete;
    KanvoxUnRedo &operator=(const KanvoxUnRedo &) = delete;

    std::vector<UnRedoEntryPtr> undoStack;
    std::vector<UnRedoEntryPtr> redoStack;
    bool recording = false;
    bool tmpDirValid = false;
    QString tmpPath;
    int32_t undoCount = 0;
    int32_t redoCount = 0;
    uint8_t blockBuffer[kUndoBlockSize];
    KanvoxDoc *doc = nullptr;
    UndoTransformTool *transformTool = nullptr;
    UndoColorPanel *colorPanel = nullptr;
    int32_t savedCount = 0;
    DocumentWindow *app = nullptr;
    UndoToolsCtrl *tools = nullptr;
    UndoDocumentOps *ops = nullptr;

    bool isChanged() const { return int32_t(undoStack.size()) != savedCount; }
    void setSaved();
    // Counts the document as changed until the next save, whatever is undone
    // or redone (a restored document that no file holds yet).
    void setChanged();
    // Waits only while every record of the stack is still being written:
    // one that is written, or was never written on a thread, answers.
    bool isStackEmpty(UnRedoStack stack);
    UnRedoEntryPtr topEntry(UnRedoStack stack);

    void pushEntry(const UnRedoEntryPtr &entry, UnRedoStack stack);
    // Pushes an entry whose file is still being written on another thread;
    // written answers whether it was written whole. The store waits for it
    // before it next takes from, looks at or clears that stack, and a record
    // that could not be written then leaves the stack as if it had never
    // been pushed.
    void pushWritingEntry(const UnRedoEntryPtr &entry, UnRedoStack stack, const std::string &path,
                          std::shared_future<bool> written);
    // Waits for the writes of the stack's records; those that failed leave it.
    void settleWrites(UnRedoStack stack);
    UnRedoEntryPtr popEntry(UnRedoStack stack);
    void clearStack(UnRedoStack stack);
    QString nextFileName(UnRedoStack stack) const;

    // Record makers; each pushes on stack.
    void recordLayerNum(int lnum, UnRedoStack stack);
    // The colour and mark records name their layer; 0 names the current one.
    void recordColorData(QRgb col, int indx, UnRedoStack stack, uint64_t layerId = 0);
    void recordColorProtected(bool protectedCol, int indx, UnRedoStack stack, uint64_t layerId = 0);
    void recordColorTransparent(bool transparentCol, int indx, UnRedoStack stack, uint64_t layerId = 0);
    void recordTransformData(double sx, double sy, double angle, int dstWid, int dstHei, UnRedoStack stack);
    void recordTileData(UnRedoStack stack);
    void recordInsRem(bool horizontal, int pos, int num, bool doInsert, UnRedoStack stack);

    // Layer changes.
    void recordLayerData(Layer *layer, LayerChangeType ctyp, UnRedoStack stack, const QRect *area,
                         std::shared_ptr<LayerChangeParams> params);
    void recordOppositeLayerData(UnRedoStack stack, int ctyp, const QRect *area, uint64_t layerId,
                                 std::shared_ptr<LayerChangeParams> params);
    void applyLayerData(const UnRedoEntryPtr &entry, bool undoing);

    // Image data. The recording form: redo 0 pushes on the undo stack, 1 on
    // the redo stack, anything else pushes nothing. spansOversampling is the
    // oversampling the given spans were drawn at; 0 takes the layer's.
    void putImageDataRecord(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                            std::shared_ptr<DrawingCanvas> oldCumulativeCanvas,
                            std::shared_ptr<UnredoToolState> toolState, bool save, std::vector<uint8_t> *coverage,
                            int coverageBytesPerRow, const KanvoxSpansImageSet *spans, int redo, Layer *layer,
                            int spansOversampling = 0);
    void putImageDataRect(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                          std::shared_ptr<DrawingCanvas> oldCumulativeCanvas,
                          std::shared_ptr<UnredoToolState> toolState, bool save, Layer *layer, bool allPixels);
    void putImageDataLayerRect(const QRect &rect, std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                               std::shared_ptr<DrawingCanvas> oldCumulativeCanvas,
                               std::shared_ptr<UnredoToolState> toolState, bool save, Layer *layer, bool allPixels);
    void putImageDataAllPixels(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                               std::shared_ptr<DrawingCanvas> oldCumulativeCanvas,
                               std::shared_ptr<UnredoToolState> toolState, bool save, int redo, Layer *layer);
    void putImageDataRegion(const QRegion &area, std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                            std::shared_ptr<DrawingCanvas> oldCumulativeCanvas,
                            std::shared_ptr<UnredoToolState> toolState, bool save, Layer *layer, bool allPixels);

    // Read-back and restore of one image-data record.
    using Coverage = ImageDataCoverage;
    Coverage readImageDataCoverage(const UnRedoEntryPtr &entry);
    // False when nothing was restored.
    bool restoreImageData(const UnRedoEntryPtr &entry, QRect &rect, QRect &box, int redo);
    void applyImageData(const UnRedoEntryPtr &entry, int redo);
    void undoRedoImageData(const UnRedoEntryPtr &entry, bool undoing);
    void applyImageDataGroup(const UnRedoEntryPtr &entry, UnRedoStack from, UnRedoStack to);

    // Dispatch.
    void undoStep();
    void redoStep();
    void undoUpToKind(int uobjType);
    void applyInsRem(const UnRedoEntryPtr &entry);
    void applyTileData(const UnRedoEntryPtr &entry);
    void applyColorData(const UnRedoEntryPtr &entry);
    void applyTransformData(const UnRedoEntryPtr &entry);
    void applyLayerNum(const UnRedoEntryPtr &entry);
    void applyColorProtected(const UnRedoEntryPtr &entry);
    void applyColorTransparent(const UnRedoEntryPtr &entry);

    // The layer the record names, made current for the duration of an apply.
    Layer *layerById(uint64_t id) const;
    // Steps 1 and 2 of every put: false when nothing may be recorded.
    bool beginPut();

signals:
    void refresh(int x, int y, int w, int h, int border);
    void refreshRepeat(int x, int y, int w, int h);
    void refreshRepeat(Layer *layer, int x, int y, int w, int h);
    void refreshRepeat(Layer *layer, QList<QRect> rects);
    void emptyUndo(bool onOff);
    void emptyRedo(bool onOff);
    void undo();
    void redo();
    void documentChanged(bool changed);

public slots:
    void putLayerFilterData(int what, int fgCol, int bgCol, int penX, int penY, int value);
    void putImageData(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                      std::shared_ptr<DrawingCanvas> oldCumulativeCanvas, std::shared_ptr<UnredoToolState> toolState,
                      bool save);
    void putImageData(const QRegion &areaInLayerCanvasCoords, const QRegion &areaInLayerImageCoords,
                      std::shared_ptr<DrawingCanvas> cumulativeCanvas, std::shared_ptr<DrawingCanvas> oldCumulativeCanvas,
                      std::shared_ptr<UnredoToolState> toolState, bool save);
    void putImageData(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                      std::shared_ptr<DrawingCanvas> oldCumulativeCanvas, std::shared_ptr<UnredoToolState> toolState,
                      bool save, Layer *layer, bool allPixels = false);
    void putImageData(const QRegion &areaInLayerCanvasCoords, const QRegion &areaInLayerImageCoords,
                      std::shared_ptr<DrawingCanvas> cumulativeCanvas, std::shared_ptr<DrawingCanvas> oldCumulativeCanvas,
                      std::shared_ptr<UnredoToolState> toolState, bool save, Layer *layer, bool allPixels = false);
    void putLayerData(Layer *sel, LayerChangeType ctyp, std::shared_ptr<LayerChangeParams> layerChangeParams);
    void putLayerData(Layer *sel, LayerChangeType ctyp);
    void putTransformData(double sx, double sy, double angle, int dstWid, int dstHei);
    void putColorProtected(bool protectedCol, int indx);
    void putColorTransparent(bool transparentCol, int indx);
    void putMultistep(int count);
    // The records made from here to endJoinedSteps undo as one step (a drag
    // of the selection tools); withLastPick takes in the layer pick just
    // recorded by putLayerNum when nothing was recorded after it.
    void beginJoinedSteps(bool withLastPick);
    void endJoinedSteps();
    // Without a layer id the record names the current layer.
    void putColorData(QRgb col, int indx, uint64_t layerId = 0);
    void putLayerNum(int lnum);
    void putTileData();
    void newDocSlot();
    void putInsRemData(bool horizontal, int pos, int num, bool doInsert);
    void putSpecificData();
    void clearSpecificData();

private:
    std::vector<UnRedoEntryPtr> &stackOf(UnRedoStack s) { return s == Undo ? undoStack : redoStack; }
    const std::vector<UnRedoEntryPtr> &stackOf(UnRedoStack s) const { return s == Undo ? undoStack : redoStack; }
    void undoOrRedoStep(bool undoing);
    // settleWrites for the writes that have ended, waiting for none.
    void settleEndedWrites(UnRedoStack stack);
    void dropUnwritten(UnRedoStack stack, const std::weak_ptr<UnRedoEntry> &entry);
    bool beingWritten(const UnRedoEntryPtr &entry) const;

    struct Writing {
        std::weak_ptr<UnRedoEntry> entry;
        UnRedoStack stack;
        std::string path;
        std::shared_future<bool> written;
    };
    std::vector<Writing> m_writing;
    UndoFolder m_folder;
    std::unique_ptr<UndoDocumentOps> m_ownOps;
    std::weak_ptr<UnRedoEntry> m_lastPick;     // the last record of putLayerNum
    int m_joinFrom = -1;                       // undo stack size where joined steps began; -1 none
};
