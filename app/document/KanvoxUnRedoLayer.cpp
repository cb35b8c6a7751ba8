// Layer-data records: whole-layer changes, by snapshot, inverse operation or
// replay.
#include "document/KanvoxUnRedo.h"

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/UndoTarget.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

bool takesSnapshot(int ctyp, UnRedoStack stack)
{
    switch (ctyp) {
    case ChangeLayerImage:
    case ResizeLayer:
    case FreeTransformLayer:
    case DeleteLayer:
    case MirrorLayerDiagonal0:
    case MirrorLayerDiagonal1:
    case MirrorLayerDiagonal2:
    case MirrorLayerDiagonal3:
    case CropToSelection:
    case RecropToSelection:
        return true;
    case MergeLayer:
        return stack == Undo;
    default:
        return false;
    }
}

// A layer-creation record carries the main image only as the opposite of an
// undone delete (see recordOppositeLayerData); its part is then absent
// (mainType 9) in every other creation record.
bool takesMainPart(int ctyp)
{
    return ctyp == DeleteLayer || ctyp == MergeLayer || ctyp == AddBorderFromSelection || ctyp == CreateLayer;
}

UnRedoKind kindOf(int ctyp)
{
    return ctyp == MergeLayer ? MergeLayerData : ctyp == FreeTransformLayer ? FreeTransformData : LayerData;
}

int64_t maskBytes(const LayerUndoData &d)
{
    return d.useMask ? int64_t(d.maskBytesPerLine) * d.maskHeight : 0;
}

// Reads the sections of a record file, each checked against the sizes the
// record names. A missing byte fails the whole read.
struct Sections {
    std::vector<uint8_t> mask;
    QPolygon border;
    std::vector<QRgb> colors;
    std::vector<QRgb> mainColors;
    std::vector<uint8_t> pixels; // only when they fit no new image
    KanvoxImage image;           // the snapshot's pixels, read straight in
    std::vector<uint8_t> mainPixels;
};

// A new image of the snapshot's type and size, or a null one when the record
// does not describe one.
KanvoxImage newSnapshotImage(const LayerUndoData &d)
{
    KanvoxImage img;
    const int depth = d.imageType == GREYSCALE ? 8 : d.imageDepth;
    if (d.width <= 0 || d.height <= 0 || !img.create(d.width, d.height, depth))
        return KanvoxImage();
    if (d.imageType == GREYSCALE)
        img.data()->type = GREYSCALE;
    if (img.type() != d.imageType || img.bytesPerLine() != d.imageBytesPerLine)
        return KanvoxImage();
    return img;
}

bool readSections(gzFile f, const LayerUndoData &d, bool snapshot, bool colorsOnly, Sections &s)
{
    auto read = [&](std::vector<uint8_t> &v, int64_t n) {
        if (n < 0 || n > (int64_t(1) << 34))
            return false;
        v.resize(size_t(n));
        return n == 0 || gzReadAll(f, v.data(), n);
    };
    auto readColors = [&](std::vector<QRgb> &v, int n) {
        if (n < 0 || n > 256)
            return false;
        v.resize(size_t(n));
        return n == 0 || gzReadAll(f, v.data(), int64_t(n) * 4);
    };
    if (snapshot && d.useMask && !read(s.mask, maskBytes(d)))
        return false;
    if (snapshot && d.borderPointCount > 0) {
        if (d.borderPointCount > (1 << 26))
            return false;
        std::vector<int32_t> pts(size_t(d.borderPointCount) * 2);
        if (!gzReadAll(f, pts.data(), int64_t(pts.size()) * 4))
            return false;
        s.border.resize(d.borderPointCount);
        for (int i = 0; i < d.borderPointCount; ++i)
            s.border[i] = QPoint(pts[size_t(2 * i)], pts[size_t(2 * i + 1)]);
    }
    if ((snapshot || colorsOnly) && !readColors(s.colors, d.numColors))
        return false;
    if (colorsOnly)
        return true;
    if (takesMainPart(d.ctyp) && !readColors(s.mainColors, d.mainNumColors))
        return false;
    if (snapshot) {
        const int64_t n = int64_t(d.imageBytesPerLine) * d.height;
        KanvoxImage img = newSnapshotImage(d);
        if (!img.isNull() && img.data()->byteCount() == n) {
            if (!gzReadAll(f, img.bits(), n))
                return false;
            s.image = img;
        } else if (!read(s.pixels, n)) {
            return false;
        }
    }
    if (takesMainPart(d.ctyp) && d.mainType != 9 &&
        !read(s.mainPixels, int64_t(d.mainBytesPerLine) * d.mainPartHeight))
        return false;
    return true;
}

