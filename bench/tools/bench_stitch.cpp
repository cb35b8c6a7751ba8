// A stitch press on a 4096 x 4096 area of one colour (pattern 0, length 5),
// and its flood alone beside OpenCV's 4-connected floodFill from the same
// seed on the same picture; the press and the flood on 8-bit, RGB and RGBA
// pictures (the argument is the depth). The press committed through the
// real engine into an undo record, on a 4000 x 3000 RGB and RGBA picture
// beside the 8-bit one, the area whole or inside a frame, once all are seen
// to stitch the same pixels.
#include "BenchRig.h"
#include "document/KanvoxUnRedo.h"
#include "draw_undo_wiring.h"
#include "quiet_document_window.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDrawRefresh.h"
#include "tools/StitchTool.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QMouseEvent>

#include <cstring>

namespace {

constexpr int kSize = 4096;

struct NoEngine : KanvoxDrawRefresh {
    void refreshRBand(QRect, QRect, bool, FinishedMode, const QRegion *) override {}
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
    }
    void cancelPendingRBand() override {}
    void refreshRBand_GivenByRegionInLayerImage(Layer *, QRegion, bool, FinishedMode) override {}
};

struct Setup {
    NoEngine engine;
    KanvoxDoc doc;
    DrawOpSet ops{&doc, &engine};
    StitchTool tool{nullptr, &ops, &doc, PaintingTool, nullptr};
    explicit Setup(int depth = 8)
    {
        doc.newDoc(kSize, kSize, depth, 0xff000000, depth == 8 ? 4 : 0);
        doc.setPixelImageInUse(true);
        doc.setSpansImageSetInUse(false);
    }
    Layer *layer() { return doc.currentLayer(); }
};

