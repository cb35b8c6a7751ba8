/*
 * Keeps the undo and redo history of a document as two stacks of records, whose files lie in a
 * temporary folder of this store. A change enters through a put slot, which passes beginPut and
 * hands the work to the unit class for that kind of record; the unit's record reaches a stack
 * through pushEntry, or pushWritingEntry while its file is still being written. Writes under way
 * are listed in m_writing and must be settled before a result that depends on them is used, since
 * a failed write takes its record off the stack. An undo or redo step pops a record, picks its
 * unit by kind and lets it apply the change. Changes of the stacks are announced by signals, with
 * savedCount deciding whether the document counts as changed.
 */
#include "document/KanvoxUnRedo.h"

#include "document/DocumentUndoOps.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/undo/ColorMarkUnit.h"
#include "document/undo/LayerDataFile.h"
#include "document/undo/LayerNumUnit.h"
#include "document/undo/MultistepUnit.h"
#include "kplatform.h"

#include <QDate>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

// ---- construction --------------------------------------------------------

KanvoxUnRedo::KanvoxUnRedo(DocumentWindow *app_, KanvoxDoc *doc_, UndoTransformTool *transformTool_,
                           UndoColorPanel *colorPanel_, UndoToolsCtrl *tools_, UndoDocumentOps *ops_)
    : doc(doc_), transformTool(transformTool_), colorPanel(colorPanel_), app(app_), tools(tools_), ops(ops_)
{
    // The colour panel is the one collaborator that must be given; the others may be null.
    if (!colorPanel)
        throw std::bad_alloc();
    // The store builds and owns its document operations only when the caller passes none; ops then
    // points into m_ownOps.
    if (!ops && doc) {
        m_ownOps = std::make_unique<DocumentUndoOps>(doc);
        ops = m_ownOps.get();
    }
    m_folder = makeUndoFolder();
    // Without a folder the store still exists, but beginPut refuses each step because tmpDirValid
    // is false.
    tmpDirValid = !m_folder.path.isEmpty();
    tmpPath = m_folder.path;
    if (doc) {
        connect(doc, &KanvoxDoc::newDocSig, this, &KanvoxUnRedo::newDocSlot);
        // putLayerData has several overloads, so the connection names the one with three
        // parameters.
        connect(doc, &KanvoxDoc::putUndoStackSig, this,
                qOverload<Layer *, LayerChangeType, std::shared_ptr<LayerChangeParams>>(&KanvoxUnRedo::putLayerData));
    }
}

// Takes the store down in dependency order: writes end first, then the records go, then the folder
// that held their files. Removing the folder earlier would pull it away from under running writes.
KanvoxUnRedo::~KanvoxUnRedo()
{
    settleWrites(Undo);
    settleWrites(Redo);
    layerfile::LayerOpposite::settleLent();
    // Entries go first: they remove their own files.
    undoStack.clear();
    redoStack.clear();
    // Records held elsewhere may still be rewritten: stopped before the
    // folder goes.
    if (tmpDirValid) {
        stopUndoRecordRewrites(localPath(tmpPath));
        kp_remove_tree(localPath(tmpPath).c_str());
    }
    releaseUndoFolder(m_folder);
    const QString base = undoBaseFolder();
    // With its own folder released, the store also clears out folders left behind in the common
    // base folder.
    if (!base.isEmpty())
        sweepStaleUndoFolders(base, QDate::currentDate());
}

// ---- stacks --------------------------------------------------------------

void KanvoxUnRedo::setSaved()
{
    // A record that cannot be written leaves the stack before it is counted.
    settleWrites(Undo);
    // The saved state is remembered as a stack height. Saved at 3 records, the document counts as
    // unchanged at height 3 and as changed at 2 or 4.
    savedCount = int32_t(undoStack.size());
    emit documentChanged(false);
}

// No stack has a height of -1, so the document counts as changed at every height until setSaved is
// called.
void KanvoxUnRedo::setChanged()
{
    savedCount = -1;
    emit documentChanged(true);
}

// Waits for the stack's writes first, so the caller cannot be given a record that a failed write
// is about to remove. Returns null for an empty stack.
UnRedoEntryPtr KanvoxUnRedo::topEntry(UnRedoStack stack)
{
    settleWrites(stack);
    const auto &s = stackOf(stack);
    return s.empty() ? nullptr : s.back();
}

