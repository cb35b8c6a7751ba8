/*
 * Checks what the fill does around the pixel work: the one preview call it sends to the engine,
 * the region it hands back, and how it ends when the canvas does not fit or memory runs out. A
 * driver object wires a recording engine into the tool's fields, so a test runs one fill and then
 * reads the calls. Messages and beeps are caught through hooks that are put back right after the
 * fill. An unusable canvas still ends with an empty region, marked ready and previewed, whereas
 * running out of memory clears the marks and previews nothing.
 */
#include "FillTestUtil.h"

#include "core/UiHooks.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDrawRefresh.h"
#include "tools/ScanlineFillTiled.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <new>

using namespace filltest;

namespace {

struct RecordingDraw : KanvoxDrawRefresh {
    struct Call {
        Layer *layer;
        QRegion region;
        bool useFg;
        FinishedMode mode;
    };
    std::vector<Call> calls;
    void refreshRBand(QRect, QRect, bool, FinishedMode, const QRegion *) override {}
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
    }
    void cancelPendingRBand() override {}
    void refreshRBand_GivenByRegionInLayerImage(Layer *l, QRegion r, bool useFg, FinishedMode m) override
    {
        calls.push_back({l, r, useFg, m});
    }
};

struct Driver {
    RecordingDraw engine;
    KanvoxDoc doc;
    DrawOpSet ops{&doc, &engine};
    QRegion region = QRegion(0, 0, 99, 99); // left from an earlier fill
    bool regionReady = false;
    FillToolFields tool;
    Driver(int button = 1, bool whole = false)
    {
        // The tool points at this object's own members, so a Driver must stay where it was built;
        // a copy's tool would still point into the first.
        tool.ops = &ops;
        tool.button = button;
        tool.fillWholeImage = whole;
        tool.region = &region;
        tool.regionReady = &regionReady;
    }
};

// Qt's message handler is a plain function without captures, so the target list is a global that
// must be set before the handler is installed.
QStringList *g_sink;
void collect(QtMsgType, const QMessageLogContext &, const QString &m) { *g_sink << m; }

// A test that runs out of memory after a number of pixels.
int g_budget = 0;
struct ExhaustingTest : FillTestIndexedToBorder {
    static bool passes(const FillPixelTest &t, const uint8_t *p)
    {
        // With a budget of 10 the eleventh pixel tested throws. This hides the base's static
        // function rather than overriding it, so it takes effect where the fill is given this type
        // as its template argument.
        if (--g_budget < 0)
            throw std::bad_alloc();
        return FillTestIndexedToBorder::passes(t, p);
    }
};

} // namespace

DESSINOVA_SCANLINE_FILL_UNTILED(ExhaustingTest)
DESSINOVA_SCANLINE_FILL_TILED(ExhaustingTest)

TEST(FillDriver, PreviewsTheBoxOnceWithTheButtonsColour)
{
    struct {
        int button;
        bool whole;
        const char *rows[2];
        QRegion region;
        bool useFg;
    } const cases[] = {
        {1, false, {"00100", "01100"}, QRegion(0, 0, 2, 2), true},
        {2, false, {"00100", "01100"}, QRegion(0, 0, 2, 2), false},
        {4, false, {"00100", "01100"}, QRegion(0, 0, 2, 2), false},
        {1, true, {"00100", "01100"}, QRegion(0, 0, 5, 2), true},
        {1, true, {"11111", "11111"}, QRegion(), true}, // empty whole-image fill
    };
    for (const auto &c : cases) {
        Driver d(c.button, c.whole);
        auto l = layerFromPicture({c.rows[0], c.rows[1]});
        // Digit 1 is the border. From (0, 0) the fill reaches columns 0 and 1 of the top row and
        // column 0 below, a 2 by 2 box; the whole-image fill also takes the zeros beyond the
        // border, giving 5 by 2.
        l->bgNum = 1;
        const QRegion r = fillNewScanline(d.tool, l.get(), QPoint(0, 0), true, 0);
        EXPECT_EQ(r, c.region);
        EXPECT_EQ(d.region, c.region);
        EXPECT_TRUE(d.regionReady);
        ASSERT_EQ(d.engine.calls.size(), 1u);
        EXPECT_EQ(d.engine.calls[0].layer, l.get());
        EXPECT_EQ(d.engine.calls[0].region, c.region);
        EXPECT_EQ(d.engine.calls[0].useFg, c.useFg);
        EXPECT_EQ(d.engine.calls[0].mode, allPreview);
        EXPECT_EQ(l->drawingCanvas->spansImageSetInUse, !c.whole);
    }
}

TEST(FillDriver, UnusableCanvasGivesAnEmptyFillAndOneLine)
{
    enum { NoPixelImage, OtherSize, SpansOtherSize };
    for (int kind : {NoPixelImage, OtherSize, SpansOtherSize}) {
        Driver d;
        auto l = layerFromPicture({"0000", "0000"});
        // The layer stays 4 by 2 while its canvas is set up anew without a pixel image, one column
        // too narrow, or with spans one row short.
        if (kind == NoPixelImage)
            l->drawingCanvas->init(4, 2, 1, false, true, 1);
        else if (kind == OtherSize)
            l->drawingCanvas->init(3, 2, 1, true, true, 1);
        else
            l->drawingCanvas->spansImageSet.reset(4, 1);
        QStringList lines;
        g_sink = &lines;
        QtMessageHandler old = qInstallMessageHandler(collect);
        fillNewScanline(d.tool, l.get(), QPoint(1, 1), false, 0);
        qInstallMessageHandler(old);
        EXPECT_EQ(lines.size(), 1) << kind;
        EXPECT_TRUE(d.region.isEmpty());
        ASSERT_EQ(d.engine.calls.size(), 1u);
        EXPECT_TRUE(d.engine.calls[0].region.isEmpty());
        EXPECT_TRUE(d.regionReady);
        EXPECT_EQ(markCount(*l) * (kind == NoPixelImage ? 0 : 1), 0);
    }
}

TEST(FillDriver, RunningOutOfMemoryClearsTheCanvasAndBeeps)
{
    int beeps = 0;
    BeepHook old = setBeepHook([&] { ++beeps; });
    Driver d;
    // Set beforehand, like the stale region, so the final checks prove that the fill resets both.
    d.regionReady = true;
    auto l = layerFromPicture({"00000000", "00000000", "00000000"});
    l->bgNum = 1;
    FillPixelTest test;
    ASSERT_EQ(chooseFillPixelTest(l.get(), true, 0, test), FillTestKind::IndexedToBorder);
    // All 24 pixels are fillable, so the budget runs out while the fill is under way.
    g_budget = 10;
    EXPECT_NO_THROW(runScanlineFill<ExhaustingTest>(d.tool, l.get(), QPoint(3, 1), test));
    setBeepHook(old);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(markCount(*l), 0);
    EXPECT_TRUE(spanPixels(*l).empty());
    EXPECT_TRUE(d.region.isEmpty());
    EXPECT_FALSE(d.regionReady);
    EXPECT_TRUE(d.engine.calls.empty());
}
