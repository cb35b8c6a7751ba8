// Undo and redo of a change over a whole 4096 x 4096 indexed layer, recorded
// as image data, beside the whole-image snapshot record of the same layer and
// plain zlib over the same bytes. Each run first checks that the records give
// back exactly the pixels they were taken from.
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "kplatform.h"
#include "quiet_document_window.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kSide = 4096;

class Panel : public UndoColorPanel {
public:
    QRgb colorAt(int) override { return 0; }
    void setColorPos(int) override {}
    void setColorWithoutUndo(QRgb) override {}
};

using Window = testsupport::QuietDocumentWindow;

// A woven-looking picture: stripes and checks of a few colours, one band in
// eight dithered between two of them, and a stray pixel in 64 elsewhere.
std::vector<uint8_t> picture(unsigned seed)
{
    std::vector<uint8_t> px(size_t(kSide) * kSide);
    unsigned s = seed;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            s = s * 1103515245u + 12345u;
            const unsigned r = s >> 16;
            int v = ((x / 12) ^ (y / 8)) % 6 + ((x + y) / 64) % 3 * 6;
            if ((y / 256) % 8 == int(seed % 8))
                v = 20 + int(r & 1);
            else if ((r & 63) == 0)
                v = int(r >> 6) & 31;
            px[size_t(y) * kSide + size_t(x)] = uint8_t(v);
        }
    return px;
}

void putPixels(Layer *l, const std::vector<uint8_t> &px)
{
    for (KanvoxImage *img : {&l->imageBuf, &l->origBuf})
        for (int y = 0; y < kSide; ++y)
            std::memcpy(img->scanLine(y), px.data() + size_t(y) * kSide, kSide);
}

bool holds(const KanvoxImage &img, const std::vector<uint8_t> &px)
{
    for (int y = 0; y < kSide; ++y)
        if (std::memcmp(img.scanLine(y), px.data() + size_t(y) * kSide, kSide) != 0)
            return false;
    return true;
}