// Names come from the running counts, not from the stack heights: undoCount 7 gives undo7 in the
// store's folder. The two numbers can drift apart, because dropUnwritten and clearStack leave the
// counts alone.
QString KanvoxUnRedo::nextFileName(UnRedoStack stack) const
{
    return stack == Undo ? tmpPath + "/undo" + QString::number(undoCount)
                         : tmpPath + "/redo" + QString::number(redoCount);
}

// Puts a record on a stack and raises that stack's count; a null record is ignored. The signal
// that a stack is no longer empty is sent only on the step from none to one.
void KanvoxUnRedo::pushEntry(const UnRedoEntryPtr &entry, UnRedoStack stack)
{
    if (!entry)
        return;
    // A record put back unapplied holds no picture beside its file.
    if (entry->kind == ImageData)
        ImageDataUnit::letKeptPictureGo(*entry);
    // Any record but the transform's values comes before a change of the
    // pictures: the records still written from pixels a layer holds end
    // first.
    if (entry->kind != TransformData)
        layerfile::LayerOpposite::settleLent();
    if (stack == Undo) {
        if (undoStack.empty())
            emit emptyUndo(false);
        undoStack.push_back(entry);
        ++undoCount;
        // Only the undo stack's height says whether the document differs from its saved state, so
        // the redo branch sends no such signal.
        emit documentChanged(int32_t(undoStack.size()) != savedCount);
    } else {
        if (redoStack.empty())
            emit emptyRedo(false);
        redoStack.push_back(entry);
        ++redoCount;
    }
}

void KanvoxUnRedo::pushWritingEntry(const UnRedoEntryPtr &entry, UnRedoStack stack, const std::string &path,
                                    std::shared_future<bool> written)
{
    if (!entry)
        return;
    // Listed before the push, so that a receiver of the documentChanged signal finds the record
    // already known as being written. The list must not keep the record alive, which is why its
    // entry is locked before each use.
    m_writing.push_back({entry, stack, path, std::move(written)});
    pushEntry(entry, stack);
}

// Blocks until each listed write of this stack has ended, then drops the records whose write
// failed. Writes of the other stack stay in the list.
void KanvoxUnRedo::settleWrites(UnRedoStack stack)
{
    // Taken out first: the signals below may bring the store back here.
    std::vector<Writing> mine;
    for (auto it = m_writing.begin(); it != m_writing.end();)
        if (it->stack == stack) {
            mine.push_back(std::move(*it));
            it = m_writing.erase(it);
        } else {
            ++it;
        }
    for (Writing &w : mine) {
        awaitUndoRecordWrite(w.path);
        // get() also waits if needed. A false result means the file cannot be relied on, so the
        // step is removed instead of failing later when it is undone.
        if (!w.written.get())
            dropUnwritten(stack, w.entry);
    }
    // The pixels of the writes that have ended are the layers' alone again.
    layerfile::LayerOpposite::releaseEndedLent();
}

// The variant of settleWrites that does not wait: it only deals with writes that are finished by
// now.
void KanvoxUnRedo::settleEndedWrites(UnRedoStack stack)
{
    std::vector<Writing> ended;
    // A wait of zero seconds just asks for the state; writes still running stay in m_writing for a
    // later call.
    for (auto it = m_writing.begin(); it != m_writing.end();)
        if (it->stack == stack && it->written.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            ended.push_back(std::move(*it));
            it = m_writing.erase(it);
        } else {
            ++it;
        }
    for (Writing &w : ended)
        if (!w.written.get())
            dropUnwritten(stack, w.entry);
}

// Removes a record by identity, not by position, since others may have been pushed above it since.
// If it was popped or released in the meantime, nothing happens.
void KanvoxUnRedo::dropUnwritten(UnRedoStack stack, const std::weak_ptr<UnRedoEntry> &entry)
{
    auto &s = stackOf(stack);
    const UnRedoEntryPtr e = entry.lock();
    const auto at = e ? std::find(s.begin(), s.end(), e) : s.end();
    if (at == s.end())
        return;
    // Its file goes with the entry. The counts stay: they name the files of
    // the records above it.
    s.erase(at);
    std::fprintf(stderr, "Undo: a record could not be written, its step is not kept\n");
    if (stack == Redo) {
        // The loss of one record may have emptied the stack, which receivers must hear just as
        // after a normal pop.
        if (s.empty())
            emit emptyRedo(true);
        return;
    }
    if (s.empty())
        emit emptyUndo(true);
    // The height has dropped by one, so the comparison with the saved height has to be announced
    // again.
    emit documentChanged(int32_t(s.size()) != savedCount);
}