// Writes the sections of a record file the record names (see readSections),
// in their order.
bool writeSections(gzFile f, const Layer &layer, const LayerUndoData &d, bool snapshot, const KanvoxImage &part)
{
    const KanvoxImage &orig = layer.origBuf;
    const int ctyp = d.ctyp;
    bool ok = true;
    if (snapshot && d.useMask)
        for (int y = 0; ok && y < layer.mask.height(); ++y)
            ok = gzWriteAll(f, layer.mask.constScanLine(y), d.maskBytesPerLine);
    if (ok && snapshot && d.borderPointCount > 0) {
        std::vector<int32_t> pts;
        for (const QPoint &p : layer.freehandBorder) {
            pts.push_back(p.x());
            pts.push_back(p.y());
        }
        ok = gzWriteAll(f, pts.data(), int64_t(pts.size()) * 4);
    }
    if (ok && (snapshot || ctyp == ChangeColorTable) && d.numColors > 0)
        ok = gzWriteAll(f, orig.colorTable(), int64_t(d.numColors) * 4);
    if (ok && takesMainPart(ctyp) && d.mainNumColors > 0)
        ok = gzWriteAll(f, part.colorTable(), int64_t(d.mainNumColors) * 4);
    if (ok && snapshot && !orig.isNull())
        ok = gzWriteAll(f, orig.bits(), int64_t(d.imageBytesPerLine) * orig.height());
    if (ok && takesMainPart(ctyp) && !part.isNull())
        ok = gzWriteAll(f, part.bits(), int64_t(d.mainBytesPerLine) * part.height());
    return ok;
}

// The snapshot image, or a null one when the record does not describe one.
KanvoxImage imageFromSnapshot(const LayerUndoData &d, const Sections &s)
{
    KanvoxImage img = s.image;
    if (img.isNull())
        return KanvoxImage();
    img.setResolution(d.xres, d.yres);
    if (img.type() == CMAP)
        img.setColorTable(s.colors.data(), int(s.colors.size()));
    return img;
}

QImage maskFromSnapshot(const LayerUndoData &d, const Sections &s)
{
    QImage mask(d.maskWidth, d.maskHeight, QImage::Format(d.maskFormat));
    if (mask.isNull())
        return mask;
    if (d.maskFormat == QImage::Format_MonoLSB || d.maskFormat == QImage::Format_Mono)
        mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int rowBytes = std::min(mask.bytesPerLine(), d.maskBytesPerLine);
    if (mask.bytesPerLine() < d.maskBytesPerLine) {
        qWarning("Undo: mask data size does not match format and width -> ignore mask data");
        mask.fill(1);
        return mask;
    }
    for (int y = 0; y < mask.height(); ++y)
        std::memcpy(mask.scanLine(y), s.mask.data() + size_t(y) * size_t(d.maskBytesPerLine), size_t(rowBytes));
    return mask;
}

// Writes a part taken through the tiling (without the tiles' visibility and
// mirrors) back into the image pixels each tile piece came from.
void putPartThroughTiles(Layer *main, const LayerUndoData &d, const Sections &s, int bpp)
{
    KanvoxImage &work = main->imageBuf;
    const QRect rel = QRect(d.x, d.y, d.mainPartWidth, d.mainPartHeight).translated(-main->pos.topLeft());
    const int W = work.width(), H = work.height();
    auto put = [&](const Tile &t, const QRect &part, int ox, int oy) {
        QRect inter = part & rel;
        if (inter.isEmpty())
            return;
        int sx = ox + inter.left() - part.left(), sy = oy + inter.top() - part.top();
        if (t.mirrorHor)
            sx = W - sx - inter.width();
        if (t.mirrorVert)
            sy = H - sy - inter.height();
        const QRect to = QRect(sx, sy, inter.width(), inter.height()) & work.rect();
        for (int y = to.top(); y <= to.bottom(); ++y) {
            const size_t row = size_t(inter.top() - rel.top() + y - sy), col = size_t(inter.left() - rel.left() + to.left() - sx);
            std::memcpy(work.scanLine(y) + size_t(to.left()) * size_t(bpp),
                        s.mainPixels.data() + row * size_t(d.mainBytesPerLine) + col * size_t(bpp),
                        size_t(to.width()) * size_t(bpp));
        }
    };
    for (const Tile &t : main->tileList) {
        put(t, t.posMain, 0, 0);
        if (!t.posSecond.isEmpty())
            put(t, t.posSecond, t.secondHor ? W - t.posSecond.width() : 0, t.secondHor ? 0 : H - t.posSecond.height());
    }
}

