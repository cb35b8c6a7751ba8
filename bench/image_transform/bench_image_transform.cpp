// Resampling of a 6000 x 4000 RGB image to 50 % and 200 % and rotation of
// an 8000 x 8000 indexed image by 17 degrees, beside QImage's own scaling
// and transformation of the same pixels; rotation of a 2048 x 2048 RGBA
// layer by 10 degrees beside cv::warpAffine and a perspective warp of it
// beside cv::warpPerspective, OpenCV on one thread as ours runs; the
// nearest-neighbour turn of a 4000 x 3000 picture of 8, 24 and 32 bits, as
// the transform tool's release makes it, on one thread and on the bands,
// and by a new angle at each release of a drag, with its page faults; the
// diagonal mirror of a thin layer's mask, on one thread and on the bands.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

#include "core/GeometryHelpers.h"
#include "image/ImageTransform.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"
#include "layer_compare.h"
#include "rotate_reference.h"

namespace {

using layercompare::agreement;
using layercompare::asMat;

constexpr int kRgbW = 6000, kRgbH = 4000, kIdx = 8000;
constexpr double kAngle = 17.0;

// Smooth noise, so that filters do real work without flat runs.
KanvoxImage rgbImage()
{
    static KanvoxImage img;
    if (img.isNull()) {
        img.create(kRgbW, kRgbH, 24);
        uint32_t seed = 7;
        for (int y = 0; y < kRgbH; ++y) {
            uint8_t* p = img.scanLine(y);
            for (int x = 0; x < 3 * kRgbW; ++x) {
                seed = seed * 1103515245u + 12345u;
                p[x] = uint8_t(((x / 3) ^ y) + (seed >> 28));
            }
        }
    }
    return img;
}

KanvoxImage indexedImage()
{
    static KanvoxImage img;
    if (img.isNull()) {
        img.create(kIdx, kIdx, 8);
        for (int i = 0; i < 256; ++i)
            img.data()->colorTable[i] = qRgb(i, (i * 7) & 255, 255 - i);
        img.data()->numColors = 256;
        for (int y = 0; y < kIdx; ++y) {
            uint8_t* p = img.scanLine(y);
            for (int x = 0; x < kIdx; ++x)
                p[x] = uint8_t((x / 16 + y / 16) * 13);
        }
    }
    return img;
}

QImage asQImage(const KanvoxImage& img)
{
    const bool indexed = img.type() == CMAP;
    QImage q(img.width(), img.height(), indexed ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(q.scanLine(y), img.scanLine(y), size_t(img.bytesPerLine()));
    if (indexed) {
        QVector<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = img.colorTable()[i];
        q.setColorTable(table);
    }
    return q;
}

// range(0): filter code, range(1): percent.
void BM_Resample(benchmark::State& state)
{
    const KanvoxImage src = rgbImage();
    const int pct = int(state.range(1));
    QImage none;
    for (auto _ : state) {
        KanvoxImage r = KanvoxImage::resample(src, kRgbW * pct / 100, kRgbH * pct / 100, int(state.range(0)), false,
                                              none);
        benchmark::DoNotOptimize(r.bits());
    }
    state.SetLabel(state.range(0) == 3 ? "bilinear" : state.range(0) == 5 ? "catmull-rom" : "lanczos3");
}

// range(0): 0 fast, 1 smooth; range(1): percent.
void BM_QImageScaled(benchmark::State& state)
{
    const QImage src = asQImage(rgbImage());
    const int pct = int(state.range(1));
    const Qt::TransformationMode mode = state.range(0) ? Qt::SmoothTransformation : Qt::FastTransformation;
    for (auto _ : state) {
        QImage r = src.scaled(kRgbW * pct / 100, kRgbH * pct / 100, Qt::IgnoreAspectRatio, mode);
        benchmark::DoNotOptimize(r.constBits());
    }
    state.SetLabel(state.range(0) ? "smooth" : "fast");
}

// range(0): 0 nearest, 1 bilinear.
void BM_Rotate(benchmark::State& state)
{
    const KanvoxImage src = indexedImage();
    QImage none;
    for (auto _ : state) {
        KanvoxImage r = KanvoxImage::rotate(src, kAngle * M_PI / 180, state.range(0) != 0, false, none, 0);
        benchmark::DoNotOptimize(r.bits());
    }
    state.SetLabel(state.range(0) ? "bilinear" : "nearest");
}

// A 4000 x 3000 picture of the depth, smooth noise.
KanvoxImage pictureOfDepth(int depth)
{
    KanvoxImage img;
    img.create(4000, 3000, depth);
    for (int i = 0; i < 256; ++i)
        img.data()->colorTable[i] = qRgb(i, (i * 7) & 255, 255 - i);
    img.data()->numColors = 256;
    uint32_t seed = 11;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < img.bytesPerLine(); ++x) {
            seed = seed * 1103515245u + 12345u;
            p[x] = uint8_t((x ^ y) + (seed >> 28));
        }
    }
    return img;
}

