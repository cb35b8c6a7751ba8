// The stitch tool: pattern positions, stitches committed through the
// controller, stagger, whole-image probes, wide areas.
#include "PaintToolsFixture.h"

#include "document/KanvoxUnRedo.h"
#include "draw_undo_wiring.h"
#include "failed_copy.h"
#include "memory_double.h"
#include "document/undo/ImageDataUnit.h"
#include "image/RowBands.h"
#include "raster/DrawingCanvas.h"
#include "tools/StitchOptions.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/StitchPropWid.h"
#include "tools/StitchTool.h"

#include <kplatform.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>

using namespace toolstest;

namespace {

struct FakeStitchPanel : PropWidgetWrapper<QWidget>, StitchOptions {
    int pattern = 0, length = 5;
    bool staggered = false, whole = false;
    int patternIndex() const override { return pattern; }
    int stitchLength() const override { return length; }
    bool stagger() const override { return staggered; }
    bool wholeImage() const override { return whole; }
};

using Pixels = std::set<std::pair<int, int>>;

struct StitchRig : PaintRig {
    FakeStitchPanel panel;
    PropObject props{&panel};
    std::unique_ptr<StitchTool> stitch;

    explicit StitchRig(int w = 40, int h = 20) : PaintRig(w, h)
    {
        stitch = std::make_unique<StitchTool>(&win, &ops, &doc, PaintingTool, &props);
        ctrl.setCurrentTool(stitch.get(), false);
        draw.setFgColorIndx(2);
    }
    void click(int x, int y)
    {
        press(x, y);
        release(x, y);
    }
    Pixels pixelsOf(int v)
    {
        Pixels s;
        const KanvoxImage &img = layer()->origBuf;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.scanLine(y)[x] == v)
                    s.insert({x, y});
        return s;
    }
};

// Counts the undo records a press makes and whether the wait cursor was up
// at each.
struct UndoWatch {
    std::vector<bool> waiting;
    explicit UndoWatch(KanvoxDraw &draw)
    {
        using Canvas = std::shared_ptr<DrawingCanvas>;
        using State = std::shared_ptr<UnredoToolState>;
        const auto seen = [this] {
            const QCursor *c = QGuiApplication::overrideCursor();
            waiting.push_back(c && c->shape() == Qt::WaitCursor);
        };
        QObject::connect(&draw,
                         static_cast<void (KanvoxDraw::*)(QRect, QRect, Canvas, Canvas, State, bool)>(
                             &KanvoxDraw::unRedoData),
                         seen);
        QObject::connect(&draw,
                         static_cast<void (KanvoxDraw::*)(QRegion, QRegion, Canvas, Canvas, State, bool)>(
                             &KanvoxDraw::unRedoData),
                         seen);
    }
};

// An undo store taking the rig's draws, as the window wires it.
struct StitchUndo {
    SilentUndoPanel panel;
    testsupport::TestWindow window;
    KanvoxUnRedo store;
    explicit StitchUndo(StitchRig &rig) : store(&window, &rig.doc, nullptr, &panel)
    {
        store.newDocSlot();
        testsupport::recordDrawsIn(rig.draw, store);
    }
    // One step back; false when nothing was recorded.
    bool step()
    {
        if (store.undoStack.empty())
            return false;
        store.undoStep();
        return true;
    }
};

Pixels grid(const std::vector<int> &xs, const std::vector<int> &ys)
{
    Pixels s;
    for (int y : ys)
        for (int x : xs)
            s.insert({x, y});
    return s;
}

} // namespace