// Copies the main-image part into the main layer at (x, y), clipped; a part
// under an area of a tiled main layer goes back through its tiles.
void putMainPart(Layer *main, const LayerUndoData &d, const Sections &s, int x, int y, bool underArea)
{
    if (!main || main->imageBuf.isNull() || d.mainType == 9)
        return;
    KanvoxImage &work = main->imageBuf;
    if (work.type() != d.mainType)
        work.convertToType(d.mainType);
    if (work.type() == CMAP && !s.mainColors.empty() &&
        (work.numColors() != int(s.mainColors.size()) ||
         std::memcmp(work.colorTable(), s.mainColors.data(), s.mainColors.size() * 4) != 0))
        work.mapToPalette(s.mainColors.data(), int(s.mainColors.size()));
    const int bpp = undoBytesPerPixel(work.type());
    if (work.type() != d.mainType || bpp == 0 || d.mainBytesPerLine < d.mainPartWidth * bpp)
        return;
    if (underArea && main->useTiles) {
        putPartThroughTiles(main, d, s, bpp);
        main->origBuf = work.clone();
        return;
    }
    const QRect c = QRect(x, y, d.mainPartWidth, d.mainPartHeight).intersected(work.rect());
    for (int row = c.top(); row <= c.bottom(); ++row)
        std::memcpy(work.scanLine(row) + size_t(c.left()) * size_t(bpp),
                    s.mainPixels.data() + size_t(row - y) * size_t(d.mainBytesPerLine) + size_t(c.left() - x) * size_t(bpp),
                    size_t(c.width()) * size_t(bpp));
    main->origBuf = work.clone();
}

void restoreRepeat(Layer *layer, const LayerUndoData &d, const QRect &rect)
{
    ::restoreRepeat(layer, LayerRepeat{rect, d.tilex, d.tiley, d.tileOriginX, d.tileOriginY, d.tileOffx, d.tileOffy});
}

// The fields of a layer record that come from the layer itself.
void describeLayer(const Layer &layer, LayerChangeType ctyp, const QRect *area, LayerUndoData &d)
{
    const KanvoxImage &orig = layer.origBuf;
    if (area) {
        d.x = area->left();
        d.y = area->top();
        d.width = d.posWidth = area->width();
        d.height = d.posHeight = area->height();
    } else {
        d.x = layer.pos.left();
        d.y = layer.pos.top();
        d.posWidth = layer.pos.width();
        d.posHeight = layer.pos.height();
        if (ctyp == CreateLayer || ctyp == ChangeLayerRect) {
            d.width = d.posWidth;
            d.height = d.posHeight;
        } else {
            // The pixels are origBuf's, so is the size.
            d.width = orig.width();
            d.height = orig.height();
        }
    }
    d.shiftWidth = d.width - layer.shiftx;
    d.shiftHeight = d.height - layer.shifty;
    d.swapColor1 = layer.swapColor1;
    d.swapColor2 = layer.swapColor2;
    d.xres = orig.xResolution();
    d.yres = orig.yResolution();
    if (ctyp != CreateLayer) {
        d.maskBytesPerLine = layer.mask.bytesPerLine();
        d.maskFormat = int32_t(layer.mask.format());
        d.maskWidth = layer.mask.width();
        d.maskHeight = layer.mask.height();
    }
    d.imageBytesPerLine = orig.bytesPerLine();
    d.imageDepth = orig.depth();
    d.imageType = orig.type();
    d.useMask = layer.useMask && !layer.mask.isNull() && ctyp != CreateLayer;
    d.numColors = orig.numColors();
    d.borderPointCount = layer.freehandBorder.size();
    d.layerType = layer.type;
    d.geometry = layer.geometry;
    d.ctyp = ctyp;
    std::memcpy(d.transColors, layer.transColors, 256);
    std::memcpy(d.protectedColors, layer.protectedColors, 256);
    d.layerId = layer.id;
    d.bgNum = layer.bgNum;
    d.bgCol = layer.bgCol;
    d.tilex = layer.tilex;
    d.tiley = layer.tiley;
    d.tileOriginX = layer.tileOriginX;
    d.tileOriginY = layer.tileOriginY;
    d.tileOffx = layer.tileOffx;
    d.tileOffy = layer.tileOffy;
}

// Gives the current layer the image, mask, outline and repeat of a
// snapshot; sized: also its rectangle. False when it holds no image.
bool restoreSnapshot(KanvoxDoc *doc, const LayerUndoData &d, const Sections &s, bool sized)
{
    Layer *cur = doc->currentLayer();
    KanvoxImage img = imageFromSnapshot(d, s);
    if (!cur || img.isNull())
        return false;
    QImage mask;
    if (d.useMask)
        mask = maskFromSnapshot(d, s);
    if (d.borderPointCount > 0 && d.geometry == Layer::Freehand) {
        doc->moveCurrentLayerTo(d.x, d.y);
        cur->geometry = Layer::Freehand;
        doc->setCurrentLayerFreehandBorder(s.border);
    }
    if (d.geometry != Layer::Freehand && d.geometry != Layer::FreehandSegment)
        cur->geometry = Layer::GeometryType(d.geometry);
    doc->setCurrentLayerImageAt(img, d.x, d.y, d.useMask && !mask.isNull() ? &mask : nullptr);
    // Traced again from the restored mask; the geometry stays the recorded
    // one even when the outline is the layer's rectangle.
    if (d.geometry == Layer::FreehandSegment)
        cur->setGeometry(Layer::FreehandSegment);
    const QRect rect(QPoint(d.x, d.y), QPoint(d.x + d.posWidth - 1, d.y + d.posHeight - 1));
    if (sized) {
        if (d.posWidth * d.posHeight == img.width() * img.height() &&
            d.posWidth * d.posHeight == cur->pos.width() * cur->pos.height())
            doc->moveCurrentLayerTo(d.x, d.y);
        else
            doc->setCurrentLayerRect(rect);
    }
    restoreRepeat(cur, d, rect);
    return true;
}