// range(0): depth; range(1): degrees; range(2): 1 one thread, 0 the bands.
// Each turn is made in the last one's buffer, as the release makes it in
// the working picture's, so that the pages are there already.
void BM_RotatePicture(benchmark::State& state)
{
    const int depth = int(state.range(0));
    static KanvoxImage pictures[33];
    if (pictures[depth].isNull())
        pictures[depth] = pictureOfDepth(depth);
    const KanvoxImage& src = pictures[depth];
    rowbands::setThreadCount(int(state.range(2)));
    QImage none;
    KanvoxImage last;
    for (auto _ : state) {
        last = KanvoxImage::rotate(src, double(state.range(1)) * M_PI / 180, false, false, none, 0, &last);
        benchmark::DoNotOptimize(last.bits());
    }
    rowbands::setThreadCount(0);
}

// Releases of a drag: each turn by an angle a little past the last one's,
// made in the last one's buffer, so that the result's size changes every
// time. Counts the page faults the turns take (every thread).
void BM_RotatePictureDragged(benchmark::State& state)
{
    const int depth = int(state.range(0));
    static KanvoxImage pictures[33];
    if (pictures[depth].isNull())
        pictures[depth] = pictureOfDepth(depth);
    const KanvoxImage& src = pictures[depth];
    QImage none;
    KanvoxImage last;
    int step = 0;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        const double degrees = 20.0 + 3.0 * (step++ % 8);
        last = KanvoxImage::rotate(src, degrees * M_PI / 180, false, false, none, 0, &last);
        benchmark::DoNotOptimize(last.bits());
    }
    getrusage(RUSAGE_SELF, &after);
    state.counters["faults"] =
        benchmark::Counter(double(after.ru_minflt - before.ru_minflt), benchmark::Counter::kAvgIterations);
}

void BM_QImageTransformed(benchmark::State& state)
{
    const QImage src = asQImage(indexedImage());
    const Qt::TransformationMode mode = state.range(0) ? Qt::SmoothTransformation : Qt::FastTransformation;
    QTransform t;
    t.rotate(kAngle);
    for (auto _ : state) {
        QImage r = src.transformed(t, mode);
        benchmark::DoNotOptimize(r.constBits());
    }
    state.SetLabel(state.range(0) ? "smooth" : "fast");
}

constexpr int kLayer = 2048;
constexpr double kLayerAngle = 10.0 * M_PI / 180;
constexpr uint32_t kLayerFill = 0xff203040;

KanvoxImage layerImage()
{
    static KanvoxImage img;
    if (img.isNull()) {
        img.create(kLayer, kLayer, 32);
        layercompare::paint(img);
    }
    return img;
}

bool sameBytes(const KanvoxImage& a, const KanvoxImage& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.type() == b.type() &&
           std::memcmp(a.bits(), b.bits(), size_t(a.data()->byteCount())) == 0;
}

