#include "document/KanvoxUnRedo.h"

#include "document/DocumentUndoOps.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/UndoTarget.h"
#include "image/LayerFilter.h"
#include "kplatform.h"

#include <QDate>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

bool ownsFile(UnRedoKind k)
{
    return k == ImageData || k == LayerData || k == MergeLayerData || k == FreeTransformData || k == InsRemData;
}

} // namespace

const char *unRedoKindName(int32_t kind)
{
    static const char *const names[] = {"ImageData",      "LayerData",       "TransformData",  "ColorData",
                                        "ImageDataGroup", "LayerNum",        "TileData",       "InsRemData",
                                        "MergeLayerData", "SpecificData",    "LayerFilterData", "ColorProtected",
                                        "ColorTransparent", "Multistep",     "FreeTransformData"};
    return kind >= 0 && kind <= FreeTransformData ? names[kind] : nullptr;
}

std::ostream &operator<<(std::ostream &os, UnRedoKind kind)
{
    if (const char *n = unRedoKindName(kind))
        return os << n;
    return os << "<invalid UnRedoKind with value " << int32_t(kind) << ">";
}

UnRedoEntry::~UnRedoEntry()
{
    if (!ownsFile(kind))
        return;
    QString name;
    if (auto *d = as<UnRedoImageData>())
        name = d->fileName;
    else if (auto *l = as<LayerUndoData>())
        name = l->fileName;
    else if (auto *r = as<InsRemUndoData>())
        name = r->fileName;
    if (!name.isEmpty())
        std::remove(localPath(name).c_str());
}

// ---- construction --------------------------------------------------------

KanvoxUnRedo::KanvoxUnRedo(DocumentWindow *app_, KanvoxDoc *doc_, UndoTransformTool *transformTool_,
                           UndoColorPanel *colorPanel_, UndoToolsCtrl *tools_, UndoDocumentOps *ops_)
    : doc(doc_), transformTool(transformTool_), colorPanel(colorPanel_), app(app_), tools(tools_), ops(ops_)
{
    if (!colorPanel)
        throw std::bad_alloc();
    if (!ops && doc) {
        m_ownOps = std::make_unique<DocumentUndoOps>(doc);
        ops = m_ownOps.get();
    }
    m_folder = makeUndoFolder();
    tmpDirValid = !m_folder.path.isEmpty();
    tmpPath = m_folder.path;
    if (doc) {
        connect(doc, &KanvoxDoc::newDocSig, this, &KanvoxUnRedo::newDocSlot);
        connect(doc, &KanvoxDoc::putUndoStackSig, this,
                qOverload<Layer *, LayerChangeType, std::shared_ptr<LayerChangeParams>>(&KanvoxUnRedo::putLayerData));
    }
}

KanvoxUnRedo::~KanvoxUnRedo()
{
    // Entries go first: they remove their own files.
    undoStack.clear();
    redoStack.clear();
    if (tmpDirValid)
        kp_remove_tree(localPath(tmpPath).c_str());
    releaseUndoFolder(m_folder);
    const QString base = undoBaseFolder();
    if (!base.isEmpty())
        sweepStaleUndoFolders(base, QDate::currentDate());
}

// ---- stacks --------------------------------------------------------------

void KanvoxUnRedo::setSaved()
{
    savedCount = int32_t(undoStack.size());
    emit documentChanged(false);
}

void KanvoxUnRedo::setChanged()
{
    savedCount = -1;
    emit documentChanged(true);
}

UnRedoEntryPtr KanvoxUnRedo::topEntry(UnRedoStack stack) const
{
    const auto &s = stackOf(stack);
    return s.empty() ? nullptr : s.back();
}

QString KanvoxUnRedo::nextFileName(UnRedoStack stack) const
{
    return stack == Undo ? tmpPath + "/undo" + QString::number(undoCount)
                         : tmpPath + "/redo" + QString::number(redoCount);
}