// The floating layer a crop made the main layer, back as it was: the undo
// put it just above the main layer, as a selection layer with the pixels
// outside its mask filled.
void restoreCutLayer(KanvoxDoc *doc, const LayerUndoData &c, const Sections &s)
{
    Layer *l = doc->currentLayer();
    if (!l || l == doc->mainLayer)
        return;
    const int at = doc->currentIndex;
    if (c.layerIndex > at && c.layerIndex < doc->count) {
        for (int i = at; i < c.layerIndex; ++i)
            doc->layers[i] = doc->layers[i + 1];
        doc->layers[c.layerIndex] = l;
        doc->currentIndex = c.layerIndex;
    }
    doc->setCurrentLayerType(LayerType(c.layerType));
    restoreSnapshot(doc, c, s, true);
    l->filename = c.layerFileName;
    emit doc->layerChanged(l);
}

// Records undone by running the inverse operation rather than from a
// snapshot of the image.
bool undoneByInverse(int ctyp)
{
    if (ctyp >= ColorOp0 && ctyp <= ColorOp13)
        return true;
    switch (ctyp) {
    case ChangeLayerFlip:
    case ExplodeLayer:
    case MirrorLayerX:
    case MirrorLayerY:
    case CutLayerX:
    case CutLayerY:
    case SwapColors:
        return true;
    default:
        return false;
    }
}

} // namespace

void KanvoxUnRedo::recordLayerData(Layer *layer, LayerChangeType ctyp, UnRedoStack stack, const QRect *area,
                                   std::shared_ptr<LayerChangeParams> params)
{
    if (!layer) {
        qDebug("KanvoxUnRedo pointer NULL!");
        return;
    }
    const QString name = nextFileName(stack);
    gzFile f = openGz(name, "wb3");
    if (!f)
        return;
    auto d = std::make_unique<LayerUndoData>();
    describeLayer(*layer, ctyp, area, *d);
    d->fileName = name;
    d->layerChangeParams = std::move(params);
    d->layerIndex = doc ? doc->indexOfLayer(layer) : -1;
    // A crop keeps the floating layer it makes the main layer as well, and
    // the main layer's repeat (see LayerUndoData::cut).
    Layer *cut = ctyp == CropToSelection && doc ? doc->currentLayer() : nullptr;
    if (cut == layer || (doc && cut == doc->mainLayer))
        cut = nullptr;
    if (ctyp == CropToSelection) {
        d->mainTiling = std::make_shared<TileUndoData>();
        describeMainTiling(layer, *d->mainTiling);
        d->layerFileName = layer->filename;
        // A main layer that was a floating one keeps its mask unused.
        d->useMask = !layer->mask.isNull();
    }
    if (cut) {
        d->cut = std::make_shared<LayerUndoData>();
        describeLayer(*cut, ChangeLayerImage, nullptr, *d->cut);
        d->cut->layerIndex = doc->indexOfLayer(cut);
        d->cut->layerFileName = cut->filename;
    }

    KanvoxImage part;
    if (Layer *main = doc ? doc->mainLayer : nullptr) {
        d->mainWidth = main->pos.right() + 1;
        d->mainHeight = main->pos.bottom() + 1;
        std::memcpy(d->mainTransColors, main->transColors, 256);
        const KanvoxImage &mo = main->origBuf;
        // The main image under a deleted layer's area, as the delete left it.
        const bool underDeleted = ctyp == CreateLayer && area;
        const bool underLayer = ctyp == DeleteLayer || ctyp == MergeLayer || underDeleted;
        if (ctyp == AddBorderFromSelection || ((ctyp == MergeLayer || underDeleted) && mo.type() == CMAP))
            part = mo.clone();
        else if (underLayer && main->useTiles)
            part = main->repeatImage(QRect(d->x, d->y, d->posWidth, d->posHeight), false, nullptr);
        else if (underLayer)
            part = mo.copy(d->x, d->y, d->posWidth, d->posHeight);
        if (!part.isNull()) {
            d->mainType = part.type();
            d->mainDepth = uint8_t(part.depth());
            d->mainBytesPerLine = part.bytesPerLine();
            d->mainNumColors = part.numColors();
            d->mainPartWidth = part.width();
            d->mainPartHeight = part.height();
        }
    }

    bool ok = writeSections(f, *layer, *d, takesSnapshot(ctyp, stack), part);
    if (ok && cut)
        ok = writeSections(f, *cut, *d->cut, true, KanvoxImage());
    if (gzclose(f) != Z_OK || !ok) {
        std::remove(localPath(name).c_str());
        return;
    }
    auto e = std::make_shared<UnRedoEntry>(kindOf(ctyp));
    e->transparencyMode = app ? app->selectTransparencyMode() : 0;
    e->payload = std::move(d);
    pushEntry(e, stack);
}

