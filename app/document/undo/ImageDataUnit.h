// The pixels a draw overwrites, under its coverage (a 1-bit image or the
// spans it was drawn with), and groups of such records made together.
#pragma once

#include "document/undo/UndoUnit.h"

#include <QRect>
#include <QRegion>
#include <QString>

#include <memory>
#include <vector>

namespace imagerecord {
struct KeptPicture;
}

struct UnRedoImageData : UnRedoPayload {
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> coverage; // kept after a restore of a pixel section
    int32_t coverageBytesPerRow = 0;
    QString fileName;
    int32_t layerIndex = -1;
    uint64_t layerId = 0;
    int32_t imageType = 9; // type and size of the image the pixels came from
    int32_t imageWidth = 0, imageHeight = 0;
    bool hasCumulativeCanvas = false;
    bool hasOldCumulativeCanvas = false;
    bool canvasSpansWritten = false;
    bool layerHadCumulativeCanvas = false;
    bool intermediateBufSaved = false;
    int32_t oversampling = 1;
    // The picture the record's file was written from, kept by the step
    // taking the record (see ImageDataUnit::keepPictureOfWrite).
    std::shared_ptr<imagerecord::KeptPicture> keptPicture;
};

class DrawingCanvas;
class KanvoxSpansImageSet;
class Layer;
struct ImageDataOpposite;

// The coverage of one image-data record, read back from its file.
struct ImageDataCoverage {
    ImageDataCoverage();
    ~ImageDataCoverage();
    ImageDataCoverage(ImageDataCoverage &&) noexcept;
    ImageDataCoverage &operator=(ImageDataCoverage &&) noexcept;

    std::vector<uint8_t> bits;
    int32_t bytesPerRow = 0;
    std::unique_ptr<KanvoxSpansImageSet> spans;
    std::shared_ptr<DrawingCanvas> cumulative;
    std::shared_ptr<DrawingCanvas> oldCumulative;
    int32_t oversampling = 1; // of the record the spans came from
    bool any() const { return !bits.empty() || spans; }
};

class ImageDataUnit : public UndoUnit {
public:
    // The record of the pixels under srcRec of the canvas passed (dstRec in
    // the layer's image). The canvas is the draw's cumulative one when
    // given, else the layer's drawing canvas. redo 0 pushes on the undo
    // stack, 1 on the redo stack, anything else pushes nothing.
    static void record(KanvoxUnRedo &store, const QRect &srcRec, const QRect &dstRec,
                       std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                       std::shared_ptr<DrawingCanvas> oldCumulativeCanvas, std::shared_ptr<UnredoToolState> toolState,
                       bool save, std::vector<uint8_t> *coverage, int coverageBytesPerRow,
                       const KanvoxSpansImageSet *spans, int redo, Layer *layer, int spansOversampling);
    static void recordRect(KanvoxUnRedo &store, const QRect &srcRec, const QRect &dstRec,
                           std::shared_ptr<DrawingCanvas> cc, std::shared_ptr<DrawingCanvas> occ,
                           std::shared_ptr<UnredoToolState> ts, bool save, Layer *layer, bool allPixels);
    static void recordLayerRect(KanvoxUnRedo &store, const QRect &rect, std::shared_ptr<DrawingCanvas> cc,
                                std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save,
                                Layer *layer, bool allPixels);
    static void recordAllPixels(KanvoxUnRedo &store, const QRect &srcRec, const QRect &dstRec,
                                std::shared_ptr<DrawingCanvas> cc, std::shared_ptr<DrawingCanvas> occ,
                                std::shared_ptr<UnredoToolState> ts, bool save, int redo, Layer *layer);
    // One record per rectangle of the area and their group, or one record
    // of its bounding rectangle over a spans canvas.
    static void recordRegion(KanvoxUnRedo &store, const QRegion &area, std::shared_ptr<DrawingCanvas> cc,
                             std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save,
                             Layer *layer, bool allPixels);

    // The runs of covered pixels walked on the calling thread so far, by
    // records written and steps taken there.
    static int64_t coveredRunsWalkedHere();
    // The canvas pixels copied out on the calling thread so far to read a
    // record's coverage (a 1-bit canvas at the record's scale is read in
    // place).
    static int64_t coveragePixelsCopiedHere();

    // For the step about to take a record whose file is still being written
    // from the committed pixels a restore let go of: the write gives those
    // pixels to the record as it ends instead of freeing them, and the
    // restore then takes them where it would read the same bytes back from
    // the file. Nothing is kept when the write has let go of them already.
    static void keepPictureOfWrite(UnRedoEntry &entry);
    // Frees a kept picture (the record goes back on its stack unapplied).
    static void letKeptPictureGo(UnRedoEntry &entry);

    static ImageDataCoverage readCoverage(const UnRedoEntryPtr &entry);
    // False when nothing was restored. The opposite record of the step, when
    // given, is written before the committed image's first pixel changes, or
    // from the committed buffer the restore lets go of.
    static bool restore(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, QRect &rect, QRect &box, int redo,
                        ImageDataOpposite *opposite = nullptr);
    static void apply(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, int redo,
                      ImageDataOpposite *opposite = nullptr);
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
};

// The entry's value counts the image records below it.
class ImageDataGroupUnit : public UndoUnit {
public:
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
    static void apply(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, UnRedoStack from, UnRedoStack to);
};