int64_t fileBytes(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// A document of one 4096 x 4096 8-bit layer and its undo store.
struct Rig {
    Panel panel;
    Window window;
    KanvoxDoc doc{nullptr};
    KanvoxUnRedo store{&window, &doc, nullptr, &panel};
    std::vector<uint8_t> before = picture(1), after = picture(2);
    Rig()
    {
        doc.newDoc(kSide, kSide, 8, qRgb(255, 255, 255), 32);
        putPixels(layer(), before);
    }
    Layer *layer() { return doc.currentLayer(); }
    bool layerHolds(const std::vector<uint8_t> &px)
    {
        return holds(layer()->imageBuf, px) && holds(layer()->origBuf, px);
    }
    // The whole layer recorded as image data or as a snapshot.
    void record(bool snapshot)
    {
        if (snapshot)
            store.recordLayerData(layer(), ChangeLayerImage, Undo, nullptr, nullptr);
        else
            store.putImageData(QRect(0, 0, kSide, kSide), QRect(0, 0, kSide, kSide), nullptr, nullptr, nullptr, false,
                               layer(), true);
    }
    // Recorded, then changed.
    void change(bool snapshot)
    {
        record(snapshot);
        putPixels(layer(), after);
    }
    QString lastFile() const
    {
        const UnRedoEntryPtr &e = store.undoStack.back();
        if (const auto *d = e->as<UnRedoImageData>())
            return d->fileName;
        const auto *d = e->as<LayerUndoData>();
        return d ? d->fileName : QString();
    }
    void clear()
    {
        store.clearStack(Undo);
        store.clearStack(Redo);
        putPixels(layer(), before);
    }
};

Rig &rig()
{
    static Rig *r = new Rig;
    return *r;
}

bool fail(benchmark::State &state, const char *why)
{
    state.SkipWithError(why);
    return false;
}

// Undo gives back the picture before the change and redo the one after.
bool checkRoundTrip(benchmark::State &state, bool snapshot)
{
    Rig &r = rig();
    r.clear();
    r.change(snapshot);
    if (r.store.undoStack.size() != 1)
        return fail(state, "nothing recorded");
    r.store.undoStep();
    if (!r.layerHolds(r.before))
        return fail(state, "undo did not give back the pixels");
    if (snapshot)
        return true;
    r.store.redoStep();
    if (!r.layerHolds(r.after))
        return fail(state, "redo did not give back the pixels");
    return true;
}

void recordBench(benchmark::State &state, bool snapshot)
{
    if (!checkRoundTrip(state, snapshot))
        return;
    Rig &r = rig();
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.clear();
        state.ResumeTiming();
        r.record(snapshot);
        state.PauseTiming();
        bytes = fileBytes(r.lastFile());
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(bytes);
}

void BM_RecordImageData(benchmark::State &state) { recordBench(state, false); }
BENCHMARK(BM_RecordImageData)->Unit(benchmark::kMillisecond)->UseRealTime();

// One step each way: an undo, then a redo, each timed on its own.
void undoRedo(benchmark::State &state, bool undo)
{
    if (!checkRoundTrip(state, false))
        return;
    Rig &r = rig();
    r.clear();
    r.change(false);
    for (auto _ : state) {
        if (undo) {
            r.store.undoStep();
            state.PauseTiming();
            r.store.redoStep();
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            r.store.undoStep();
            state.ResumeTiming();
            r.store.redoStep();
        }
    }
    if (!r.layerHolds(r.after))
        state.SkipWithError("the steps did not end on the changed pixels");
}

void BM_UndoImageData(benchmark::State &state) { undoRedo(state, true); }
BENCHMARK(BM_UndoImageData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RedoImageData(benchmark::State &state) { undoRedo(state, false); }
BENCHMARK(BM_RedoImageData)->Unit(benchmark::kMillisecond)->UseRealTime();

// The references: the whole-image snapshot record of the same layer ...
void BM_RecordSnapshot(benchmark::State &state) { recordBench(state, true); }
BENCHMARK(BM_RecordSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoSnapshot(benchmark::State &state)
{
    if (!checkRoundTrip(state, true))
        return;
    Rig &r = rig();
    for (auto _ : state) {
        state.PauseTiming();
        r.clear();
        r.change(true);
        state.ResumeTiming();
        r.store.undoStep();
    }
    if (!r.layerHolds(r.before))
        state.SkipWithError("the snapshot undo did not give back the pixels");
}
BENCHMARK(BM_UndoSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... and plain zlib writing and reading the layer's bytes in one call, at
// the level the snapshot records use and at level 1.
std::string zlibPath()
{
    return std::string(kp_tmp_dir()) + "/bench_undo_image.gz";
}

void BM_ZlibWrite(benchmark::State &state)
{
    const std::vector<uint8_t> &px = rig().before;
    const std::string path = zlibPath();
    const std::string mode = "wb" + std::to_string(state.range(0));
    for (auto _ : state) {
        gzFile f = gzopen(path.c_str(), mode.c_str());
        if (!f || gzwrite(f, px.data(), unsigned(px.size())) != int(px.size()) || gzclose(f) != Z_OK) {
            state.SkipWithError("zlib write failed");
            break;
        }
    }
    struct stat st;
    state.counters["file_bytes"] = ::stat(path.c_str(), &st) == 0 ? double(st.st_size) : -1;
}
BENCHMARK(BM_ZlibWrite)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibRead(benchmark::State &state)
{
    const std::vector<uint8_t> &px = rig().before;
    const std::string path = zlibPath();
    const std::string mode = "wb" + std::to_string(state.range(0));
    gzFile w = gzopen(path.c_str(), mode.c_str());
    if (!w || gzwrite(w, px.data(), unsigned(px.size())) != int(px.size()) || gzclose(w) != Z_OK) {
        state.SkipWithError("zlib write failed");
        return;
    }
    std::vector<uint8_t> got(px.size());
    for (auto _ : state) {
        gzFile f = gzopen(path.c_str(), "rb");
        const int n = f ? gzread(f, got.data(), unsigned(got.size())) : -1;
        if (f)
            gzclose(f);
        if (n != int(got.size())) {
            state.SkipWithError("zlib read failed");
            break;
        }
    }
    if (got != px)
        state.SkipWithError("zlib gave back other bytes");
    ::unlink(path.c_str());
}
BENCHMARK(BM_ZlibRead)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