void KanvoxUnRedo::recordOppositeLayerData(UnRedoStack stack, int ctyp, const QRect *area, uint64_t layerId,
                                           std::shared_ptr<LayerChangeParams> params)
{
    if (!doc || !doc->currentLayer() || ctyp < 0 || ctyp > lastLayerChangeType)
        return;
    if (ctyp == DeleteLayer || (ctyp == MergeLayer && area)) {
        // The layer comes back: its opposite names it by the identity it gets.
        // A delete's opposite also keeps the main image under the layer as
        // it is now: a paste over a floating layer merged that layer into
        // the main image before the delete, and its redo gives that back.
        const size_t before = stackOf(stack).size();
        if (ctyp == DeleteLayer && m_applying) {
            const QRect under(m_applying->x, m_applying->y, m_applying->posWidth, m_applying->posHeight);
            recordLayerData(doc->currentLayer(), CreateLayer, stack, &under, nullptr);
        } else if (ctyp == DeleteLayer)
            recordLayerData(doc->currentLayer(), CreateLayer, stack, nullptr, nullptr);
        else
            recordLayerData(doc->currentLayer(), MergeLayer, stack, area, nullptr);
        if (stackOf(stack).size() > before)
            if (auto *d = stackOf(stack).back()->as<LayerUndoData>())
                d->layerId = layerId;
        return;
    }
    if (ctyp == CropToSelection) {
        // The layer cut out is the main layer now; undo puts it back above.
        if (doc->mainLayer)
            recordLayerData(doc->mainLayer, RecropToSelection, stack, nullptr, nullptr);
        return;
    }
    UndoTarget target(doc, layerId);
    if (!target.valid())
        return;
    Layer *cur = doc->currentLayer();
    switch (ctyp) {
    case CreateLayer:
        recordLayerData(cur, DeleteLayer, stack, nullptr, nullptr);
        break;
    case RecropToSelection:
        recordLayerData(doc->mainLayer, CropToSelection, stack, nullptr, nullptr);
        break;
    case ChangeLayerFlip:
    case AddBorderFromSelection:
        recordLayerData(cur, LayerChangeType(ctyp), stack, nullptr, std::move(params));
        break;
    case CutLayerX:
    case CutLayerY:
    case SwapColors:
    case MirrorLayerDiagonal0:
    case MirrorLayerDiagonal1:
    case MirrorLayerDiagonal2:
    case MirrorLayerDiagonal3: {
        const size_t before = stackOf(stack).size();
        recordLayerData(cur, LayerChangeType(ctyp), stack, nullptr, nullptr);
        if (m_applying && stackOf(stack).size() > before)
            if (auto *d = stackOf(stack).back()->as<LayerUndoData>()) {
                // A diagonal mirror done again fills with the background it
                // was done with, not the one chosen since.
                d->bgNum = m_applying->bgNum;
                d->bgCol = m_applying->bgCol;
                // A cut shifts back by the complement of the amount being
                // applied; a swap exchanges the pair of the applied record,
                // not the layer's latest one.
                if (ctyp == CutLayerX)
                    d->shiftWidth = d->width - m_applying->shiftWidth;
                else if (ctyp == CutLayerY)
                    d->shiftHeight = d->height - m_applying->shiftHeight;
                d->swapColor1 = m_applying->swapColor1;
                d->swapColor2 = m_applying->swapColor2;
            }
        break;
    }
    default:
        recordLayerData(cur, LayerChangeType(ctyp), stack, nullptr, nullptr);
        break;
    }
}

void KanvoxUnRedo::undoRedoLayerData(const UnRedoEntryPtr &r, bool undoing)
{
    auto *d = r->as<LayerUndoData>();
    if (!d)
        return;
    const UnRedoStack to = undoing ? Redo : Undo;
    const QString mainName = doc && doc->mainLayer ? doc->mainLayer->imageBuf.name() : QString();
    if (r->kind == MergeLayerData && undoing) {
        const QRect area(d->x, d->y, d->width, d->height);
        recordOppositeLayerData(to, d->ctyp, &area, d->layerId, d->layerChangeParams);
    } else if (r->kind == FreeTransformData && undoing && doc && doc->freeTransformState == 2) {
        doc->resetFreeTransformState();
    } else {
        m_applying = d;
        recordOppositeLayerData(to, d->ctyp, nullptr, d->layerId, d->layerChangeParams);
        m_applying = nullptr;
    }
    applyLayerData(r, undoing);
    if (doc && doc->mainLayer)
        doc->mainLayer->imageBuf.setName(mainName);
    if (doc)
        doc->emitLayerChanged(true, false);
}