TEST(StitchTool, PatternPositions)
{
    using V = std::vector<int>;
    struct Case {
        int pattern, a, b, L;
        V want;
    } const cases[] = {
        {0, 0, 20, 5, {4, 9, 14, 19}},
        {1, 0, 20, 5, {16, 11, 6, 1}},
        {0, 0, 5, 5, {4}},   // L + 1 columns: one stitch
        {0, 0, 4, 5, {}},    // shorter: none
        {2, 0, 5, 5, {}},    // b - a <= L: nothing
        {3, 0, 5, 5, {}},
        {2, 0, 20, 5, {5, 15, 10, 10}}, // no middle: 20 mod 10 is 0; the pair meets at 10
        {2, 0, 17, 5, {8, 5, 12}},      // 17 mod 10 = 7 > 5: the middle first
        {3, 0, 20, 5, {10, 5, 15}},
        {6, 0, 20, 5, {5, 15}},         // columns: the pair must stay apart
        {7, 0, 20, 5, {10, 5, 15}},
        {4, 2, 12, 3, {4, 7, 10}},
        {5, 2, 12, 3, {10, 7, 4}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StitchTool::patternPositions(c.pattern, c.a, c.b, c.L), c.want)
            << c.pattern << " " << c.a << ".." << c.b;
}

TEST(StitchTool, RowPatternsStitchEveryRowOfTheArea)
{
    struct Case {
        int pattern;
        Pixels want;
    } const cases[] = {
        {0, grid({4, 9, 14, 19}, {5, 6, 7, 8, 9})},
        {1, grid({16, 11, 6, 1}, {5, 6, 7, 8, 9})},
        {4, grid({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {})},
    };
    for (const Case &c : cases) {
        StitchRig rig;
        rig.paint(QRect(QPoint(0, 5), QPoint(20, 9)), 1);
        rig.panel.pattern = c.pattern;
        rig.click(3, 7);
        EXPECT_EQ(rig.pixelsOf(2), c.want) << c.pattern;
    }
    // a column extent of 5 rows and L = 2: 6, 8 from the top
    StitchRig rig;
    rig.paint(QRect(QPoint(0, 5), QPoint(2, 9)), 1);
    rig.panel.pattern = 4;
    rig.panel.length = 2;
    rig.click(1, 7);
    EXPECT_EQ(rig.pixelsOf(2), grid({0, 1, 2}, {6, 8}));
}

TEST(StitchTool, StaggerPutsEveryStitchOnAnEvenSum)
{
    for (int pattern : {0, 1, 4, 5}) {
        StitchRig rig;
        rig.paint(QRect(QPoint(2, 3), QPoint(30, 15)), 1);
        rig.panel.pattern = pattern;
        rig.panel.length = 3;
        rig.panel.staggered = true;
        rig.click(10, 10);
        const Pixels p = rig.pixelsOf(2);
        EXPECT_FALSE(p.empty());
        for (const auto &xy : p)
            EXPECT_EQ((xy.first + xy.second) % 2, 0) << pattern << " at " << xy.first << "," << xy.second;
    }
}

TEST(StitchTool, OnlyTheConnectedAreaOfThePressedColour)
{
    StitchRig rig;
    rig.paint(QRect(QPoint(0, 2), QPoint(20, 2)), 1);
    rig.paint(QRect(QPoint(0, 6), QPoint(20, 6)), 1); // same colour, not connected
    rig.click(0, 2);
    EXPECT_EQ(rig.pixelsOf(2), grid({4, 9, 14, 19}, {2}));
}

TEST(StitchTool, WholeImageStitchesFartherAreasAndCountsProbes)
{
    StitchRig rig;
    rig.paint(QRect(QPoint(0, 0), QPoint(39, 19)), 1);
    rig.paint(QRect(QPoint(0, 10), QPoint(39, 10)), 3); // splits the image in two
    rig.panel.whole = true;
    rig.click(0, 0);
    const Pixels p = rig.pixelsOf(2);
    EXPECT_TRUE(p.count({4, 0}));
    EXPECT_TRUE(p.count({4, 19})); // below the split, found by a probe

    struct {
        int64_t pixels;
        int probes;
    } const cases[] = {{1, 10}, {10999, 10}, {11000, 11}, {4999999, 4999}, {5000000, 5000}, {int64_t(1) << 40, 5000}};
    for (const auto &c : cases)
        EXPECT_EQ(StitchTool::probeCount(c.pixels), c.probes) << c.pixels;
}

TEST(StitchTool, NonStitchableWholeImagePressCommitsNothing)
{
    StitchRig rig;
    rig.panel.whole = true;
    int undo = 0;
    using Canvas = std::shared_ptr<DrawingCanvas>;
    using State = std::shared_ptr<UnredoToolState>;
    QObject::connect(&rig.draw,
                     static_cast<void (KanvoxDraw::*)(QRect, QRect, Canvas, Canvas, State, bool)>(&KanvoxDraw::unRedoData),
                     [&] { ++undo; });
    QObject::connect(&rig.draw,
                     static_cast<void (KanvoxDraw::*)(QRegion, QRegion, Canvas, Canvas, State, bool)>(
                         &KanvoxDraw::unRedoData),
                     [&] { ++undo; });
    // the pixel is already covered in the canvas, so it counts as visited
    DrawingCanvas &c = *rig.layer()->drawingCanvas;
    ASSERT_FALSE(c.image.isNull());
    c.image.scanLine(7)[0] |= 1u << 3;
    rig.click(3, 7);
    EXPECT_EQ(undo, 0);
    EXPECT_TRUE(rig.pixelsOf(2).empty());
}

TEST(StitchTool, WideAreaGetsStitchesAcrossItsWholeWidth)
{
    StitchRig rig(40000, 2);
    rig.click(100, 0);
    const Pixels p = rig.pixelsOf(2);
    EXPECT_EQ(p.size(), size_t(2 * 7999)); // 4, 9, .. 39994
    EXPECT_TRUE(p.count({39994, 0}));
    EXPECT_TRUE(p.count({39994, 1}));
    EXPECT_TRUE(p.count({32769, 1}));
}

TEST(StitchTool, ArraysLiveFromPressToReleaseOrDeactivation)
{
    StitchRig rig;
    rig.press(3, 3);
    EXPECT_TRUE(rig.stitch->dataAllocated);
    rig.press(5, 5); // no release in between: the earlier arrays go first
    EXPECT_EQ(rig.stitch->rowRuns.size(), 20u);
    rig.ctrl.deactivateCurrentTool();
    EXPECT_FALSE(rig.stitch->dataAllocated);
    EXPECT_TRUE(rig.stitch->rowRuns.empty());
}

TEST(StitchTool, MiddleButtonStitchesNothing)
{
    StitchRig rig;
    rig.press(3, 3, Qt::MiddleButton);
    rig.release(3, 3, Qt::MiddleButton);
    EXPECT_TRUE(rig.pixelsOf(2).empty());
    EXPECT_FALSE(rig.stitch->dataAllocated);
}

TEST(StitchPropWid, StartStateAndPatternIndex)
{
    StitchPropWid panel("stitchProp");
    EXPECT_EQ(panel.objectName(), QStringLiteral("stitchProp"));
    EXPECT_EQ(panel.patternIndex(), 0);
    EXPECT_EQ(panel.stitchLength(), 5);
    EXPECT_FALSE(panel.stagger());
    EXPECT_FALSE(panel.wholeImage());
    EXPECT_TRUE(panel.ui.cbStitchLine->text().isEmpty());
    EXPECT_FALSE(panel.ui.cbStitchLine->icon().isNull());

    QRadioButton *const order[] = {panel.ui.rbLeft, panel.ui.rbRight, panel.ui.rbLeftRight, panel.ui.rbLeftRight2,
                                   panel.ui.rbUp,   panel.ui.rbDown,  panel.ui.rbUpDown,    panel.ui.rbUpDown2};
    for (int i = 7; i >= 0; --i) {
        order[i]->setChecked(true);
        EXPECT_EQ(panel.patternIndex(), i);
        EXPECT_FALSE(order[i]->icon().isNull()) << i;
    }
    // none checked
    panel.ui.bgType->setExclusive(false);
    panel.ui.rbLeft->setChecked(false);
    EXPECT_EQ(panel.patternIndex(), 0);
    panel.ui.rbUpDown->setChecked(true);
    EXPECT_EQ(panel.patternIndex(), 6);
}

TEST(StitchTool, ReadsTheRealPanel)
{
    struct Case {
        int pattern, length;
        bool stagger;
    } const cases[] = {{0, 5, false}, {1, 3, false}, {3, 4, true}, {5, 3, false}, {7, 2, true}};
    for (const Case &c : cases) {
        StitchRig want;
        want.paint(QRect(QPoint(2, 3), QPoint(30, 15)), 1);
        want.panel.pattern = c.pattern;
        want.panel.length = c.length;
        want.panel.staggered = c.stagger;
        want.click(10, 10);

        StitchRig rig;
        StitchPropWid panel("stitchProp");
        PropObject props{&panel};
        StitchTool tool(&rig.win, &rig.ops, &rig.doc, PaintingTool, &props);
        rig.ctrl.setCurrentTool(&tool, false);
        rig.paint(QRect(QPoint(2, 3), QPoint(30, 15)), 1);
        static_cast<QAbstractButton *>(panel.ui.bgType->buttons().at(c.pattern))->setChecked(true);
        panel.ui.sbLen->setValue(c.length);
        panel.ui.cbStitchLine->setChecked(c.stagger);
        rig.click(10, 10);
        EXPECT_FALSE(rig.pixelsOf(2).empty()) << c.pattern;
        EXPECT_EQ(rig.pixelsOf(2), want.pixelsOf(2)) << c.pattern << " L " << c.length;
        rig.ctrl.setCurrentTool(rig.stitch.get(), false);
    }
}

// The flood of every depth reads an untiled layer's rows itself, never pixel
// by pixel through the tiling, and takes exactly the 4-connected area of
// the seed's stored pixel: a pixel one byte away (the last colour byte, or
// only the alpha) stops it. Sparse such pixels leave long runs of the seed's
// pixel, taken eight or 64 at a time, up to a right edge inside a byte of
// marks.
TEST(StitchTool, FloodsOfEveryDepthTakeTheConnectedAreaOfTheSeedsPixelFromTheRows)
{
    struct Case {
        int depth;
        uint32_t seed, near; // the pressed pixel and one a byte away
        int W, every;        // the layer's width; one pixel in every near
    } const cases[] = {
        {8, 1, 2, 48, 3},
        {24, 0xff0a141eu, 0xff0a141fu, 48, 3},
        {32, 0xff0a141eu, 0xfe0a141eu, 48, 3},
        {8, 1, 2, 53, 29},
        {24, 0xff0a141eu, 0xff0a141fu, 53, 29},
        {32, 0xff0a141eu, 0xfe0a141eu, 53, 29},
        {8, 1, 2, 200, 97}, // runs of 64 pixels and more
        {24, 0xff0a141eu, 0xff0a141fu, 200, 97},
        {32, 0xff0a141eu, 0xfe0a141eu, 200, 97},
    };
    const int H = 32;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.every);
        const int W = c.W;
        StitchRig rig(W, H);
        if (c.depth != 8)
            rig.doc.newDoc(W, H, c.depth, 0xff000000, 0);
        KanvoxImage &img = rig.layer()->imageBuf;
        std::mt19937 g(uint32_t(c.depth));
        std::vector<uint8_t> same(size_t(W * H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                same[size_t(y * W + x)] = g() % unsigned(c.every) != 0;
                // and, in every other row, one at each end of a word of marks
                if (W >= 128 && y % 2 && (x == 64 + y % 4 / 2 * 63))
                    same[size_t(y * W + x)] = 0;
                img.setPixel(x, y, same[size_t(y * W + x)] ? c.seed : c.near);
            }
        const QPoint start(20, 10);
        same[size_t(start.y() * W + start.x())] = 1;
        img.setPixel(start.x(), start.y(), c.seed);
        // the 4-connected area, breadth first
        std::vector<uint8_t> want(size_t(W * H));
        std::deque<QPoint> todo{start};
        want[size_t(start.y() * W + start.x())] = 1;
        QRect box;
        while (!todo.empty()) {
            const QPoint p = todo.front();
            todo.pop_front();
            box |= QRect(p, QSize(1, 1));
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint q = p + d;
                const size_t i = size_t(q.y() * W + q.x());
                if (q.x() >= 0 && q.y() >= 0 && q.x() < W && q.y() < H && same[i] && !want[i]) {
                    want[i] = 1;
                    todo.push_back(q);
                }
            }
        }
        ASSERT_GT(box.width() * box.height(), 20);
        StitchTool &tool = *rig.stitch;
        tool.beginPress(rig.layer());
        tool.pointLookups = 0;
        const StitchTool::Area a = tool.floodArea(start.x(), start.y());
        EXPECT_LE(tool.pointLookups, 1); // the seed's own check
        EXPECT_EQ(QRect(QPoint(a.xmin, a.ymin), QPoint(a.xend - 1, a.ymax)), box);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                wrong += tool.visited.pixelIndex(x, y) != want[size_t(y * W + x)];
        EXPECT_EQ(wrong, 0);
    }
}

