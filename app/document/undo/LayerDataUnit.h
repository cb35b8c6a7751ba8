// Whole-layer changes: a snapshot of the layer, the main image under it,
// or only what the inverse operation or a replay needs.
#pragma once

#include "document/LayerChange.h"
#include "document/undo/UndoUnit.h"

#include <QString>
#include <QtGui/qrgb.h>

#include <memory>

struct TileUndoData;

struct LayerUndoData : UnRedoPayload {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t shiftWidth = 0, shiftHeight = 0;
    int32_t posWidth = 0, posHeight = 0;
    int32_t swapColor1 = 0, swapColor2 = 0;
    QString fileName;
    int32_t xres = 0, yres = 0;
    int32_t maskBytesPerLine = 0;
    int32_t maskFormat = 0;
    int32_t maskWidth = 0, maskHeight = 0;
    int32_t imageBytesPerLine = 0;
    int32_t imageDepth = 0;
    int32_t imageType = 9;
    bool useMask = false;
    int32_t numColors = 0;
    int32_t borderPointCount = 0;
    int32_t layerType = 0;
    int32_t geometry = 0;
    int32_t ctyp = 0;
    uint8_t transColors[256] = {};
    uint8_t protectedColors[256] = {};
    std::shared_ptr<LayerChangeParams> layerChangeParams;
    int32_t mainWidth = 0, mainHeight = 0;
    int32_t mainType = 9;
    uint8_t mainDepth = 0;
    int32_t mainBytesPerLine = 0;
    int32_t mainNumColors = 0;
    int32_t mainPartWidth = 0, mainPartHeight = 0;
    uint8_t mainTransColors[256] = {};
    uint64_t layerId = 0;     // the layer the record names
    int32_t layerIndex = -1;  // its place in the list when recorded
    // The background a diagonal mirror fills the uncovered square with.
    int32_t bgNum = 0;
    QRgb bgCol = 0;
    // The repeat of a floating layer over its rectangle.
    int32_t tilex = 1, tiley = 1;
    int32_t tileOriginX = 0, tileOriginY = 0;
    Fraction tileOffx, tileOffy;
    // A crop's record (of the main layer) also keeps the main layer's
    // repeat and the floating layer that becomes the main layer, as it was:
    // that layer's sections follow the main layer's in the record file.
    // Both layers keep their file names.
    std::shared_ptr<TileUndoData> mainTiling;
    std::shared_ptr<LayerUndoData> cut;
    QString layerFileName;
};

class Layer;
class QRect;
namespace layerfile {
class LayerOpposite;
}

// LayerData, MergeLayerData (a merge into the main layer) and
// FreeTransformData (a free transform's layer) records.
class LayerDataUnit : public UndoUnit {
public:
    // The record of the layer before a change of type ctyp, pushed on stack;
    // area, when given, is the part of the layer it keeps.
    // With opposite the record is pushed at once and written as opposite
    // says (see layerfile::LayerOpposite); a crop's always here.
    static void record(KanvoxUnRedo &store, Layer *layer, LayerChangeType ctyp, UnRedoStack stack, const QRect *area,
                       std::shared_ptr<LayerChangeParams> params, layerfile::LayerOpposite *opposite = nullptr);
    // The opposite of a record of type ctyp about to be applied; applying is
    // that record when known (its amounts and choices carry over). The
    // opposite of a layer made again or deleted goes through opposite when
    // given; the step then passes it to apply.
    static void recordOpposite(KanvoxUnRedo &store, UnRedoStack stack, int ctyp, const QRect *area, uint64_t layerId,
                               std::shared_ptr<LayerChangeParams> params, const LayerUndoData *applying,
                               layerfile::LayerOpposite *opposite = nullptr);
    static void apply(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing,
                      layerfile::LayerOpposite *opposite = nullptr);
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
};

// While one lives, the layer records put on its thread are pushed at once
// and written once the step has let go of the images they keep: on a
// thread of their own when no handle but the record's is left, else by
// finish() (or the end) on the calling thread. Until then the step changes
// no kept image in place; it puts a picture it replaces in another buffer.
// A second record finishes the first. A lending one also writes on a
// thread of its own the records of images the layer still holds, which
// nothing writes into until layerfile::LayerOpposite::settleLent().
class LayerRecordsWrittenLater {
public:
    explicit LayerRecordsWrittenLater(bool lending = false);
    ~LayerRecordsWrittenLater();
    LayerRecordsWrittenLater(const LayerRecordsWrittenLater &) = delete;
    LayerRecordsWrittenLater &operator=(const LayerRecordsWrittenLater &) = delete;

    // The record put last is written (or its write begun); later ones are
    // written as they are put.
    void finish();
    // The one living on the calling thread, if any.
    static layerfile::LayerOpposite *current();
    // Benchmarks: false writes every record as it is put, as before.
    static void setOn(bool on);

private:
    std::unique_ptr<layerfile::LayerOpposite> m_opposite;
    LayerRecordsWrittenLater *m_outer = nullptr;
};
