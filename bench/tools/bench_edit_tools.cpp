// The magic wand's fills and the clean-up step beside OpenCV on the same
// pictures: seedFill vs floodFill (fixed range 10), the whole-layer mode vs
// inRange, selectAt end to end, and the clean-up average and paint vs
// calcHist / mean over the disc mask. Each pair first checks that both agree.
#include "ToolsFixture.h"

#include "image/MaskUtils.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/CleanupTool.h"
#include "tools/MagicWandTool.h"

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <memory>

namespace {

// Times the wand's and the clean-up tool's own methods against OpenCV calls on pictures generated
// here. WandBench and CleanBench each hold a rig, a tool with its settings panel, and an OpenCV
// copy of the layer's pixels. They are built on first use through wand() and clean() and then
// shared by later benchmarks, so tool settings left by one run are seen by the next. The
// comparison with OpenCV happens before the timed loop, and a mismatch skips the benchmark instead
// of reporting a time.
constexpr int N = 4096;

QApplication *application()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static and not locals.
    static int argc = 1;
    static char name[] = "bench_edit_tools";
    static char *argv[] = {name};
    static QApplication *app = [] {
        // The platform plugin is chosen while QApplication is constructed, so the variable has to
        // be set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

// A wand on a 4096² grey ramp (8-bit, grey colour table; or the same
// greys as RGBA pixels).
struct WandBench {
    std::unique_ptr<toolstest::Rig> rig;
    std::unique_ptr<MagicToolProp> panel;
    std::unique_ptr<PropObject> props;
    std::unique_ptr<MagicWandTool> tool;
    cv::Mat picture;
    QPoint seed{N / 2, N / 2};

    explicit WandBench(int depth = 8)
    {
        application();
        rig = std::make_unique<toolstest::Rig>(N, N);
        if (depth != 8)
            rig->doc.newDoc(N, N, depth, 0xff000000, 0);
        // Fetched only after newDoc(), which may have replaced the rig's first document.
        Layer *l = rig->layer();
        QRgb greys[256];
        for (int i = 0; i < 256; ++i)
            greys[i] = qRgb(i, i, i);
        // Index i shows grey i, so a tolerance measured on colours means the same as one measured
        // on the bytes of picture.
        if (depth == 8)
            l->imageBuf.setColorTable(greys, 256);
        picture = cv::Mat(N, N, CV_8UC1);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                // Diagonal bands 32 steps wide. The seed (2048, 2048) gives 4096 / 32 = 128. The
                // largest sum, 8190, gives 255, so the ramp never wraps and each grey occurs in
                // one band only. Tolerance 10 therefore takes greys 118 to 138, which is x + y
                // from 3776 to 4447, both by flood fill and over the whole layer.
                const uint8_t v = uint8_t(((x + y) / 32) & 255);
                if (depth == 8)
                    l->imageBuf.scanLine(y)[x] = v;
                else
                    l->imageBuf.setPixel(x, y, greys[v]);
                picture.at<uint8_t>(y, x) = v;
            }
        panel = std::make_unique<MagicToolProp>(nullptr, "magicWandProp", nullptr);
        // Must equal the 10 written into flood() and range(), or the masks stop matching.
        panel->toleranceSpin->setValue(10);
        props = std::make_unique<PropObject>(panel.get());
        tool = std::make_unique<MagicWandTool>(&rig->win, &rig->ops, &rig->doc, SelectionTool, props.get());
    }
    // Calls the fill directly, without selectAt(). The mask is allocated and cleared here, so that
    // cost is timed, as flood() times its own mask.
    QImage ours(bool whole)
    {
        Layer *l = rig->layer();
        tool->wholeImage = whole;
        tool->mask = newMonoMask(N, N);
        tool->mask.fill(0);
        if (whole)
            tool->selectByColorInLayer(seed.x(), seed.y(), l, l->pos, l->imageBuf);
        else
            tool->seedFill(seed.x(), seed.y(), l, l->pos, l->imageBuf);
        QImage m = tool->mask;
        // Drops the tool's share of the image, which leaves the caller as its only holder.
        tool->mask = QImage();
        return m;
    }
    cv::Mat flood() const
    {
        // floodFill wants a mask with a border of one pixel, so picture pixel (x, y) is found at
        // mask (x + 1, y + 1).
        cv::Mat mask = cv::Mat::zeros(N + 2, N + 2, CV_8UC1);
        // Mask-only mode leaves picture unchanged for the next call. Fixed range compares with the
        // seed and not with the neighbour, which on this smooth ramp would let the fill run on.
        // The 1 << 8 writes the value 1 into the mask.
        cv::floodFill(picture, mask, cv::Point(seed.x(), seed.y()), cv::Scalar(), nullptr, cv::Scalar::all(10),
                      cv::Scalar::all(10), 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (1 << 8));
        return mask;
    }
    cv::Mat range() const
    {
        const int v = picture.at<uint8_t>(seed.y(), seed.x());
        cv::Mat out;
        // Both bounds are inclusive: the seed's 128 gives 118 to 138.
        cv::inRange(picture, cv::Scalar(std::max(0, v - 10)), cv::Scalar(std::min(255, v + 10)), out);
        return out;
    }
    // offset is 1 for the bordered mask of flood() and 0 for range(). Any non-zero reference value
    // counts as set, since one writes 1 and the other 255.
    bool same(const QImage &m, const cv::Mat &ref, int offset) const
    {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                if (isSetIn1BitImage(m, x, y) != (ref.at<uint8_t>(y + offset, x + offset) != 0))
                    return false;
        return true;
    }
};

// The 8-bit bench is built on the first call whatever depth is asked for. A depth other than 8 or
// 24 gets the 32-bit one.
WandBench &wand(int depth = 8)
{
    // kept to the end: its widgets must not outlive the application's statics
    static WandBench *indexed = new WandBench;
    if (depth == 8)
        return *indexed;
    if (depth == 24) {
        static WandBench *rgb = new WandBench(24);
        return *rgb;
    }
    static WandBench *rgba = new WandBench(32);
    return *rgba;
}

void seedFillOurs(benchmark::State &st)
{
    WandBench &b = wand();
    if (!b.same(b.ours(false), b.flood(), 1)) {
        st.SkipWithError("masks differ from cv::floodFill");
        return;
    }
    for (auto _ : st)
        benchmark::DoNotOptimize(b.ours(false));
}

void seedFillOpenCV(benchmark::State &st)
{
    WandBench &b = wand();
    for (auto _ : st)
        benchmark::DoNotOptimize(b.flood());
}

void wholeLayerOurs(benchmark::State &st)
{
    WandBench &b = wand();
    if (!b.same(b.ours(true), b.range(), 0)) {
        st.SkipWithError("masks differ from cv::inRange");
        return;
    }
    for (auto _ : st)
        benchmark::DoNotOptimize(b.ours(true));
}

void wholeLayerOpenCV(benchmark::State &st)
{
    WandBench &b = wand();
    for (auto _ : st)
        benchmark::DoNotOptimize(b.range());
}

// Click to new selection layer, then the selection is dropped again; on the
// 8-bit, the RGB and the RGBA ramp (the argument), the same area: each
// depth's first selection is checked against the 8-bit one's place, mask
// and pixels' colours.
struct Selection {
    QRect pos;
    QImage mask;
    std::vector<QRgb> colours;
    bool operator==(const Selection &o) const { return pos == o.pos && mask == o.mask && colours == o.colours; }
};

// Returns an empty Selection, with an empty pos, unless the click leaves exactly two layers.
// Everything is copied out before deleteLayer(1), and layer 0 is selected again so that the next
// click works on the picture.
Selection selectionOf(WandBench &b)
{
    Selection s;
    b.tool->selectAt(b.seed.x(), b.seed.y(), 0);
    if (b.rig->doc.count != 2)
        return s;
    Layer *l = b.rig->doc.layers[1];
    s.pos = l->pos;
    s.mask = l->mask;
    const KanvoxImage &img = l->imageBuf;
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 5)
            s.colours.push_back(img.pixel(x, y) | 0xff000000u);
    b.rig->doc.deleteLayer(1);
    b.rig->doc.selectLayer(0);
    return s;
}

