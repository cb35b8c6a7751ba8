// A stitch press on a 4096 x 4096 area of one colour (pattern 0, length 5),
// and its flood alone beside OpenCV's 4-connected floodFill from the same
// seed on the same picture; the press and the flood on 8-bit, RGB and RGBA
// pictures (the argument is the depth).
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDrawRefresh.h"
#include "tools/StitchTool.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QGuiApplication>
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

} // namespace

BENCHMARK(BM_StitchPress)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StitchFloodOnly)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvFloodFill4)->Unit(benchmark::kMillisecond);
// The tool loads its icon, which needs the toolkit's GUI object.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
