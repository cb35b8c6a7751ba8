// Inserting and removing pixel columns beside OpenCV and QPainter doing the
// same amount of pixel work: 100 columns into an 8000² 8-bit image vs
// cv::hconcat of both parts and the band; an 8000 x 100 brush band from a
// 64² RGBA brush vs drawTiledPixmap; a path cut of 4000² along 4000 points
// vs drawing the near and far parts through their polygon clips.
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "tools/InsertRemovePixels.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <sys/resource.h>

#include <cstring>
#include <memory>

namespace {

// Times column insertion, brush bands and path cuts, each through the project's own call and, for
// all but the photo layer cut, through an OpenCV or QPainter counterpart. Every benchmark builds
// its source outside the timed loop and makes its result inside it, so allocating the result is
// part of the time. The results are not compared with each other. Benchmarks that use a Layer, a
// QPixmap or QPainter call application() first, which creates one offscreen QApplication and keeps
// it for the whole process.
QApplication *application()
{
    static int argc = 1;
    static char name[] = "bench_insert_remove";
    static char *argv[] = {name};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

constexpr int Big = 8000;

void BM_InsertColumns(benchmark::State &state)
{
    KanvoxImage src;
    src.create(Big, Big, 8);
    std::memset(src.bits(), 7, size_t(src.bytesPerLine()) * Big);
    for (auto _ : state) {
        // Starts from the 8000 pixel source each time; otherwise the image would grow by 100
        // columns per iteration.
        KanvoxImage img = src;
        KanvoxImage::insertRemoveColumns(img, 100, Big / 2, 1, 0, true, false, nullptr);
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_InsertColumns)->Unit(benchmark::kMillisecond);

// The tool's straight cut on a 4000 x 3000 RGBA layer: 40 columns put in,
// then taken out again, by turns. Counts the page faults and the CPU time
// of every thread (the bands fill the pictures) per cut.
void BM_LayerCutOfAPhoto(benchmark::State &state)
{
    application();
    KanvoxDoc doc;
    KanvoxImage photo;
    photo.create(4000, 3000, 32);
    for (int y = 0; y < 3000; ++y)
        std::memset(photo.scanLine(y), y & 255, size_t(photo.bytesPerLine()));
    auto layer = std::make_unique<Layer>(nullptr, &doc, MainLayer, Layer::RectangleG, 1.0, 1.0);
    layer->setImage(photo, 0, 0, nullptr, CanvasMode());
    // Empties the local image, so this function holds no second copy or share of the photo during
    // the cuts.
    photo = KanvoxImage();
    bool insert = true;
    rusage before{}, after{};
    // RUSAGE_SELF sums over all threads of the process. Reading it right around the loop keeps the
    // making of the photo out of the counters.
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        layer->insertRemoveColumns(1000, 40, insert, true, false, nullptr);
        // The width goes 4000, 4040, 4000 and so on. The 16 fixed iterations make 8 insertions and
        // 8 removals, so the averages weigh both equally.
        insert = !insert;
        benchmark::DoNotOptimize(layer->imageBuf.bits());
    }
    getrusage(RUSAGE_SELF, &after);
    // 2 s and 500000 µs give 2500 ms.
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    state.counters["faults"] =
        benchmark::Counter(double(after.ru_minflt - before.ru_minflt), benchmark::Counter::kAvgIterations);
    // User plus system time, which can exceed the wall time when threads run side by side.
    state.counters["allCpuMs"] = benchmark::Counter(
        ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime),
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LayerCutOfAPhoto)->Unit(benchmark::kMillisecond)->Iterations(16);

void BM_InsertColumnsOpenCV(benchmark::State &state)
{
    cv::Mat src(Big, Big, CV_8UC1, cv::Scalar(7));
    cv::Mat band(Big, 100, CV_8UC1, cv::Scalar(1));
    for (auto _ : state) {
        cv::Mat out;
        // colRange() only refers to src, so the pixels are copied once, by hconcat, into a picture
        // 4000 + 100 + 4000 = 8100 wide.
        cv::hconcat(std::vector<cv::Mat>{src.colRange(0, Big / 2), band, src.colRange(Big / 2, Big)}, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_InsertColumnsOpenCV)->Unit(benchmark::kMillisecond);

insrem::BrushSource rgbaBrush()
{
    insrem::BrushSource b;
    b.image.create(64, 64, 32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t *p = b.image.scanLine(y) + 4 * x;
            // The largest values are 63 * 4 = 252 and 126 * 2 = 252, so nothing wraps. Alpha
            // varies over the brush, so its pixels are mostly translucent.
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = 90, p[3] = uint8_t((x + y) * 2);
        }
    b.mask = QImage(64, 64, QImage::Format_MonoLSB);
    // Sets every mask bit, so the whole square belongs to the brush.
    b.mask.fill(1);
    return b;
}

void BM_BrushBand(benchmark::State &state)
{
    KanvoxImage layer;
    layer.create(16, 16, 32);
    const insrem::BrushSource b = rgbaBrush();
    for (auto _ : state) {
        auto band = insrem::brushBand(layer, 1, qRgb(10, 20, 30), b, Big, 100, 0, 0);
        benchmark::DoNotOptimize(band.data());
    }
}
BENCHMARK(BM_BrushBand)->Unit(benchmark::kMillisecond);

void BM_BrushBandQPainter(benchmark::State &state)
{
    application();
    QImage tile(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            tile.setPixel(x, y, qRgba(x * 4, y * 4, 90, (x + y) * 2));
    // Converted once, outside the loop. A QPixmap needs the application to exist.
    const QPixmap pm = QPixmap::fromImage(tile);
    for (auto _ : state) {
        QImage band(Big, 100, QImage::Format_ARGB32);
        // An opaque ground in the colour given to brushBand(), for the translucent tile to blend
        // with.
        band.fill(qRgb(10, 20, 30));
        QPainter p(&band);
        p.drawTiledPixmap(band.rect(), pm);
        p.end();
        benchmark::DoNotOptimize(band.bits());
    }
}
BENCHMARK(BM_BrushBandQPainter)->Unit(benchmark::kMillisecond);

constexpr int Mid = 4000;

QVector<QPoint> wavyPath()
{
    QVector<QPoint> path;
    // One point per row, in a zigzag between x = 2000 and 2100: row 50 gives 2050, row 100 gives
    // 2100, row 150 gives 2050 and row 199 gives 2001. Neighbouring rows differ by one column, so
    // the path has no gaps.
    for (int y = 0; y < Mid; ++y)
        path.append(QPoint(Mid / 2 + (y % 200 < 100 ? y % 100 : 100 - y % 100), y));
    return path;
}

void BM_PathCut(benchmark::State &state)
{
    KanvoxImage src;
    src.create(Mid, Mid, 8);
    std::memset(src.bits(), 7, size_t(src.bytesPerLine()) * Mid);
    const QVector<QPoint> path = wavyPath();
    for (auto _ : state) {
        // As the tool runs it: the cut line and the path's sides each time.
        const std::vector<int> cut = insrem::pathCutLine(path, true, Mid);
        const insrem::PathSides sides = insrem::pathSides(path, true, Mid, Mid);
        KanvoxImage out = insrem::cutAlongPath(src, true, true, 10, cut, 2, {}, 1, 0, &sides);
        benchmark::DoNotOptimize(out.bits());
    }
}
BENCHMARK(BM_PathCut)->Unit(benchmark::kMillisecond);

void BM_PathCutQPainter(benchmark::State &state)
{
    application();
    QImage src(Mid, Mid, QImage::Format_Indexed8);
    src.setColorCount(2);
    src.fill(1);
    // Converted before the loop, so that drawing into the RGB32 result needs no format change.
    const QImage srcRgb = src.convertToFormat(QImage::Format_RGB32);
    QPolygon near = QPolygon(wavyPath());
    // The left corners go before and after the path, which makes the outline run down the path and
    // back along the left edge.
    near.prepend(QPoint(0, 0));
    near.append(QPoint(0, Mid - 1));
    // Moved one pixel to the right, so the far part begins beyond the path.
    QPolygon far = QPolygon(wavyPath()).translated(1, 0);
    far.prepend(QPoint(Mid - 1, 0));
    far.append(QPoint(Mid - 1, Mid - 1));
    for (auto _ : state) {
        QImage out(Mid + 10, Mid, QImage::Format_RGB32);
        out.fill(0);
        QPainter p(&out);
        p.setClipRegion(QRegion(near));
        p.drawImage(0, 0, srcRgb);
        // Replaces the near clip. Clips are in the target's coordinates, so this one moves 10
        // pixels along with the image and leaves a gap of 10 columns in the fill colour.
        p.setClipRegion(QRegion(far.translated(10, 0)));
        p.drawImage(10, 0, srcRgb);
        p.end();
        benchmark::DoNotOptimize(out.bits());
    }
}
BENCHMARK(BM_PathCutQPainter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