void KanvoxUnRedo::pushEntry(const UnRedoEntryPtr &entry, UnRedoStack stack)
{
    if (!entry)
        return;
    if (stack == Undo) {
        if (undoStack.empty())
            emit emptyUndo(false);
        undoStack.push_back(entry);
        ++undoCount;
        emit documentChanged(int32_t(undoStack.size()) != savedCount);
    } else {
        if (redoStack.empty())
            emit emptyRedo(false);
        redoStack.push_back(entry);
        ++redoCount;
    }
}

UnRedoEntryPtr KanvoxUnRedo::popEntry(UnRedoStack stack)
{
    auto &s = stackOf(stack);
    if (s.empty())
        return nullptr;
    // Taken off first: receivers read the store's state in the signals.
    UnRedoEntryPtr e = s.back();
    s.pop_back();
    if (stack == Undo) {
        if (m_joinFrom > int(s.size()))
            m_joinFrom = int(s.size());
        --undoCount;
        if (s.empty())
            emit emptyUndo(true);
        emit documentChanged(int32_t(s.size()) != savedCount);
    } else {
        --redoCount;
        if (s.empty())
            emit emptyRedo(true);
    }
    return e;
}

void KanvoxUnRedo::clearStack(UnRedoStack stack)
{
    stackOf(stack).clear();
    if (stack == Undo) {
        if (m_joinFrom > 0)
            m_joinFrom = 0;
        emit emptyUndo(true);
        emit documentChanged(savedCount != 0);
    } else {
        emit emptyRedo(true);
    }
}

bool KanvoxUnRedo::beginPut()
{
    if (!recording || !tmpDirValid)
        return false;
    if (!redoStack.empty())
        clearStack(Redo);
    return true;
}

Layer *KanvoxUnRedo::layerById(uint64_t id) const
{
    if (!doc)
        return nullptr;
    const int i = doc->indexOfLayerId(id);
    return i < 0 ? nullptr : doc->layers[i];
}

bool KanvoxUnRedo::toolStateCurrent(const std::shared_ptr<UnredoToolState> &state) const
{
    return state && tools && tools->isCurrentToolState(state);
}

// ---- record makers -------------------------------------------------------

void KanvoxUnRedo::recordLayerNum(int lnum, UnRedoStack stack)
{
    auto e = std::make_shared<UnRedoEntry>(LayerNum);
    e->value = lnum;
    pushEntry(e, stack);
}

void KanvoxUnRedo::recordColorRecord(UnRedoKind kind, QRgb col, bool flag, int indx, UnRedoStack stack,
                                     uint64_t layerId)
{
    if (!layerId) {
        // The panel and the mark commands change the current layer.
        const Layer *cur = doc ? doc->currentLayer() : nullptr;
        if (!cur)
            return;
        layerId = cur->id;
    }
    auto e = std::make_shared<UnRedoEntry>(kind);
    auto d = std::make_unique<ColorUndoData>();
    d->col = col;
    d->protectedCol = kind == ColorProtected && flag;
    d->transparentCol = kind == ColorTransparent && flag;
    d->indx = indx;
    d->layerId = layerId;
    e->payload = std::move(d);
    pushEntry(e, stack);
}

void KanvoxUnRedo::recordColorData(QRgb col, int indx, UnRedoStack stack, uint64_t layerId)
{
    recordColorRecord(ColorData, col, false, indx, stack, layerId);
}

void KanvoxUnRedo::recordColorProtected(bool protectedCol, int indx, UnRedoStack stack, uint64_t layerId)
{
    recordColorRecord(ColorProtected, 0, protectedCol, indx, stack, layerId);
}

void KanvoxUnRedo::recordColorTransparent(bool transparentCol, int indx, UnRedoStack stack, uint64_t layerId)
{
    recordColorRecord(ColorTransparent, 0, transparentCol, indx, stack, layerId);
}

