#include "document/undo/LayerDataUnit.h"

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "document/UndoTarget.h"
#include "document/undo/LayerDataFile.h"
#include "document/undo/TileUnit.h"

#include "core/WaitCursor.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using layerfile::takesSnapshot;
using layerfile::sectionBytes;
using layerfile::LayerOpposite;
using layerfile::sectionSource;
using layerfile::writeSections;

namespace {

UnRedoKind kindOf(int ctyp)
{
    return ctyp == MergeLayer ? MergeLayerData : ctyp == FreeTransformLayer ? FreeTransformData : LayerData;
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

} // namespace

namespace layerfile {

bool LayerOpposite::Job::write()
{
    UndoRecordWriter f;
    if (!f.open(path, bytes))
        return false;
    writeSections(f, source, d, snapshot, part);
    if (!f.close()) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

void LayerOpposite::Job::run()
{
    waitWhileUndoRecordWritesHeld();
    setUndoRecordWriterOf(path);
    const bool ok = write();
    source = SectionSource();
    part = KanvoxImage();
    written.set_value(ok);
    finishUndoRecordWrite(path, true);
    setUndoRecordWriterOf(std::string());
}

void LayerOpposite::Job::runLent(std::promise<bool> &answer)
{
    waitWhileUndoRecordWritesHeld();
    const std::string file = path;
    setUndoRecordWriterOf(file);
    const bool ok = write();
    answer.set_value(ok);
    finishUndoRecordWrite(file, true);
    setUndoRecordWriterOf(std::string());
}

namespace {

// The jobs lend() began on this thread, kept until their writes have ended.
struct LentJobs {
    std::vector<std::shared_ptr<LayerOpposite::Job>> jobs;
    ~LentJobs() { LayerOpposite::settleLent(); }
};
thread_local LentJobs t_lent;

bool ended(const LayerOpposite::Job &job)
{
    return job.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

void LayerOpposite::settleLent()
{
    auto &jobs = t_lent.jobs;
    if (jobs.empty())
        return;
    std::vector<std::shared_ptr<Job>> mine;
    mine.swap(jobs);
    std::optional<WaitCursor> wait;
    for (const auto &j : mine)
        if (!ended(*j)) {
            if (!wait)
                wait.emplace();
            // Its path stays registered until the write has answered.
            awaitUndoRecordWrite(j->path);
            j->done.wait();
        }
    // The handles go here, where they were taken.
}

void LayerOpposite::releaseEndedLent()
{
    auto &jobs = t_lent.jobs;
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const auto &j) { return ended(*j); }), jobs.end());
}

void LayerOpposite::lend()
{
    std::shared_ptr<Job> job = std::move(m_job);
    m_job.reset();
    releaseEndedLent();
    t_lent.jobs.push_back(job);
    // The thread's own answer: the job may go as soon as it is set.
    auto answer = std::make_shared<std::promise<bool>>(std::move(job->written));
    Job *lent = job.get();
    undoRecordWriteStarted();
    try {
        std::thread([lent, answer] { lent->runLent(*answer); }).detach();
    } catch (const std::exception &) {
        // No thread to be had: written here.
        lent->runLent(*answer);
    }
}

void LayerOpposite::take(std::shared_ptr<Job> job)
{
    finish();
    m_job = std::move(job);
}

void LayerOpposite::beforeMainChanges(const Layer &main)
{
    if (m_job && !m_job->part.isNull() && m_job->part.data() == main.imageBuf.data())
        writeHere();
}

void LayerOpposite::writeHere()
{
    const std::shared_ptr<Job> job = std::move(m_job);
    m_job.reset();
    setUndoRecordWriterOf(job->path);
    const bool ok = job->write();
    setUndoRecordWriterOf(std::string());
    job->written.set_value(ok);
    finishUndoRecordWrite(job->path);
}

void LayerOpposite::finish()
{
    if (!m_job)
        return;
    // The images are the thread's alone, or they stay here: handles count
    // without locks, so no other may be left once it starts.
    auto own = [](const KanvoxImage &img) { return !img.data() || img.data()->refCount == 1; };
    if (!own(m_job->source.orig) || !own(m_job->part))
        return m_lending ? lend() : writeHere();
    std::shared_ptr<Job> job = std::move(m_job);
    m_job.reset();
    undoRecordWriteStarted();
    try {
        std::thread([job] { job->run(); }).detach();
    } catch (const std::exception &) {
        // No thread to be had: written here.
        job->run();
    }
}

} // namespace layerfile

namespace {

thread_local LayerRecordsWrittenLater *t_writtenLater = nullptr;
std::atomic<bool> g_writtenLaterOn{true};

} // namespace

LayerRecordsWrittenLater::LayerRecordsWrittenLater(bool lending)
    : m_opposite(std::make_unique<LayerOpposite>(lending)), m_outer(t_writtenLater)
{
    t_writtenLater = this;
}

LayerRecordsWrittenLater::~LayerRecordsWrittenLater()
{
    finish();
}

void LayerRecordsWrittenLater::finish()
{
    if (t_writtenLater == this)
        t_writtenLater = m_outer;
    if (m_opposite)
        m_opposite->finish();
}

LayerOpposite *LayerRecordsWrittenLater::current()
{
    return t_writtenLater && g_writtenLaterOn.load(std::memory_order_relaxed) ? t_writtenLater->m_opposite.get()
                                                                              : nullptr;
}

void LayerRecordsWrittenLater::setOn(bool on)
{
    g_writtenLaterOn.store(on, std::memory_order_relaxed);
}

void LayerDataUnit::record(KanvoxUnRedo &store, Layer *layer, LayerChangeType ctyp, UnRedoStack stack,
                           const QRect *area, std::shared_ptr<LayerChangeParams> params, LayerOpposite *opposite)
{
    KanvoxDoc *doc = store.doc;
    if (!layer) {
        qDebug("KanvoxUnRedo pointer NULL!");
        return;
    }
    if (!opposite)
        opposite = LayerRecordsWrittenLater::current();
    const QString name = store.nextFileName(stack);
    // The file is opened once the record knows its size.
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
        TileUnit::describe(layer, *d->mainTiling);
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
        // The main image is compressed where it lies, before this returns,
        // where the record keeps all of it: no copy of it is made.
        const QRect under(d->x, d->y, d->posWidth, d->posHeight);
        const bool wholeMain = under == mo.rect() && !mo.isNull() &&
                               (mo.type() == TRUE_COL || mo.type() == RGBA || mo.type() == CMAP) &&
                               mo.bytesPerLine() == KanvoxImageData::bytesPerLineFor(mo.type(), mo.width());
        if (ctyp == AddBorderFromSelection || ((ctyp == MergeLayer || underDeleted) && mo.type() == CMAP))
            part = mo;
        else if (underLayer && main->useTiles)
            part = main->repeatImage(under, false, nullptr);
        else if (underLayer && wholeMain)
            part = mo;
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

    const bool snapshot = takesSnapshot(ctyp, stack);
    const int64_t bytes = sectionBytes(*d, snapshot) + (cut ? sectionBytes(*d->cut, true) : 0);
    auto e = std::make_shared<UnRedoEntry>(kindOf(ctyp));
    e->transparencyMode = store.app ? store.app->selectTransparencyMode() : 0;
    if (opposite && !cut) {
        // Pushed now, written once the step has let go of the images.
        auto job = std::make_shared<LayerOpposite::Job>();
        job->path = localPath(name);
        job->bytes = bytes;
        job->d = *d;
        job->d.layerChangeParams.reset();
        job->d.mainTiling.reset();
        job->snapshot = snapshot;
        job->source = sectionSource(*layer);
        if (!snapshot && ctyp != ChangeColorTable)
            job->source.orig = KanvoxImage();
        job->part = part;
        const std::shared_future<bool> written = job->written.get_future().share();
        job->done = written;
        e->payload = std::move(d);
        registerUndoRecordWrite(job->path);
        opposite->take(job);
        store.pushWritingEntry(e, stack, job->path, written);
        return;
    }
    UndoRecordWriter f;
    if (!f.open(localPath(name), bytes))
        return;
    writeSections(f, sectionSource(*layer), *d, snapshot, part);
    if (cut)
        writeSections(f, sectionSource(*cut), *d->cut, true, KanvoxImage());
    if (!f.close()) {
        std::remove(localPath(name).c_str());
        return;
    }
    e->payload = std::move(d);
    store.pushEntry(e, stack);
}

void LayerDataUnit::recordOpposite(KanvoxUnRedo &store, UnRedoStack stack, int ctyp, const QRect *area,
                                   uint64_t layerId, std::shared_ptr<LayerChangeParams> params,
                                   const LayerUndoData *applying, LayerOpposite *opposite)
{
    KanvoxDoc *doc = store.doc;
    const auto &onStack = stack == Undo ? store.undoStack : store.redoStack;
    if (!doc || !doc->currentLayer() || ctyp < 0 || ctyp > lastLayerChangeType)
        return;
    if (ctyp == DeleteLayer || (ctyp == MergeLayer && area)) {
        // The layer comes back: its opposite names it by the identity it gets.
        // A delete's opposite also keeps the main image under the layer as
        // it is now: a paste over a floating layer merged that layer into
        // the main image before the delete, and its redo gives that back.
        const size_t before = onStack.size();
        if (ctyp == DeleteLayer && applying) {
            const QRect under(applying->x, applying->y, applying->posWidth, applying->posHeight);
            record(store, doc->currentLayer(), CreateLayer, stack, &under, nullptr, opposite);
        } else if (ctyp == DeleteLayer)
            record(store, doc->currentLayer(), CreateLayer, stack, nullptr, nullptr);
        else
            record(store, doc->currentLayer(), MergeLayer, stack, area, nullptr);
        if (onStack.size() > before)
            if (auto *d = onStack.back()->as<LayerUndoData>())
                d->layerId = layerId;
        return;
    }
    if (ctyp == CropToSelection) {
        // The layer cut out is the main layer now; undo puts it back above.
        if (doc->mainLayer)
            record(store, doc->mainLayer, RecropToSelection, stack, nullptr, nullptr);
        return;
    }
    UndoTarget target(doc, layerId);
    if (!target.valid())
        return;
    Layer *cur = doc->currentLayer();
    switch (ctyp) {
    case CreateLayer:
        record(store, cur, DeleteLayer, stack, nullptr, nullptr, opposite);
        break;
    case RecropToSelection:
        record(store, doc->mainLayer, CropToSelection, stack, nullptr, nullptr);
        break;
    case ChangeLayerFlip:
    case AddBorderFromSelection:
        record(store, cur, LayerChangeType(ctyp), stack, nullptr, std::move(params));
        break;
    case CutLayerX:
    case CutLayerY:
    case SwapColors:
    case MirrorLayerDiagonal0:
    case MirrorLayerDiagonal1:
    case MirrorLayerDiagonal2:
    case MirrorLayerDiagonal3: {
        const size_t before = onStack.size();
        record(store, cur, LayerChangeType(ctyp), stack, nullptr, nullptr);
        if (applying && onStack.size() > before)
            if (auto *d = onStack.back()->as<LayerUndoData>()) {
                // A diagonal mirror done again fills with the background it
                // was done with, not the one chosen since.
                d->bgNum = applying->bgNum;
                d->bgCol = applying->bgCol;
                // A cut shifts back by the complement of the amount being
                // applied; a swap exchanges the pair of the applied record,
                // not the layer's latest one.
                if (ctyp == CutLayerX)
                    d->shiftWidth = d->width - applying->shiftWidth;
                else if (ctyp == CutLayerY)
                    d->shiftHeight = d->height - applying->shiftHeight;
                d->swapColor1 = applying->swapColor1;
                d->swapColor2 = applying->swapColor2;
            }
        break;
    }
    default:
        record(store, cur, LayerChangeType(ctyp), stack, nullptr, nullptr);
        break;
    }
}

namespace {

void undoRedoLayerData(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing)
{
    KanvoxDoc *doc = store.doc;
    auto *d = r->as<LayerUndoData>();
    if (!d)
        return;
    const UnRedoStack to = undoing ? Redo : Undo;
    const QString mainName = doc && doc->mainLayer ? doc->mainLayer->imageBuf.name() : QString();
    if (r->kind == MergeLayerData && undoing) {
        const QRect area(d->x, d->y, d->width, d->height);
        LayerDataUnit::recordOpposite(store, to, d->ctyp, &area, d->layerId, d->layerChangeParams, nullptr);
        LayerDataUnit::apply(store, r, undoing);
    } else if (r->kind == FreeTransformData && undoing && doc && doc->freeTransformState == 2) {
        doc->resetFreeTransformState();
        LayerDataUnit::apply(store, r, undoing);
    } else {
        // A layer made again or deleted: its opposite is written from the
        // images the step lets go of.
        LayerOpposite opposite;
        LayerDataUnit::recordOpposite(store, to, d->ctyp, nullptr, d->layerId, d->layerChangeParams, d, &opposite);
        LayerDataUnit::apply(store, r, undoing, &opposite);
    }
    if (doc && doc->mainLayer)
        doc->mainLayer->imageBuf.setName(mainName);
    if (doc)
        doc->emitLayerChanged(true, false);
}

void redoMerge(KanvoxUnRedo &store, const UnRedoEntryPtr &r)
{
    KanvoxDoc *doc = store.doc;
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
        LayerDataUnit::record(store, cur, MergeLayer, Undo, nullptr, nullptr);
        if (store.ops)
            store.ops->mergeCurrentLayerIntoMain(r->transparencyMode);
    }
    doc->refreshRect(pos);
}

} // namespace

bool LayerDataUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    KanvoxDoc *doc = store.doc;
    if (r->kind == MergeLayerData && !undoing) {
        // The record names its layer: whichever layer is current now (the
        // main layer too) does not decide.
        if (!doc || !doc->currentLayer() || doc->transforming || doc->protectLayer)
            return false;
        redoMerge(store, r);
        return true;
    }
    if (undoing && (!doc || !doc->currentLayer()))
        return false;
    undoRedoLayerData(store, r, undoing);
    return true;
}
