// Records of the undo store: kinds, payloads and the entry that owns them.
#pragma once

#include "core/Geometry.h"
#include "document/LayerChange.h"
#include "document/UndoHost.h"

#include <QImage>
#include <QString>
#include <QtGui/qrgb.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

enum UnRedoKind : int32_t {
    ImageData = 0,
    LayerData = 1,
    TransformData = 2,
    ColorData = 3,
    ImageDataGroup = 4,
    LayerNum = 5,
    TileData = 6,
    InsRemData = 7,
    MergeLayerData = 8,
    SpecificData = 9,
    LayerFilterData = 10,
    ColorProtected = 11,
    ColorTransparent = 12,
    Multistep = 13,
    FreeTransformData = 14
};

enum UnRedoStack : int32_t { Undo = 0, Redo = 1 };

const char *unRedoKindName(int32_t kind);
std::ostream &operator<<(std::ostream &os, UnRedoKind kind);

// Base of the payloads that live in the entry.
struct UnRedoPayload {
    virtual ~UnRedoPayload() = default;
};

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
};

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

struct TransformUndoData : UnRedoPayload {
    double sx = 1.0, sy = 1.0, angle = 0.0;
    int32_t dstWid = 0, dstHei = 0;
};

struct ColorUndoData : UnRedoPayload {
    int32_t indx = 0;
    QRgb col = 0;
    bool transparentCol = false;
    bool protectedCol = false;
    uint64_t layerId = 0; // the layer whose table or marks changed
};

struct TileUndoData : UnRedoPayload {
    bool useTiles = false;
    int32_t tilex = 1, tiley = 1;
    Fraction tileOffx, tileOffy;
    std::vector<uint8_t> tileColors; // three flag bytes per tile
};

// A floating layer's rectangle and the repeat of its image over it, as a
// record keeps them: the operations that give a layer an image lay the
// tiles out afresh from its corner and size the rectangle to the image.
struct LayerRepeat {
    QRect rect;
    int32_t tilex = 1, tiley = 1;
    int32_t tileOriginX = 0, tileOriginY = 0;
    Fraction tileOffx, tileOffy;
};

struct InsRemUndoData : UnRedoPayload {
    bool doInsert = false;
    bool horizontal = false;
    int32_t pos = 0;
    int32_t num = 0;
    int32_t dataSize = 0;
    int32_t bytesPerPixel = 0; // of the layer when recorded
    QString fileName;
    uint64_t layerId = 0;
    // The mask of the layer when recorded: the operation remakes it from
    // the outline, which cannot give back one drawn apart from it.
    bool useMask = false;
    QImage mask;
    // The operation sizes a floating layer's rectangle to the image.
    LayerRepeat repeat;
};

struct LayerFilterUndoData : UnRedoPayload {
    uint64_t layerId = 0; // the layer the filter ran on
    int32_t what = 0, fgCol = 0, bgCol = 0, penX = 0, penY = 0, value = 0;
};

// One record. Kinds 4, 5 and 13 keep an integer, the others a payload.
// Image, layer and insert-remove records remove their file when they go.
struct UnRedoEntry {
    explicit UnRedoEntry(UnRedoKind k) : kind(k) {}
    ~UnRedoEntry();
    UnRedoEntry(const UnRedoEntry &) = delete;
    UnRedoEntry &operator=(const UnRedoEntry &) = delete;

    UnRedoKind kind;
    int32_t transparencyMode = 0;
    std::shared_ptr<UnredoToolState> toolState;
    std::unique_ptr<UnRedoPayload> payload;
    int32_t value = 0;

    template <class T> T *as() const { return dynamic_cast<T *>(payload.get()); }
};

using UnRedoEntryPtr = std::shared_ptr<UnRedoEntry>;