void KanvoxUnRedo::recordTransformData(double sx, double sy, double angle, int dstWid, int dstHei, UnRedoStack stack)
{
    auto e = std::make_shared<UnRedoEntry>(TransformData);
    auto d = std::make_unique<TransformUndoData>();
    d->sx = sx;
    d->sy = sy;
    d->angle = angle;
    d->dstWid = dstWid;
    d->dstHei = dstHei;
    e->payload = std::move(d);
    pushEntry(e, stack);
}

void KanvoxUnRedo::recordTileData(UnRedoStack stack)
{
    auto e = std::make_shared<UnRedoEntry>(TileData);
    auto d = std::make_unique<TileUndoData>();
    describeMainTiling(doc ? doc->mainLayer : nullptr, *d);
    e->payload = std::move(d);
    pushEntry(e, stack);
}

void KanvoxUnRedo::describeMainTiling(const Layer *main, TileUndoData &d)
{
    if (!main)
        return;
    // The settings are kept while tiling is off too: turning it on again
    // after an undo shows the same tiles.
    d.useTiles = main->useTiles;
    main->getTileConfig(d.tilex, d.tiley, d.tileOffx, d.tileOffy);
    for (const Tile &t : main->tileList) {
        d.tileColors.push_back(t.visible);
        d.tileColors.push_back(t.mirrorHor);
        d.tileColors.push_back(t.mirrorVert);
    }
}

void KanvoxUnRedo::recordInsRem(bool horizontal, int pos, int num, bool doInsert, UnRedoStack stack)
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer)
        return;
    const QString name = nextFileName(stack);
    gzFile f = openGz(name, "wb3");
    if (!f)
        return;
    auto d = std::make_unique<InsRemUndoData>();
    d->doInsert = doInsert;
    d->horizontal = horizontal;
    d->pos = pos;
    d->num = num;
    d->fileName = name;
    d->layerId = layer->id;
    d->useMask = layer->useMask && !layer->mask.isNull();
    if (d->useMask)
        d->mask = layer->mask.copy();
    d->repeat = repeatOf(*layer);
    const KanvoxImage &img = layer->imageBuf;
    d->bytesPerPixel = img.depth() / 8;
    if (!doInsert && !img.isNull() && num > 0 && pos >= 0) {
        std::vector<uint8_t> bytes;
        if (horizontal) {
            const int b = d->bytesPerPixel;
            const int last = std::min(pos + num, img.width());
            if (pos < last && b > 0) {
                const size_t rowBytes = size_t(last - pos) * size_t(b);
                bytes.reserve(rowBytes * size_t(img.height()));
                for (int y = 0; y < img.height(); ++y) {
                    const uint8_t *row = img.scanLine(y) + size_t(pos) * size_t(b);
                    bytes.insert(bytes.end(), row, row + rowBytes);
                }
            }
        } else {
            const int last = std::min(pos + num, img.height());
            for (int y = pos; y < last; ++y)
                bytes.insert(bytes.end(), img.scanLine(y), img.scanLine(y) + img.bytesPerLine());
        }
        d->dataSize = int32_t(bytes.size());
        if (!bytes.empty() && !gzWriteAll(f, bytes.data(), int64_t(bytes.size()))) {
            gzclose(f);
            std::remove(localPath(name).c_str());
            return;
        }
    }
    if (gzclose(f) != Z_OK) {
        std::remove(localPath(name).c_str());
        return;
    }
    auto e = std::make_shared<UnRedoEntry>(InsRemData);
    e->payload = std::move(d);
    pushEntry(e, stack);
}

// ---- put slots -----------------------------------------------------------