bool sameMats(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Both sides of the layer rotation and the perspective warp, their results
// checked before any timing: ours equal byte for byte to the plain
// per-pixel form, OpenCV's equal to itself run again, and the two within
// the share of pixels that their different rounding leaves.
struct LayerBench {
    KanvoxImage src;
    cv::Mat picture;
    cv::Mat affine[2];  // result pixel to source position, nearest and bilinear
    cv::Size rotated;
    cv::Scalar fill;
    double warpMatrix[9];
    cv::Mat homography;
    bool rotateChecked[2] = {false, false}, warpChecked = false;

    LayerBench()
    {
        cv::setNumThreads(1);
        src = layerImage();
        picture = asMat(src);
        KanvoxImage dot;
        dot.create(1, 1, 32);
        dot.fill(kLayerFill);
        const uint8_t* f = dot.scanLine(0);
        fill = cv::Scalar(f[0], f[1], f[2], f[3]);

        QMatrix forward;
        translateMatrix(forward, kLayer / 2, kLayer / 2);
        rotateMatrix(forward, kLayerAngle, 1.0);
        translateMatrix(forward, -(kLayer / 2), -(kLayer / 2));
        const QTransform t = QImage::trueMatrix(QTransform(forward), kLayer, kLayer);
        const QRect bounds = t.mapRect(QRect(0, 0, kLayer, kLayer)).normalized();
        rotated = cv::Size(bounds.width(), bounds.height());
        const QTransform inv = t.inverted();
        for (int linear = 0; linear < 2; ++linear) {
            cv::Mat m = (cv::Mat_<double>(2, 3) << inv.m11(), inv.m21(), inv.dx(), inv.m12(), inv.m22(), inv.dy());
            if (!linear) {
                // Ours takes the source pixel under the result pixel's
                // centre, OpenCV the nearest to its corner.
                m.at<double>(0, 2) += (m.at<double>(0, 0) + m.at<double>(0, 1)) / 2 - 0.5;
                m.at<double>(1, 2) += (m.at<double>(1, 0) + m.at<double>(1, 1)) / 2 - 0.5;
            }
            affine[linear] = m;
            QImage none;
            const KanvoxImage ours = rotate(linear);
            const KanvoxImage plain = rotateref::rotate(src, kLayerAngle, linear, false, none, kLayerFill);
            const cv::Mat ref = opencvRotate(linear);
            // Nearest: the same pixels but where a position rounds either
            // way; bilinear: weights of a different precision.
            const double share = agreement(ours, ref, linear ? 3 : 0);
            rotateChecked[linear] =
                sameBytes(ours, plain) && sameMats(ref, opencvRotate(linear)) && share > (linear ? 0.99 : 0.98);
            std::fprintf(stderr, "rotate %s: equal to the per-pixel form %d, OpenCV agreeing on %.4f\n",
                         linear ? "bilinear" : "nearest", int(sameBytes(ours, plain)), share);
        }

        // A quad inside the layer seen as the whole result, columns of
        // three as our warp reads them: result centre to source position.
        const double m[9] = {0.9, 0.05, 0.00012, -0.08, 0.85, 0.00008, 60, 90, 1};
        std::memcpy(warpMatrix, m, sizeof m);
        const cv::Mat hm = (cv::Mat_<double>(3, 3) << m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
        // Ours samples at pixel centres and truncates, OpenCV rounds at
        // pixel corners.
        const cv::Mat toCentre = (cv::Mat_<double>(3, 3) << 1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
        const cv::Mat back = (cv::Mat_<double>(3, 3) << 1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
        homography = back * hm * toCentre;
        QImage none;
        const KanvoxImage ours = warp();
        const KanvoxImage plain = rotateref::warpPerspective(src, kLayer, kLayer, warpMatrix, 0, QImage(), none);
        const cv::Mat ref = opencvWarp();
        const double share = agreement(ours, ref, 0);
        warpChecked = sameBytes(ours, plain) && sameMats(ref, opencvWarp()) && share > 0.995;
        std::fprintf(stderr, "perspective: equal to the per-pixel form %d, OpenCV agreeing on %.4f\n",
                     int(sameBytes(ours, plain)), share);
    }
    KanvoxImage rotate(int linear) const
    {
        QImage none;
        return KanvoxImage::rotate(src, kLayerAngle, linear != 0, false, none, kLayerFill);
    }
    cv::Mat opencvRotate(int linear) const
    {
        cv::Mat out;
        cv::warpAffine(picture, out, affine[linear], rotated,
                       (linear ? cv::INTER_LINEAR : cv::INTER_NEAREST) | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                       fill);
        return out;
    }
    KanvoxImage warp() const
    {
        QImage none;
        return KanvoxImage::warpPerspective(&src, kLayer, kLayer, warpMatrix, 0, QImage(), none);
    }
    cv::Mat opencvWarp() const
    {
        cv::Mat out;
        cv::warpPerspective(picture, out, homography, cv::Size(kLayer, kLayer), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                            cv::BORDER_CONSTANT, cv::Scalar::all(255));
        return out;
    }
};

LayerBench& layerBench()
{
    static LayerBench b;
    return b;
}

// range(0): 0 nearest, 1 bilinear; range(1): 0 ours, 1 cv::warpAffine.
void BM_RotateLayer(benchmark::State& state)
{
    LayerBench& b = layerBench();
    const int linear = int(state.range(0));
    if (!b.rotateChecked[linear]) {
        state.SkipWithError("the rotated layer differs from the per-pixel form or from cv::warpAffine");
        return;
    }
    if (state.range(1) == 0) {
        for (auto _ : state) {
            KanvoxImage r = b.rotate(linear);
            benchmark::DoNotOptimize(r.bits());
        }
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(b.opencvRotate(linear).data);
    }
    state.SetLabel(std::string(state.range(1) ? "warpAffine " : "ours ") + (linear ? "bilinear" : "nearest"));
}

// range(0): 0 ours, 1 cv::warpPerspective.
void BM_PerspectiveLayer(benchmark::State& state)
{
    LayerBench& b = layerBench();
    if (!b.warpChecked) {
        state.SkipWithError("the warped layer differs from the per-pixel form or from cv::warpPerspective");
        return;
    }
    if (state.range(0) == 0) {
        for (auto _ : state) {
            KanvoxImage r = b.warp();
            benchmark::DoNotOptimize(r.bits());
        }
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(b.opencvWarp().data);
    }
    state.SetLabel(state.range(0) ? "warpPerspective" : "ours");
}

// The diagonal mirror of a thin layer's mask (30000 x 12, so a square of
// 30000 x 30000 bits, about 110 MB): range(0) 1 one thread, 0 the bands.
// The bands' result is checked against one thread's before timing.
void BM_MirrorMaskDiagonal(benchmark::State& state)
{
    constexpr int w = 30000, h = 12;
    QImage mask(w, h, QImage::Format_MonoLSB);
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < mask.bytesPerLine(); ++x)
            mask.scanLine(y)[x] = uint8_t(x * 7 + y * 13);
    int offset[2] = {0, 0};
    rowbands::setThreadCount(1);
    const QImage one = mirrorQImageDiagonal(0, mask, offset);
    rowbands::setThreadCount(0);
    const QImage bands = mirrorQImageDiagonal(0, mask, offset);
    if (one != bands) {
        state.SkipWithError("the bands' mirror differs from one thread's");
        return;
    }
    rowbands::setThreadCount(int(state.range(0)));
    for (auto _ : state) {
        const QImage out = mirrorQImageDiagonal(0, mask, offset);
        benchmark::DoNotOptimize(out.constBits());
    }
    rowbands::setThreadCount(0);
}

}  // namespace

BENCHMARK(BM_Resample)
    ->ArgsProduct({{3, 5, 6}, {50, 200}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_QImageScaled)->ArgsProduct({{0, 1}, {50, 200}})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Rotate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RotatePicture)
    ->ArgsProduct({{8, 24, 32}, {10, 35, 80}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_RotatePictureDragged)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(16);
BENCHMARK(BM_QImageTransformed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(BM_RotateLayer)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorMaskDiagonal)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
