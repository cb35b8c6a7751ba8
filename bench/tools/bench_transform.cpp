// The transform tools' steps beside OpenCV on the same pixels: one rotation
// by 10 degrees of a 2048² RGBA main layer (applyTransform, nearest and
// bilinear) vs cv::warpAffine, and one live distortion step of a moved
// 1024² RGBA layer (applyWarp) vs cv::warpPerspective. Each pair first
// checks that both sides agree on size and pixels. OpenCV runs on one
// thread, as the tools do.
#include "ToolsFixture.h"

#include "core/GeometryHelpers.h"
#include "tools/DialogResize.h"
#include "tools/FreeTransformTool.h"
#include "tools/TransformTool.h"

#include <QApplication>
#include <QImage>
#include <QTransform>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../image_transform/layer_compare.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using layercompare::agreement;
using layercompare::asMat;
using layercompare::paint;

constexpr int kRotSide = 2048, kWarpSide = 1024, kWarpDoc = 1300, kWarpAt = 100;
constexpr double kAngle = 10.0 * 3.141592653589793 / 180.0;
constexpr uint32_t kFill = 0xff203040;

QApplication *application()
{
    static int argc = 1;
    static char name[] = "bench_transform";
    static char *argv[] = {name};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        cv::setNumThreads(1);
        return new QApplication(argc, argv);
    }();
    return app;
}

// The transform tool on a 2048² RGBA main layer.
struct RotateBench {
    std::unique_ptr<toolstest::Rig> rig;
    std::unique_ptr<DialogResize> dialog;
    std::unique_ptr<TransformTool> tool;
    cv::Mat picture;
    cv::Mat inverse; // result pixel to source position
    cv::Size size;
    cv::Scalar fill; // the layer's background, outside the turned image
    bool agrees[2] = {false, false};

    RotateBench()
    {
        application();
        rig = std::make_unique<toolstest::Rig>(64, 64);
        rig->doc.newDoc(kRotSide, kRotSide, 32, kFill, 256);
        Layer *l = rig->layer();
        paint(l->imageBuf);
        l->origBuf = l->imageBuf.clone();
        picture = asMat(l->origBuf);
        KanvoxImage dot;
        dot.create(1, 1, 32);
        dot.fill(l->bgCol);
        const uint8_t *f = dot.scanLine(0);
        fill = cv::Scalar(f[0], f[1], f[2], f[3]);
        dialog = std::make_unique<DialogResize>(&rig->doc, &rig->draw, nullptr);
        tool = std::make_unique<TransformTool>(&rig->win, SelectionTool, &rig->doc, nullptr, dialog.get());
        tool->activate();

        // The rotation about the image centre, moved to the result's origin.
        QMatrix forward;
        translateMatrix(forward, kRotSide / 2, kRotSide / 2);
        rotateMatrix(forward, kAngle, 1.0);
        translateMatrix(forward, -(kRotSide / 2), -(kRotSide / 2));
        const QTransform t = QImage::trueMatrix(QTransform(forward), kRotSide, kRotSide);
        const QRect bounds = t.mapRect(QRect(0, 0, kRotSide, kRotSide)).normalized();
        size = cv::Size(bounds.width(), bounds.height());
        const QTransform inv = t.inverted();
        inverse = (cv::Mat_<double>(2, 3) << inv.m11(), inv.m21(), inv.dx(), inv.m12(), inv.m22(), inv.dy());

        for (int linear = 0; linear < 2; ++linear) {
            step(linear);
            // Nearest: the same pixels but where a position rounds either
            // way; bilinear: weights of a different precision.
            const cv::Mat ref = opencv(linear);
            agrees[linear] = agreement(rig->layer()->imageBuf, ref, linear ? 3 : 0) > (linear ? 0.99 : 0.98);
        }
    }
    void step(int linear) { tool->applyTransform(1, 1, kAngle, kRotSide, kRotSide, false, linear ? 3 : 0); }
    cv::Mat opencv(int linear) const
    {
        cv::Mat m = inverse.clone();
        if (!linear) {
            // The tool takes the source pixel under the result pixel's
            // centre, OpenCV the nearest to its corner.
            m.at<double>(0, 2) += (m.at<double>(0, 0) + m.at<double>(0, 1)) / 2 - 0.5;
            m.at<double>(1, 2) += (m.at<double>(1, 0) + m.at<double>(1, 1)) / 2 - 0.5;
        }
        cv::Mat out;
        cv::warpAffine(picture, out, m, size, (linear ? cv::INTER_LINEAR : cv::INTER_NEAREST) | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, fill);
        return out;
    }
};