void KanvoxUnRedo::putLayerFilterData(int what, int fgCol, int bgCol, int penX, int penY, int value)
{
    if (!recording || !tmpDirValid || !doc || !doc->currentLayer())
        return;
    beginPut();
    Layer *layer = doc->currentLayer();
    if (layerFilterInverseCode(uint32_t(what), layer->imageBuf, layer->protectedColors) < 0) {
        // No filter gives this one back exactly: the image is kept instead.
        recordLayerData(layer, ChangeLayerImage, Undo, nullptr, nullptr);
        return;
    }
    auto e = std::make_shared<UnRedoEntry>(LayerFilterData);
    auto d = std::make_unique<LayerFilterUndoData>();
    d->layerId = doc->currentLayer()->id;
    d->what = what;
    d->fgCol = fgCol;
    d->bgCol = bgCol;
    d->penX = penX;
    d->penY = penY;
    d->value = value;
    e->payload = std::move(d);
    pushEntry(e, Undo);
}

void KanvoxUnRedo::putLayerData(Layer *sel, LayerChangeType ctyp, std::shared_ptr<LayerChangeParams> params)
{
    if (!beginPut())
        return;
    recordLayerData(sel, ctyp, Undo, nullptr, std::move(params));
}

void KanvoxUnRedo::putLayerData(Layer *sel, LayerChangeType ctyp)
{
    putLayerData(sel, ctyp, nullptr);
}

void KanvoxUnRedo::putTransformData(double sx, double sy, double angle, int dstWid, int dstHei)
{
    if (beginPut())
        recordTransformData(sx, sy, angle, dstWid, dstHei, Undo);
}

void KanvoxUnRedo::putColorProtected(bool protectedCol, int indx)
{
    if (beginPut())
        recordColorProtected(protectedCol, indx, Undo);
}

void KanvoxUnRedo::putColorTransparent(bool transparentCol, int indx)
{
    if (beginPut())
        recordColorTransparent(transparentCol, indx, Undo);
}

void KanvoxUnRedo::putMultistep(int count)
{
    if (!beginPut())
        return;
    auto e = std::make_shared<UnRedoEntry>(Multistep);
    e->value = count;
    pushEntry(e, Undo);
}

void KanvoxUnRedo::putColorData(QRgb col, int indx, uint64_t layerId)
{
    if (beginPut())
        recordColorData(col, indx, Undo, layerId);
}

void KanvoxUnRedo::putLayerNum(int lnum)
{
    if (!beginPut())
        return;
    recordLayerNum(lnum, Undo);
    m_lastPick = undoStack.back();
}

void KanvoxUnRedo::beginJoinedSteps(bool withLastPick)
{
    m_joinFrom = int(undoStack.size());
    if (withLastPick && !undoStack.empty() && undoStack.back() == m_lastPick.lock())
        --m_joinFrom;
}

void KanvoxUnRedo::endJoinedSteps()
{
    const int from = m_joinFrom;
    m_joinFrom = -1;
    const int n = int(undoStack.size()) - from;
    if (from < 0 || n < 2)
        return;
    // A group already inside would be counted as its records, not as one step.
    for (size_t i = size_t(from); i < undoStack.size(); ++i)
        if (!undoStack[i] || undoStack[i]->kind == Multistep)
            return;
    putMultistep(n);
}

void KanvoxUnRedo::putTileData()
{
    if (beginPut())
        recordTileData(Undo);
}

void KanvoxUnRedo::newDocSlot()
{
    if (!undoStack.empty())
        clearStack(Undo);
    if (!redoStack.empty())
        clearStack(Redo);
    recording = true;
}

void KanvoxUnRedo::putInsRemData(bool horizontal, int pos, int num, bool doInsert)
{
    if (beginPut())
        recordInsRem(horizontal, pos, num, doInsert, Undo);
}

void KanvoxUnRedo::putSpecificData()
{
    pushEntry(std::make_shared<UnRedoEntry>(SpecificData), Undo);
}

void KanvoxUnRedo::clearSpecificData()
{
    while (!undoStack.empty() && undoStack.back()->kind == SpecificData)
        popEntry(Undo);
    while (!redoStack.empty() && redoStack.back()->kind == SpecificData)
        popEntry(Redo);
}