void KanvoxUnRedo::redoMerge(const UnRedoEntryPtr &r)
{
    const auto *d = r->as<LayerUndoData>();
    if (!d || !doc)
        return;
    UndoTarget target(doc, d->layerId);
    if (!target.valid() || doc->currentLayer() == doc->mainLayer)
        return;
    target.keepSelection = true;
    Layer *cur = doc->currentLayer();
    const QRect pos = cur->pos;
    if (cur->dataLoaded) {
        recordLayerData(cur, MergeLayer, Undo, nullptr, nullptr);
        if (ops)
            ops->mergeCurrentLayerIntoMain(r->transparencyMode);
    }
    doc->refreshRect(pos);
}

void KanvoxUnRedo::applyLayerData(const UnRedoEntryPtr &entry, bool undoing)
{
    auto *d = entry ? entry->as<LayerUndoData>() : nullptr;
    if (!d || !recording || !tmpDirValid || !doc || !doc->currentLayer())
        return;
    const int ctyp = d->ctyp;
    // A crop's record names the old main layer, which the crop deleted.
    const bool recreate = ctyp == DeleteLayer || (ctyp == MergeLayer && undoing) || ctyp == CropToSelection;
    UndoTarget target(doc, d->layerId);
    if (!recreate && !target.valid())
        return;
    if (recreate && target.valid()) {
        std::fprintf(stderr, "Undo: the layer of record %s still exists, nothing undone\n",
                     localPath(d->fileName).c_str());
        return;
    }
    Layer *cur = doc->currentLayer();
    const QRect oldRect = cur->pos;
    const QRect area(QPoint(d->x, d->y), QPoint(d->x + d->width - 1, d->y + d->height - 1));
    const QRect rect(QPoint(d->x, d->y), QPoint(d->x + d->posWidth - 1, d->y + d->posHeight - 1));

    gzFile f = openGz(d->fileName, "rb");
    if (!f) {
        std::fprintf(stderr, "Undo: record file %s cannot be read, nothing undone\n",
                     localPath(d->fileName).c_str());
        return;
    }
    const bool snapshot = recreate || (takesSnapshot(ctyp, Undo) && ctyp != MergeLayer &&
                                       !(undoing == false && ctyp >= MirrorLayerDiagonal0 && ctyp <= MirrorLayerDiagonal3));
    Sections s, cutSections;
    const bool needsFile = snapshot || takesMainPart(ctyp) || ctyp == ChangeColorTable;
    if (needsFile && (!readSections(f, *d, snapshot, ctyp == ChangeColorTable, s) ||
                      (d->cut && !readSections(f, *d->cut, true, false, cutSections)))) {
        gzclose(f);
        std::fprintf(stderr, "Undo: record file %s is damaged, nothing undone\n", localPath(d->fileName).c_str());
        return;
    }
    gzclose(f);
    Layer *main = doc->mainLayer;
    bool restoreMainMarks = true;

    switch (ctyp) {
    case CreateLayer:
        doc->deleteLayer(doc->currentIndex);
        if (d->mainType != 9) {
            // The main image the delete left (kept by its opposite record).
            if (d->mainType == CMAP)
                putMainPart(main, *d, s, 0, 0, false);
            else
                putMainPart(main, *d, s, d->x, d->y, true);
            emit doc->mainLayerChanged();
        }
        emit refresh(d->x, d->y, d->width, d->height, 4);
        break;
    case DeleteLayer:
    case MergeLayer: {
        if (ctyp == MergeLayer && !undoing)
            break;
        KanvoxImage img = imageFromSnapshot(*d, s);
        if (img.isNull()) {
            std::fprintf(stderr, "Undo: record file %s is damaged, nothing undone\n", localPath(d->fileName).c_str());
            return;
        }
        QImage mask;
        if (d->useMask)
            mask = maskFromSnapshot(*d, s);
        const bool wholeMain = ctyp == MergeLayer && d->mainType == CMAP;
        if (doc->count >= KanvoxDoc::maxLayers)
            return;
        // The main image first, as it was under the layer.
        if (wholeMain)
            putMainPart(main, *d, s, 0, 0, false);
        if (!doc->createNewLayer(img, d->useMask && !mask.isNull() ? &mask : nullptr, d->x, d->y))
            return;
        Layer *l = doc->currentLayer();
        l->id = d->layerId;
        // A new indexed layer is renumbered onto the main colour table; the
        // layer comes back with its own table and indices.
        if (img.type() == CMAP) {
            l->imageBuf = img;
            l->origBuf = img.clone();
        }
        // Back to its old place in the list.
        int at = doc->currentIndex;
        if (d->layerIndex >= 1 && d->layerIndex < at) {
            for (int i = at; i > d->layerIndex; --i)
                doc->layers[i] = doc->layers[i - 1];
            doc->layers[d->layerIndex] = l;
            at = d->layerIndex;
        }
        doc->currentIndex = at;
        target.keepSelection = true;
        doc->setCurrentLayerType(LayerType(d->layerType));
        if (d->posWidth * d->posHeight == img.width() * img.height() &&
            d->posWidth * d->posHeight == l->pos.width() * l->pos.height())
            doc->moveCurrentLayerTo(d->x, d->y);
        else
            doc->setCurrentLayerRect(rect);
        // The new rectangle repeats the image from its own origin; the
        // layer had its recorded one.
        restoreRepeat(l, *d, rect);
        l->geometry = Layer::GeometryType(d->geometry);
        if (d->borderPointCount > 0)
            doc->setCurrentLayerFreehandBorder(s.border);
        if (wholeMain) {
            emit refresh(0, 0, d->mainPartWidth, d->mainPartHeight, 4);
        } else {
            putMainPart(main, *d, s, d->x, d->y, true);
            if (main && main->useTiles) {
                QList<QRect> rects;
                for (const QRect &r : main->refreshRectsInLayerImageCoords(rect))
                    rects.append(r.adjusted(-4, -4, 4, 4));
                emit refreshRepeat(main, rects);
            } else {
                emit refresh(d->x, d->y, d->posWidth, d->posHeight, 4);
            }
            restoreMainMarks = false;
        }
        emit doc->mainLayerChanged();
        break;
    }
    case AddBorderFromSelection:
        if (undoing) {
            // The size of the saved image: a tiled main layer's rectangle
            // is that of its repeat.
            if (ops && d->mainType != 9)
                ops->resizeMainCanvas(d->mainPartWidth, d->mainPartHeight);
            else if (ops)
                ops->resizeMainCanvas(d->mainWidth, d->mainHeight);
            putMainPart(main, *d, s, 0, 0, false);
            emit doc->mainLayerChanged();
            // The border moved every floating layer, not only this one.
            const QPoint back = QPoint(d->x, d->y) - cur->pos.topLeft();
            for (int i = 1; i < doc->count; ++i)
                if (Layer *l = doc->layers[i]; l && l != cur && l != main) {
                    l->moveBack(-back.x(), -back.y());
                    emit doc->layerChanged(l);
                }
            doc->moveCurrentLayerTo(d->x, d->y);
            doc->emitRefreshLayer(oldRect, doc->currentLayer()->pos, 3);
            emit doc->layerChanged(doc->currentLayer());
        } else if (auto p = std::dynamic_pointer_cast<LayerChangeParams_AddBorderFromSelection>(d->layerChangeParams)) {
            if (ops)
                ops->fillBorderFromSelection(p->sides);
        }
        break;
    case MirrorLayerDiagonal0:
    case MirrorLayerDiagonal1:
    case MirrorLayerDiagonal2:
    case MirrorLayerDiagonal3:
        if (!undoing) {
            if (ops)
                ops->mirrorDiagonal(ctyp - MirrorLayerDiagonal0, d->bgNum, d->bgCol);
            break;
        }
        [[fallthrough]]; // undo restores the snapshot
    case ChangeLayerImage:
    case ResizeLayer:
    case FreeTransformLayer:
        if (!restoreSnapshot(doc, *d, s, ctyp == ResizeLayer || ctyp == FreeTransformLayer)) {
            std::fprintf(stderr, "Undo: record file %s is damaged, nothing undone\n", localPath(d->fileName).c_str());
            return;
        }
        doc->emitRefreshLayer(oldRect, area, 3);
        break;
    case ChangeLayerFlip:
        if (auto p = std::dynamic_pointer_cast<LayerChangeParams_ChangeLayerFlip>(d->layerChangeParams)) {
            int dir = p->direction;
            if (undoing)
                dir = dir == 1 ? 2 : dir == 2 ? 1 : dir;
            if (ops)
                ops->rotateQuarter(dir);
        }
        break;
    case ExplodeLayer:
        // Explode is its own inverse only for even sizes.
        if (ops && undoing)
            ops->unexplode();
        else if (ops)
            ops->explode();
        break;
    case CropToSelection: {
        KanvoxImage img = imageFromSnapshot(*d, s);
        if (img.isNull() || !ops)
            break;
        auto *layer = new Layer(nullptr, doc, img, 0, 0, nullptr, MainLayer, doc->aspectX, doc->aspectY,
                                plainCanvasMode());
        layer->id = d->layerId;
        if (!ops->restoreMainLayer(layer)) {
            delete layer;
            break;
        }
        // The old main layer's repeat, name and protected colours (its
        // transparent ones follow below), then the floating layer the crop
        // took, with its place in the list, image, mask and geometry.
        layer->geometry = Layer::GeometryType(d->geometry);
        if (d->useMask)
            layer->mask = maskFromSnapshot(*d, s);
        layer->freehandBorder = s.border;
        if (d->mainTiling) {
            restoreMainTiling(*d->mainTiling);
            layer->filename = d->layerFileName;
        }
        std::memcpy(layer->protectedColors, d->protectedColors, 256);
        if (d->cut) {
            restoreCutLayer(doc, *d->cut, cutSections);
            emit doc->mainLayerChanged();
        }
        break;
    }
    case RecropToSelection:
        if (ops)
            ops->selectionToMainLayer();
        // The pixels outside the mask as the crop filled them, not with the
        // background chosen since.
        if (Layer *m = doc->mainLayer) {
            const KanvoxImage img = imageFromSnapshot(*d, s);
            auto put = [&img](KanvoxImage &to) {
                if (!img.isNull() && !to.isNull() && to.type() == img.type() && to.width() == img.width() &&
                    to.height() == img.height() && to.bytesPerLine() == img.bytesPerLine())
                    std::memcpy(to.bits(), img.bits(), size_t(img.bytesPerLine()) * size_t(img.height()));
            };
            put(m->imageBuf);
            if (m->origBuf.data() != m->imageBuf.data())
                put(m->origBuf);
            emit doc->mainLayerChanged();
        }
        break;
    case ChangeColorTable:
        if (!s.colors.empty()) {
            cur->imageBuf.setColorTable(s.colors.data(), int(s.colors.size()));
            if (cur->origBuf.data() != cur->imageBuf.data())
                cur->origBuf.setColorTable(s.colors.data(), int(s.colors.size()));
            emit doc->layerChanged(cur);
            doc->refreshLayer();
        }
        break;
    case ColorOp0:
    case ColorOp1:
    case ColorOp2:
    case ColorOp3:
    case ColorOp4:
    case ColorOp5:
    case ColorOp6:
    case ColorOp9:
    case ColorOp10:
    case ColorOp11:
    case ColorOp12:
    case ColorOp13: {
        // Colour-command codes of the types; 9 and 10 undo each other.
        static const int codes[] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13};
        int code = codes[ctyp - ColorOp0];
        if (undoing && code == 9)
            code = 10;
        else if (undoing && code == 10)
            code = 9;
        if (ops)
            ops->colorOp(code);
        emit doc->layerChanged(cur);
        doc->refreshLayer();
        break;
    }
    case MoveLayer:
        doc->moveCurrentLayerTo(d->x, d->y);
        doc->emitRefreshLayer(oldRect, cur->pos, 3);
        break;
    case ChangeLayerRect:
        doc->setCurrentLayerRect(area);
        break;
    case CutLayerX:
        cur->setShiftX(d->shiftWidth);
        emit refresh(oldRect.left(), oldRect.top(), oldRect.width(), oldRect.height(), 0);
        break;
    case CutLayerY:
        cur->setShiftY(d->shiftHeight);
        emit refresh(oldRect.left(), oldRect.top(), oldRect.width(), oldRect.height(), 0);
        break;
    case MirrorLayerY:
        if (ops)
            ops->mirrorY();
        break;
    case MirrorLayerX:
        if (ops)
            ops->mirrorX();
        break;
    case SwapColors:
        cur->imageBuf.swapColors(d->swapColor1, d->swapColor2);
        if (cur->origBuf.data() != cur->imageBuf.data())
            cur->origBuf.swapColors(d->swapColor1, d->swapColor2);
        emit doc->layerChanged(cur);
        doc->refreshLayer();
        break;
    default:
        break;
    }

    // An operation undone by its inverse sizes the rectangle from the
    // image; a floating layer whose rectangle repeats its image over a
    // different size gets the rectangle and repeat it had.
    if (undoing && undoneByInverse(ctyp))
        if (Layer *l = doc->currentLayer(); l && l == cur)
            restoreRepeat(l, *d, rect);

    if (restoreMainMarks && doc->mainLayer)
        doc->mainLayer->setTransColors(d->mainTransColors);
    if (Layer *l = doc->currentLayer()) {
        if (ctyp != CreateLayer) {
            // After a crop's undo the current layer is the one it took.
            const LayerUndoData &own = ctyp == CropToSelection && d->cut ? *d->cut : *d;
            std::memcpy(l->transColors, own.transColors, 256);
            emit doc->transProtColorsChanged();
            std::memcpy(l->protectedColors, own.protectedColors, 256);
            doc->refreshLayer();
        }
    }
}