RotateBench &rotation()
{
    // kept to the end: its widgets must not outlive the application's statics
    static RotateBench *b = new RotateBench;
    return *b;
}

void rotateOurs(benchmark::State &st)
{
    RotateBench &b = rotation();
    const int linear = int(st.range(0));
    if (!b.agrees[linear]) {
        st.SkipWithError("the rotated layer differs from cv::warpAffine");
        return;
    }
    for (auto _ : st)
        b.step(linear);
    st.SetLabel(linear ? "bilinear" : "nearest");
}

void rotateOpenCV(benchmark::State &st)
{
    RotateBench &b = rotation();
    const int linear = int(st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(b.opencv(linear));
    st.SetLabel(linear ? "INTER_LINEAR" : "INTER_NEAREST");
}

// The free transform tool distorting a moved 1024² RGBA layer.
struct WarpBench {
    std::unique_ptr<toolstest::Rig> rig;
    std::unique_ptr<FreeTransformDialog> dialog;
    std::unique_ptr<FreeTransformTool> tool;
    cv::Mat picture, homography;
    cv::Size size;
    bool agrees = false;

    WarpBench()
    {
        application();
        rig = std::make_unique<toolstest::Rig>(64, 64);
        rig->doc.newDoc(kWarpDoc, kWarpDoc, 32, kFill, 256);
        KanvoxImage img;
        img.create(kWarpSide, kWarpSide, 32);
        paint(img);
        if (!rig->doc.createNewLayer(img, nullptr, kWarpAt, kWarpAt))
            return;
        Layer *l = rig->layer();
        l->moved = true;
        dialog = std::make_unique<FreeTransformDialog>(nullptr, "FreeTransform dialog");
        tool = std::make_unique<FreeTransformTool>(&rig->win, SelectionTool, &rig->doc, dialog.get(), nullptr);
        tool->setZoom(1, 1);
        tool->activate();
        // The first press records the layer and starts the distortion.
        tool->mousePressed(toolstest::mouse(QEvent::MouseButtonPress, kWarpAt, kWarpAt, Qt::LeftButton), nullptr);
        tool->mouseReleased(toolstest::mouse(QEvent::MouseButtonRelease, kWarpAt, kWarpAt, Qt::LeftButton), nullptr);
        tool->corners[0] += QPoint(60, 20);
        tool->corners[1] += QPoint(-40, 90);
        tool->corners[2] += QPoint(30, -50);
        tool->corners[3] += QPoint(10, 0);
        picture = asMat(rig->layer()->origBuf);

        const QRect b = tool->quadBounds(0);
        size = cv::Size(b.width(), b.height());
        QPointF quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = QPointF(tool->corners[i] - b.topLeft());
        ProjectiveMatrix toQuad, toRect;
        if (mapQuadToRect(0, 0, tool->startRect.width(), tool->startRect.height(), quad, toQuad, toRect) < 0)
            return;
        // Rows as OpenCV reads them; the tool samples at pixel centres and
        // truncates, OpenCV rounds at pixel corners.
        const double(*m)[3] = toRect.m;
        const cv::Mat h = (cv::Mat_<double>(3, 3) << m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2],
                           m[1][2], m[2][2]);
        const cv::Mat toCentre = (cv::Mat_<double>(3, 3) << 1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
        const cv::Mat back = (cv::Mat_<double>(3, 3) << 1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
        homography = back * h * toCentre;

        step();
        agrees = agreement(rig->layer()->imageBuf, opencv(), 0) > 0.995;
    }
    void step()
    {
        tool->handleLayerChanges = false;
        tool->applyWarp(false);
        tool->handleLayerChanges = true;
    }
    cv::Mat opencv() const
    {
        cv::Mat out;
        cv::warpPerspective(picture, out, homography, size, cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                            cv::BORDER_CONSTANT, cv::Scalar::all(255));
        return out;
    }
};

WarpBench &warp()
{
    static WarpBench *b = new WarpBench;
    return *b;
}

void warpOurs(benchmark::State &st)
{
    WarpBench &b = warp();
    if (!b.agrees) {
        st.SkipWithError("the distorted layer differs from cv::warpPerspective");
        return;
    }
    for (auto _ : st)
        b.step();
}

void warpOpenCV(benchmark::State &st)
{
    WarpBench &b = warp();
    for (auto _ : st)
        benchmark::DoNotOptimize(b.opencv());
}

} // namespace

BENCHMARK(rotateOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(rotateOpenCV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(warpOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(warpOpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