// ---- small restores ------------------------------------------------------

void KanvoxUnRedo::applyInsRem(const UnRedoEntryPtr &entry)
{
    const auto *d = entry->as<InsRemUndoData>();
    if (!d || !doc || !ops)
        return;
    UndoTarget target(doc, d->layerId);
    if (!target.valid())
        return;
    Layer *layer = doc->currentLayer();
    std::vector<uint8_t> data;
    if (!d->doInsert) {
        // The pixels must fit the layer as it is now.
        const KanvoxImage &img = layer->imageBuf;
        const int64_t expected = d->horizontal ? int64_t(img.height()) * d->num * (img.depth() / 8)
                                               : int64_t(d->num) * img.bytesPerLine();
        if (d->num <= 0 || d->dataSize != expected || img.depth() / 8 != d->bytesPerPixel) {
            std::fprintf(stderr, "Undo: record %s does not fit the layer, nothing undone\n",
                         localPath(d->fileName).c_str());
            return;
        }
        gzFile f = openGz(d->fileName, "rb");
        if (!f)
            return;
        data.resize(size_t(expected));
        const bool ok = expected == 0 || gzReadAll(f, data.data(), expected);
        gzclose(f);
        if (!ok) {
            std::fprintf(stderr, "Undo: record %s is damaged, nothing undone\n", localPath(d->fileName).c_str());
            return;
        }
    }
    ops->insertRemove(d->horizontal, d->pos, d->num, !d->doInsert, d->doInsert ? nullptr : data.data());
    // The record was made in the state it leads back to.
    restoreRepeat(layer, d->repeat);
    // The mask the layer had when the record was made: the size of its
    // rectangle, or of its image while a crop is pending.
    const QSize imageSize(layer->imageWidth(), layer->imageHeight());
    if (d->useMask && layer->type != MainLayer &&
        (d->mask.size() == layer->pos.size() || d->mask.size() == imageSize)) {
        layer->mask = d->mask.copy();
        layer->useMask = true;
        layer->clearBoundaryCaches();
    }
    doc->emitLayerChanged(true, doc->currentLayer() == doc->mainLayer);
    doc->refreshLayer();
}

void KanvoxUnRedo::applyTileData(const UnRedoEntryPtr &entry)
{
    const auto *d = entry->as<TileUndoData>();
    if (!d || !doc || !ops)
        return;
    restoreMainTiling(*d);
    doc->refreshLayer();
}

void KanvoxUnRedo::restoreMainTiling(const TileUndoData &d)
{
    Layer *main = doc ? doc->mainLayer : nullptr;
    if (!ops)
        return;
    auto same = [](Fraction a, Fraction b) { return a.numerator == b.numerator && a.denominator == b.denominator; };
    if (d.useTiles || (main && (main->tilex != d.tilex || main->tiley != d.tiley ||
                                !same(main->tileOffx, d.tileOffx) || !same(main->tileOffy, d.tileOffy))))
        ops->setMainLayerTiling(d.tilex, d.tiley, d.tileOffx, d.tileOffy);
    if (!d.useTiles)
        ops->setMainLayerTilesEnabled(false);
    if (main) {
        const size_t n = std::min(main->tileList.size(), d.tileColors.size() / 3);
        for (size_t i = 0; i < n; ++i) {
            main->tileList[i].visible = d.tileColors[3 * i];
            main->tileList[i].mirrorHor = d.tileColors[3 * i + 1];
            main->tileList[i].mirrorVert = d.tileColors[3 * i + 2];
        }
    }
}

namespace {

bool hasColorEntry(const Layer *l, int indx)
{
    return l && l->origBuf.type() == CMAP && indx >= 0 && indx < l->origBuf.numColors() &&
           indx < l->imageBuf.numColors();
}

void refreshNamedLayer(KanvoxDoc *doc, Layer *l)
{
    if (l == doc->currentLayer())
        doc->refreshLayer();
    else
        doc->refreshRect(l->pos);
}

} // namespace