// A record counts as being written until one of the settle methods takes it out of m_writing, even
// if its write has already ended.
bool KanvoxUnRedo::beingWritten(const UnRedoEntryPtr &entry) const
{
    return std::any_of(m_writing.begin(), m_writing.end(),
                       [&entry](const Writing &w) { return w.entry.lock() == entry; });
}

bool KanvoxUnRedo::isStackEmpty(UnRedoStack stack)
{
    // The number of records is known before their files are written; only
    // a write that fails takes one off, so the answer waits only where every
    // record left is still being written.
    settleEndedWrites(stack);
    // One record that is not being written proves the stack is not empty. With three records and
    // two still being written, the answer is false without any wait.
    const auto &s = stackOf(stack);
    if (std::any_of(s.begin(), s.end(), [this](const UnRedoEntryPtr &e) { return !beingWritten(e); }))
        return false;
    if (!s.empty())
        settleWrites(stack);
    return s.empty();
}

// Takes the top record off and returns it, or null when none is left. The caller becomes
// responsible for it: it is no longer on any stack and its count has been given back.
UnRedoEntryPtr KanvoxUnRedo::popEntry(UnRedoStack stack)
{
    auto &s = stackOf(stack);
    // -1 stands for an empty stack or a null top record, and so takes the waiting path below.
    const int topKind = s.empty() || !s.back() ? -1 : s.back()->kind;
    const bool topBeingWritten = topKind >= 0 && beingWritten(s.back());
    // A group's record is written at once: it comes off without waiting,
    // and the writes go on until the first record it groups is taken.
    if (topBeingWritten || (topKind != Multistep && topKind != ImageDataGroup)) {
        // The picture an image record is still written from stays for the
        // step, which then reads none of it back.
        if (topKind == ImageData && topBeingWritten)
            ImageDataUnit::keepPictureOfWrite(*s.back());
        // This may remove the top record itself when its write failed. That is why emptiness is
        // tested and the top read again afterwards, instead of reusing what was seen above.
        settleWrites(stack);
    }
    if (s.empty())
        return nullptr;
    // Taken off first: receivers read the store's state in the signals.
    UnRedoEntryPtr e = s.back();
    s.pop_back();
    if (stack == Undo) {
        // The start of a joined run may not lie above the stack. If the run began at 5 and undoing
        // brings the height to 3, it now begins at 3.
        if (m_joinFrom > int(s.size()))
            m_joinFrom = int(s.size());
        // The count falls with the pop, so the next record written reuses the number of the one
        // just taken.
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

// Empties a stack without looking at the results of its writes, unlike popEntry and topEntry,
// which wait for them.
void KanvoxUnRedo::clearStack(UnRedoStack stack)
{
    // The records go unread: a write on a thread of its own is not waited
    // for, its file goes as the write ends (discardUndoRecordFile). Those
    // written from pixels a layer still holds end here, before the pixels
    // may change.
    layerfile::LayerOpposite::settleLent();
    // These writes leave the list before their records go, so no later settle call reports a
    // failure for a step that has been thrown away.
    m_writing.erase(std::remove_if(m_writing.begin(), m_writing.end(),
                                   [stack](const Writing &w) { return w.stack == stack; }),
                    m_writing.end());
    stackOf(stack).clear();
    if (stack == Undo) {
        if (m_joinFrom > 0)
            m_joinFrom = 0;
        emit emptyUndo(true);
        // An empty undo stack matches the saved state only if the document was saved at height 0.
        emit documentChanged(savedCount != 0);
    } else {
        emit emptyRedo(true);
    }
}

// The gate for new steps: it says whether recording is possible and, if so, empties the redo
// stack, because those steps no longer fit the document once a new change is made. A refusal
// leaves both stacks untouched.
bool KanvoxUnRedo::beginPut()
{
    if (!recording || !tmpDirValid)
        return false;
    if (!redoStack.empty())
        clearStack(Redo);
    return true;
}

// Records refer to layers by id, since their place in the list can change between recording and
// undoing. Null means that the layer is gone or that there is no document.
Layer *KanvoxUnRedo::layerById(uint64_t id) const
{
    if (!doc)
        return nullptr;
    const int i = doc->indexOfLayerId(id);
    return i < 0 ? nullptr : doc->layers[i];
}

// ---- record makers -------------------------------------------------------

void KanvoxUnRedo::recordLayerNum(int lnum, UnRedoStack stack)
{
    // The record makers write to whichever stack they are given and do not pass beginPut. This
    // lets a step record its opposite on the other stack without emptying the redo stack; new
    // changes belong in the put slots below.
    LayerNumUnit::record(*this, lnum, stack);
}

void KanvoxUnRedo::recordColorData(QRgb col, int indx, UnRedoStack stack, uint64_t layerId)
{
    // Three kinds share this record maker. Each fills only its own value, the colour here or the
    // flag in the next two, and passes a neutral one for the other.
    ColorEntryUnit::record(*this, ColorData, col, false, indx, stack, layerId);
}

void KanvoxUnRedo::recordColorProtected(bool protectedCol, int indx, UnRedoStack stack, uint64_t layerId)
{
    ColorEntryUnit::record(*this, ColorProtected, 0, protectedCol, indx, stack, layerId);
}

void KanvoxUnRedo::recordColorTransparent(bool transparentCol, int indx, UnRedoStack stack, uint64_t layerId)
{
    ColorEntryUnit::record(*this, ColorTransparent, 0, transparentCol, indx, stack, layerId);
}

void KanvoxUnRedo::recordTransformData(double sx, double sy, double angle, int dstWid, int dstHei, UnRedoStack stack)
{
    TransformUnit::record(*this, sx, sy, angle, dstWid, dstHei, stack);
}

void KanvoxUnRedo::recordTileData(UnRedoStack stack)
{
    TileUnit::record(*this, stack);
}

void KanvoxUnRedo::recordInsRem(bool horizontal, int pos, int num, bool doInsert, UnRedoStack stack)
{
    InsRemUnit::record(*this, horizontal, pos, num, doInsert, stack);
}

void KanvoxUnRedo::recordLayerData(Layer *layer, LayerChangeType ctyp, UnRedoStack stack, const QRect *area,
                                   std::shared_ptr<LayerChangeParams> params)
{
    LayerDataUnit::record(*this, layer, ctyp, stack, area, std::move(params));
}

void KanvoxUnRedo::recordOppositeLayerData(UnRedoStack stack, int ctyp, const QRect *area, uint64_t layerId,
                                           std::shared_ptr<LayerChangeParams> params)
{
    // For the record that reverses a step being taken. It identifies the layer by id, where
    // recordLayerData is handed the layer itself.
    LayerDataUnit::recordOpposite(*this, stack, ctyp, area, layerId, std::move(params), nullptr);
}

void KanvoxUnRedo::putImageDataRecord(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cc,
                                      std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts,
                                      bool save, std::vector<uint8_t> *coverage, int coverageBytesPerRow,
                                      const KanvoxSpansImageSet *spans, int redo, Layer *layer,
                                      int spansOversampling)
{
    ImageDataUnit::record(*this, srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, coverage,
                          coverageBytesPerRow, spans, redo, layer, spansOversampling);
}

void KanvoxUnRedo::putImageDataRect(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cc,
                                    std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save,
                                    Layer *layer, bool allPixels)
{
    ImageDataUnit::recordRect(*this, srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, layer,
                              allPixels);
}

void KanvoxUnRedo::putImageDataLayerRect(const QRect &rect, std::shared_ptr<DrawingCanvas> cc,
                                         std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts,
                                         bool save, Layer *layer, bool allPixels)
{
    ImageDataUnit::recordLayerRect(*this, rect, std::move(cc), std::move(occ), std::move(ts), save, layer, allPixels);
}

void KanvoxUnRedo::putImageDataAllPixels(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cc,
                                         std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts,
                                         bool save, int redo, Layer *layer)
{
    ImageDataUnit::recordAllPixels(*this, srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, redo,
                                   layer);
}

void KanvoxUnRedo::putImageDataRegion(const QRegion &area, std::shared_ptr<DrawingCanvas> cc,
                                      std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts,
                                      bool save, Layer *layer, bool allPixels)
{
    ImageDataUnit::recordRegion(*this, area, std::move(cc), std::move(occ), std::move(ts), save, layer, allPixels);
}

// ---- put slots -----------------------------------------------------------

void KanvoxUnRedo::putLayerFilterData(int what, int fgCol, int bgCol, int penX, int penY, int value)
{
    // Tested in full before beginPut, so that a call without a current layer does not cost the
    // user the redo steps. beginPut then cannot refuse, and its result is not needed.
    if (!recording || !tmpDirValid || !doc || !doc->currentLayer())
        return;
    beginPut();
    LayerFilterUnit::record(*this, what, fgCol, bgCol, penX, penY, value);
}

void KanvoxUnRedo::putLayerData(Layer *sel, LayerChangeType ctyp, std::shared_ptr<LayerChangeParams> params)
{
    // The redo stack is emptied here, before the record is made, so a change that arrives through
    // the document's signal also ends the redo history.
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

// Adds a record that stands for the count records below it, so that they can be undone as one
// step. Those records must already be on the stack.
void KanvoxUnRedo::putMultistep(int count)
{
    if (beginPut())
        MultistepUnit::record(*this, count, Undo);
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
    // Remembered so that beginJoinedSteps can tell whether this very pick of a layer is still the
    // top record.
    m_lastPick = undoStack.back();
}

void KanvoxUnRedo::beginJoinedSteps(bool withLastPick)
{
    // Marks the height from which later records belong together. With 4 records, of which the top
    // one is the last layer pick, withLastPick gives 3, so the pick joins the run.
    m_joinFrom = int(undoStack.size());
    if (withLastPick && !undoStack.empty() && undoStack.back() == m_lastPick.lock())
        --m_joinFrom;
}

// Closes the run begun by beginJoinedSteps and groups its records into one step. A start at 3 and
// a height of 6 make a group of 3; fewer than two records need no group.
void KanvoxUnRedo::endJoinedSteps()
{
    const int from = m_joinFrom;
    // Reset before any return, so a run is closed whatever comes of it, and a second call without
    // a new start finds -1 and does nothing.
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

// The old document's steps mean nothing in a new one, so both stacks go. Recording is switched on
// here, after which beginPut can let steps through.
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
    // This record carries nothing but its kind and needs no file, so it is pushed without
    // beginPut: the redo stack stays and a missing folder does not matter.
    pushEntry(std::make_shared<UnRedoEntry>(SpecificData), Undo);
}

void KanvoxUnRedo::clearSpecificData()
{
    // Stops at the first record of another kind; specific records lying under it stay on the
    // stack.
    while (!undoStack.empty() && undoStack.back()->kind == SpecificData)
        popEntry(Undo);
    while (!redoStack.empty() && redoStack.back()->kind == SpecificData)
        popEntry(Redo);
}

void KanvoxUnRedo::putImageData(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cc,
                                std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save)
{
    // beginPut is called further down, but doc has to be tested here because its current layer is
    // fetched in the next call.
    if (!recording || !tmpDirValid || !doc)
        return;
    putImageData(srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, doc->currentLayer(), false);
}

void KanvoxUnRedo::putImageData(const QRegion &canvasArea, const QRegion &imageArea, std::shared_ptr<DrawingCanvas> cc,
                                std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save)
{
    if (!recording || !tmpDirValid || !doc)
        return;
    putImageData(canvasArea, imageArea, std::move(cc), std::move(occ), std::move(ts), save, doc->currentLayer(), false);
}

void KanvoxUnRedo::putImageData(const QRect &srcRec, const QRect &dstRec, std::shared_ptr<DrawingCanvas> cc,
                                std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save,
                                Layer *layer, bool allPixels)
{
    // The layer is tested first, so a null layer returns before beginPut can empty the redo stack.
    if (!layer || !beginPut())
        return;
    // The area is shifted by the layer's position before the layer maps it back to image pixels.
    // At position (100, 50), an area starting at (10, 10) is looked up from (110, 60). Tiles can
    // turn one rectangle into several pieces, hence a region.
    if (layer->useTiles) {
        // The pixels under the area on every tile it covers.
        putImageDataRegion(layer->refreshRegionInLayerImageCoords(dstRec.translated(layer->pos.topLeft())),
                           std::move(cc), std::move(occ), std::move(ts), save, layer, allPixels);
        return;
    }
    putImageDataRect(srcRec, dstRec, std::move(cc), std::move(occ), std::move(ts), save, layer, allPixels);
}

void KanvoxUnRedo::putImageData(const QRegion &, const QRegion &imageArea, std::shared_ptr<DrawingCanvas> cc,
                                std::shared_ptr<DrawingCanvas> occ, std::shared_ptr<UnredoToolState> ts, bool save,
                                Layer *layer, bool allPixels)
{
    putImageDataRegion(imageArea, std::move(cc), std::move(occ), std::move(ts), save, layer, allPixels);
}

// ---- applying --------------------------------------------------------------

void KanvoxUnRedo::applyLayerData(const UnRedoEntryPtr &entry, bool undoing)
{
    // The apply methods pass a record that is already off its stack to the unit that understands
    // it.
    LayerDataUnit::apply(*this, entry, undoing);
}

KanvoxUnRedo::Coverage KanvoxUnRedo::readImageDataCoverage(const UnRedoEntryPtr &entry)
{
    return ImageDataUnit::readCoverage(entry);
}

bool KanvoxUnRedo::restoreImageData(const UnRedoEntryPtr &entry, QRect &rect, QRect &box, int redo)
{
    return ImageDataUnit::restore(*this, entry, rect, box, redo);
}

void KanvoxUnRedo::applyImageData(const UnRedoEntryPtr &entry, int redo)
{
    ImageDataUnit::apply(*this, entry, redo);
}

void KanvoxUnRedo::undoRedoImageData(const UnRedoEntryPtr &entry, bool undoing)
{
    // step is not a static method, so it needs an object; a temporary one will do, as unitOf's
    // shared const units show.
    ImageDataUnit().step(*this, entry, undoing);
}

void KanvoxUnRedo::applyImageDataGroup(const UnRedoEntryPtr &entry, UnRedoStack from, UnRedoStack to)
{
    ImageDataGroupUnit::apply(*this, entry, from, to);
}

void KanvoxUnRedo::applyInsRem(const UnRedoEntryPtr &entry)
{
    // The units that take a reference get the record dereferenced here, so entry must not be null.
    InsRemUnit::apply(*this, *entry);
}

void KanvoxUnRedo::applyTileData(const UnRedoEntryPtr &entry)
{
    TileUnit::apply(*this, *entry);
}

void KanvoxUnRedo::applyColorData(const UnRedoEntryPtr &entry)
{
    ColorEntryUnit::apply(*this, *entry);
}

void KanvoxUnRedo::applyTransformData(const UnRedoEntryPtr &entry)
{
    TransformUnit::apply(*this, *entry);
}

void KanvoxUnRedo::applyLayerNum(const UnRedoEntryPtr &entry)
{
    LayerNumUnit::apply(*this, *entry);
}

void KanvoxUnRedo::applyColorProtected(const UnRedoEntryPtr &entry)
{
    // Protected and transparent marks are put back by the same unit, although each has its own
    // kind and record maker.
    ColorMarkUnit::apply(*this, *entry);
}

void KanvoxUnRedo::applyColorTransparent(const UnRedoEntryPtr &entry)
{
    ColorMarkUnit::apply(*this, *entry);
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

// Undoes steps from the top until one of the given kind has been undone. With kinds 1, 3, 0 from
// bottom to top and 3 asked for, the steps of kind 0 and 3 are undone and kind 1 stays.
void KanvoxUnRedo::undoUpToKind(int uobjType)
{
    // A kind the stack does not hold undoes nothing, not the whole history.
    settleWrites(Undo);
    const auto holdsKind = [this, uobjType] {
        return std::any_of(undoStack.begin(), undoStack.end(),
                           [uobjType](const UnRedoEntryPtr &e) { return e && e->kind == uobjType; });
    };
    while (!undoStack.empty() && undoStack.back() && holdsKind()) {
        // Read before the step, which takes the record off the stack.
        const int k = undoStack.back()->kind;
        undoStep();
        if (k == uobjType)
            break;
    }
}

namespace {

// A kind no unit steps: the record is dropped.
class NoUnit : public UndoUnit {
public:
    // Returning true lets undoOrRedoStep finish as after any other step, with the tool state
    // restored and the signal sent.
    bool step(KanvoxUnRedo &, const UnRedoEntryPtr &, bool) const override { return true; }
};

// The unit of each kind, by its number.
const UndoUnit &unitOf(UnRedoKind kind)
{
    // The units are built once, on the first call, and shared by all steps, so they may not keep
    // anything about a single step. The const table enforces this for their ordinary members.
    static const ImageDataUnit imageData;
    static const LayerDataUnit layerData;
    static const TransformUnit transform;
    static const ColorEntryUnit colorEntry;
    static const ImageDataGroupUnit imageDataGroup;
    static const LayerNumUnit layerNum;
    static const TileUnit tiles;
    static const InsRemUnit insRem;
    static const SpecificUnit specific;
    static const LayerFilterUnit layerFilter;
    static const ColorMarkUnit colorMark;
    static const MultistepUnit multistep;
    static const NoUnit none;
    // The position in the table is the number of the kind, so a new kind needs its unit at exactly
    // that place. Some units serve several kinds and appear more than once.
    static const UndoUnit *const table[] = {
        &imageData, &layerData, &transform,   &colorEntry, &imageDataGroup, &layerNum,  &tiles,    &insRem,
        &layerData, &specific,  &layerFilter, &colorMark,  &colorMark,      &multistep, &layerData};
    // Catches a missing or surplus unit at compile time, but not two units in the wrong order.
    static_assert(sizeof table / sizeof *table == FreeTransformData + 1, "a unit for every kind");
    // Numbers outside the table get the unit that does nothing, so the array is not read out of
    // range.
    return kind >= 0 && kind <= FreeTransformData ? *table[kind] : none;
}

} // namespace

// Runs one step in either direction: takes the top record, checks it against a running transform
// and hands it to its unit. Apart from the cases handled in the loop, the unit decides by its
// return value whether the step is announced.
void KanvoxUnRedo::undoOrRedoStep(bool undoing)
{
    const UnRedoStack from = undoing ? Undo : Redo;
    UnRedoEntryPtr r = popEntry(from);
    if (!r)
        return;
    // Counted once for each step that found a record, even if that record is put back below.
    if (doc)
        ++doc->undoRedoSteps;
    // Read once, before a unit runs, so that the checks below see the state in which the step
    // began.
    const bool transforming = doc && doc->transforming;
    // r is captured by reference: when the loop has skipped records, the tool state restored is
    // that of the record finally taken. Tools are restored before the signal, so its receivers
    // already see them.
    auto ending = [&] {
        if (tools)
            tools->restoreToolState(r->toolState, from);
        if (undoing)
            emit undo();
        else
            emit redo();
    };
    for (;;) {
        const UndoUnit &unit = unitOf(r->kind);
        // Units that accept any state run before the transform checks, so a running transform does
        // not hold them back.
        if (unit.stepsInAnyState(undoing)) {
            if (unit.step(*this, r, undoing))
                ending();
            return;
        }
        // While a transform runs only its own steps are taken; the others
        // wait, as they do under a free transform that is being undone.
        if (transforming || (undoing && doc && doc->freeTransformState == 1)) {
            // A record that has to wait goes back on the stack it came from, which also restores
            // the count that popEntry lowered. The undo or redo signal is still sent in that case.
            if (transforming && r->kind == TransformData)
                unit.step(*this, r, undoing);
            else
                pushEntry(r, from);
            return ending();
        }
        // Any other kind leaves the loop and is applied below. Only leftover transform records
        // keep it going, and they are dropped, not moved to the other stack.
        if (r->kind != TransformData)
            break;
        // A step of a transform that has ended: skipped.
        r = popEntry(from);
        // Only transform records were left, so nothing was applied and no signal is sent.
        if (!r)
            return;
    }
    // A unit that returns false ends the step quietly: no tool state is restored and neither undo
    // nor redo is emitted.
    if (unitOf(r->kind).step(*this, r, undoing))
        ending();
}