// A layer whose working image a failed copy left without pixels (its
// geometry kept, as KanvoxImage::clone leaves it): a press, plain or over
// the whole image, is refused with the out-of-memory warning and neither
// reads the image nor draws, commits or records anything.
TEST(StitchTool, APressOnALayerWithoutPixelsIsRefusedWithTheWarning)
{
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole image" : "one area");
        testsupport::TestMemory memory(int64_t(1) << 40);
        StitchRig rig(40, 20);
        StitchUndo undo(rig);
        rig.panel.whole = whole;
        Layer *l = rig.layer();
        const KanvoxImage committed = l->origBuf.clone();
        l->imageBuf = testsupport::failedCopyOf(l->imageBuf);
        ASSERT_EQ(l->imageBuf.width(), 40);
        rig.click(10, 5);
        EXPECT_EQ(memory.warnings(), 1);
        EXPECT_TRUE(undo.store.undoStack.empty());
        EXPECT_EQ(l->origBuf, committed);
        EXPECT_TRUE(l->imageBuf.isNull());
        EXPECT_TRUE(l->drawingCanvas->spansImageSet.isEmpty());
    }
}

// A press whose flood takes many pixels, or that stitches the whole image
// of a large picture, runs under the wait cursor; a small area does not
// flicker it. It is gone when the press is done.
TEST(StitchTool, LongPressesRunUnderTheWaitCursor)
{
    struct Case {
        QRect area;
        bool whole, wait;
    } const cases[] = {
        {QRect(0, 0, 10, 10), false, false}, // 100 pixels
        {QRect(0, 0, 20, 15), false, true},  // 300
        {QRect(0, 0, 10, 10), true, true},   // a whole-image press on 800
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.area.width() * c.area.height());
        StitchRig rig(40, 20);
        rig.stitch->waitCursorPixels = 200;
        rig.paint(c.area, 1);
        rig.panel.whole = c.whole;
        UndoWatch undo(rig.draw);
        rig.click(3, 3);
        EXPECT_EQ(undo.waiting, std::vector<bool>{c.wait});
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// An area of one colour is taken eight pixels at a time: only the pixels
// before the first whole byte of marks, after the last, and the one that
// ends a run are compared one by one, at every depth.
TEST(StitchTool, AreasOfOneColourAreTakenEightPixelsAtATime)
{
    const int W = 61, H = 16;
    for (const int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        StitchRig rig(W, H);
        if (depth != 8)
            rig.doc.newDoc(W, H, depth, 0xff000000, 0);
        StitchTool &tool = *rig.stitch;
        tool.beginPress(rig.layer());
        tool.pixelTests = 0;
        const StitchTool::Area a = tool.floodArea(29, 7);
        EXPECT_EQ(QRect(QPoint(a.xmin, a.ymin), QPoint(a.xend - 1, a.ymax)), QRect(0, 0, W, H));
        EXPECT_LT(tool.pixelTests, W * H / 2);
        int taken = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                taken += tool.visited.pixelIndex(x, y);
        EXPECT_EQ(taken, W * H);
    }
}

// A press over a large area of any depth: its lone stitches are painted and
// recorded by bands of rows on several threads, each pixel where the
// pattern puts it, and undo gives the picture back. The calling thread
// paints and records only its own bands, and the record reads the canvas's
// bits in place.
TEST(StitchTool, ALargeAreasStitchesArePaintedAndRecordedByBandsOnOtherThreads)
{
    const int W = 1030, H = 1020;
    rowbands::setThreadCount(4);
    for (const int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        StitchRig rig(W, H);
        rig.doc.newDoc(W, H, depth, 0xff203040, depth == 8 ? 4 : 0);
        rig.view.documentChangedSlot();
        StitchUndo undo(rig);
        const QRgb background = rig.layer()->origBuf.pixel(0, 0);
        const int64_t painted = KanvoxDraw::maskRunsPaintedHere();
        const int64_t recorded = ImageDataUnit::coveredRunsWalkedHere();
        const int64_t copied = ImageDataUnit::coveragePixelsCopiedHere();
        rig.click(500, 500);
        const int64_t paintedHere = KanvoxDraw::maskRunsPaintedHere() - painted;
        const int64_t recordedHere = ImageDataUnit::coveredRunsWalkedHere() - recorded;
        EXPECT_EQ(ImageDataUnit::coveragePixelsCopiedHere() - copied, 0);
        // every fifth column of every row, from the fifth
        const KanvoxImage &img = rig.layer()->origBuf;
        const QRgb stitch = img.pixel(4, 0);
        EXPECT_NE(stitch, background);
        int64_t stitches = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool on = x % 5 == 4 && x < W - 1;
                stitches += on;
                wrong += img.pixel(x, y) != (on ? stitch : background) || rig.layer()->imageBuf.pixel(x, y) != img.pixel(x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(paintedHere, 0);
        EXPECT_LT(paintedHere, stitches / 2) << stitches << " stitches";
        EXPECT_LT(recordedHere, stitches / 2) << stitches << " stitches";
        ASSERT_TRUE(undo.step());
        int64_t left = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                left += img.pixel(x, y) != background;
        EXPECT_EQ(left, 0);
    }
    rowbands::setThreadCount(0);
}

// Every pattern over an area of stripes and holes, alone or with the whole
// image's other areas, stitches the same pixels on one thread as by bands on
// four, where the calling thread puts only its own share. The row patterns
// need no column's range of rows, and the floods keep none for them.
TEST(StitchTool, EveryPatternIsLaidByBandsAsOnOneThread)
{
    const int W = 301, H = 203;
    for (int pattern = 0; pattern < 8; ++pattern)
        for (const bool stagger : {false, true})
            for (const bool whole : {false, true}) {
                SCOPED_TRACE(testing::Message() << pattern << (stagger ? " staggered" : "") << (whole ? " whole" : ""));
                std::vector<std::vector<uint8_t>> pictures;
                std::vector<int64_t> here, extents;
                for (const int threads : {1, 4}) {
                    rowbands::setThreadCount(threads);
                    StitchRig rig(W, H);
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x)
                            rig.paint(QRect(x, y, 1, 1), (x + 2 * y) % 97 < 3 ? 3 : 1);
                    std::mt19937 g(7);
                    for (int k = 0; k < 60; ++k) {
                        const int x0 = int(g() % W), y0 = int(g() % H), w = int(g() % 40), h = int(g() % 30);
                        rig.paint(QRect(x0, y0, w, h) & QRect(0, 0, W, H), 3);
                    }
                    rig.paint(QRect(150, 100, 1, 1), 1);
                    rig.panel.pattern = pattern;
                    rig.panel.staggered = stagger;
                    rig.panel.whole = whole;
                    const int64_t before = StitchTool::stitchesPutHere();
                    kp_srand(1); // the whole image's probes
                    rig.click(150, 100);
                    here.push_back(StitchTool::stitchesPutHere() - before);
                    extents.push_back(rig.stitch->columnExtentUpdates);
                    std::vector<uint8_t> &p = pictures.emplace_back();
                    for (int y = 0; y < H; ++y)
                        p.insert(p.end(), rig.layer()->origBuf.scanLine(y), rig.layer()->origBuf.scanLine(y) + W);
                }
                EXPECT_TRUE(pictures[0] == pictures[1]);
                EXPECT_GT(here[0], 100);
                EXPECT_LT(here[1], here[0] / 2);
                EXPECT_EQ(extents[0] == 0, pattern < 4);
            }
    rowbands::setThreadCount(0);
}