void KanvoxUnRedo::applyColorData(const UnRedoEntryPtr &entry)
{
    const auto *d = entry->as<ColorUndoData>();
    Layer *l = d ? layerById(d->layerId) : nullptr;
    if (!hasColorEntry(l, d ? d->indx : -1))
        return;
    // Into the layer the record names, not through the panel: the panel may
    // show another layer than the one edited.
    l->setColorMapEntry(d->indx, d->col);
    if (l == doc->currentLayer()) {
        emit doc->layerChanged(l);
        colorPanel->setColorPos(d->indx);
    }
    refreshNamedLayer(doc, l);
}

void KanvoxUnRedo::applyTransformData(const UnRedoEntryPtr &entry)
{
    const auto *d = entry->as<TransformUndoData>();
    if (!d || !transformTool)
        return;
    transformTool->applyTransform(d->sx, d->sy, d->angle, d->dstWid, d->dstHei, 1, transformTool->interpolationMode());
}

void KanvoxUnRedo::applyLayerNum(const UnRedoEntryPtr &entry)
{
    if (doc && entry->value != doc->currentIndex)
        doc->selectLayer(entry->value);
}

namespace {

void setMark(KanvoxDoc *doc, Layer *l, int indx, bool on, bool transparent)
{
    if (!l || indx < 0 || indx > 255)
        return;
    if (transparent) {
        l->transColors[indx] = on;
        if (l == doc->currentLayer())
            emit doc->transProtColorChanged(indx);
    } else {
        l->protectedColors[indx] = on;
    }
    refreshNamedLayer(doc, l);
}

} // namespace

void KanvoxUnRedo::applyColorProtected(const UnRedoEntryPtr &entry)
{
    if (const auto *d = entry->as<ColorUndoData>())
        setMark(doc, layerById(d->layerId), d->indx, d->protectedCol, false);
}

void KanvoxUnRedo::applyColorTransparent(const UnRedoEntryPtr &entry)
{
    if (const auto *d = entry->as<ColorUndoData>())
        setMark(doc, layerById(d->layerId), d->indx, d->transparentCol, true);
}

// ---- dispatch ------------------------------------------------------------

void KanvoxUnRedo::undoStep()
{
    undoOrRedoStep(true);
}

void KanvoxUnRedo::redoStep()
{
    undoOrRedoStep(false);
}

void KanvoxUnRedo::undoUpToKind(int uobjType)
{
    // A kind the stack does not hold undoes nothing, not the whole history.
    const auto holdsKind = [this, uobjType] {
        return std::any_of(undoStack.begin(), undoStack.end(),
                           [uobjType](const UnRedoEntryPtr &e) { return e && e->kind == uobjType; });
    };
    while (!undoStack.empty() && undoStack.back() && holdsKind()) {
        const int k = undoStack.back()->kind;
        undoStep();
        if (k == uobjType)
            break;
    }
}