void selectAtEndToEnd(benchmark::State &st)
{
    static const Selection eightBit = [] {
        WandBench &b = wand(8);
        b.tool->wholeImage = false;
        return selectionOf(b);
    }();
    WandBench &b = wand(int(st.range(0)));
    // ours() leaves wholeImage as it last set it, and the 8-bit tool is shared with the
    // whole-layer benchmark.
    b.tool->wholeImage = false;
    if (eightBit.pos.isEmpty() || !(selectionOf(b) == eightBit)) {
        st.SkipWithError("the selection differs from the 8-bit picture's");
        return;
    }
    for (auto _ : st) {
        b.tool->selectAt(b.seed.x(), b.seed.y(), 0);
        // Removing the new layer is needed before the next click but is not part of the measured
        // time.
        st.PauseTiming();
        if (b.rig->doc.count != 2)
            st.SkipWithError("no selection made");
        b.rig->doc.deleteLayer(1);
        b.rig->doc.selectLayer(0);
        st.ResumeTiming();
    }
}

// The clean-up step (A = 100, D = 50) on an 8-bit and a 24-bit layer.
struct CleanBench {
    std::unique_ptr<toolstest::Rig> rig;
    std::unique_ptr<CleanupProp> panel;
    std::unique_ptr<PropObject> props;
    std::unique_ptr<CleanupTool> tool;
    cv::Mat picture, disc;
    // The disc's centre. With radius 100 it covers 51 to 249, inside the 300 pixel layer.
    int c = 150;
    bool agrees = false; // the tool's colour and OpenCV's over the same disc