void BM_StitchPress(benchmark::State &state)
{
    Setup s(int(state.range(0)));
    auto *press = new QMouseEvent(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
    auto w = QSharedPointer<KanvoxMouseEventWrapper>::create(press, true, 100, 100);
    for (auto _ : state) {
        s.layer()->drawingCanvas->clear();
        s.tool.mousePressed(w, nullptr);
        s.tool.mouseReleased(w, nullptr);
    }
}

void BM_StitchFloodOnly(benchmark::State &state)
{
    Setup s(int(state.range(0)));
    for (auto _ : state) {
        s.tool.beginPress(s.layer());
        benchmark::DoNotOptimize(s.tool.floodArea(100, 100));
    }
    s.tool.beginPress(s.layer());
    const StitchTool::Area a = s.tool.floodArea(100, 100);
    if (a.xmin != 0 || a.xend != kSize || a.ymin != 0 || a.ymax != kSize - 1)
        state.SkipWithError("the flood missed part of the area");
}

// The flood on a 4000 x 3000 area sprinkled with dots of another colour,
// one in every range(1) pixels at places a hash of (x, y) picks, as sprays
// and soft strokes leave a designer's picture: many short runs.
void BM_StitchFloodSpeckled(benchmark::State &state)
{
    const int depth = int(state.range(0)), every = int(state.range(1));
    KanvoxDoc doc;
    doc.newDoc(4000, 3000, depth, 0xff203040, depth == 8 ? 4 : 0);
    doc.setPixelImageInUse(true);
    doc.setSpansImageSetInUse(false);
    Layer *l = doc.currentLayer();
    for (KanvoxImage *img : {&l->origBuf, &l->imageBuf})
        for (int y = 0; y < img->height(); ++y)
            for (int x = 0; x < img->width(); ++x)
                if ((uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u) % uint32_t(every) == 0)
                    img->fillRect(x, y, 1, 1, depth == 8 ? 1 : 0xff806040);
    StitchTool tool{nullptr, nullptr, &doc, PaintingTool, nullptr};
    for (auto _ : state) {
        tool.beginPress(l);
        benchmark::DoNotOptimize(tool.floodArea(1, 1));
    }
    state.counters["pixelTests"] = double(tool.pixelTests) / double(state.iterations());
}

void BM_OpenCvFloodFill4(benchmark::State &state)
{
    cv::Mat picture(kSize, kSize, CV_8UC1, cv::Scalar(0));
    cv::Mat mask(kSize + 2, kSize + 2, CV_8UC1);
    for (auto _ : state) {
        mask.setTo(0);
        benchmark::DoNotOptimize(cv::floodFill(picture, mask, cv::Point(100, 100), cv::Scalar(1), nullptr,
                                               cv::Scalar(0), cv::Scalar(0), 4 | cv::FLOODFILL_MASK_ONLY | (1 << 8)));
    }
}

class NoColours : public UndoColorPanel {
public:
    QRgb colorAt(int) override { return 0; }
    void setColorPos(int) override {}
    void setColorWithoutUndo(QRgb) override {}
};

// The whole press as the window makes it: the stitches drawn, committed and
// recorded for undo. A framed picture has a border three pixels wide of
// another colour, so that the flat area inside starts and ends off the
// canvas's bytes, as most areas a designer presses do.
struct CommittedPress {
    benchrig::Rig rig;
    NoColours colours;
    testsupport::QuietDocumentWindow undoWindow;
    KanvoxUnRedo store{&undoWindow, &rig.doc, nullptr, &colours};
    StitchTool tool{&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr};
    KanvoxImage start;
    CommittedPress(int depth, bool framed) : rig(4000, 3000, depth, 0xff203040, depth == 8 ? 4 : 0)
    {
        if (framed) {
            Layer *l = rig.doc.currentLayer();
            const uint32_t border = depth == 8 ? 1 : 0xff806040;
            const int w = l->imageWidth(), h = l->imageHeight(), b = 3;
            for (KanvoxImage *img : {&l->origBuf, &l->imageBuf}) {
                img->fillRect(0, 0, w, b, border);
                img->fillRect(0, h - b, w, b, border);
                img->fillRect(0, 0, b, h, border);
                img->fillRect(w - b, 0, b, h, border);
            }
        }
        start = rig.doc.currentLayer()->origBuf.clone();
        store.newDocSlot();
        testsupport::recordDrawsIn(rig.draw, store);
        rig.ctrl.setCurrentTool(&tool, false);
        rig.draw.setFgColorIndx(2);
    }
    void press()
    {
        rig.ctrl.mousePressSlot(benchrig::mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton));
        rig.ctrl.mouseReleaseSlot(benchrig::mouse(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton));
    }
    // Undone and forgotten: the picture as it was.
    bool undo()
    {
        if (store.undoStack.size() != 1)
            return false;
        store.undoStep();
        store.clearStack(Undo);
        store.clearStack(Redo);
        return true;
    }
    // The pixels the press changed, as (x, y) in rows down.
    std::vector<std::pair<int, int>> changed()
    {
        std::vector<std::pair<int, int>> out;
        const KanvoxImage &img = rig.doc.currentLayer()->origBuf;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != start.pixel(x, y))
                    out.emplace_back(x, y);
        return out;
    }
};

// Arguments: the depth, and 1 for the framed picture.
void BM_StitchPressCommitted(benchmark::State &state)
{
    const bool framed = state.range(1) != 0;
    static std::vector<std::pair<int, int>> eightBit[2];
    if (eightBit[framed].empty()) {
        CommittedPress p(8, framed);
        p.press();
        eightBit[framed] = p.changed();
    }
    CommittedPress p(int(state.range(0)), framed);
    p.press();
    if (p.changed() != eightBit[framed] || eightBit[framed].empty()) {
        state.SkipWithError("the press stitched other pixels than on the 8-bit picture");
        return;
    }
    if (!p.undo() || !p.changed().empty()) {
        state.SkipWithError("undo did not give the picture back");
        return;
    }
    for (auto _ : state) {
        p.press();
        state.PauseTiming();
        if (!p.undo())
            state.SkipWithError("the press made no record");
        state.ResumeTiming();
    }
    state.counters["stitches"] = double(eightBit[framed].size());
}

} // namespace

BENCHMARK(BM_StitchPressCommitted)
    ->ArgsProduct({{8, 24, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StitchPress)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StitchFloodOnly)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StitchFloodSpeckled)->ArgsProduct({{8, 24}, {50, 500, 5000}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvFloodFill4)->Unit(benchmark::kMillisecond);
// The tool loads its icon and the committed press's rig makes a view: the
// toolkit's widgets.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