void KanvoxUnRedo::undoOrRedoStep(bool undoing)
{
    const UnRedoStack from = undoing ? Undo : Redo;
    const UnRedoStack to = undoing ? Redo : Undo;
    UnRedoEntryPtr r = popEntry(from);
    if (!r)
        return;
    const bool transforming = doc && doc->transforming;

    auto ending = [&] {
        if (tools)
            tools->restoreToolState(r->toolState, from);
        if (undoing)
            emit undo();
        else
            emit redo();
    };

    for (;;) {
        if (r->kind == SpecificData) {
            pushEntry(r, to);
            return ending();
        }
        if (r->kind == LayerFilterData) {
            const auto *d = r->as<LayerFilterUndoData>();
            const int i = doc && d ? doc->indexOfLayerId(d->layerId) : -1;
            if (i < 0) {
                pushEntry(r, from);
                return;
            }
            pushEntry(r, to);
            const int previous = doc->currentIndex;
            doc->setCurrentLayerIndex(i);
            if (ops)
                ops->applyLayerFilter(undoing ? layerFilterInverseCode(uint32_t(d->what), doc->layers[i]->imageBuf,
                                                                       nullptr)
                                              : d->what,
                                      d->fgCol, d->bgCol, d->penX, d->penY, d->value);
            doc->setCurrentLayerIndex(previous);
            return ending();
        }
        if (undoing && r->kind == Multistep) {
            for (int i = 0; i < r->value; ++i)
                undoStep();
            pushEntry(r, to);
            return ending();
        }
        if (transforming) {
            if (r->kind == TransformData) {
                double sx = 1, sy = 1, angle = 0;
                int w = 0, h = 0;
                if (transformTool)
                    transformTool->undoParams(sx, sy, angle, w, h);
                recordTransformData(sx, sy, angle, w, h, to);
                applyTransformData(r);
            } else {
                pushEntry(r, from);
            }
            return ending();
        }
        if (!undoing && r->kind == Multistep) {
            for (int i = 0; i < r->value; ++i)
                redoStep();
            pushEntry(r, to);
            return ending();
        }
        if (undoing && doc && doc->freeTransformState == 1) {
            pushEntry(r, from);
            return ending();
        }
        if (r->kind != TransformData)
            break;
        // A step of a transform that has ended: skipped.
        r = popEntry(from);
        if (!r)
            return;
    }

    switch (r->kind) {
    case ImageData:
        undoRedoImageData(r, undoing);
        break;
    case LayerData:
    case FreeTransformData:
        if (undoing && (!doc || !doc->currentLayer()))
            return;
        undoRedoLayerData(r, undoing);
        break;
    case MergeLayerData:
        if (undoing) {
            if (!doc || !doc->currentLayer())
                return;
            undoRedoLayerData(r, true);
        } else {
            // The record names its layer: whichever layer is current now
            // (the main layer too) does not decide.
            if (!doc || !doc->currentLayer() || transforming || doc->protectLayer)
                return;
            redoMerge(r);
        }
        break;
    case ColorData:
        if (const auto *d = r->as<ColorUndoData>()) {
            // A record that cannot apply still moves: a multistep counts it.
            const Layer *l = layerById(d->layerId);
            if (hasColorEntry(l, d->indx)) {
                recordColorData(l->origBuf.color(d->indx), d->indx, to, l->id);
                applyColorData(r);
            } else {
                pushEntry(r, to);
            }
        }
        break;
    case ImageDataGroup:
        applyImageDataGroup(r, from, to);
        break;
    case LayerNum:
        if (doc)
            recordLayerNum(doc->currentIndex, to);
        applyLayerNum(r);
        break;
    case TileData:
        recordTileData(to);
        applyTileData(r);
        break;
    case InsRemData:
        if (const auto *d = r->as<InsRemUndoData>()) {
            {
                UndoTarget target(doc, d->layerId);
                if (target.valid())
                    recordInsRem(d->horizontal, d->pos, d->num, !d->doInsert, to);
            }
            applyInsRem(r);
        }
        break;
    case ColorProtected:
    case ColorTransparent:
        if (const auto *d = r->as<ColorUndoData>()) {
            const Layer *l = layerById(d->layerId);
            if (l && d->indx >= 0 && d->indx <= 255) {
                if (r->kind == ColorProtected) {
                    recordColorProtected(l->protectedColors[d->indx] != 0, d->indx, to, l->id);
                    applyColorProtected(r);
                } else {
                    recordColorTransparent(l->transColors[d->indx] != 0, d->indx, to, l->id);
                    applyColorTransparent(r);
                }
            } else {
                pushEntry(r, to);
            }
        }
        break;
    default:
        break;
    }
    ending();
}