    explicit CleanBench(int depth)
    {
        application();
        rig = std::make_unique<toolstest::Rig>(300, 300);
        rig->doc.newDoc(300, 300, depth, 0xff000000, 8);
        Layer *l = rig->layer();
        picture = cv::Mat(300, 300, depth == 8 ? CV_8UC1 : CV_8UC3);
        // A fixed seed, so the picture repeats from run to run.
        srand(7);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const int v = rand() % 8;
                if (depth == 8) {
                    l->imageBuf.scanLine(y)[x] = uint8_t(v);
                    picture.at<uint8_t>(y, x) = uint8_t(v);
                } else {
                    // v = 3 gives (90, 195, 21). With v at most 7, every channel stays within a
                    // byte.
                    const QRgb q = qRgb(v * 30, 255 - v * 20, v * 7);
                    l->imageBuf.setPixel(x, y, q);
                    // Stored in the order red, green, blue, which the comparison of m[0] to m[2]
                    // relies on.
                    picture.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(qRed(q)), uint8_t(qGreen(q)), uint8_t(qBlue(q)));
                }
            }
        // the averaging disc: g² + i² < A² over -A..A-1
        disc = cv::Mat::zeros(300, 300, CV_8UC1);
        for (int i = -100; i < 100; ++i)
            for (int g = -100; g < 100; ++g)
                if (g * g + i * i < 100 * 100)
                    disc.at<uint8_t>(c + i, c + g) = 255;
        panel = std::make_unique<CleanupProp>(nullptr, "cleanupProp");
        panel->sbAverage->setValue(100);
        panel->sbDraw->setValue(50);
        props = std::make_unique<PropObject>(panel.get());
        tool = std::make_unique<CleanupTool>(&rig->win, &rig->ops, PaintingTool, &rig->doc, props.get());
        // Checked before any step paints over the picture.
        const std::optional<uint32_t> ours = tool->averageColor(c, c, 100);
        // agrees stays false, so both clean-up benchmarks skip this depth.
        if (!ours)
            return;
        if (depth == 8) {
            const int channels[] = {0};
            const int bins[] = {256};
            float r[] = {0, 256};
            const float *ranges[] = {r};
            cv::Mat hist;
            cv::calcHist(&picture, 1, channels, disc, hist, 1, bins, ranges);
            cv::Point most;
            cv::minMaxLoc(hist, nullptr, nullptr, nullptr, &most);
            // For 8 bits the tool's answer is the most frequent index. hist has one row per bin,
            // so the row of its maximum is that index.
            agrees = int(*ours) == most.y;
        } else {
            const cv::Scalar m = cv::mean(picture, disc);
            // The means are cut to whole numbers, not rounded: 104.9 counts as 104.
            agrees = qRed(*ours) == int(m[0]) && qGreen(*ours) == int(m[1]) && qBlue(*ours) == int(m[2]);
        }
    }
    void step()
    {
        // Paints on the layer but not on picture, so after the first step the two differ and
        // agrees can no longer be worked out anew.
        if (std::optional<uint32_t> colour = tool->averageColor(c, c, 100))
            tool->paintDisc(c, c, *colour, 50);
    }
};

CleanBench &clean(int depth)
{
    // One declaration, so the first call builds both depths.
    static CleanBench *indexed = new CleanBench(8), *rgb = new CleanBench(24);
    return depth == 8 ? *indexed : *rgb;
}

void cleanOurs(benchmark::State &st)
{
    CleanBench &b = clean(int(st.range(0)));
    if (!b.agrees)
        st.SkipWithError("the tool and OpenCV disagree on the disc's colour");
    for (auto _ : st)
        b.step();
}

void cleanOpenCV(benchmark::State &st)
{
    CleanBench &b = clean(int(st.range(0)));
    if (!b.agrees)
        st.SkipWithError("the tool and OpenCV disagree on the disc's colour");
    if (st.range(0) == 8) {
        const int channels[] = {0};
        const int bins[] = {256};
        float r[] = {0, 256};
        const float *ranges[] = {r};
        for (auto _ : st) {
            cv::Mat hist;
            cv::calcHist(&b.picture, 1, channels, b.disc, hist, 1, bins, ranges);
            benchmark::DoNotOptimize(hist);
        }
    } else {
        // Only the averaging is timed on this side; no disc is painted.
        for (auto _ : st)
            benchmark::DoNotOptimize(cv::mean(b.picture, b.disc));
    }
}

} // namespace

BENCHMARK(seedFillOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(seedFillOpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeLayerOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeLayerOpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(selectAtEndToEnd)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(cleanOurs)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(cleanOpenCV)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
