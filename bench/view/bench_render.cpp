// One 1920 x 1080 view of an 8000 x 8000 indexed image through the layer
// renderer, beside QPainter drawing the same image scaled into a QImage.
#include "RenderBenchWindow.h"

#include "document/KanvoxDoc.h"
#include "image/KanvoxImage.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// Times the layer renderer against QPainter at three zooms: the whole image fitted to the view
// height, 1:1 and 8x. One Scene, shared by all the benchmarks, holds the image both as a document
// layer and as a QImage. Its render() and painter() take the same zoom and offset and clip to the
// same area, so each pair draws the same part into the same target.
constexpr int kSize = 8000, kViewW = 1920, kViewH = 1080;

using Window = RenderBenchWindow;

struct Scene {
    Window win;
    KanvoxDoc doc{&win};
    QImage qimage; // the same pixels for QPainter
    QImage target{kViewW, kViewH, QImage::Format_ARGB32};

    Scene()
    {
        KanvoxImage img;
        img.create(kSize, kSize, 8);
        QRgb colours[16];
        for (int i = 0; i < 16; ++i)
            colours[i] = qRgb(i * 16, 255 - i * 16, (i * 97) & 255);
        img.setColorTable(colours, 16);
        for (int y = 0; y < kSize; ++y) {
            uint8_t *row = img.scanLine(y);
            // Blocks of 7 x 5 pixels in the 16 table colours: x = 14, y = 5 gives 2 ^ 1 = 3. The
            // mask keeps each index inside the table.
            for (int x = 0; x < kSize; ++x)
                row[x] = uint8_t(((x / 7) ^ (y / 5)) & 15);
        }
        doc.createNewLayer(img, nullptr, 0, 0);
        const KanvoxImage &shown = doc.mainLayer->imageBuf;
        // Built from the layer's own bytes and row stride, so both sides start from equal pixels;
        // the colour table has to be given separately.
        qimage = QImage(shown.bits(), kSize, kSize, shown.bytesPerLine(), QImage::Format_Indexed8);
        QVector<QRgb> table(colours, colours + 16);
        qimage.setColorTable(table);
    }

    // x and y count in zoomed pixels, not image pixels. The area is cut where the zoomed image
    // ends: at fit zoom it is 1080 x 1080, not the full view width.
    void render(double zoom, int x, int y)
    {
        QPainter p(&target);
        const int contents = int(kSize * zoom);
        const int w = std::min(kViewW, contents - x), h = std::min(kViewH, contents - y);
        win.viewRenderer()->renderArea(nullptr, &doc, &p, 0, 0, x, y, w, h, zoom, zoom, false, false);
    }
    void painter(double zoom, int x, int y)
    {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform, zoom < 1);
        const int contents = int(kSize * zoom);
        const int w = std::min(kViewW, contents - x), h = std::min(kViewH, contents - y);
        // QPainter wants the source in image pixels, so the view area is divided by the zoom: 8x
        // at 24000 reads 240 x 135 pixels from (3000, 3000).
        const QRectF source(x / zoom, y / zoom, w / zoom, h / zoom);
        p.drawImage(QRectF(0, 0, w, h), qimage, source);
    }
};

Scene &scene()
{
    // Built on first use, after main has made the application; a global would be constructed
    // before main.
    static Scene s;
    return s;
}

// 1080 / 8000 = 0.135.
const double kFit = double(kViewH) / kSize;

void BM_RendererFit(benchmark::State &state)
{
    for (auto _ : state)
        scene().render(kFit, 0, 0);
}
void BM_QPainterFit(benchmark::State &state)
{
    for (auto _ : state)
        scene().painter(kFit, 0, 0);
}
void BM_Renderer1to1(benchmark::State &state)
{
    for (auto _ : state)
        scene().render(1, 3000, 3000);
}
void BM_QPainter1to1(benchmark::State &state)
{
    for (auto _ : state)
        scene().painter(1, 3000, 3000);
}
void BM_Renderer8x(benchmark::State &state)
{
    for (auto _ : state)
        scene().render(8, 24000, 24000);
}
void BM_QPainter8x(benchmark::State &state)
{
    for (auto _ : state)
        scene().painter(8, 24000, 24000);
}

BENCHMARK(BM_RendererFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Renderer1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainter1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Renderer8x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainter8x)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
